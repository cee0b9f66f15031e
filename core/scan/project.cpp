#include "core/scan/project.h"

#include <algorithm>
#include <array>
#include <functional>
#include <system_error>
#include <vector>

#include "core/fs/huge_pages.h"
#include "core/scan/aep_footage.h"
#include "core/scan/classify.h"
#include "core/scan/first_occurrences.h"
#include "core/scan/gzip.h"
#include "core/scan/image_sequence.h"
#include "core/scan/look_value.h"
#include "core/scan/path_pattern.h"
#include "core/scan/project_structure.h"
#include "core/scan/run_parts.h"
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
// sequences, Essential Graphics texts and Motion Graphics templates (fonts); Lumetri effects (looks)
// count where a value may name a file (text_may_hold_look_value).
constexpr std::array<std::string_view, 3> STRUCTURE_MARKERS = {"IsNumberedStills", "AE.ADBE Text", "AE.ADBE Capsule"};
constexpr std::string_view LUMETRI_MARKER = "AE.ADBE Lumetri";

bool structure_shows_more(std::string_view text) {
  const auto holds = [&](std::string_view marker) { return text.find(marker) != std::string_view::npos; };
  if (std::any_of(STRUCTURE_MARKERS.begin(), STRUCTURE_MARKERS.end(), holds)) return true;
  return holds(LUMETRI_MARKER) && text_may_hold_look_value(text);
}

// Below this size a text is searched on the calling thread alone.
constexpr std::size_t PARALLEL_TEXT_BYTES = std::size_t{8} << 20;
// The least number of raw texts or records a thread of its own gets.
constexpr std::size_t SHARE_RECORDS = 1024;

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

}  // namespace

ProjectText read_prproj(const std::string& prproj_path, Disk& disk) {
  std::string bytes;
  const std::error_code error = disk.read_file(prproj_path, bytes);
  if (error) fail_read(prproj_path, error_text(error));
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
  const std::string project_key = path_key(absolute_local(prproj_path));
  // A large text is searched in parts at once, a thread each, and the distinct raw texts get their
  // keys the same way; taken in text order, that is what one search from the start finds.
  const std::size_t threads = xml_text.size() < PARALLEL_TEXT_BYTES ? 1 : scan_threads();
  const std::vector<std::size_t> cuts = media_path_cuts(xml_text, threads);
  std::vector<std::vector<std::string_view>> matches(cuts.size() - 1);
  run_parts(matches.size(), [&](std::size_t part) {
    for_each_media_path(xml_text, cuts[part], cuts[part + 1],
                        [&found = matches[part]](std::string_view raw) { found.push_back(raw); });
  });
  // A raw text decides its key, so a raw text seen before is passed over at once.
  std::vector<std::string_view> distinct;
  {
    std::vector<std::string_view> all;
    if (matches.size() == 1) {
      all.swap(matches[0]);
    } else {
      std::size_t count = 0;
      for (const std::vector<std::string_view>& part : matches) count += part.size();
      all.reserve(count);
      for (std::vector<std::string_view>& part : matches) {
        all.insert(all.end(), part.begin(), part.end());
        std::vector<std::string_view>().swap(part);
      }
    }
    const std::vector<char> first = first_occurrences(all, threads);
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (first[i] != 0) distinct.push_back(all[i]);
    }
  }
  std::vector<RawFacts> facts(distinct.size());
  for_each_in_shares(distinct.size(), threads, SHARE_RECORDS,
                     [&](std::size_t i) { facts[i] = facts_of(distinct[i], project_key); });
  // The raw texts of the references, in order, each the first of its key. The project's own file
  // is left out without taking its key: another writing with that key need not be the project's
  // path once its comparison form is made.
  std::vector<std::string_view> candidates;
  std::vector<std::string_view> keys;
  for (std::size_t i = 0; i < distinct.size(); ++i) {
    if (facts[i].is_project) continue;
    candidates.push_back(distinct[i]);
    keys.emplace_back(facts[i].key);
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

ScanResult scan_prproj(const std::string& prproj_path, bool include_system, StructureReading reading, Disk& disk) {
  // The file's bytes and, after them, the records and sets of the extraction take a few times the
  // file's size (the text is one large buffer that asks for huge pages of its own).
  std::error_code error;
  const std::uint64_t file_bytes = disk.file_size(prproj_path, error);
  if (!error) prefer_huge_pages_for_heap(static_cast<std::size_t>(std::min<std::uint64_t>(file_bytes, 1U << 30)) * 3);
  ProjectText project = read_prproj(prproj_path, disk);
  ScanResult result;
  result.refs = extract_media_refs(project.text, prproj_path);
  // A text that never names numbered stills, a look, a text or a template holds no image sequence,
  // look or font: unless the run chooses or lists by sequence, its structure would change nothing
  // it shows or copies.
  const bool read_structure = reading == StructureReading::always || structure_shows_more(project.text);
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
