#include "core/scan/file_lookup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/scan/folder_cache.h"
#include "core/util/paths.h"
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
#ifdef _WIN32
  if (path.find('"') != std::string::npos) return facts;
#endif
  if (!fs::is_regular_file(file, error) || error) return facts;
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
  for (const char* name :
       {"media/a.mov", "media/b.wav", "media/missing.mov", "media/folder.mov", "media/link.mov", "media/dangling.mov",
        "linked/a.mov", "linked/missing.mov", "missing/a.mov", "missing/deeper/a.mov", "missing/other/b.mov",
        "media/note.txt/a.mov", "missing/../media/a.mov", "media/./a.mov", "media//a.mov", "media/a\".mov"}) {
    paths.push_back(root + "/" + name);
  }
  paths.push_back(root + "/media/a.mov");  // once more, after the missing folders
  paths.push_back("");
  std::vector<std::string_view> views(paths.begin(), paths.end());

  std::vector<FileFacts> expected;
  for (const std::string& path : paths) expected.push_back(looked_up_alone(path));
  for (const LookupOptions options : {LookupOptions{1, 50}, LookupOptions{4, 0}}) {
    SCOPED_TRACE(options.workers);
    // Many times over, so that the workers run past the first look-ups and share the rest, so
    // many that they share them from the start, and that the folders are sorted out in shards.
    std::vector<std::string_view> many;
    for (int i = 0; i < 1000; ++i) many.insert(many.end(), views.begin(), views.end());
    const std::vector<FileFacts> got = look_up_files(many, options);
    ASSERT_EQ(got.size(), many.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(many[i]);
      EXPECT_EQ(got[i].regular_file, expected[i % paths.size()].regular_file);
      EXPECT_EQ(got[i].size, expected[i % paths.size()].size);
    }
  }
}

// A double quote is refused by Windows only: a Mac or Linux volume may hold it in a name.
TEST(FileLookup, ADoubleQuoteInANameIsLookedUpOutsideWindows) {
  TempDir dir;
  const std::string file = from_fs_path(dir / "Interview \"Kim\".mov");
  write_file(to_fs_path(file), "12");
  const std::vector<std::string_view> paths = {file};
  const std::vector<FileFacts> facts = look_up_files(paths);
  EXPECT_TRUE(facts[0].regular_file);
  EXPECT_EQ(facts[0].size, 2u);
}

// Only a path not found as given, with a name that has another spelling, costs more look-ups;
// the names of a folder are listed once for all its files.
TEST(FileLookup, OtherSpellingsAreLookedForOnlyWhereTheyCanExist) {
  const std::string cafe_nfc = "Caf\xC3\xA9";
  const std::string cafe_nfd = "Cafe\xCC\x81";
  testing::MemoryDisk disk;
  disk.add_file("/Volumes/Cut/" + cafe_nfc + ".mov", 1);
  disk.add_file("/Volumes/Cut/" + cafe_nfd + "/a.mov", 2);
  disk.add_file("/Volumes/Cut/plain/a.mov", 3);
  std::vector<std::string> present = {"/Volumes/Cut/" + cafe_nfc + ".mov", "/Volumes/Cut/" + cafe_nfd + "/a.mov",
                                      "/Volumes/Cut/plain/a.mov"};
  for (int i = 0; i < 100; ++i) present.push_back(present[static_cast<std::size_t>(i % 3)]);
  const std::vector<std::string_view> present_views(present.begin(), present.end());
  std::size_t before = disk.lookups();
  for (const FileFacts& facts : look_up_files(present_views, {1, 50}, disk)) {
    EXPECT_TRUE(facts.regular_file);
    EXPECT_EQ(facts.spelling, "");
  }
  // One look-up of each file, and one of each of its three folders by the folder cache.
  EXPECT_EQ(disk.lookups() - before, present.size() + 3);

  // Missing files: ASCII names cost nothing more than their own look-up (and the folder cache's of
  // their two folders); names with another spelling cost one more look-up of each folder, and one
  // listing of it, for all of them.
  std::vector<std::string> missing;
  for (int i = 0; i < 50; ++i) {
    missing.push_back("/Volumes/Cut/plain/gone " + std::to_string(i) + ".mov");
    missing.push_back("/Volumes/Cut/plain/" + cafe_nfc + " " + std::to_string(i) + ".mov");
    missing.push_back("/Volumes/Cut/" + cafe_nfd + "/gone " + std::to_string(i) + ".mov");
  }
  const std::vector<std::string_view> missing_views(missing.begin(), missing.end());
  before = disk.lookups();
  for (const FileFacts& facts : look_up_files(missing_views, {1, 50}, disk)) EXPECT_FALSE(facts.regular_file);
  EXPECT_EQ(disk.lookups() - before, missing.size() + 2 + 2);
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
