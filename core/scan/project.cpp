#include "core/scan/project.h"

#include <string.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <iterator>
#include <system_error>
#include <vector>

#include "core/fs/huge_pages.h"
#include "core/scan/aep_footage.h"
#include "core/scan/classify.h"
#include "core/scan/first_occurrences.h"
#include "core/scan/gzip.h"
#include "core/scan/gzip_stream.h"
#include "core/scan/image_sequence.h"
#include "core/scan/look_value.h"
#include "core/scan/match_prefilter.h"
#include "core/scan/path_pattern.h"
#include "core/scan/project_structure.h"
#include "core/scan/run_parts.h"
#include "core/scan/text_set.h"
#include "core/scan/xml_text.h"
#include "core/util/errors.h"
#include "core/util/paths.h"
#include "core/util/utf8.h"

namespace reelhaul {
namespace {

[[noreturn]] void fail_read(const std::string& prproj_path, const std::string& cause) {
  throw ReelhaulError("プロジェクトを読み込めません: " + prproj_path + ": " + cause);
}

// Texts without which a project holds nothing that only its structure shows to a plain run: image
// sequences, Essential Graphics texts and Motion Graphics templates (fonts, effects "AE.ADBE Text"
// and "AE.ADBE Capsule"); Lumetri effects (looks) count where a value may name a file
// (text_may_hold_look_value). None holds a character that no media path takes, so each lies whole
// inside one part of a text cut at such characters.
constexpr std::string_view NUMBERED_STILLS_MARKER = "IsNumberedStills";
constexpr std::string_view EFFECT_MARKER = "AE.ADBE ";
constexpr std::array<std::string_view, 2> STRUCTURE_EFFECTS = {"Text", "Capsule"};
constexpr std::string_view LUMETRI_EFFECT = "Lumetri";

// The project file's bytes as they stand on disk.
std::string read_project_bytes(const std::string& prproj_path, Disk& disk) {
  std::string bytes;
  const std::error_code error = disk.read_file(prproj_path, bytes);
  if (error) fail_read(prproj_path, error_text(error));
  return bytes;
}

// Below this size a text is searched on the calling thread alone.
constexpr std::size_t PARALLEL_TEXT_BYTES = std::size_t{8} << 20;
// The least number of raw texts or records a thread of its own gets.
constexpr std::size_t SHARE_RECORDS = 1024;
// A text inflated while it is searched is handed to the search in parts of about this size.
constexpr std::size_t STREAMED_PART_BYTES = std::size_t{8} << 20;

// A raw text's comparison key, and whether it names the project's own file however written.
struct RawFacts {
  std::string key;
  bool is_project = false;
};

RawFacts facts_of(std::string_view raw, const std::string& project_key) {
  const std::string path = resolve_named_entities(raw);
  RawFacts facts{path_key(path), false};
  const std::string clean = clean_path(path);
  facts.is_project = (clean == path ? facts.key : path_key(clean)) == project_key;
  return facts;
}

// What the search of one part of a text finds, cut where no match reaches across.
struct PartFinds {
  std::vector<std::string_view> matches;  // each raw text once, in order of its first match in the part
  std::vector<std::uint64_t> hashes;      // std::hash of each
  bool valid_utf8 = true;
  bool structure_marker = false;  // numbered stills, a text or a template
  bool lumetri_marker = false;
};

// Where `marker` first stands in text[from...], or npos.
std::size_t find_marker(std::string_view text, std::string_view marker, std::size_t from) {
  if (from > text.size()) return std::string_view::npos;
#if defined(__GLIBC__)
  // glibc's memmem is several times faster than a generic search on base64 values full of 'A'.
  const void* found = memmem(text.data() + from, text.size() - from, marker.data(), marker.size());
  return found == nullptr ? std::string_view::npos
                          : static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
#else
  const auto found = std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(),
                                 std::boyer_moore_horspool_searcher(marker.begin(), marker.end()));
  return found == text.end() ? std::string_view::npos : static_cast<std::size_t>(found - text.begin());
#endif
}

void find_markers(std::string_view part, PartFinds& finds) {
  finds.structure_marker = find_marker(part, NUMBERED_STILLS_MARKER, 0) != std::string_view::npos;
  for (std::size_t at = find_marker(part, EFFECT_MARKER, 0); at != std::string_view::npos;
       at = find_marker(part, EFFECT_MARKER, at + 1)) {
    const std::string_view effect = part.substr(at + EFFECT_MARKER.size());
    if (std::any_of(STRUCTURE_EFFECTS.begin(), STRUCTURE_EFFECTS.end(),
                    [&](std::string_view name) { return effect.starts_with(name); })) {
      finds.structure_marker = true;
    }
    if (effect.starts_with(LUMETRI_EFFECT)) finds.lumetri_marker = true;
    if (finds.structure_marker && finds.lumetri_marker) return;
  }
}

// `text` ends at `to` or at a character no match takes after it. A path is mostly written several
// times close together (FilePath and ActualMediaFilePath of one Media), so each part keeps a raw
// text once, with its hash code for the sets that take the parts together.
PartFinds find_in_part(std::string_view text, std::size_t from, std::size_t to) {
  PartFinds finds;
  TextSet seen;
  for_each_media_path(text, from, to, [&](std::string_view raw) {
    const std::uint64_t hash = std::hash<std::string_view>{}(raw);
    if (!seen.insert(raw, hash)) return;
    finds.matches.push_back(raw);
    finds.hashes.push_back(hash);
  });
  const std::string_view part = text.substr(from, to - from);
  finds.valid_utf8 = is_valid_utf8(part);
  find_markers(part, finds);
  return finds;
}

std::vector<PartFinds> find_in_parts(std::string_view text, std::size_t threads) {
  const std::vector<std::size_t> cuts = media_path_cuts(text, threads);
  std::vector<PartFinds> parts(cuts.size() - 1);
  run_parts(parts.size(), [&](std::size_t part) { parts[part] = find_in_part(text, cuts[part], cuts[part + 1]); });
  return parts;
}

// The comparison key of the project's own file.
std::string project_key_of(const std::string& prproj_path) { return path_key(absolute_local(prproj_path)); }

std::size_t threads_for(std::size_t text_bytes) { return text_bytes < PARALLEL_TEXT_BYTES ? 1 : scan_threads(); }

// Each raw text of a text once, in order of its first match, with its facts.
struct DistinctRaws {
  std::vector<std::string_view> raws;
  std::vector<RawFacts> facts;
};

// The distinct raw texts of the matches of a text's parts, taken in text order: what one search
// from the start finds. A raw text decides its key, so a raw text seen before is passed over at once.
DistinctRaws distinct_of_parts(std::vector<PartFinds>& parts, const std::string& project_key, std::size_t threads) {
  DistinctRaws distinct;
  {
    std::vector<std::string_view> all;
    if (parts.size() == 1) {
      all.swap(parts[0].matches);
    } else {
      std::size_t count = 0;
      for (const PartFinds& part : parts) count += part.matches.size();
      all.reserve(count);
      for (PartFinds& part : parts) {
        all.insert(all.end(), part.matches.begin(), part.matches.end());
        std::vector<std::string_view>().swap(part.matches);
      }
    }
    const std::vector<char> first = first_occurrences(all, threads);
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (first[i] != 0) distinct.raws.push_back(all[i]);
    }
  }
  distinct.facts.resize(distinct.raws.size());
  for_each_in_shares(distinct.raws.size(), threads, SHARE_RECORDS,
                     [&](std::size_t i) { distinct.facts[i] = facts_of(distinct.raws[i], project_key); });
  return distinct;
}

// The records of the distinct raw texts.
MediaRefList refs_of_distinct(const DistinctRaws& distinct, std::size_t threads) {
  // The raw texts of the references, in order, each the first of its key. The project's own file
  // is left out without taking its key: another writing with that key need not be the project's
  // path once its comparison form is made.
  std::vector<std::string_view> candidates;
  std::vector<std::string_view> keys;
  for (std::size_t i = 0; i < distinct.raws.size(); ++i) {
    if (distinct.facts[i].is_project) continue;
    candidates.push_back(distinct.raws[i]);
    keys.emplace_back(distinct.facts[i].key);
  }
  const std::vector<char> first_of_key = first_occurrences(keys, threads);
  std::vector<std::string_view> firsts;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (first_of_key[i] != 0) firsts.push_back(candidates[i]);
  }
  // The records are made once their number is known, so that the list is never moved while it
  // grows; each share fills its own.
  MediaRefList refs(firsts.size());
  for_each_in_shares(firsts.size(), threads, SHARE_RECORDS, [&](std::size_t i) {
    refs[i].raw = std::string(firsts[i]);
    refs[i].path = resolve_named_entities(firsts[i]);
  });
  return refs;
}

// A project's text and what the search of its parts found there (their matches taken into the
// distinct raw texts).
struct SearchedText {
  ProjectText project;
  std::vector<PartFinds> parts;
  DistinctRaws distinct;
};

// One part of a text searched while the text inflates.
struct StreamedPart {
  PartFinds finds;
  std::promise<void> searched;
  std::future<void> ready = searched.get_future();
  std::vector<std::string_view> fresh;  // its raw texts that no earlier part matched
  std::vector<RawFacts> fresh_facts;
};

// Searches the text in parts while it is still being inflated: each part as soon as its bytes are
// final, on a queue of the scan's threads. Between parts the calling thread takes the finished
// parts' matches, in order, into the distinct raw texts, and hands their facts to the queue.
void search_while_inflating(InflatingText& inflating, const std::string& project_key, std::size_t threads,
                            SearchedText& out) {
  std::deque<StreamedPart> parts;
  std::size_t merged = 0;
  TextSet seen;
  WorkQueue queue(threads);
  const auto merge = [&](bool wait) {
    while (merged < parts.size()) {
      StreamedPart& part = parts[merged];
      if (!wait && part.ready.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
      part.ready.get();
      for (std::size_t i = 0; i < part.finds.matches.size(); ++i) {
        if (seen.insert(part.finds.matches[i], part.finds.hashes[i])) part.fresh.push_back(part.finds.matches[i]);
      }
      std::vector<std::string_view>().swap(part.finds.matches);
      std::vector<std::uint64_t>().swap(part.finds.hashes);
      queue.add([&part, &project_key] {
        part.fresh_facts.reserve(part.fresh.size());
        for (const std::string_view raw : part.fresh) part.fresh_facts.push_back(facts_of(raw, project_key));
      });
      ++merged;
    }
  };
  std::size_t from = 0;
  std::size_t wanted = STREAMED_PART_BYTES;
  for (;;) {
    bool ended = false;
    const std::size_t final = inflating.wait_for(wanted, ended);
    merge(false);
    const std::string_view text(inflating.data(), final);
    std::size_t to = final;
    if (final >= from + STREAMED_PART_BYTES) {
      // A part ends at a character no match takes, which may be far on in a long binary value.
      const std::size_t stop = next_stop(text, from + STREAMED_PART_BYTES);
      if (stop < final) {
        to = stop;
      } else if (!ended) {
        wanted = final + STREAMED_PART_BYTES;
        continue;
      }
    } else if (!ended) {
      wanted = from + STREAMED_PART_BYTES;
      continue;
    }
    if (to > from) {
      StreamedPart& part = parts.emplace_back();
      queue.add([&part, text = text.substr(0, to), from, to] {
        try {
          part.finds = find_in_part(text, from, to);
          part.searched.set_value();
        } catch (...) {
          part.searched.set_exception(std::current_exception());
        }
      });
      from = to;
    }
    if (ended && from >= final) break;
    wanted = from + STREAMED_PART_BYTES;
  }
  merge(true);
  queue.wait();
  std::size_t count = 0;
  for (const StreamedPart& part : parts) count += part.fresh.size();
  out.distinct.raws.reserve(count);
  out.distinct.facts.reserve(count);
  out.parts.reserve(parts.size());
  for (StreamedPart& part : parts) {
    out.distinct.raws.insert(out.distinct.raws.end(), part.fresh.begin(), part.fresh.end());
    out.distinct.facts.insert(out.distinct.facts.end(), std::make_move_iterator(part.fresh_facts.begin()),
                              std::make_move_iterator(part.fresh_facts.end()));
    out.parts.push_back(std::move(part.finds));
  }
}

// read_prproj, with the text searched as it comes: the parts' finds hold for the text returned.
SearchedText read_and_search(const std::string& prproj_path, Disk& disk) {
  const std::string project_key = project_key_of(prproj_path);
  std::string bytes = read_project_bytes(prproj_path, disk);
  SearchedText result;
  result.project.was_gzip = looks_like_gzip(bytes);
  std::string text;
  try {
    if (result.project.was_gzip) {
      InflatingText inflating(bytes, PARALLEL_TEXT_BYTES);
      if (inflating.streaming()) {
        search_while_inflating(inflating, project_key, scan_threads(), result);
        bool streamed = false;
        text = inflating.finish(streamed);
        if (!streamed) result = SearchedText{ProjectText{{}, true}, {}, {}};
      } else {
        text = gzip_decompress(bytes);
      }
    } else {
      text = std::move(bytes);
    }
  } catch (const ReelhaulError& failure) {
    fail_read(prproj_path, failure.what());
  }
  std::string().swap(bytes);
  const std::size_t threads = threads_for(text.size());
  const bool searched = !result.parts.empty();
  if (!searched) result.parts = find_in_parts(text, threads);
  // Ill-formed bytes are replaced, which moves what follows them: the text is searched again.
  const bool valid =
      std::all_of(result.parts.begin(), result.parts.end(), [](const PartFinds& part) { return part.valid_utf8; });
  if (!valid) {
    text = decode_utf8_lossy(std::move(text));
    result.parts = find_in_parts(text, threads);
  }
  if (!searched || !valid) result.distinct = distinct_of_parts(result.parts, project_key, threads);
  result.project.text = std::move(text);
  return result;
}

// A text that never names numbered stills, a look, a text or a template holds no image sequence,
// look or font.
bool structure_shows_more(const SearchedText& searched) {
  const auto any = [&](bool PartFinds::*marker) {
    return std::any_of(searched.parts.begin(), searched.parts.end(),
                       [&](const PartFinds& part) { return part.*marker; });
  };
  if (any(&PartFinds::structure_marker)) return true;
  return any(&PartFinds::lumetri_marker) && text_may_hold_look_value(searched.project.text);
}

}  // namespace

ProjectText read_prproj(const std::string& prproj_path, Disk& disk) {
  std::string bytes = read_project_bytes(prproj_path, disk);
  ProjectText result;
  result.was_gzip = looks_like_gzip(bytes);
  if (result.was_gzip) {
    try {
      bytes = gzip_decompress(bytes);
    } catch (const ReelhaulError& error) {
      fail_read(prproj_path, error.what());
    }
  }
  result.text = decode_utf8_lossy(std::move(bytes));
  return result;
}

MediaRefList extract_media_refs(std::string_view xml_text, const std::string& prproj_path) {
  // A large text is searched in parts at once, a thread each, and the distinct raw texts get their
  // keys the same way.
  const std::size_t threads = threads_for(xml_text.size());
  std::vector<PartFinds> parts = find_in_parts(xml_text, threads);
  return refs_of_distinct(distinct_of_parts(parts, project_key_of(prproj_path), threads), threads);
}

ScanResult scan_prproj(const std::string& prproj_path, bool include_system, StructureReading reading, Disk& disk) {
  // The file's bytes and, after them, the records and sets of the extraction take a few times the
  // file's size (the text is one large buffer that asks for huge pages of its own).
  std::error_code error;
  const std::uint64_t file_bytes = disk.file_size(prproj_path, error);
  if (!error) prefer_huge_pages_for_heap(static_cast<std::size_t>(std::min<std::uint64_t>(file_bytes, 1U << 30)) * 3);
  SearchedText searched = read_and_search(prproj_path, disk);
  ScanResult result;
  result.refs = refs_of_distinct(searched.distinct, threads_for(searched.project.text.size()));
  searched.distinct = {};
  // Unless the run chooses or lists by sequence, a structure without those would change nothing it
  // shows or copies.
  const bool read_structure = reading == StructureReading::always || structure_shows_more(searched);
  ProjectText& project = searched.project;
  if (read_structure) {
    const ProjectStructure structure = read_project_structure(project.text);
    attach_structure(result.refs, structure);
    add_look_refs(result.refs, structure);
    result.structure.fonts = structure.fonts;
    result.structure.available = structure.available;
    constexpr std::size_t HEAD_BYTES = 4096;
    result.structure.expected =
        std::string_view(project.text).substr(0, HEAD_BYTES).find("<PremiereData") != std::string_view::npos;
    result.structure.sequences = structure.sequences;
  }
  // After the structure is attached: it is found by the project's spelling of a path, which
  // classification may change to the disk's.
  classify_refs(result.refs, include_system, disk);
  find_sequence_frames(result.refs, disk);
  add_aep_footage(result.refs, include_system, disk);
  result.xml_text = std::move(project.text);
  result.was_gzip = project.was_gzip;
  return result;
}

}  // namespace reelhaul
