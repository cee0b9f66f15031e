#include "search/search_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/util/cancel_flag.h"
#include "core/util/paths.h"
#include "search/mount_table.h"
#include "support/memory_disk.h"
#include "support/test_support.h"

namespace reelhaul {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// Everything one search reported, in order.
struct Outcome {
  // The value search_files returned, which the tests expect to be the number of hits.
  std::uint64_t result = 0;
  std::vector<std::string> hits;      // "name|path"
  std::vector<std::string> progress;  // "folder|count"
  std::vector<std::string> events;    // both kinds, interleaved as they came
};

Outcome run_search(const std::vector<std::string>& roots, const std::vector<std::string>& names,
                   const CancelFlag* cancel = nullptr, Disk& disk = real_disk()) {
  Outcome run;
  run.result = search_files(
      roots, names, cancel,
      [&](std::string_view name, std::string_view path) {
        run.hits.push_back(std::string(name) + "|" + std::string(path));
        run.events.push_back("found " + std::string(path));
      },
      [&](std::string_view folder, std::uint64_t count) {
        run.progress.push_back(std::string(folder) + "|" + std::to_string(count));
        run.events.push_back("progress " + std::string(folder));
      },
      disk);
  return run;
}

// Takes its argument by value, so the caller's list keeps its order.
std::vector<std::string> sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Real folders: what the system's own listing gives the walk.
class SearchFiles : public ::testing::Test {
 protected:
  // Creates files, and folders for names ending in "/", below the temporary folder.
  void make(const std::vector<std::string>& entries) {
    // Entries must not be empty, because back() needs a last character. Parent folders need no
    // entry of their own: the tests pass nested file paths directly.
    for (const std::string& entry : entries) {
      if (entry.back() == '/') {
        fs::create_directories(dir / entry);
      } else {
        write_file(dir / entry, "x");
      }
    }
  }
  std::string at(const std::string& relative) const { return (dir / relative).string(); }
  // Takes the name from the path on disk and not from the wanted list, since a hit is reported
  // under its stored spelling.
  std::string hit(const std::string& relative) const {
    return (dir / relative).filename().string() + "|" + at(relative);
  }

  TempDir dir;
};

TEST_F(SearchFiles, LastRootFirstAndAFoldersEntriesBeforeItsSubfolders) {
  make({"c/clip.mov", "c/sub/clip.mov", "d/clip.mov", "d/s1/clip.mov", "d/s2/clip.mov", "d/s3/clip.mov",
        "d/s3/deeper/clip.mov"});
  // Subfolders are entered in the reverse of the order in which the folder lists them.
  std::vector<std::string> listed;
  for (const auto& entry : fs::directory_iterator(dir / "d")) {
    if (entry.is_directory()) listed.push_back(entry.path().filename().string());
  }
  // The expected order is built from the listing just read. If d lists s1, s2, s3, the hits are
  // d's own clip, then s3, s3/deeper, s2 and s1: a folder's whole subtree is finished before its
  // next sibling is entered.
  std::vector<std::string> expected{hit("d/clip.mov")};
  for (auto it = listed.rbegin(); it != listed.rend(); ++it) {
    expected.push_back(hit("d/" + *it + "/clip.mov"));
    if (*it == "s3") expected.push_back(hit("d/s3/deeper/clip.mov"));
  }
  expected.push_back(hit("c/clip.mov"));
  expected.push_back(hit("c/sub/clip.mov"));

  // d is given last and so is searched first. Its five clips and the two below c make seven.
  const Outcome run = run_search({at("c"), at("d")}, {"clip.mov"});
  EXPECT_EQ(run.hits, expected);
  EXPECT_EQ(run.result, 7u);
}

TEST_F(SearchFiles, WholeNamesMatchIgnoringCaseAndReportTheStoredName) {
  make({"a/clip.mov", "b/CLIP.mov", "b/clip.mov.bak", "b/xclip.mov", "b/clip", "b/clip.mo", "c/\u00E9t\u00E9.wav",
        "c/STRASSE.wav", "c/KEY.mov"});
  // "\u00DF" lower-cases to itself, so "STRASSE" is not "stra\u00DFe"; the Kelvin sign
  // U+212A lower-cases to a plain "k".
  const Outcome run = run_search({at("")}, {"Clip.MOV", "\u00C9T\u00C9.WAV", "stra\u00DFe.wav", "\u212Aey.mov"});
  // "Clip.MOV" finds two files, and the accented name and the one with the Kelvin sign find one
  // each, which makes four. The files in b whose names are only longer or shorter than "clip.mov"
  // must not appear.
  EXPECT_EQ(sorted(run.hits),
            sorted({hit("b/CLIP.mov"), hit("a/clip.mov"), hit("c/KEY.mov"), hit("c/\u00E9t\u00E9.wav")}));
  EXPECT_EQ(run.result, 4u);
}

TEST_F(SearchFiles, SymbolicLinksAreReportedByTheirOwnNameNeverEntered) {
  make({"real/clip.mov", "top/"});
  fs::create_directory_symlink(dir / "real", dir / "top" / "to_real");
  fs::create_directory_symlink(dir / "real", dir / "top" / "folder.mov");
  fs::create_symlink(dir / "real" / "clip.mov", dir / "top" / "link.mov");
  fs::create_symlink(dir / "nowhere", dir / "top" / "dangling.mov");
  // The search starts at "top", so real/clip.mov could turn up only by following a link.
  // "clip.mov" is among the wanted names to expose that. A link to a folder is reported like a
  // file, and so is one whose target does not exist.
  const Outcome run = run_search({at("top")}, {"clip.mov", "link.mov", "dangling.mov", "folder.mov"});
  EXPECT_EQ(sorted(run.hits), sorted({hit("top/dangling.mov"), hit("top/folder.mov"), hit("top/link.mov")}));
}

// The walk's own rules, on a disk held in memory below ROOT (each folder listed in name order).
class SearchInMemory : public ::testing::Test {
 protected:
  static constexpr std::string_view ROOT = "/Volumes/Search";

  // Creates files, and folders for names ending in "/", below ROOT.
  void make(const std::vector<std::string>& entries) {
    for (const std::string& entry : entries) {
      if (entry.back() == '/') {
        disk.add_folder(at(entry.substr(0, entry.size() - 1)));
      } else {
        disk.add_file(at(entry), 1);
      }
    }
  }
  // A path below ROOT as the walk writes it: the parts joined with the platform's separator.
  static std::string at(const std::string& relative) {
    std::string path(ROOT);
    for (std::size_t begin = 0; begin < relative.size();) {
      const std::size_t end = std::min(relative.find('/', begin), relative.size());
      path = join_local(path, relative.substr(begin, end - begin));
      begin = end + 1;
    }
    return path;
  }
  static std::string hit(const std::string& relative) { return std::string(base_name(relative)) + "|" + at(relative); }
  Outcome search(const std::vector<std::string>& roots, const std::vector<std::string>& names,
                 const CancelFlag* cancel = nullptr) {
    return run_search(roots, names, cancel, disk);
  }

  testing::MemoryDisk disk;
};

TEST_F(SearchInMemory, SkipFoldersAtAnyDepthInAnyCase) {
  make({"Backup/Windows/x.mov", "PROGRAM FILES/x.mov", "a/b/$Recycle.Bin/x.mov", "ProgramData/x.mov",
        "a/Peak Files/x.mov", "Media Cache Files/x.mov", "Program Files (x86)/x.mov", "System Volume Information/x.mov",
        "a/Adobe Premiere Pro Auto-Save/x.mov",
        // Names that only resemble a skipped one are entered.
        "Windows Old/x.mov", "a/windows.old/x.mov", "a/Program/x.mov"});
  const Outcome run = search({at("")}, {"x.mov"});
  EXPECT_EQ(run.result, 3u);
  EXPECT_EQ(sorted(run.hits), sorted({hit("Windows Old/x.mov"), hit("a/Program/x.mov"), hit("a/windows.old/x.mov")}));
  // A root is searched whatever its own name.
  make({"Windows/y.mov"});
  EXPECT_EQ(search({at("Windows")}, {"y.mov"}).result, 1u);
}

TEST_F(SearchInMemory, FolderWithAWantedNameIsEnteredNotReported) {
  make({"clip.mov/clip.mov/", "clip.mov/inner/clip.mov"});
  const Outcome run = search({at("")}, {"clip.mov"});
  EXPECT_EQ(run.hits, std::vector<std::string>{hit("clip.mov/inner/clip.mov")});
}

TEST_F(SearchInMemory, PathsJoinWithOneSeparator) {
  make({"a/clip.mov"});
  const Outcome run = search({at("a") + "/"}, {"clip.mov"});
  EXPECT_EQ(run.hits, std::vector<std::string>{"clip.mov|" + at("a") + "/clip.mov"});
}

TEST_F(SearchInMemory, ProgressEveryHundredFoldersBeforeListingThatFolder) {
  // A chain of folders ROOT/f/f/...: the n-th folder taken is the one at depth n - 1.
  const auto chain = [](int folders) {
    std::string relative;
    for (int i = 1; i < folders; ++i) relative += i == 1 ? "f" : "/f";
    return at(relative);
  };
  struct Case {
    int folders;
    std::vector<int> reports;
  };
  for (const Case& c : {Case{99, {}}, Case{100, {100}}, Case{250, {100, 200}}}) {
    SCOPED_TRACE(c.folders);
    testing::MemoryDisk tree;
    tree.add_folder(chain(c.folders));
    tree.add_file(join_local(chain(std::min(c.folders, 100)), "clip.mov"), 1);
    std::vector<std::string> expected;
    for (int count : c.reports) expected.push_back(chain(count) + "|" + std::to_string(count));
    const Outcome run = run_search({std::string(ROOT)}, {"clip.mov"}, nullptr, tree);
    EXPECT_EQ(run.progress, expected);
    if (c.folders >= 100) {
      const std::vector<std::string> first_two{"progress " + chain(100), "found " + join_local(chain(100), "clip.mov")};
      EXPECT_EQ(std::vector<std::string>(run.events.begin(), run.events.begin() + 2), first_two);
    }
  }
}

TEST_F(SearchInMemory, NothingToSearch) {
  make({"clip.mov"});
  const Outcome no_roots = search({}, {"clip.mov"});
  EXPECT_EQ(no_roots.result, 0u);
  EXPECT_TRUE(no_roots.events.empty());
  EXPECT_EQ(search({at("")}, {}).result, 0u);
}

// Folders that cannot be listed: a root that is missing or a file, a folder without access, and a
// folder that is gone by the time the walk enters it. Each is passed over in silence and counted.
TEST_F(SearchInMemory, FoldersThatCannotBeListedArePassedOverAndStillCounted) {
  make({"a.mov", "file.txt", "ok/clip.mov", "locked/clip.mov", "vanishing/clip.mov"});
  disk.fail(at("locked"), std::errc::permission_denied);
  // The tree's four folders come first, then 96 roots that cannot be listed: the 100th folder
  // taken is the first root.
  std::vector<std::string> roots{at("missing"), at("file.txt")};
  for (int i = 0; i < 94; ++i) roots.push_back(at("gone" + std::to_string(i)));
  roots.push_back(at(""));
  std::vector<std::string> hits;
  const std::uint64_t result = search_files(
      roots, {"a.mov", "clip.mov"}, nullptr,
      [&](std::string_view, std::string_view path) {
        hits.emplace_back(path);
        // Found while the root is listed, before its subfolders are entered.
        if (path == at("a.mov")) disk.remove(at("vanishing"));
      },
      [&](std::string_view folder, std::uint64_t count) {
        hits.push_back(std::string(folder) + "|" + std::to_string(count));
      },
      disk);
  EXPECT_EQ(result, 2u);
  EXPECT_EQ(hits, (std::vector<std::string>{at("a.mov"), at("ok/clip.mov"), at("missing") + "|100"}));
}

TEST_F(SearchInMemory, CancelStopsAfterTheCurrentEntry) {
  std::vector<std::string> names;
  for (int i = 0; i < 50; ++i) {
    names.push_back("clip" + std::to_string(i) + ".mov");
    make({"big/" + names.back(), "big/sub" + std::to_string(i) + "/" + names.back()});
  }
  CancelFlag cancel;
  int calls = 0;
  const std::uint64_t result = search_files(
      {at("")}, names, &cancel,
      [&](std::string_view, std::string_view) {
        ++calls;
        cancel.set();
      },
      {}, disk);
  EXPECT_EQ(result, 1u);
  EXPECT_EQ(calls, 1);

  CancelFlag already;
  already.set();
  const Outcome before = search({at("")}, names, &already);
  EXPECT_EQ(before.result, 0u);
  EXPECT_TRUE(before.events.empty());
}

TEST_F(SearchInMemory, FailuresInCallbacks) {
  make({"a/clip.mov", "b/clip.mov"});
  // Any failure in on_progress ends the search; so does one in on_found unless it is a
  // file-system error, which costs only that entry.
  std::vector<std::string> roots(99, at("none"));
  roots.push_back(at("a"));
  EXPECT_THROW(search_files(
                   roots, {"clip.mov"}, nullptr, {},
                   [](std::string_view, std::uint64_t) {
                     throw fs::filesystem_error("x", std::make_error_code(std::errc::io_error));
                   },
                   disk),
               fs::filesystem_error);
  EXPECT_THROW(search_files(
                   {at("")}, {"clip.mov"}, nullptr,
                   [](std::string_view, std::string_view) { throw std::runtime_error("stop"); }, {}, disk),
               std::runtime_error);
  int calls = 0;
  EXPECT_EQ(search_files(
                {at("")}, {"clip.mov"}, nullptr,
                [&](std::string_view, std::string_view path) {
                  ++calls;
                  throw fs::filesystem_error("cannot look", fs::path(std::string(path)),
                                             std::make_error_code(std::errc::permission_denied));
                },
                {}, disk),
            2u);
  EXPECT_EQ(calls, 2);
}

// /dev/pts is its own file system on Linux, with a "ptmx" of its own beside the one in /dev.
TEST(SearchFilesMounts, DoesNotEnterAnotherMountedFileSystem) {
  std::ifstream in("/proc/self/mountinfo");
  std::stringstream text;
  text << in.rdbuf();
  bool pts_mounted = false;
  for (const detail::MountEntry& mount : detail::parse_mountinfo(text.str())) {
    pts_mounted |= mount.mount_point == "/dev/pts";
  }
  std::error_code error;
  // Without a ptmx in both places a single hit would prove nothing, so the test is skipped. The
  // overloads with an error code turn a failed lookup into false instead of an exception.
  if (!pts_mounted || !fs::exists("/dev/pts/ptmx", error) || !fs::exists("/dev/ptmx", error)) {
    GTEST_SKIP() << "no /dev/pts mount with a ptmx here";
  }
  std::vector<std::string> paths;
  // A second path, /dev/pts/ptmx, would mean that the search had crossed into the other file
  // system.
  search_files({"/dev"}, {"ptmx"}, nullptr, [&](std::string_view, std::string_view path) { paths.emplace_back(path); });
  EXPECT_EQ(paths, std::vector<std::string>{"/dev/ptmx"});
}

}  // namespace
}  // namespace reelhaul
