#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/fs/mount_info.h"
#include "search/search_roots.h"

// Reading Linux's mount table: the parts of the root listing and of the walk's bounds that
// tests check on their own. Nothing outside search/ uses them.
namespace reelhaul::detail {

// The mount table is read as the volume rules read it (core/fs/mount_info.h).
using reelhaul::MountEntry;
using reelhaul::parse_mountinfo;

// True for a file system whose files live on another machine (nfs, cifs, sshfs, ...).
bool is_network_mount(const MountEntry& mount);

// The mount points that lie strictly below `real_root` (a folder with its links resolved),
// each written as a walk from `root` (the same folder as the caller wrote it) reaches it:
// root "/data/./x/" with real root "/data/x" and a mount at /data/x/usb gives "/data/./x/usb".
std::vector<std::string> mount_points_below(std::string_view root, std::string_view real_root,
                                            const std::vector<MountEntry>& mounts);

// What the root listing asks the system about a mount. Every member may be left empty:
// then there is no label, nothing is removable and every mount point is a folder.
struct MountProbe {
  std::function<std::string(const MountEntry&)> label;  // volume label, empty when it has none
  std::function<bool(const MountEntry&)> removable;     // the device is a removable medium
  std::function<bool(const MountEntry&)> is_folder;     // false for a file mounted over a file
};

// The search roots among the mounts of a mountinfo text, ordered by mount point:
//   - local block-device file systems (ext4, xfs, btrfs, vfat, exfat, ntfs, ...) are listed,
//     ticked unless removable (the probe says so, or the mount point lies below /media or
//     /run/media);
//   - network file systems (nfs, cifs, sshfs, 9p, ...) are listed unticked;
//   - an overlay mounted at "/" is listed ticked: it is a container's own root file system;
//   - everything else (proc, sysfs, tmpfs, cgroup, squashfs, autofs, other overlays, optical
//     iso9660/udf, unknown types, ...) is left out;
//   - of several mounts on one mount point only the last (the visible one) counts, and a
//     mounted file (not a folder) is left out;
//   - a mount whose files can also be reached through another listed mount of the same file
//     system (same device, and its mounted folder lies inside that one's) is left out, so that
//     bind mounts add no second copy of the same folders.
// The label is the volume label, or else the mount point's last component ("/" for the root).
std::vector<SearchRoot> roots_from_mountinfo(std::string_view text, const MountProbe& probe);

}  // namespace reelhaul::detail
