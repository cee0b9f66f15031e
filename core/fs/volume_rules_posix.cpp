/*
 * Looks up the rules of the volume that holds a folder by asking statfs which file system it is.
 * macOS answers with a type name, Linux with a magic number; both lead to a VolumeKind whose
 * preset rules are then adjusted where the kind alone is too coarse. FUSE mounts share one magic
 * number, so their kind comes from the mount table and, as a last resort, the device's first
 * sector. A failed statfs or an unlisted macOS name gives the strict rules.
 */
#include "core/fs/volume_rules.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string_view>

#include "core/util/paths.h"

#ifdef __APPLE__
#include <sys/mount.h>
#include <sys/param.h>
#else
#include <sys/sysmacros.h>
#include <sys/vfs.h>

#include "core/fs/mount_info.h"
#endif

namespace reelhaul {
namespace {

#ifdef __APPLE__

// pathconf returns 1 for a case-sensitive folder and -1 on failure, so a failed query counts as
// not case-sensitive.
VolumeRules rules_of_fs_name(std::string_view name, const std::string& folder) {
  if (name == "apfs" || name == "hfs") {
    VolumeRules rules = rules_for_kind(VolumeKind::apple);
    // Case sensitivity is chosen per volume when it is made.
    rules.case_sensitive = ::pathconf(folder.c_str(), _PC_CASE_SENSITIVE) == 1;
    // The preset is shared with APFS, which stores finer times, so only hfs is set to one second.
    if (name == "hfs") rules.time_resolution_ns = 1'000'000'000;
    return rules;
  }
  if (name == "msdos") return rules_for_kind(VolumeKind::fat);
  if (name == "exfat") return rules_for_kind(VolumeKind::exfat);
  if (name == "ntfs") return rules_for_kind(VolumeKind::ntfs);
  if (name == "smbfs") return rules_for_kind(VolumeKind::smb);
  if (name == "nfs") return rules_for_kind(VolumeKind::nfs);
  return strict_volume_rules();
}

#else

// statfs f_type values (linux/magic.h and the file systems' own sources).
constexpr unsigned long EXT_MAGIC = 0xEF53;
constexpr unsigned long XFS_MAGIC = 0x58465342;
constexpr unsigned long BTRFS_MAGIC = 0x9123683E;
constexpr unsigned long TMPFS_MAGIC = 0x01021994;
constexpr unsigned long RAMFS_MAGIC = 0x858458F6;
constexpr unsigned long F2FS_MAGIC = 0xF2F52010;
constexpr unsigned long OVERLAYFS_MAGIC = 0x794C7630;
constexpr unsigned long ZFS_MAGIC = 0x2FC12FC1;
constexpr unsigned long JFS_MAGIC = 0x3153464A;
constexpr unsigned long REISERFS_MAGIC = 0x52654973;
constexpr unsigned long BCACHEFS_MAGIC = 0xCA451A4E;
constexpr unsigned long NILFS_MAGIC = 0x3434;
constexpr unsigned long MSDOS_MAGIC = 0x4D44;
constexpr unsigned long EXFAT_MAGIC = 0x2011BAB0;
constexpr unsigned long NTFS3_MAGIC = 0x7366746E;
constexpr unsigned long NTFS_OLD_MAGIC = 0x5346544E;
constexpr unsigned long SMB_MAGIC = 0x517B;
constexpr unsigned long CIFS_MAGIC = 0xFF534D42;
constexpr unsigned long SMB2_MAGIC = 0xFE534D42;
constexpr unsigned long NFS_MAGIC = 0x6969;
constexpr unsigned long HFS_MAGIC = 0x4244;
constexpr unsigned long HFSPLUS_MAGIC = 0x482B;
constexpr unsigned long FUSE_MAGIC = 0x65735546;

// FUSE_MAGIC falls to the default: it says how the volume is served, not what is on it, and
// volume_rules_of looks further.
VolumeKind kind_of_magic(unsigned long magic) {
  switch (magic) {
    case EXT_MAGIC:
    case XFS_MAGIC:
    case BTRFS_MAGIC:
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
    case F2FS_MAGIC:
    case OVERLAYFS_MAGIC:
    case ZFS_MAGIC:
    case JFS_MAGIC:
    case REISERFS_MAGIC:
    case BCACHEFS_MAGIC:
    case NILFS_MAGIC: return VolumeKind::local_posix;
    case MSDOS_MAGIC: return VolumeKind::fat;
    case EXFAT_MAGIC: return VolumeKind::exfat;
    case NTFS3_MAGIC:
    case NTFS_OLD_MAGIC: return VolumeKind::ntfs;
    case SMB_MAGIC:
    case CIFS_MAGIC:
    case SMB2_MAGIC: return VolumeKind::smb;
    case NFS_MAGIC: return VolumeKind::nfs;
    case HFS_MAGIC:
    case HFSPLUS_MAGIC: return VolumeKind::apple;
    default: return VolumeKind::unknown;
  }
}

// Reads to the end instead of asking for a size first, since files under /proc report a size of 0.
// A file that cannot be opened gives an empty string.
std::string read_whole(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string first_sector(const std::string& device) {
  std::string sector(512, '\0');
  const int fd = ::open(device.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  const ssize_t got = ::pread(fd, sector.data(), sector.size(), 0);
  ::close(fd);
  // A failed pread returns -1, which must become 0 here: cast directly, it would ask for an
  // enormous string.
  sector.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return sector;
}

// A FUSE mount says what it serves through its type's subtype ("fuse.fusefat"), its source
// ("fusefat"), or for a block device (fuseblk: ntfs-3g, exfat-fuse) only the device, whose first
// sector then tells when it can be read.
VolumeKind kind_of_fuse_mount(const std::string& folder, const struct stat& info) {
  char resolved[PATH_MAX];
  // The mount table lists absolute paths with symbolic links resolved, so the folder needs the
  // same form to be matched against it.
  if (::realpath(folder.c_str(), resolved) == nullptr) return VolumeKind::unknown;
  const std::optional<MountEntry> mount =
      find_mount(read_whole("/proc/self/mountinfo"), major(info.st_dev), minor(info.st_dev), resolved);
  if (!mount) return VolumeKind::unknown;
  VolumeKind kind = kind_of_fs_name(mount->fs_type);
  if (kind == VolumeKind::unknown) kind = kind_of_fs_name(mount->source);
  if (kind == VolumeKind::unknown && mount->source.starts_with("/dev/")) {
    kind = kind_of_boot_sector(first_sector(mount->source));
  }
  return kind;
}

#endif

}  // namespace

VolumeRules volume_rules_of(const std::string& folder) {
  const std::string path = to_fs_path(folder).string();
  struct statfs volume {};
  if (::statfs(path.c_str(), &volume) != 0) return strict_volume_rules();
#ifdef __APPLE__
  return rules_of_fs_name(volume.f_fstypename, path);
#else
  // Where f_type is a signed 32-bit value, 0xFF534D42 widens to 0xFFFFFFFFFF534D42; the mask
  // brings it back to CIFS_MAGIC.
  const auto magic = static_cast<unsigned long>(volume.f_type) & 0xFFFFFFFFUL;
  VolumeKind kind = kind_of_magic(magic);
  // The kind is still unknown at this point for FUSE, and stays so if stat fails.
  if (magic == FUSE_MAGIC) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) kind = kind_of_fuse_mount(path, info);
  }
  // The adjustments below test the magic number because the kind no longer tells FUSE exFAT from
  // the kernel's, or HFS+ from other Apple volumes.
  VolumeRules rules = rules_for_kind(kind);
  // exfat-fuse gives back modification times to the second only.
  if (magic == FUSE_MAGIC && kind == VolumeKind::exfat) rules.time_resolution_ns = 1'000'000'000;
  // HFS+ keeps whole seconds.
  if (magic == HFS_MAGIC || magic == HFSPLUS_MAGIC) rules.time_resolution_ns = 1'000'000'000;
  return rules;
#endif
}

}  // namespace reelhaul
