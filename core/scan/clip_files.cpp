/*
 * For each present reference that is not a sequence, gathers the files that belong with it from
 * the folders around it and hangs them on the reference. Card layouts are tried first, and a clip
 * found on a card skips the span and sidecar searches. One Listings serves the whole call, so
 * references in the same folder share its listing, while each reference gets its own Found, which
 * drops repeats. Names are matched without regard to case, but paths are built from the spelling
 * the listing gave.
 */
#include "core/scan/clip_files.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/util/case_map.h"
#include "core/util/paths.h"

namespace reelhaul {
namespace {

bool same_name(std::string_view a, std::string_view b) { return lower_simple(a) == lower_simple(b); }

struct Entry {
  std::string name;
  bool folder = false;
};

// Folder listings, each read once per look-up.
class Listings {
 public:
  explicit Listings(Disk& disk) : disk_(disk) {}

  // The reference returned stays valid while other folders are added, because an unordered_map
  // does not move its elements when it grows.
  const std::vector<Entry>& of(const std::string& folder) {
    const auto [found, fresh] = cache_.try_emplace(folder);
    // A plain reference for the lambda: clang 14 cannot capture a structured binding.
    std::vector<Entry>& entries = found->second;
    // Whatever the listing delivers is kept, even nothing, so a folder that yields no entries is
    // not asked for again during the call.
    if (fresh) {
      auto visit = [&](std::string_view name, EntryKind kind) {
        entries.push_back({std::string(name), kind == EntryKind::folder});
        return true;
      };
      disk_.list_folder(folder, visit);
    }
    return entries;
  }

  // The entry of `folder` named `name` in any case; none when there is none.
  std::optional<Entry> find(const std::string& folder, std::string_view name, bool is_folder) {
    for (const Entry& entry : of(folder)) {
      // The kind has to match too: a plain file called "Sub" does not pass for the card's folder.
      // The copy returned carries the spelling on disk, which callers use for paths and places.
      if (entry.folder == is_folder && same_name(entry.name, name)) return entry;
    }
    return std::nullopt;
  }

  Disk& disk() { return disk_; }

 private:
  Disk& disk_;
  std::unordered_map<std::string, std::vector<Entry>> cache_;
};

// The files found so far for one reference, each path once.
class Found {
 public:
  Found(const MediaRef& ref, Listings& listings) : ref_(ref), listings_(listings) {}

  // `path` is where the file lies now, `place` its relative position within the collected clip.
  // The reference's own file is left out here, so callers may pass whole listings without
  // filtering it. A path is marked as added before its size is asked for, so one whose look-up
  // fails is dropped and not tried again.
  void add(const std::string& path, std::string place, bool sidecar) {
    if (path == ref_.path || !added_.insert(path).second) return;
    std::error_code error;
    const std::uint64_t size = listings_.disk().file_size(path, error);
    if (error) return;
    ClipFile& file = files_.files.emplace_back();
    file.file.raw = file.file.path = path;
    file.file.size = size;
    file.place = std::move(place);
    file.sidecar = sidecar;
  }

  // Every file of `folder` whose name starts with `stem` (any case), placed under `place_folder`.
  void add_starting_with(const std::string& folder, std::string_view stem, const std::string& place_folder) {
    for (const Entry& entry : listings_.of(folder)) {
      if (!entry.folder && lower_simple(entry.name).starts_with(lower_simple(stem))) {
        add(join_local(folder, entry.name), place_folder + "/" + entry.name, false);
      }
    }
  }
  // Unlike add_starting_with, this puts no slash after `place_folder`: pass it with one at its
  // end, or empty for files at the card's root.
  void add_all(const std::string& folder, const std::string& place_folder) {
    for (const Entry& entry : listings_.of(folder)) {
      if (!entry.folder) add(join_local(folder, entry.name), place_folder + entry.name, false);
    }
  }

  ClipFiles& files() { return files_; }

 private:
  const MediaRef& ref_;
  Listings& listings_;
  ClipFiles files_;
  std::set<std::string> added_;
};

// "A001_C001_0101AB_001.R3D": the part's number and the name before it ("A001_C001_0101AB_").
std::optional<std::pair<std::string, unsigned>> red_part(std::string_view name) {
  // Nine characters are the least that leave a name before "_001.R3D", so the prefix returned
  // holds at least one character besides its underscore.
  if (name.size() < 9 || !same_name(name.substr(name.size() - 4), ".r3d") || name[name.size() - 8] != '_') {
    return std::nullopt;
  }
  unsigned number = 0;
  // For "A_012.R3D" the three characters after the underscore give 0, 1, then 12, and the prefix
  // is "A_".
  for (const char c : name.substr(name.size() - 7, 3)) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  return std::make_pair(std::string(name.substr(0, name.size() - 7)), number);
}

// A clip on an XDCAM-like card: ROOT/Clip/NAME.MXF with ROOT/MEDIAPRO.XML.
bool find_xdcam_card(const MediaRef& ref, Listings& listings, Found& found) {
  const std::string clip_folder = local_parent(ref.path);
  const std::string root = local_parent(clip_folder);
  if (!same_name(base_name(clip_folder), "clip") || root == clip_folder) return false;
  // Every refusal comes before `found` is touched, so the AVCHD search that follows starts with an
  // empty one.
  if (!listings.find(root, "MEDIAPRO.XML", false)) return false;
  const std::string clip_name(base_name(clip_folder));
  const std::string stem = local_stem(base_name(ref.path));
  ClipFiles& files = found.files();
  files.card_root = root;
  files.clip_place = clip_name + "/" + std::string(base_name(ref.path));
  found.add_all(root, "");
  // Matching by the beginning of the name brings in companions such as C0001M01.XML for C0001.MXF.
  found.add_starting_with(clip_folder, stem, clip_name);
  if (const std::optional<Entry> sub = listings.find(root, "Sub", true)) {
    found.add_starting_with(join_local(root, sub->name), stem, sub->name);
  }
  return true;
}

// A clip on an AVCHD-like card: …/BDMV/STREAM/NNNNN.MTS, the card's root above PRIVATE/AVCHD
// when it stands there.
bool find_avchd_card(const MediaRef& ref, Listings& listings, Found& found) {
  const std::string stream = local_parent(ref.path);
  const std::string bdmv = local_parent(stream);
  if (!same_name(base_name(stream), "stream") || !same_name(base_name(bdmv), "bdmv") || bdmv == stream) return false;
  std::string root = local_parent(bdmv);
  std::string prefix(base_name(bdmv));
  const std::string above = local_parent(root);
  if (same_name(base_name(root), "avchd") && same_name(base_name(above), "private")) {
    // The prefix has to be built before `root` moves up, since it takes a name from it.
    // /V/PRIVATE/AVCHD/BDMV/STREAM/00001.MTS gives the root /V and the place
    // PRIVATE/AVCHD/BDMV/STREAM/00001.MTS; without the two outer folders, /V/BDMV/STREAM/00001.MTS
    // gives /V and BDMV/STREAM/00001.MTS.
    prefix = std::string(base_name(above)) + "/" + std::string(base_name(root)) + "/" + prefix;
    root = local_parent(above);
  }
  const std::string stem = local_stem(base_name(ref.path));
  ClipFiles& files = found.files();
  files.card_root = root;
  files.clip_place = prefix + "/" + std::string(base_name(stream)) + "/" + std::string(base_name(ref.path));
  // The index, the movie object, the playlists and the clip's information, and their backups.
  const auto add_level = [&](const std::string& folder, const std::string& place) {
    found.add_all(folder, place + "/");
    if (const std::optional<Entry> lists = listings.find(folder, "PLAYLIST", true)) {
      found.add_all(join_local(folder, lists->name), place + "/" + lists->name + "/");
    }
    if (const std::optional<Entry> info = listings.find(folder, "CLIPINF", true)) {
      found.add_starting_with(join_local(folder, info->name), stem, place + "/" + info->name);
    }
  };
  add_level(bdmv, prefix);
  if (const std::optional<Entry> backup = listings.find(bdmv, "BACKUP", true)) {
    add_level(join_local(bdmv, backup->name), prefix + "/" + backup->name);
  }
  return true;
}

// Every part of a RED span beside the referenced one, a part missing below the highest counted
// as missing, and the clip's .RMD.
void find_red_span(const MediaRef& ref, Listings& listings, Found& found) {
  const std::optional<std::pair<std::string, unsigned>> own = red_part(base_name(ref.path));
  if (!own) return;
  const std::string folder = local_parent(ref.path);
  std::map<unsigned, std::string> parts;
  for (const Entry& entry : listings.of(folder)) {
    const std::optional<std::pair<std::string, unsigned>> part = red_part(entry.name);
    // Should two names differ only in case, the first one listed stands for that part number.
    if (!entry.folder && part && same_name(part->first, own->first)) parts.emplace(part->second, entry.name);
  }
  ClipFiles& files = found.files();
  // The referenced part counts towards the highest number even if the listing does not show it.
  // With parts 1 and 3 listed, `last` is 3 and part 2 is recorded as missing; parts after the
  // highest known one cannot be noticed.
  const unsigned last = parts.empty() ? own->second : std::max(parts.rbegin()->first, own->second);
  for (unsigned number = 1; number <= last; ++number) {
    const auto part = parts.find(number);
    if (part != parts.end()) {
      found.add(join_local(folder, part->second), part->second, false);
    } else if (number != own->second) {
      // Part numbers have three digits, so `last` is at most 999 and the text fits with its
      // terminator.
      char digits[8];
      std::snprintf(digits, sizeof digits, "%03u", number);
      files.missing.push_back(own->first + digits +
                              std::string(base_name(ref.path).substr(base_name(ref.path).size() - 4)));
      ++files.missing_count;
    }
  }
  // Counts the parts that exist, the referenced one included: it is added when the listing lacked
  // it.
  files.parts = parts.size() + (parts.contains(own->second) ? 0 : 1);
  // Drops the underscore that red_part keeps at the end: "A001_C001_0101AB_" becomes the clip's
  // name for its .RMD.
  const std::string clip = own->first.substr(0, own->first.size() - 1);
  if (const std::optional<Entry> rmd = listings.find(folder, clip + ".RMD", false)) {
    found.add(join_local(folder, rmd->name), rmd->name, false);
  }
}

// Sidecars beside a file: NAME.xmp, FILE.xmp, NAME.sidecar, NAMEM01.XML, NAME.RMD, and a RED
// part's CLIP.RMD.
void find_sidecars(const MediaRef& ref, Listings& listings, Found& found) {
  const std::string folder = local_parent(ref.path);
  const std::string name(base_name(ref.path));
  const std::string stem = lower_simple(local_stem(name));
  // For Clip.MOV these are clip.xmp, clip.mov.xmp, clip.sidecar, clipm01.xml and clip.rmd, in
  // lower case because the entries are lowered before comparing.
  std::vector<std::string> wanted = {stem + ".xmp", lower_simple(name) + ".xmp", stem + ".sidecar", stem + "m01.xml",
                                     stem + ".rmd"};
  const std::optional<std::pair<std::string, unsigned>> red = red_part(name);
  const std::string red_clip = red ? lower_simple(red->first.substr(0, red->first.size() - 1)) + ".rmd" : std::string();
  for (const Entry& entry : listings.of(folder)) {
    if (entry.folder) continue;
    const std::string entry_name = lower_simple(entry.name);
    if (std::find(wanted.begin(), wanted.end(), entry_name) != wanted.end()) {
      found.add(join_local(folder, entry.name), entry.name, true);
    } else if (red && entry_name == red_clip) {
      // Marked as part of the clip and not as a sidecar, just as find_red_span does; if that
      // search already added it, Found ignores it here.
      found.add(join_local(folder, entry.name), entry.name, false);
    }
  }
}

}  // namespace

void find_clip_files(MediaRefList& refs, const ClipFileChoice& choice, Disk& disk) {
  Listings listings(disk);
  for (MediaRef& ref : refs) {
    // Cleared before any test, so that a reference skipped below keeps no result from an earlier
    // call.
    ref.clip_files.reset();
    if ((!choice.sidecars && !choice.whole_clips) || ref.status != RefStatus::ok || ref.sequence) continue;
    Found found(ref, listings);
    const bool card =
        choice.whole_clips && (find_xdcam_card(ref, listings, found) || find_avchd_card(ref, listings, found));
    if (choice.whole_clips && !card) find_red_span(ref, listings, found);
    if (choice.sidecars && !card) find_sidecars(ref, listings, found);
    ClipFiles& files = found.files();
    // A span that only lacks parts is still kept, as its missing names have to be reported, and so
    // is a card clip, for its root and place.
    if (files.files.empty() && files.missing_count == 0 && files.card_root.empty()) continue;
    // The referenced file is not in the list, so its size is the starting value: 100 bytes with
    // companions of 20 and 5 make 125.
    files.total_size = ref.size;
    for (const ClipFile& file : files.files) files.total_size += file.file.size;
    ref.clip_files = std::make_shared<ClipFiles>(std::move(files));
  }
}

}  // namespace reelhaul
