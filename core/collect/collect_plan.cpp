#include "core/collect/collect_plan.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "core/collect/kept_folders.h"
#include "core/collect/lookups_ahead.h"
#include "core/collect/portable_name.h"
#include "core/collect/relink.h"
#include "core/messages.h"
#include "core/scan/file_lookup.h"
#include "core/scan/image_sequence.h"
#include "core/util/case_map.h"
#include "core/util/errors.h"
#include "core/util/paths.h"

namespace reelhaul {
namespace {

// Whether an entry at `path` keeps `frame` from taking that name: anything there but an earlier
// copy of it (a regular file of its size and modification time).
bool stands_in_the_way(const std::string& path, const MediaRef& frame, std::int64_t tolerance_ns) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(to_fs_path(path), error);
  if (error || status.type() == std::filesystem::file_type::not_found) return false;
  if (status.type() != std::filesystem::file_type::regular) return true;
  const std::optional<FileIdentity> existing = file_identity(path);
  const std::optional<FileIdentity> source = file_identity(frame.path);
  return !existing || !source || !agrees_with(*existing, *source, tolerance_ns);
}

// The folder an image sequence is collected into: its name, else the name numbered (_1, _2, ...),
// the first that no other sequence of this run takes and in which no frame would meet a different
// file of its name (an earlier run's copy of the same frame is no obstacle: it is skipped).
std::string sequence_folder(const std::string& parent, const ImageSequence& sequence,
                            std::unordered_set<std::string>& taken, const VolumeRules& volume, bool parent_missing) {
  const std::string own = portable_name(sequence.folder_name, volume);
  for (std::uint64_t n = 0;; ++n) {
    const std::string name = n == 0 ? own : own + "_" + std::to_string(n);
    const std::string folder = join_local(parent, name);
    if (taken.contains(path_key(folder))) continue;
    const bool clear =
        parent_missing || std::none_of(sequence.frames.begin(), sequence.frames.end(), [&](const MediaRef& frame) {
          return stands_in_the_way(join_local(folder, portable_name(base_name(frame.path), volume)), frame,
                                   volume.time_resolution_ns);
        });
    if (!clear) continue;
    taken.insert(path_key(folder));
    return folder;
  }
}

// A frame keeps its name: its folder was chosen so that no other file stands in the way.
void plan_frame(PlannedFile& file, const VolumeRules& volume, bool folder_missing) {
  file.dest = join_local(file.folder, file.name);
  if (folder_missing) return;
  if (stands_in_the_way(file.dest, *file.ref, volume.time_resolution_ns)) {
    file.refusal = file.dest + ": " + std::string(NAME_HELD_BY_OTHER_FILE_TEXT);
    return;
  }
  std::error_code error;
  file.skip = std::filesystem::is_regular_file(to_fs_path(file.dest), error);
  if (file.skip) file.reason = DestReason::earlier_copy;
}

// The name a file takes after its clip in the bin: the clip's name with the source's extension,
// unless the clip's name already ends in it (Premiere names a clip after its file).
std::string clip_file_name(const std::string& clip, std::string_view source_name) {
  const std::string ext = lower_simple(path_extension(source_name));
  const bool has_ext = !ext.empty() && clip.size() > ext.size() && lower_simple(clip).ends_with(ext);
  return has_ext ? clip : clip + std::string(path_extension(source_name));
}

// The folder of a place under `root` ("Clip/C0001.MXF": root/Clip), each name made portable.
std::string place_folder(const std::string& root, std::string_view place, const VolumeRules& volume) {
  std::string folder = root;
  for (std::size_t slash = place.find('/'); slash != std::string_view::npos; slash = place.find('/')) {
    folder = join_local(folder, portable_name(place.substr(0, slash), volume));
    place.remove_prefix(slash + 1);
  }
  return folder;
}

bool is_sequence(const MediaRef& target) { return target.sequence && !target.sequence->frames.empty(); }
bool on_card(const MediaRef& target) { return target.clip_files && !target.clip_files->card_root.empty(); }

// The folder a target goes into, before a sequence or a card adds its own.
std::string folder_of(const MediaRef& target, const std::string& dest_root, const CollectOptions& options,
                      const VolumeRules& volume) {
  std::string folder =
      options.by_type ? join_local(dest_root, category_folder(path_extension(target.path))) : dest_root;
  // A card's clip keeps the levels above the card, whose own folders it keeps from its root.
  const std::string& kept_from = on_card(target) ? target.clip_files->card_root : target.path;
  for (const std::string& level : kept_folders(kept_from, options.keep_folders, volume)) {
    folder = join_local(folder, level);
  }
  return folder;
}

// The name wanted, before the destination's rules: the source's, or its clip's. A clip
// collected whole (a span, a card's clip) keeps its own: the camera's names tie its files.
std::string wanted_name_of(const MediaRef& target, const CollectOptions& options) {
  const ClipFiles* clip = target.clip_files.get();
  const bool whole = clip != nullptr && std::any_of(clip->files.begin(), clip->files.end(),
                                                    [](const ClipFile& part) { return !part.sidecar; });
  return options.clip_names && !target.clip_name.empty() && !whole && !on_card(target)
             ? clip_file_name(target.clip_name, base_name(target.path))
             : std::string(base_name(target.path));
}

}  // namespace

std::string own_place(const MediaRef& target, const std::string& dest_root, const CollectOptions& options,
                      const VolumeRules& volume) {
  if (is_sequence(target) || on_card(target)) return {};
  return join_local(folder_of(target, dest_root, options, volume),
                    portable_name(wanted_name_of(target, options), volume));
}

CollectPlan plan_collection(const std::string& prproj_path, const std::string& dest_root,
                            const std::vector<MediaRef*>& targets, const CollectOptions& options,
                            const VolumeRules& volume, const ConfirmFn& confirm,
                            const std::function<bool(const std::string& folder)>& made_by_run,
                            const std::vector<std::string>& outputs) {
  CollectPlan plan;
  plan.volume = volume;
  // The run's own outputs keep their names, so that no collected file is replaced by them.
  plan.names.reserve(join_local(dest_root, REPORT_FILE_NAME));
  plan.names.reserve(relinked_copy_path(prproj_path, dest_root));
  for (const std::string& output : outputs) plan.names.reserve(output);
  plan.files.reserve(targets.size());
  std::unordered_set<std::string> sequence_folders;
  const auto name_of = [&volume](const MediaRef& ref) { return portable_name(base_name(ref.path), volume); };
  LookupsAhead disk(real_disk());
  // Folders that do not exist yet hold nothing to look at: each is asked once.
  std::unordered_map<std::string, bool> missing_folders;
  const auto is_missing = [&](const std::string& folder) {
    const auto [known, added] = missing_folders.try_emplace(folder, false);
    if (added) {
      known->second = (made_by_run && made_by_run(folder)) || disk.stat(folder, Links::keep).kind == FileKind::missing;
    }
    return known->second;
  };

  // Plans a file that is no frame: its destination in its folder, or its refusal. False when the
  // run was stopped (the file is then dropped from the plan).
  const auto plan_file = [&](PlannedFile& file) {
    const MediaRef& source = *file.ref;
    if (volume.max_file_bytes != 0 && source.size > volume.max_file_bytes) {
      file.refusal = too_large_text(volume.kind, volume.max_file_bytes);
      return true;
    }
    std::error_code error;
    file.source = disk.identity(source.path, error);
    if (error) {
      file.refusal = system_message(source.path, error);
      return true;
    }
    Sameness sameness;
    sameness.time_tolerance_ns = volume.time_resolution_ns;
    sameness.run = &plan.names;
    sameness.folder_missing = is_missing(file.folder);
    if (confirm) {
      sameness.confirm = [&](const std::string& candidate) { return confirm(source.path, candidate); };
    }
    try {
      UniqueDest chosen = unique_dest(file.folder, file.name, file.source, sameness, disk);
      if (chosen.stopped) {
        plan.files.pop_back();
        plan.stopped = true;
        return false;
      }
      file.dest = std::move(chosen.path);
      file.reason = chosen.reason;
      file.skip = chosen.skip;
    } catch (const ReelhaulError& failure) {
      file.refusal = failure.what();
      return true;
    }
    if (file.reason == DestReason::same_source) {
      // The file of the plan that copies this source there, if any: its copy is this one's too.
      for (std::size_t earlier = 0; earlier + 1 < plan.files.size(); ++earlier) {
        const PlannedFile& other = plan.files[earlier];
        if (other.owner == nullptr && !other.skip && other.refusal.empty() &&
            path_key(other.dest) == path_key(file.dest)) {
          file.shares = earlier;
          break;
        }
      }
    } else {
      plan.names.give(file.dest, file.source);
    }
    return true;
  };
  std::unordered_map<std::string, std::string> card_folders;  // by the card root's key
  std::unordered_set<std::string> taken_card_folders;
  std::unordered_set<std::string> card_files;

  const auto target_folder = [&](const MediaRef& target) { return folder_of(target, dest_root, options, volume); };
  const auto wanted_name = [&](const MediaRef& target) { return wanted_name_of(target, options); };

  // Every source's identity and every name whose folder is known before planning, looked up at
  // once; the names of a card's files, a clip's parts and frames are looked up as they are planned.
  std::vector<std::string> folders;
  folders.reserve(targets.size());
  for (const MediaRef* target : targets) {
    const std::string& folder = folders.emplace_back(target_folder(*target));
    if (is_sequence(*target)) continue;
    disk.want_identity(target->path);
    if (target->clip_files) {
      for (const ClipFile& part : target->clip_files->files) disk.want_identity(part.file.path);
    }
    if (on_card(*target)) continue;
    if (!is_missing(folder)) disk.want_entry(join_local(folder, portable_name(wanted_name(*target), volume)));
  }
  // As many threads as the scan's own look-ups take: on a local disk eight still gain on four.
  disk.look_up(LookupOptions{}.workers);

  for (std::size_t index = 0; index < targets.size(); ++index) {
    MediaRef* const target = targets[index];
    const std::string& folder = folders[index];
    if (is_sequence(*target)) {
      ImageSequence& sequence = *target->sequence;
      const bool parent_missing = is_missing(folder);
      const std::string own_folder = sequence_folder(folder, sequence, sequence_folders, volume, parent_missing);
      // No file of the plan takes the folder's name.
      plan.names.reserve(own_folder);
      const bool own_missing = parent_missing || is_missing(own_folder);
      for (std::size_t i = 0; i < sequence.frames.size(); ++i) {
        PlannedFile& file = plan.files.emplace_back();
        file.ref = &sequence.frames[i];
        file.owner = target;
        file.first_frame = i == 0;
        file.last_frame = i + 1 == sequence.frames.size();
        file.folder = own_folder;
        file.name = name_of(*file.ref);
        file.name_mapped = file.name != base_name(file.ref->path);
        plan_frame(file, volume, own_missing);
      }
      continue;
    }

    // A clip on a card goes into the card's folder, at its place from the card's root.
    ClipFiles* clip = target->clip_files.get();
    std::string card_folder;
    if (clip != nullptr && !clip->card_root.empty()) {
      const auto [known, fresh] = card_folders.try_emplace(path_key(clip->card_root));
      if (fresh) {
        const std::string_view root_name = base_name(clip->card_root);
        const std::string own = portable_name(root_name.empty() ? std::string_view("Card") : root_name, volume);
        for (std::uint64_t n = 0;; ++n) {
          known->second = join_local(folder, n == 0 ? own : own + "_" + std::to_string(n));
          if (taken_card_folders.insert(path_key(known->second)).second) break;
        }
        plan.names.reserve(known->second);
      }
      card_folder = known->second;
    }

    PlannedFile& file = plan.files.emplace_back();
    file.ref = target;
    std::string wanted = wanted_name(*target);
    file.folder = card_folder.empty() ? folder : place_folder(card_folder, clip->clip_place, volume);
    file.name = portable_name(wanted, volume);
    file.name_mapped = file.name != wanted;
    if (!plan_file(file)) return plan;
    if (clip == nullptr) continue;

    // The files that belong with it: beside it, or at their places on the card; a sidecar follows
    // the name its clip was given.
    const std::string clip_folder = plan.files.back().folder;
    const std::string source_stem = local_stem(base_name(target->path));
    const std::string given_stem = plan.files.back().dest.empty() ? source_stem : local_stem(plan.files.back().dest);
    for (ClipFile& part : clip->files) {
      PlannedFile& extra = plan.files.emplace_back();
      extra.ref = &part.file;
      extra.part_of = target;
      if (!card_folder.empty()) {
        extra.folder = place_folder(card_folder, part.place, volume);
        wanted = std::string(base_name(part.place));
        // Card files that two clips of one card share are planned once.
        if (!card_files.insert(path_key(join_local(extra.folder, wanted))).second) {
          plan.files.pop_back();
          continue;
        }
      } else {
        extra.folder = clip_folder;
        wanted = part.place;
        if (part.sidecar && given_stem != source_stem && lower_simple(wanted).starts_with(lower_simple(source_stem))) {
          wanted = given_stem + wanted.substr(source_stem.size());
        }
      }
      extra.name = portable_name(wanted, volume);
      extra.name_mapped = extra.name != wanted;
      if (!plan_file(extra)) return plan;
    }
  }
  return plan;
}

}  // namespace reelhaul
