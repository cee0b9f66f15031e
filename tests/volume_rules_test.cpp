#include "core/volume_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/mount_info.h"
#include "core/paths.h"
#include "support/test_support.h"

namespace reelhaul {
namespace {

using testing::TempDir;

TEST(VolumeRules, StrictRulesAreTheLeastEveryDestinationAccepts) {
  const VolumeRules strict = strict_volume_rules();
  EXPECT_EQ(strict.kind, VolumeKind::unknown);
  EXPECT_FALSE(strict.case_sensitive);
  EXPECT_TRUE(strict.windows_names);
  EXPECT_EQ(strict.max_file_bytes, 0u);
  EXPECT_EQ(strict.time_resolution_ns, 2'000'000'000);
  EXPECT_FALSE(strict.keeps_read_only);
  EXPECT_EQ(strict.max_name_length, 255u);
  EXPECT_EQ(strict.name_units, NameUnits::utf8_bytes);

  // No kind is stricter than unknown in any respect but FAT's size limit.
  for (const VolumeKind kind : {VolumeKind::fat, VolumeKind::exfat, VolumeKind::ntfs, VolumeKind::apple,
                                VolumeKind::smb, VolumeKind::nfs, VolumeKind::local_posix}) {
    SCOPED_TRACE(volume_kind_name(kind));
    const VolumeRules rules = rules_for_kind(kind);
    EXPECT_EQ(rules.kind, kind);
    EXPECT_LE(rules.time_resolution_ns, strict.time_resolution_ns);
    EXPECT_EQ(2'000'000'000 % rules.time_resolution_ns, 0);
    EXPECT_GE(rules.max_name_length, strict.max_name_length);
    EXPECT_EQ(rules.max_file_bytes != 0, kind == VolumeKind::fat);
  }
}

TEST(VolumeRules, VolumesAtHomeOnWindowsRefuseItsNamesAndFoldCase) {
  struct Row {
    VolumeKind kind;
    bool windows_names;
    bool case_sensitive;
  };
  for (const Row& row : std::vector<Row>{{VolumeKind::unknown, true, false},
                                         {VolumeKind::fat, true, false},
                                         {VolumeKind::exfat, true, false},
                                         {VolumeKind::ntfs, true, false},
                                         {VolumeKind::smb, true, false},
                                         {VolumeKind::apple, false, false},
                                         {VolumeKind::nfs, false, true},
                                         {VolumeKind::local_posix, false, true}}) {
    SCOPED_TRACE(volume_kind_name(row.kind));
    EXPECT_EQ(rules_for_kind(row.kind).windows_names, row.windows_names);
    EXPECT_EQ(rules_for_kind(row.kind).case_sensitive, row.case_sensitive);
  }
}

TEST(VolumeRules, AFolderThatCannotBeToldGetsTheStrictRules) {
  TempDir dir;
  const VolumeRules rules = volume_rules_of(from_fs_path(dir / "no such folder"));
  EXPECT_EQ(rules.kind, VolumeKind::unknown);
  EXPECT_TRUE(rules.windows_names);
  EXPECT_FALSE(rules.case_sensitive);
}

TEST(VolumeRules, TheTemporaryFolderIsALocalVolume) {
  TempDir dir;
  const VolumeRules rules = volume_rules_of(from_fs_path(dir.path()));
#ifdef _WIN32
  EXPECT_TRUE(rules.windows_names);
#elif defined(__linux__)
  // ext4, xfs, btrfs, tmpfs or an overlay of them.
  EXPECT_EQ(rules.kind, VolumeKind::local_posix) << volume_kind_name(rules.kind);
  EXPECT_TRUE(rules.case_sensitive);
  EXPECT_FALSE(rules.windows_names);
  EXPECT_TRUE(rules.keeps_read_only);
  EXPECT_EQ(rules.time_resolution_ns, 1);
#endif
}

TEST(MountInfo, ReadsTheDeviceMountPointTypeAndSource) {
  struct Row {
    std::string line;
    bool parsed;
    MountEntry entry;
  };
  const std::vector<Row> rows = {
      {"56 32 7:0 / /tmp/x/m/exfat rw,nosuid,nodev,relatime - fuseblk /dev/loop0 rw,user_id=0,blksize=4096",
       true, {7, 0, "/tmp/x/m/exfat", "fuseblk", "/dev/loop0"}},
      // Optional fields before the dash, escapes in the mount point and the source.
      {"36 35 98:0 / /media/My\\040Drive rw,noatime master:1 shared:7 - fuse.fusefat fuse\\134fat rw\n", true,
       {98, 0, "/media/My Drive", "fuse.fusefat", "fuse\\fat"}},
      {"70 25 0:52 / /mnt/nas rw - cifs //nas/Cut rw,vers=3.1.1", true, {0, 52, "/mnt/nas", "cifs", "//nas/Cut"}},
      {"", false, {}},
      {"36 35 98:0 / /mnt rw master:1 fuseblk /dev/sda1", false, {}},  // no dash
      {"36 35 98 / /mnt rw - ext4 /dev/sda1 rw", false, {}},           // no minor number
      {"36 35 98:0 / /mnt rw -", false, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    const std::optional<MountEntry> entry = parse_mountinfo_line(row.line);
    ASSERT_EQ(entry.has_value(), row.parsed);
    if (!entry) continue;
    EXPECT_EQ(entry->major, row.entry.major);
    EXPECT_EQ(entry->minor, row.entry.minor);
    EXPECT_EQ(entry->mount_point, row.entry.mount_point);
    EXPECT_EQ(entry->fstype, row.entry.fstype);
    EXPECT_EQ(entry->source, row.entry.source);
  }
}

TEST(MountInfo, TheMountOfAPathIsTheDevicesDeepestMountAboveIt) {
  const std::string table =
      "21 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
      "40 21 7:0 / /mnt/card rw - fuseblk /dev/loop0 rw\n"
      "41 21 8:1 /home /mnt/home rw - ext4 /dev/sda1 rw\n"
      "42 21 7:0 / /mnt/card2 rw - fuseblk /dev/loop0 rw\n"
      "43 21 0:45 / /mnt/ab rw - fuse.fusefat fusefat rw\n"
      "44 21 0:46 / /mnt/a rw - fuse.sshfs host:/ rw\n"
      "45 40 0:47 / /mnt/card rw - tmpfs tmpfs rw\n";
  struct Row {
    unsigned major;
    unsigned minor;
    std::string path;
    std::string mount_point;  // empty: none found
  };
  const std::vector<Row> rows = {
      {8, 1, "/mnt/home/cut", "/mnt/home"},
      {8, 1, "/srv", "/"},
      {7, 0, "/mnt/card2/Video", "/mnt/card2"},
      {7, 0, "/mnt/card", "/mnt/card"},
      {0, 46, "/mnt/a/b", "/mnt/a"},
      {0, 45, "/mnt/ab/b", "/mnt/ab"},
      {0, 47, "/mnt/card/x", "/mnt/card"},
      // Seen from another mount namespace: the device's last entry.
      {7, 0, "/elsewhere/card", "/mnt/card2"},
      {9, 9, "/mnt/card", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    const std::optional<MountEntry> mount = find_mount(table, row.major, row.minor, row.path);
    ASSERT_EQ(mount.has_value(), !row.mount_point.empty());
    if (mount) {
      EXPECT_EQ(mount->mount_point, row.mount_point);
    }
  }
}

TEST(MountInfo, TypeNamesAndBootSectorsTellTheKind) {
  struct Row {
    std::string name;
    VolumeKind kind;
  };
  for (const Row& row : std::vector<Row>{{"ext4", VolumeKind::local_posix},
                                         {"tmpfs", VolumeKind::local_posix},
                                         {"vfat", VolumeKind::fat},
                                         {"fuse.fusefat", VolumeKind::fat},
                                         {"fusefat", VolumeKind::fat},
                                         {"fuseblk.exfat", VolumeKind::exfat},
                                         {"fuse.exfat-fuse", VolumeKind::exfat},
                                         {"ntfs3", VolumeKind::ntfs},
                                         {"fuseblk.NTFS-3G", VolumeKind::ntfs},
                                         {"cifs", VolumeKind::smb},
                                         {"smb3", VolumeKind::smb},
                                         {"nfs4", VolumeKind::nfs},
                                         {"hfsplus", VolumeKind::apple},
                                         {"fuseblk", VolumeKind::unknown},
                                         {"fuse.sshfs", VolumeKind::unknown},
                                         {"9p", VolumeKind::unknown},
                                         {"/dev/loop0", VolumeKind::unknown},
                                         {"", VolumeKind::unknown}}) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(kind_of_fs_name(row.name), row.kind);
  }

  const auto sector = [](std::size_t offset, std::string_view text) {
    std::string bytes(512, '\0');
    bytes.replace(offset, text.size(), text);
    return bytes;
  };
  EXPECT_EQ(kind_of_boot_sector(sector(3, "EXFAT   ")), VolumeKind::exfat);
  EXPECT_EQ(kind_of_boot_sector(sector(3, "NTFS    ")), VolumeKind::ntfs);
  EXPECT_EQ(kind_of_boot_sector(sector(82, "FAT32   ")), VolumeKind::fat);
  EXPECT_EQ(kind_of_boot_sector(sector(54, "FAT16   ")), VolumeKind::fat);
  EXPECT_EQ(kind_of_boot_sector(sector(3, "mkfs.fat")), VolumeKind::unknown);
  EXPECT_EQ(kind_of_boot_sector(std::string(60, '\0')), VolumeKind::unknown);
  EXPECT_EQ(kind_of_boot_sector(""), VolumeKind::unknown);
}

}  // namespace
}  // namespace reelhaul
