#include "search/mount_table.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>
#include <unordered_set>

#include "core/util/paths.h"

namespace reelhaul::detail {
namespace {

// File systems on local block devices.
const std::unordered_set<std::string_view> LOCAL_TYPES{
    "ext2", "ext3", "ext4",    "xfs",  "btrfs", "vfat", "msdos",    "exfat",  "ntfs",     "ntfs3", "fuseblk",
    "f2fs", "hfs",  "hfsplus", "apfs", "zfs",   "jfs",  "reiserfs", "nilfs2", "bcachefs", "ufs"};

// File systems whose files live on another machine.
const std::unordered_set<std::string_view> NETWORK_TYPES{
    "nfs",         "nfs4",        "cifs",      "smb3",           "smbfs",      "ncpfs", "9p",
    "afs",         "ceph",        "glusterfs", "lustre",         "davfs",      "sshfs", "fuse.sshfs",
    "fuse.davfs2", "fuse.rclone", "fuse.s3fs", "fuse.glusterfs", "fuse.cephfs"};

enum class Kind { local, network, left_out };

// Matches the whole type name, so a FUSE type counts only when it is listed: "fuse.sshfs" is a
// network type, while an unlisted "fuse.x" is left out.
Kind kind_of(const MountEntry& mount) {
  if (LOCAL_TYPES.count(mount.fs_type) != 0) return Kind::local;
  if (NETWORK_TYPES.count(mount.fs_type) != 0) return Kind::network;
  if (mount.fs_type == "overlay" && mount.mount_point == "/") return Kind::local;
  return Kind::left_out;
}

// True when folder `inner` of a file system lies inside (or is) folder `outer` of the same one.
bool folder_within(std::string_view inner, std::string_view outer) {
  if (outer == "/" || inner == outer) return true;
  // The slash check keeps "/data/x2" from counting as inside "/data/x".
  return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 && inner[outer.size()] == '/';
}

bool below_removable_media(std::string_view mount_point) {
  for (std::string_view prefix : {std::string_view("/media/"), std::string_view("/run/media/")}) {
    if (mount_point.size() > prefix.size() && mount_point.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

std::string last_component(std::string_view mount_point) {
  while (mount_point.size() > 1 && mount_point.back() == '/') mount_point.remove_suffix(1);
  if (mount_point == "/") return "/";
  const std::size_t slash = mount_point.rfind('/');
  return std::string(slash == std::string_view::npos ? mount_point : mount_point.substr(slash + 1));
}

}  // namespace

bool is_network_mount(const MountEntry& mount) { return NETWORK_TYPES.count(mount.fs_type) != 0; }

std::vector<std::string> mount_points_below(std::string_view root, std::string_view real_root,
                                            const std::vector<MountEntry>& mounts) {
  std::vector<std::string> below;
  while (real_root.size() > 1 && real_root.back() == '/') real_root.remove_suffix(1);
  const std::size_t skip = real_root == "/" ? 1 : real_root.size() + 1;
  for (const MountEntry& mount : mounts) {
    const std::string_view point = mount.mount_point;
    if (point.size() <= skip || !folder_within(point, real_root)) continue;
    below.push_back(join_local(root, point.substr(skip)));
  }
  return below;
}

std::vector<SearchRoot> roots_from_mountinfo(std::string_view text, const MountProbe& probe) {
  std::vector<MountEntry> mounts = parse_mountinfo(text);

  // A later mount on the same mount point hides the earlier ones.
  std::unordered_map<std::string, std::size_t> last_on_point;
  for (std::size_t i = 0; i < mounts.size(); ++i) last_on_point[mounts[i].mount_point] = i;

  struct Candidate {
    const MountEntry* mount;
    Kind kind;
  };
  // Candidates point into `mounts`, which must not change size from here on.
  std::vector<Candidate> candidates;
  for (std::size_t i = 0; i < mounts.size(); ++i) {
    // Checked before the kind, so an ext4 mount covered by a tmpfs on the same point gives no root
    // at all.
    if (last_on_point[mounts[i].mount_point] != i) continue;
    const Kind kind = kind_of(mounts[i]);
    if (kind == Kind::left_out) continue;
    // The probe is asked last, so mounts of a left-out kind never reach it.
    if (probe.is_folder && !probe.is_folder(mounts[i])) continue;
    candidates.push_back({&mounts[i], kind});
  }

  // Widest mounted folders first, so that a bind mount of a subfolder meets the whole file
  // system before it and is dropped.
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    // A folder's path is shorter than that of anything inside it: "/" (1) comes before "/home"
    // (5). When one folder is mounted twice, the mount point that sorts first is kept.
    if (a.mount->fs_root.size() != b.mount->fs_root.size()) return a.mount->fs_root.size() < b.mount->fs_root.size();
    return a.mount->mount_point < b.mount->mount_point;
  });
  std::vector<Candidate> kept;
  for (const Candidate& candidate : candidates) {
    const MountEntry& mount = *candidate.mount;
    // Folder paths compare only within one device: "/home" on two disks is two different folders.
    const bool reachable = std::any_of(kept.begin(), kept.end(), [&](const Candidate& other) {
      return other.mount->dev_major == mount.dev_major && other.mount->dev_minor == mount.dev_minor &&
             folder_within(mount.fs_root, other.mount->fs_root);
    });
    if (!reachable) kept.push_back(candidate);
  }
  std::sort(kept.begin(), kept.end(),
            [](const Candidate& a, const Candidate& b) { return a.mount->mount_point < b.mount->mount_point; });

  std::vector<SearchRoot> roots;
  roots.reserve(kept.size());
  for (const Candidate& candidate : kept) {
    const MountEntry& mount = *candidate.mount;
    std::string label = probe.label ? probe.label(mount) : std::string();
    if (label.empty()) label = last_component(mount.mount_point);
    const bool removable = below_removable_media(mount.mount_point) || (probe.removable && probe.removable(mount));
    // Network mounts stay unticked whatever the removable answer is.
    roots.push_back({mount.mount_point, std::move(label), candidate.kind == Kind::local && !removable});
  }
  return roots;
}

}  // namespace reelhaul::detail
