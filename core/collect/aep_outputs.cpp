/*
 * Splits the relinkable .aep targets from the plain copies, plans a distinct path for each, and
 * maps footage to where it was collected. The split comes first, since the paths are planned from
 * the list it returns. The footage map is a snapshot, so it must be built after the targets have
 * their final destinations.
 */
#include "core/collect/aep_outputs.h"

#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "core/collect/portable_name.h"
#include "core/collect/unique_dest.h"
#include "core/util/paths.h"

namespace reelhaul {

std::vector<MediaRef*> take_relinkable_aeps(std::vector<MediaRef*>& targets, const MediaRefList& refs) {
  std::unordered_set<std::string> naming;  // the .aep that footage records name
  for (const MediaRef& ref : refs) {
    for (const std::string& aep : ref.named_by) naming.insert(path_key(aep));
  }
  if (naming.empty()) return {};
  std::vector<MediaRef*> aeps;
  std::vector<MediaRef*> rest;
  for (MediaRef* target : targets) {
    (!target->sequence && naming.contains(path_key(target->path)) ? aeps : rest).push_back(target);
  }
  if (!aeps.empty()) targets = std::move(rest);
  return aeps;
}

std::vector<std::string> aep_output_paths(const std::vector<MediaRef*>& aeps, const std::string& dest_root,
                                          bool by_type, const VolumeRules& volume, const MediaRefList& refs) {
  std::vector<std::string> paths;
  if (aeps.empty()) return paths;
  std::unordered_set<std::string> taken;
  for (const MediaRef& ref : refs) taken.insert(path_key(ref.path));  // a source is never written
  for (const MediaRef* aep : aeps) {
    const std::string folder = by_type ? join_local(dest_root, category_folder(path_extension(aep->path))) : dest_root;
    const std::string name = portable_name(base_name(aep->path), volume);
    for (std::uint64_t n = 0;; ++n) {
      const std::string path = join_local(folder, numbered_name(name, n));
      // The insert both tests and reserves the name, so of two comp.aep in one folder the first
      // keeps n = 0 and the second moves to n = 1. The disk is not consulted here.
      if (taken.insert(path_key(path)).second) {
        paths.push_back(path);
        break;
      }
    }
  }
  return paths;
}

FootageDestFn footage_dests(const std::vector<MediaRef*>& targets) {
  auto dests = std::make_shared<std::unordered_map<std::string, std::string>>();
  for (const MediaRef* target : targets) {
    if (target->dest.empty()) continue;
    // emplace keeps the first entry, so when two targets share a key the earlier one decides.
    dests->emplace(path_key(target->path), target->dest);
    dests->emplace(path_key(target->raw), target->dest);
  }
  // The lambda shares ownership of the map, which therefore outlives this call.
  return [dests](const std::string& footage_path) {
    const auto found = dests->find(path_key(footage_path));
    return found == dests->end() ? std::string() : found->second;
  };
}

}  // namespace reelhaul
