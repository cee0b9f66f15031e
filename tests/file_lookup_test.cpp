#include "core/file_lookup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/folder_cache.h"
#include "core/paths.h"
#include "support/memory_disk.h"
#include "support/test_support.h"

namespace reelhaul {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// What one plain look-up of the path finds, file by file.
FileFacts looked_up_alone(const std::string& path) {
  FileFacts facts;
  std::error_code error;
  const fs::path file = to_fs_path(path);
  if (path.find('"') != std::string::npos || !fs::is_regular_file(file, error) || error) return facts;
  facts.regular_file = true;
  facts.size = fs::file_size(file, error);
  return facts;
}

TEST(FileLookup, EqualsPlainLookupsInOrderOnOneThreadAndOnSeveral) {
  TempDir dir;
  const std::string root = from_fs_path(dir.path());
  write_file(dir / "media/a.mov", "12345");
  write_file(dir / "media/b.wav", "");
  write_file(dir / "media/note.txt", "x");
  fs::create_directories(dir / "media/folder.mov");
  fs::create_symlink(dir / "media/a.mov", dir / "media/link.mov");
  fs::create_symlink(dir / "media/gone.mov", dir / "media/dangling.mov");
  fs::create_symlink(dir / "media", dir / "linked");

  std::vector<std::string> paths;
  for (const char* name : {"media/a.mov", "media/b.wav", "media/missing.mov", "media/folder.mov", "media/link.mov",
                           "media/dangling.mov", "linked/a.mov", "linked/missing.mov", "missing/a.mov",
                           "missing/deeper/a.mov", "missing/other/b.mov", "media/note.txt/a.mov",
                           "missing/../media/a.mov", "media/./a.mov", "media//a.mov", "media/a\".mov"}) {
    paths.push_back(root + "/" + name);
  }
  paths.push_back(root + "/media/a.mov");  // once more, after the missing folders
  paths.push_back("");
  std::vector<std::string_view> views(paths.begin(), paths.end());

  std::vector<FileFacts> expected;
  for (const std::string& path : paths) expected.push_back(looked_up_alone(path));
  for (const LookupOptions options : {LookupOptions{1, 50}, LookupOptions{4, 0}}) {
    SCOPED_TRACE(options.workers);
    // Many times over, so that the workers run past the first look-ups and share the rest.
    std::vector<std::string_view> many;
    for (int i = 0; i < 40; ++i) many.insert(many.end(), views.begin(), views.end());
    const std::vector<FileFacts> got = look_up_files(many, options);
    ASSERT_EQ(got.size(), many.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(many[i]);
      EXPECT_EQ(got[i].regular_file, expected[i % paths.size()].regular_file);
      EXPECT_EQ(got[i].size, expected[i % paths.size()].size);
    }
  }
}

// One cache through a sequence of files, each row with the look-ups it may cost.
TEST(FolderCache, AMissingFolderAnswersForEverythingBelowItWithoutAnotherLookup) {
  testing::MemoryDisk disk;
  disk.add_folder("/Volumes/Cut/present");
  disk.add_file("/Volumes/Cut/present/note.txt", 1);
  disk.add_folder("/Volumes/Cut/locked");
  disk.fail("/Volumes/Cut/locked", std::errc::permission_denied);
  // A missing folder twenty levels below /Volumes/Cut/deep, and the twelfth of those levels.
  std::string deep = "/Volumes/Cut/deep";
  std::string twelfth;
  for (int i = 1; i <= 20; ++i) {
    deep += "/" + std::to_string(i);
    if (i == 12) twelfth = deep;
  }

  struct Row {
    std::string file;
    bool ruled_out;
    std::size_t lookups;
  };
  const std::vector<Row> rows = {
      {"/Volumes/Cut/present/a.mov", false, 1},
      {"/Volumes/Cut/present/b.mov", false, 0},
      // The missing folder, then the folders above it up to one that exists.
      {"/Volumes/Cut/gone/day1/a.mov", true, 3},
      {"/Volumes/Cut/gone/day1/b.mov", true, 0},
      {"/Volumes/Cut/gone/day2/c.mov", true, 0},
      {"/Volumes/Cut/gone/d.mov", true, 0},
      // The highest folder looked up lies two levels below its root.
      {"/Volumes/Gone/a.mov", true, 1},
      // Only a missing folder decides: a file in its way, or a folder that cannot be looked up,
      // leaves the file to its own look-up.
      {"/Volumes/Cut/present/note.txt/a.mov", false, 1},
      {"/Volumes/Cut/locked/a.mov", false, 1},
      // Above a missing folder at most eight more are looked up; each is remembered.
      {deep + "/a.mov", true, 1 + 8},
      {twelfth + "/a.mov", true, 0},
      // Paths it leaves alone: "." or ".." in them (resolved as text on Windows), files right
      // below a root or one folder down, network and long-path forms.
      {"/Volumes/Cut/gone/../present/a.mov", false, 0},
      {"/Volumes/Cut/gone/./day1/a.mov", false, 0},
      {"/Volumes/a.mov", false, 0},
      {"//server/share/gone/a.mov", false, 0},
      {"C:\\Footage\\a.mov", false, 0},
  };
  FolderCache cache(disk);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    const std::size_t before = disk.lookups();
    EXPECT_EQ(cache.rules_out(row.file), row.ruled_out);
    EXPECT_EQ(disk.lookups() - before, row.lookups);
  }

  // Made after the look-ups: the run keeps what it found, for the folder itself and for the
  // other folders below the missing one; a cache of its own finds them.
  disk.add_folder("/Volumes/Cut/gone/day2");
  EXPECT_TRUE(cache.rules_out("/Volumes/Cut/gone/day2/e.mov"));
  EXPECT_FALSE(FolderCache(disk).rules_out("/Volumes/Cut/gone/day2/e.mov"));
}

}  // namespace
}  // namespace reelhaul
