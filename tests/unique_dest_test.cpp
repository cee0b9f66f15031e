#include "core/unique_dest.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "core/errors.h"
#include "core/paths.h"
#include "support/memory_disk.h"

namespace reelhaul {
namespace {

using testing::MemoryDisk;

constexpr std::string_view DEST = "/Volumes/Out/Video";
constexpr std::uint64_t SOURCE_SIZE = 4;

// An entry already in the destination folder.
struct Taken {
  std::string name;
  FileKind kind = FileKind::regular;
  std::uint64_t size = SOURCE_SIZE;  // a regular file's
};

struct NamingCase {
  std::string filename;
  std::vector<Taken> taken;
  MemoryDisk::Names names;
  std::string chosen;
  bool skip;
};

TEST(UniqueDest, TakesTheFirstNameThatIsFreeOrAnEarlierCopy) {
  constexpr auto exact = MemoryDisk::Names::case_sensitive;
  constexpr auto any_case = MemoryDisk::Names::case_insensitive;
  const std::vector<NamingCase> cases = {
      {"clip.mov", {}, exact, "clip.mov", false},
      {"clip.mov", {{"clip.mov"}}, exact, "clip.mov", true},
      {"clip.mov", {{"clip.mov", FileKind::regular, 5}, {"clip_1.mov"}}, exact, "clip_1.mov", true},
      {"clip.mov", {{"clip.mov", FileKind::regular, 5}, {"clip_1.mov", FileKind::folder}}, exact, "clip_2.mov", false},
      // Anything but a regular file or a link is numbered around; a link is chosen and replaced,
      // never taken for an earlier copy, though it leads to a file of the source's size.
      {"clip.mov", {{"clip.mov", FileKind::folder}}, exact, "clip_1.mov", false},
      {"clip.mov", {{"clip.mov", FileKind::other}}, exact, "clip_1.mov", false},
      {"clip.mov", {{"clip.mov", FileKind::symlink}}, exact, "clip.mov", false},
      // The numbered forms split the extension as media paths do.
      {"archive.tar.gz", {{"archive.tar.gz", FileKind::regular, 9}}, exact, "archive.tar_1.gz", false},
      {".hidden", {{".hidden", FileKind::regular, 9}}, exact, ".hidden_1", false},
      {"README", {{"README", FileKind::regular, 9}}, exact, "README_1", false},
      // A name taken in another case: the same entry where the volume ignores case.
      {"clip.mov", {{"CLIP.MOV"}}, exact, "clip.mov", false},
      {"clip.mov", {{"CLIP.MOV"}}, any_case, "clip.mov", true},
      {"clip.mov",
       {{"Clip.mov", FileKind::regular, 9}, {"CLIP_1.MOV", FileKind::folder}},
       any_case,
       "clip_2.mov",
       false},
  };
  for (const NamingCase& c : cases) {
    SCOPED_TRACE(c.filename + " among " + std::to_string(c.taken.size()) + " taken, case " +
                 (c.names == exact ? "counts" : "ignored"));
    MemoryDisk disk(c.names);
    const std::string source = "/Volumes/Cut/Footage/" + c.filename;
    disk.add_file(source, SOURCE_SIZE);
    disk.add_folder(DEST);
    for (const Taken& entry : c.taken) {
      const std::string path = join_local(DEST, entry.name);
      switch (entry.kind) {
        case FileKind::regular: disk.add_file(path, entry.size); break;
        case FileKind::folder: disk.add_folder(path); break;
        case FileKind::symlink: disk.add_link(path, source); break;
        default: disk.add_other(path); break;
      }
    }
    const UniqueDest dest = unique_dest(std::string(DEST), c.filename, source, disk);
    EXPECT_EQ(dest.path, join_local(DEST, c.chosen));
    EXPECT_EQ(dest.skip, c.skip);
  }
}

TEST(UniqueDest, AFailedLookUpNamesItsFileAndCause) {
  const std::string source = "/Volumes/Cut/Footage/clip.mov";
  const std::string taken = join_local(DEST, "clip.mov");
  const std::string numbered = join_local(DEST, "clip_1.mov");
  const auto message = [](const std::string& path, std::errc cause) {
    return path + ": " + std::make_error_code(cause).message();
  };
  struct Case {
    std::string what;
    std::function<void(MemoryDisk&)> prepare;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"source gone", [&](MemoryDisk& disk) { disk.remove(source); },
       message(source, std::errc::no_such_file_or_directory)},
      {"source now a folder",
       [&](MemoryDisk& disk) {
         disk.remove(source);
         disk.add_folder(source);
       },
       message(source, std::errc::is_a_directory)},
      {"destination without access", [&](MemoryDisk& disk) { disk.fail(DEST, std::errc::permission_denied); },
       message(taken, std::errc::permission_denied)},
      {"numbered name unreadable",
       [&](MemoryDisk& disk) {
         disk.add_file(taken, SOURCE_SIZE + 1);
         disk.add_file(numbered, SOURCE_SIZE);
         disk.fail(numbered, std::errc::io_error);
       },
       message(numbered, std::errc::io_error)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryDisk disk;
    disk.add_file(source, SOURCE_SIZE);
    disk.add_folder(DEST);
    c.prepare(disk);
    try {
      unique_dest(std::string(DEST), "clip.mov", source, disk);
      ADD_FAILURE() << "no error";
    } catch (const ReelhaulError& error) {
      EXPECT_EQ(error.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace reelhaul
