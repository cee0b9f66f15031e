#include "core/file_lookup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/folder_cache.h"
#include "core/paths.h"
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

TEST(FolderCache, AMissingFolderAnswersForEverythingBelowItWithoutAnotherLookup) {
  TempDir dir;
  fs::create_directories(dir / "present");
  FolderCache cache;
  EXPECT_FALSE(cache.rules_out((dir / "present/a.mov").string()));
  EXPECT_TRUE(cache.rules_out((dir / "gone/day1/a.mov").string()));

  // Made after the look-ups: the run keeps what it found, for the folder itself and for the
  // other folders below the missing one.
  fs::create_directories(dir / "gone/day1");
  fs::create_directories(dir / "gone/day2");
  EXPECT_TRUE(cache.rules_out((dir / "gone/day1/b.mov").string()));
  EXPECT_TRUE(cache.rules_out((dir / "gone/day2/c.mov").string()));
  EXPECT_TRUE(cache.rules_out((dir / "gone/d.mov").string()));
  EXPECT_FALSE(FolderCache().rules_out((dir / "gone/day2/c.mov").string()));

  // Paths it leaves to the file's own look-up: "." or ".." in them (resolved as text on Windows),
  // and files right below a root or one folder down.
  EXPECT_FALSE(cache.rules_out((dir / "gone/../present/a.mov").string()));
  EXPECT_FALSE(cache.rules_out((dir / "gone/./day1/a.mov").string()));
  EXPECT_FALSE(cache.rules_out("/reelhaul-no-such-folder/a.mov"));
  EXPECT_FALSE(cache.rules_out("C:\\Footage\\a.mov"));
}

}  // namespace
}  // namespace reelhaul
