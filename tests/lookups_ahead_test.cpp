#include "core/collect/lookups_ahead.h"

#include <gtest/gtest.h>

#include <string>
#include <system_error>
#include <vector>

#include "support/memory_disk.h"

namespace reelhaul {
namespace {

using testing::MemoryDisk;

void expect_same(const FileIdentity& ahead, const FileIdentity& direct) {
  EXPECT_EQ(ahead.file_id, direct.file_id);
  EXPECT_EQ(ahead.size, direct.size);
  EXPECT_EQ(ahead.modified_ns, direct.modified_ns);
  EXPECT_EQ(ahead.regular, direct.regular);
  EXPECT_EQ(ahead.folder, direct.folder);
  EXPECT_EQ(ahead.symlink, direct.symlink);
}

// A look-up made ahead (on several threads, for more names than one thread takes) answers as the
// disk would have, a failure with its cause; it answers once, and the next question goes to the
// disk, which may have changed meanwhile.
TEST(LookupsAhead, AnswersAsTheDiskOnceThenAsksTheDisk) {
  MemoryDisk disk;
  std::vector<std::string> paths;
  for (int i = 0; i < 1000; ++i) {
    paths.push_back("/Volumes/M/clip_" + std::to_string(i) + ".mov");
    disk.add_file(paths.back(), static_cast<std::uint64_t>(i), i * 1'000'000'007LL);
  }
  disk.add_folder("/Volumes/M/folder");
  disk.add_link("/Volumes/M/link.mov", "/Volumes/M/clip_1.mov");
  disk.add_file("/Volumes/Locked/a.mov", 5);
  disk.fail("/Volumes/Locked", std::errc::permission_denied);
  for (const char* odd : {"/Volumes/M/folder", "/Volumes/M/link.mov", "/Volumes/M/gone.mov", "/Volumes/Gone/a.mov",
                          "/Volumes/Locked/a.mov"}) {
    paths.push_back(odd);
  }

  LookupsAhead ahead(disk);
  for (const std::string& path : paths) {
    ahead.want_identity(path);
    ahead.want_entry(path);
  }
  ahead.look_up(4);
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    std::error_code error_ahead;
    std::error_code error_direct;
    expect_same(ahead.identity(path, error_ahead), disk.identity(path, error_direct));
    EXPECT_EQ(error_ahead, error_direct);
    FileIdentity entry_ahead;
    FileIdentity entry_direct;
    const FileStat stat_ahead = ahead.entry(path, entry_ahead);
    const FileStat stat_direct = disk.entry(path, entry_direct);
    EXPECT_EQ(stat_ahead.kind, stat_direct.kind);
    EXPECT_EQ(stat_ahead.error, stat_direct.error);
    expect_same(entry_ahead, entry_direct);
  }

  // Each answered once: what the disk holds now is what is found next.
  disk.remove(paths[0]);
  std::error_code error;
  ahead.identity(paths[0], error);
  EXPECT_EQ(error, std::make_error_code(std::errc::no_such_file_or_directory));
  FileIdentity identity;
  EXPECT_EQ(ahead.entry(paths[0], identity).kind, FileKind::missing);
}

}  // namespace
}  // namespace reelhaul
