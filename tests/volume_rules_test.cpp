/*
 * Checks how a volume's kind is recognised and which rules for names, letter case, times and sizes
 * follow from it. The plain tests feed fixed tables, mountinfo text and made-up boot sectors to
 * the functions and need no special volume. The VolumeImage tests, left out on Windows, run once
 * for each mounted image and compare the promised rules with what the driver really does. Each of
 * them works in a folder that SetUp makes and TearDown removes, and is skipped when the image's
 * environment variable is not set. The last one runs a whole collection twice, so that naming,
 * relinking, the report and the time comparison are tried together.
 */
#include "core/fs/volume_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/collect/collect.h"
#include "core/collect/portable_name.h"
#include "core/fs/mount_info.h"
#include "core/scan/file_lookup.h"
#include "core/util/paths.h"
#include "support/test_support.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace reelhaul {
namespace {

using testing::TempDir;

TEST(VolumeRules, StrictRulesAreTheLeastEveryDestinationAccepts) {
  const VolumeRules strict = strict_volume_rules();
  EXPECT_EQ(strict.kind, VolumeKind::unknown);
  EXPECT_FALSE(strict.case_sensitive);
  EXPECT_TRUE(strict.windows_names);
  // Zero means no size limit. The loop below relies on this when it expects a nonzero limit for
  // FAT alone.
  EXPECT_EQ(strict.max_file_bytes, 0u);
  EXPECT_EQ(strict.time_resolution_ns, 2'000'000'000);
  EXPECT_FALSE(strict.keeps_read_only);
  EXPECT_EQ(strict.max_name_length, 255u);
  // The 255 counts bytes, not characters: 128 characters of two bytes each make 256 and are
  // already too long.
  EXPECT_EQ(strict.name_units, NameUnits::utf8_bytes);

  // No kind is stricter than unknown in any respect but FAT's size limit.
  for (const VolumeKind kind : {VolumeKind::fat, VolumeKind::exfat, VolumeKind::ntfs, VolumeKind::apple,
                                VolumeKind::smb, VolumeKind::nfs, VolumeKind::local_posix}) {
    SCOPED_TRACE(volume_kind_name(kind));
    const VolumeRules rules = rules_for_kind(kind);
    EXPECT_EQ(rules.kind, kind);
    EXPECT_LE(rules.time_resolution_ns, strict.time_resolution_ns);
    // Each kind's step must divide two seconds evenly, so that a time on the strict two-second
    // grid is also on the finer one. A step of 3 ns would leave a remainder of 2 and fail. The
    // step must not be zero either, since this line divides by it.
    EXPECT_EQ(2'000'000'000 % rules.time_resolution_ns, 0);
    // Only the numbers are compared here; the units they are counted in may differ between kinds.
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
  // The two columns are separate rules, not one: apple folds case and yet takes names that Windows
  // refuses, so neither can be derived from the other.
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
  // The parent folder exists and has rules of its own, so this also shows that a missing folder
  // does not quietly get the rules of the folder above it.
  const VolumeRules rules = volume_rules_of(from_fs_path(dir / "no such folder"));
  EXPECT_EQ(rules.kind, VolumeKind::unknown);
  EXPECT_TRUE(rules.windows_names);
  EXPECT_FALSE(rules.case_sensitive);
}

TEST(VolumeRules, TheTemporaryFolderIsALocalVolume) {
  TempDir dir;
  const VolumeRules rules = volume_rules_of(from_fs_path(dir.path()));
#ifdef _WIN32
  // The table above gives this rule to ntfs, exfat, fat and unknown alike, so the check holds
  // however the temporary drive is formatted.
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
  // The doubled backslashes put a literal \040 and \134 into the lines, the octal codes of a space
  // and a backslash, which the parser must turn back into characters. The number of optional
  // fields varies from none to two in the good rows, so the type can only be found by looking for
  // the dash, not by counting. The last row has its dash but no type or source after it.
  const std::vector<Row> rows = {
      {"56 32 7:0 / /tmp/x/m/exfat rw,nosuid,nodev,relatime - fuseblk /dev/loop0 rw,user_id=0,blksize=4096",
       true,
       {7, 0, "/", "/tmp/x/m/exfat", "fuseblk", "/dev/loop0"}},
      // Optional fields before the dash, escapes in the mount point and the source.
      {"36 35 98:0 / /media/My\\040Drive rw,noatime master:1 shared:7 - fuse.fusefat fuse\\134fat rw\n",
       true,
       {98, 0, "/", "/media/My Drive", "fuse.fusefat", "fuse\\fat"}},
      {"70 25 0:52 / /mnt/nas rw - cifs //nas/Cut rw,vers=3.1.1", true, {0, 52, "/", "/mnt/nas", "cifs", "//nas/Cut"}},
      {"", false, {}},
      {"36 35 98:0 / /mnt rw master:1 fuseblk /dev/sda1", false, {}},  // no dash
      {"36 35 98 / /mnt rw - ext4 /dev/sda1 rw", false, {}},           // no minor number
      {"36 35 98:0 / /mnt rw -", false, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    const std::optional<MountEntry> entry = parse_mountinfo_line(row.line);
    // An ASSERT, because the comparisons below dereference the entry: a good line that fails to
    // parse has to end the test here.
    ASSERT_EQ(entry.has_value(), row.parsed);
    if (!entry) continue;
    EXPECT_EQ(entry->dev_major, row.entry.dev_major);
    EXPECT_EQ(entry->dev_minor, row.entry.dev_minor);
    EXPECT_EQ(entry->mount_point, row.entry.mount_point);
    EXPECT_EQ(entry->fs_type, row.entry.fs_type);
    EXPECT_EQ(entry->source, row.entry.source);
  }
}

TEST(MountInfo, TheMountOfAPathIsTheDevicesDeepestMountAboveIt) {
  // The table is built to be ambiguous: 8:1 and 7:0 are each mounted in two places, /mnt/card
  // carries two devices one over the other, and some mount points are the beginning of another's
  // text, as /mnt/a is of /mnt/ab.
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
  // For 8:1, /mnt/home/cut lies below both / and /mnt/home, and the longer one wins; /srv is left
  // with /. For 7:0, /mnt/card2/Video starts with the letters of /mnt/card, but a match has to end
  // at a whole path component, so /mnt/card2 is right. At /mnt/card itself the device number
  // decides between entries 40 and 45.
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
  // The name may stand alone or behind a FUSE prefix, and case does not matter, as fuseblk.NTFS-3G
  // shows. A bare fuseblk says only that a FUSE driver serves a block device, so it must stay
  // unknown and leave the answer to the boot sector.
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

  // Builds a 512-byte sector of zeros with the text at the given offset. As many bytes are
  // replaced as are put in, so the length stays 512.
  const auto sector = [](std::size_t offset, std::string_view text) {
    std::string bytes(512, '\0');
    bytes.replace(offset, text.size(), text);
    return bytes;
  };
  EXPECT_EQ(kind_of_boot_sector(sector(3, "EXFAT   ")), VolumeKind::exfat);
  EXPECT_EQ(kind_of_boot_sector(sector(3, "NTFS    ")), VolumeKind::ntfs);
  EXPECT_EQ(kind_of_boot_sector(sector(82, "FAT32   ")), VolumeKind::fat);
  EXPECT_EQ(kind_of_boot_sector(sector(54, "FAT16   ")), VolumeKind::fat);
  // Here the field at byte 3 holds the name of the formatting tool, not of a file system. FAT is
  // told only by its type text at byte 54 or 82, which this sector leaves zero.
  EXPECT_EQ(kind_of_boot_sector(sector(3, "mkfs.fat")), VolumeKind::unknown);
  // Sixty bytes end before the eight-byte text at 54 would (54 + 8 = 62), so the reader has to
  // check the length before it looks at either FAT offset.
  EXPECT_EQ(kind_of_boot_sector(std::string(60, '\0')), VolumeKind::unknown);
  EXPECT_EQ(kind_of_boot_sector(""), VolumeKind::unknown);
}

#ifndef _WIN32
// Real volumes, mounted by tests/fs_images/mount-images.sh, which names them in these variables.
struct Image {
  const char* variable;
  VolumeKind kind;
};

class VolumeImage : public ::testing::TestWithParam<Image> {
 protected:
  void SetUp() override {
    const char* dir = std::getenv(GetParam().variable);
    if (dir == nullptr || *dir == '\0') {
      // The skip returns from SetUp with folder_ still empty, and the test body does not run.
      GTEST_SKIP() << GetParam().variable << " is not set: run through tests/fs_images/mount-images.sh";
    }
    // A folder of this test's own on the volume, so that tests never meet each other's files.
    folder_ = std::filesystem::path(dir) / ("test-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The name of a parameterised test contains a slash, as in "SomeTest/exfat", so the path is
    // two levels deep and both have to be created.
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code error;
    // TearDown runs after a skip as well, when there is no folder to remove. The error code keeps
    // a failed removal from throwing.
    if (!folder_.empty()) std::filesystem::remove_all(folder_, error);
  }
  std::string path(const std::string& name) const { return from_fs_path(folder_ / name); }

  std::filesystem::path folder_;
};

// Creates or overwrites a file and returns false when the driver refuses the name, leaving the
// reason in errno for the caller to print. A short write counts as failure. The close comes first
// in the final condition, so the descriptor is released even after a failed write, and an error
// reported only on closing is noticed too.
bool make_file(const std::string& path, std::string_view bytes = "x") {
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  return ::close(fd) == 0 && written;
}

TEST_P(VolumeImage, RulesTellTheKindAndNeverPromiseMoreThanTheVolumeKeeps) {
  const VolumeRules rules = volume_rules_of(from_fs_path(folder_));
  EXPECT_EQ(rules.kind, GetParam().kind) << volume_kind_name(rules.kind);
  EXPECT_TRUE(rules.windows_names);
  // Case-insensitive at home, even where the driver here keeps "Clip.mov" and "clip.mov" apart.
  EXPECT_FALSE(rules.case_sensitive);

  // A time with nanoseconds comes back within the step the rules give.
  const std::string clip = path("mtime.mov");
  ASSERT_TRUE(make_file(clip));
  // An odd second with a full nanosecond part, so that a coarse volume has to change it. Cut down
  // to even seconds it becomes 1'700'000'000 s, which is 1'123'456'789 ns away and still inside a
  // two-second step. A promised step of 1 ns would allow no difference at all.
  const std::int64_t asked = 1'700'000'001'123'456'789;
  const timespec times[2] = {{asked / 1'000'000'000, asked % 1'000'000'000},
                             {asked / 1'000'000'000, asked % 1'000'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, clip.c_str(), times, 0), 0);
  struct stat info {};
  ASSERT_EQ(::stat(clip.c_str(), &info), 0);
  const std::int64_t kept = std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec;
  EXPECT_LT(std::llabs(asked - kept), rules.time_resolution_ns) << "kept " << kept;

  // A read-only state the volume drops is not promised.
  const std::string locked = path("locked.mov");
  ASSERT_TRUE(make_file(locked));
  const bool changed = ::chmod(locked.c_str(), 0444) == 0;
  ASSERT_EQ(::stat(locked.c_str(), &info), 0);
  // A driver may refuse the chmod or accept it and keep the write bits; both count as dropping the
  // state. The check goes one way only: rules that promise less than the volume keeps are
  // accepted.
  if (!changed || (info.st_mode & 0222) != 0) {
    EXPECT_FALSE(rules.keeps_read_only);
  }
}

TEST_P(VolumeImage, PortableNamesCanBeMadeAndListBackAsGiven) {
  const VolumeRules rules = volume_rules_of(from_fs_path(folder_));
  for (const std::string name : {"Take 3: wide.mov", "what?.wav", "a<b>c.mov", "trail .mov ", "end dot.",
                                 "Interview \"Kim\".mov", "CON.mov", "aux.tar.gz", "tab\there.mov"}) {
    const std::string portable = portable_name(name, rules);
    SCOPED_TRACE(name + " as " + portable);
    ASSERT_TRUE(make_file(path(portable)));
    EXPECT_TRUE(std::filesystem::exists(to_fs_path(path(portable))));
  }
  // Looking a file up by the name just used would not reveal a driver that stores another
  // spelling, so the folder is listed as well. It belongs to this test alone, so the nine names
  // must come back as exactly nine entries. Reserved names get their underscore before the first
  // dot, hence aux_.tar.gz, and only the space at the very end of "trail .mov " is dropped.
  std::vector<std::string> listed;
  for (const auto& entry : std::filesystem::directory_iterator(folder_))
    listed.push_back(from_fs_path(entry.path().filename()));
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"CON_.mov", "Interview _Kim_.mov", "Take 3_ wide.mov", "a_b_c.mov",
                                              "aux_.tar.gz", "end dot", "tab_here.mov", "trail .mov", "what_.wav"}));
}

TEST_P(VolumeImage, AFileHeldDecomposedIsFoundByItsComposedName) {
  // Here é is a plain e followed by the combining accent U+0301 (CC 81). The name asked for below
  // has the single character U+00E9 (C3 A9), so the two differ byte for byte and a plain
  // comparison would miss the file.
  const std::string on_disk = path("Cafe\xCC\x81.mov");
  if (!make_file(on_disk, "12")) GTEST_SKIP() << "this driver refuses the name: " << std::strerror(errno);
  const std::string asked = path("Caf\xC3\xA9.mov");
  const std::vector<std::string_view> paths = {asked};
  const std::vector<FileFacts> facts = look_up_files(paths);
  EXPECT_TRUE(facts[0].regular_file);
  EXPECT_EQ(facts[0].size, 2u);
  // The lookup has to report the name as stored, not as asked.
  EXPECT_EQ(facts[0].spelling, on_disk);
}

// A Mac project's names onto the volume: every file collected under a name the volume takes, the
// relinked copy naming each, the report listing the renamed ones; a rerun copies nothing (the
// volume's coarse times still agree); a read-only source is copied and the report says once that
// the flag was not kept.
TEST_P(VolumeImage, ACollectionOntoTheVolumeTakesEveryFileAndARerunCopiesNothing) {
  TempDir sources;
  // Clip.mov and clip.mov need a source folder that keeps case apart, and must still end up as two
  // files on a volume whose rules fold it.
  std::vector<std::string> names = {
      "Take 3: wide.mov", "what?.wav", "star*.png", "a<b>c.mov", "pipe|x.mov", "Interview \"Kim\".mov",
      "trail .mov ",      "CON.mov",   "Clip.mov",  "clip.mov",  "plain.mov"};
  if (GetParam().kind != VolumeKind::fat) names.push_back("A001_C002 夕景.mov");  // fusefat takes ASCII only
  MediaRefList refs;
  refs.reserve(names.size());
  std::string xml;
  for (const std::string& name : names) {
    const std::filesystem::path file = sources / "mac" / to_fs_path(name);
    std::filesystem::create_directories(file.parent_path());
    // The contents include the name, so two copies swapped or written over each other show up when
    // the bytes are compared.
    testing::write_file(file, "bytes of " + name);
    MediaRef& ref = refs.emplace_back(testing::media_ref(from_fs_path(file), from_fs_path(file)));
    ref.size = std::filesystem::file_size(file);
    xml += "<p>" + ref.raw + "</p>";
  }
  // Only the last file becomes read-only, which is why exactly one lost flag is expected below.
  std::filesystem::permissions(to_fs_path(refs.back().path), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  const std::string project = from_fs_path(sources / "Edit.prproj");
  const std::string dest = path("Edit_collected");

  // The refs are read again after this call: the loop below takes each file's dest and name_mapped
  // from them.
  const CollectResult first = collect_files(project, dest, refs, xml, false, {});
  for (const std::string& error : first.errors) ADD_FAILURE() << error;
  EXPECT_EQ(first.copied, names.size());
  EXPECT_EQ(first.read_only_not_kept, 1u);
  const std::string relinked = testing::read_file(to_fs_path(first.relinked_prproj));
  const std::string report = testing::read_file(to_fs_path(first.report_path));
  for (const MediaRef& ref : refs) {
    SCOPED_TRACE(ref.path);
    EXPECT_EQ(testing::read_file(to_fs_path(ref.dest)), testing::read_file(to_fs_path(ref.path)));
    // With both tags in the search text the whole path has to match, not just the beginning of a
    // longer one.
    EXPECT_NE(relinked.find("<p>" + ref.dest + "</p>"), std::string::npos);
    if (ref.name_mapped) {
      EXPECT_NE(report.find(std::string(base_name(ref.dest)) + "\r\n"), std::string::npos);
    }
  }
  EXPECT_NE(report.find("読み取り専用の属性を保持できません"), std::string::npos);

  const CollectResult again = collect_files(project, dest, refs, xml, false, {});
  EXPECT_TRUE(again.errors.empty());
  EXPECT_EQ(again.copied, 0u);
  EXPECT_EQ(again.skipped, names.size());
}

INSTANTIATE_TEST_SUITE_P(Volumes, VolumeImage,
                         ::testing::Values(Image{"REELHAUL_EXFAT_DIR", VolumeKind::exfat},
                                           Image{"REELHAUL_NTFS_DIR", VolumeKind::ntfs},
                                           Image{"REELHAUL_FAT32_DIR", VolumeKind::fat}),
                         [](const ::testing::TestParamInfo<Image>& info) {
                           // GoogleTest needs suffixes that are unique and made of letters, digits
                           // and underscores, so a second image of the same kind would need
                           // another way of naming.
                           return std::string(volume_kind_name(info.param.kind));
                         });
#endif

}  // namespace
}  // namespace reelhaul
