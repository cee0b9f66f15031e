/*
 * Checks how unique_dest chooses a path for one source file in a destination folder: its own name,
 * a name that already holds the same file, or the next free numbered one. The first test is a
 * table over what the folder already holds, judged by size and time. The second adds what the
 * current run knows, through the RunNames and the confirm callback carried by Sameness. The third
 * makes look-ups fail and compares the error text. Every path lives on a MemoryDisk, so kinds,
 * times, case rules and failures can be set exactly.
 */
#include "core/collect/unique_dest.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "core/util/errors.h"
#include "core/util/paths.h"
#include "support/memory_disk.h"

namespace reelhaul {
namespace {

using testing::MemoryDisk;

constexpr std::string_view DEST = "/Volumes/Out/Video";
constexpr std::uint64_t SOURCE_SIZE = 4;
// Nanoseconds, with a fraction of a second, so that a time rounded to whole seconds differs from
// it.
constexpr std::int64_t SOURCE_TIME = 1'700'000'000'123'456'789;
constexpr std::int64_t SECOND = 1'000'000'000;

// An entry already in the destination folder.
struct Taken {
  std::string name;
  // With these defaults, an entry given by name alone agrees with the source in size and time, and
  // so counts as an earlier copy. Cases spell out just what differs.
  FileKind kind = FileKind::regular;
  std::uint64_t size = SOURCE_SIZE;        // a regular file's
  std::int64_t modified_ns = SOURCE_TIME;  // a regular file's
};

// One row: the folder's contents and case rule, then the expected name, whether copying is
// skipped, and the reason.
struct NamingCase {
  std::string what;
  std::string filename;
  std::vector<Taken> taken;
  MemoryDisk::Names names;
  std::string chosen;
  bool skip;
  DestReason reason;
  // Zero asks for equal times: one nanosecond more already makes another file.
  std::int64_t tolerance_ns = 0;
};

// In "earlier copy under a numbered name", clip.mov has 5 bytes against the source's 4 and is
// passed over, while clip_1.mov agrees in size and time. It is chosen with skip set, so a repeated
// run does not pile up a clip_2.mov.
TEST(UniqueDest, TakesTheFirstNameThatIsFreeOrHoldsTheSourcesBytes) {
  constexpr auto exact = MemoryDisk::Names::case_sensitive;
  // When case is ignored, numbered names collide too: Clip.mov takes clip.mov, the folder
  // CLIP_1.MOV takes clip_1.mov, and clip_2.mov is left.
  constexpr auto any_case = MemoryDisk::Names::case_insensitive;
  using enum DestReason;
  // For the volume's step, SOURCE_TIME % (2 * SECOND) is 123,456,789 ns. The rounded time is thus
  // about 0.12 s early, within the 2 s allowed, while the next case is 3 s late and gets a number.
  const std::vector<NamingCase> cases = {
      {"free", "clip.mov", {}, exact, "clip.mov", false, own_name},
      {"earlier copy", "clip.mov", {{"clip.mov"}}, exact, "clip.mov", true, earlier_copy},
      {"earlier copy under a numbered name",
       "clip.mov",
       {{"clip.mov", FileKind::regular, 5}, {"clip_1.mov"}},
       exact,
       "clip_1.mov",
       true,
       earlier_copy},
      {"numbered around a folder",
       "clip.mov",
       {{"clip.mov", FileKind::regular, 5}, {"clip_1.mov", FileKind::folder}},
       exact,
       "clip_2.mov",
       false,
       numbered_other},
      // Same name and size is no evidence: the time must agree as well.
      {"same size, other time",
       "clip.mov",
       {{"clip.mov", FileKind::regular, SOURCE_SIZE, SOURCE_TIME + 1}},
       exact,
       "clip_1.mov",
       false,
       numbered_other},
      {"time within the volume's step",
       "clip.mov",
       {{"clip.mov", FileKind::regular, SOURCE_SIZE, SOURCE_TIME - SOURCE_TIME % (2 * SECOND)}},
       exact,
       "clip.mov",
       true,
       earlier_copy,
       2 * SECOND},
      {"time beyond the volume's step",
       "clip.mov",
       {{"clip.mov", FileKind::regular, SOURCE_SIZE, SOURCE_TIME + 3 * SECOND}},
       exact,
       "clip_1.mov",
       false,
       numbered_other,
       2 * SECOND},
      // Anything but a regular file is numbered around; a link is never followed nor replaced.
      {"folder", "clip.mov", {{"clip.mov", FileKind::folder}}, exact, "clip_1.mov", false, numbered_other},
      {"device", "clip.mov", {{"clip.mov", FileKind::other}}, exact, "clip_1.mov", false, numbered_other},
      {"link", "clip.mov", {{"clip.mov", FileKind::symlink}}, exact, "clip_1.mov", false, numbered_other},
      // The numbered forms split the extension as media paths do.
      {"two extensions",
       "archive.tar.gz",
       {{"archive.tar.gz", FileKind::regular, 9}},
       exact,
       "archive.tar_1.gz",
       false,
       numbered_other},
      {"leading dot", ".hidden", {{".hidden", FileKind::regular, 9}}, exact, ".hidden_1", false, numbered_other},
      {"no extension", "README", {{"README", FileKind::regular, 9}}, exact, "README_1", false, numbered_other},
      // A name taken in another case: the same entry where the volume ignores case.
      {"other case, case counts", "clip.mov", {{"CLIP.MOV"}}, exact, "clip.mov", false, own_name},
      {"other case, case ignored", "clip.mov", {{"CLIP.MOV"}}, any_case, "clip.mov", true, earlier_copy},
      {"other case, another file",
       "clip.mov",
       {{"Clip.mov", FileKind::regular, 9}, {"CLIP_1.MOV", FileKind::folder}},
       any_case,
       "clip_2.mov",
       false,
       numbered_other},
  };
  for (const NamingCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own disk, so no entry carries over to the next.
    MemoryDisk disk(c.names);
    const std::string source = "/Volumes/Cut/Footage/" + c.filename;
    disk.add_file(source, SOURCE_SIZE, SOURCE_TIME);
    disk.add_folder(DEST);
    for (const Taken& entry : c.taken) {
      const std::string path = join_local(DEST, entry.name);
      switch (entry.kind) {
        case FileKind::regular: disk.add_file(path, entry.size, entry.modified_ns); break;
        case FileKind::folder: disk.add_folder(path); break;
        // The link leads to the source itself. If it were followed, size and time would agree and
        // it would pass for an earlier copy; the expected clip_1.mov rules that out.
        case FileKind::symlink: disk.add_link(path, source); break;
        default: disk.add_other(path); break;
      }
    }
    // No run and no confirm callback are set here, so size and time decide alone.
    Sameness sameness;
    sameness.time_tolerance_ns = c.tolerance_ns;
    const UniqueDest dest = unique_dest(std::string(DEST), c.filename, source, sameness, disk);
    EXPECT_EQ(dest.path, join_local(DEST, c.chosen));
    EXPECT_EQ(dest.skip, c.skip);
    EXPECT_EQ(dest.reason, c.reason);
  }
}

// What the run itself has given out decides before the disk: two sources of one name get two
// names, one file under two spellings shares one copy, and the run's own outputs keep theirs.
TEST(UniqueDest, NamesTheRunGaveOutAreItsOwnEvidence) {
  MemoryDisk disk;
  const std::string first = "/Volumes/RecorderA/ZOOM0001.WAV";
  const std::string second = "/Volumes/RecorderB/ZOOM0001.WAV";
  disk.add_file(first, SOURCE_SIZE, SOURCE_TIME);
  disk.add_file(second, SOURCE_SIZE, SOURCE_TIME);  // same size and time, other audio
  // A second path to the first recorder's file, for the case of one source under two spellings.
  disk.add_link("/Volumes/Alias/ZOOM0001.WAV", first);
  const std::string given = join_local(DEST, "ZOOM0001.WAV");
  // By size and time this entry would also pass for a copy of the second file, which would then be
  // skipped and its audio left behind. The run's record has to prevent that.
  disk.add_file(given, SOURCE_SIZE, SOURCE_TIME);  // this run's copy of the first
  RunNames run;
  std::error_code error;
  // give ties the name to the identity of its source, so the same file can share it later. reserve
  // ties a name to no source, so a file that wants it must take a number.
  run.give(given, disk.identity(first, error));
  run.reserve(join_local(DEST, "Reelhaul_report.txt"));
  Sameness sameness;
  // Sameness holds a pointer, so run must outlive each call that uses it.
  sameness.run = &run;

  const UniqueDest other = unique_dest(std::string(DEST), "ZOOM0001.WAV", second, sameness, disk);
  EXPECT_EQ(other.path, join_local(DEST, "ZOOM0001_1.WAV"));
  EXPECT_FALSE(other.skip);
  EXPECT_EQ(other.reason, DestReason::numbered_run);

  // The path differs from the recorded one, but it leads to the same file, so the copy already
  // made is reused.
  const UniqueDest same = unique_dest(std::string(DEST), "ZOOM0001.WAV", "/Volumes/Alias/ZOOM0001.WAV", sameness, disk);
  EXPECT_EQ(same.path, given);
  EXPECT_TRUE(same.skip);
  EXPECT_EQ(same.reason, DestReason::same_source);

  // Nothing named Reelhaul_report.txt exists in the destination, so the number can come only from
  // the reserved name.
  disk.add_file("/Volumes/Cut/Reelhaul_report.txt", SOURCE_SIZE, SOURCE_TIME);
  const UniqueDest output =
      unique_dest(std::string(DEST), "Reelhaul_report.txt", "/Volumes/Cut/Reelhaul_report.txt", sameness, disk);
  EXPECT_EQ(output.path, join_local(DEST, "Reelhaul_report_1.txt"));
  EXPECT_EQ(output.reason, DestReason::numbered_run);

  // A verified run's hash has the last word on a file that agrees in size and time.
  disk.remove(given);
  disk.add_file(given, SOURCE_SIZE, SOURCE_TIME);
  // No run is set here, so the file at the given name is judged as one from before: size and time
  // agree, and confirm is asked. Its answer false sends the search on to the next number.
  Sameness hashed;
  hashed.confirm = [](const std::string&) -> std::optional<bool> { return false; };
  const UniqueDest differs = unique_dest(std::string(DEST), "ZOOM0001.WAV", first, hashed, disk);
  EXPECT_EQ(differs.path, join_local(DEST, "ZOOM0001_1.WAV"));
  // No value is an answer of its own, neither same nor different: the result is marked as stopped.
  hashed.confirm = [](const std::string&) -> std::optional<bool> { return std::nullopt; };
  EXPECT_TRUE(unique_dest(std::string(DEST), "ZOOM0001.WAV", first, hashed, disk).stopped);
}

TEST(UniqueDest, AFailedLookUpNamesItsFileAndCause) {
  const std::string source = "/Volumes/Cut/Footage/clip.mov";
  const std::string taken = join_local(DEST, "clip.mov");
  const std::string numbered = join_local(DEST, "clip_1.mov");
  // The common causes in Japanese before the system's own text.
  const auto message = [](const std::string& path, std::errc cause, const std::string& japanese = {}) {
    const std::string system = std::make_error_code(cause).message();
    return path + ": " + (japanese.empty() ? system : japanese + " (" + system + ")");
  };
  struct Case {
    std::string what;
    std::function<void(MemoryDisk&)> prepare;
    std::string message;
  };
  // Access is refused on the folder, yet the expected message names clip.mov inside it, the first
  // path looked up. In the last case clip.mov differs in size, so the search reaches clip_1.mov
  // and fails there; an unreadable name must not count as free.
  const std::vector<Case> cases = {
      {"source gone", [&](MemoryDisk& disk) { disk.remove(source); },
       message(source, std::errc::no_such_file_or_directory, "ファイルまたはフォルダが見つかりません")},
      {"source now a folder",
       [&](MemoryDisk& disk) {
         disk.remove(source);
         disk.add_folder(source);
       },
       message(source, std::errc::is_a_directory)},
      {"destination without access", [&](MemoryDisk& disk) { disk.fail(DEST, std::errc::permission_denied); },
       message(taken, std::errc::permission_denied, "アクセス権がありません")},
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
    // Runs after the source and the folder exist, so a case can remove, replace or block them.
    c.prepare(disk);
    try {
      unique_dest(std::string(DEST), "clip.mov", source, {}, disk);
      // Reached when nothing was thrown; without it, such a case would pass unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const ReelhaulError& error) {
      EXPECT_EQ(error.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace reelhaul
