#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/fs/volume_rules.h"

namespace reelhaul {

// One line of Linux's /proc/self/mountinfo, the parts volume_rules_of() needs.
struct MountEntry {
  unsigned major = 0;  // the device the mount's files report (st_dev)
  unsigned minor = 0;
  std::string mount_point;  // octal escapes (\040 for a space, ...) resolved
  std::string fstype;       // "ext4", "fuseblk", "fuse.fusefat", ...
  std::string source;       // "/dev/loop0", "//nas/share", "fusefat", ...
};

// nullopt for a line that does not have the fields of a mountinfo line.
std::optional<MountEntry> parse_mountinfo_line(std::string_view line);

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
