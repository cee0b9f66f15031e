#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/fs/volume_rules.h"

namespace reelhaul {

// One line of Linux's /proc/self/mountinfo (octal escapes such as \040 for a space resolved): what
// the volume rules and the drive listing need of a mount.
struct MountEntry {
  unsigned dev_major = 0;  // the device the mount's files report (st_dev)
  unsigned dev_minor = 0;
  std::string fs_root;  // the folder of the file system that is mounted there ("/" for all of it)
  std::string mount_point;
  std::string fs_type;  // "ext4", "fuseblk", "fuse.fusefat", "nfs4", ...
  std::string source;   // "/dev/loop0", "//nas/share", "server:/export", "fusefat", ...
};

// nullopt for a line that does not have the fields of a mountinfo line, or whose mount point is no
// absolute path.
std::optional<MountEntry> parse_mountinfo_line(std::string_view line);

// The mounts in the order of the text; lines that do not have the mountinfo layout are skipped.
std::vector<MountEntry> parse_mountinfo(std::string_view text);

// The mount that holds `real_path` (an absolute path, links resolved) on device major:minor: of the
// entries of `mountinfo` with that device, the one whose mount point is the longest leading part
// of the path (the last one on a tie: a later mount hides an earlier one); failing that, the last
// entry with the device. nullopt when no entry has it.
std::optional<MountEntry> find_mount(std::string_view mountinfo, unsigned major, unsigned minor,
                                     std::string_view real_path);

// The kind a file system's type name stands for, with or without a "fuse." or "fuseblk." prefix,
// any case: "ntfs-3g", "fuse.exfat", "vfat", "cifs", ... unknown when the name says nothing known.
VolumeKind kind_of_fs_name(std::string_view name);

// The kind a volume's first sector names: its OEM name at offset 3 ("EXFAT   ", "NTFS    ") or a
// FAT boot sector's file system type (at 54 for FAT12/16, at 82 for FAT32). unknown otherwise.
VolumeKind kind_of_boot_sector(std::string_view sector);

}  // namespace reelhaul
