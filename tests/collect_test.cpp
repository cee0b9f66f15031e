#include "core/collect/collect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/collect/copy_file.h"
#include "core/fs/file_lock.h"
#include "core/fs/volume_rules.h"
#include "core/messages.h"
#include "core/scan/gzip.h"
#include "core/util/errors.h"
#include "core/util/paths.h"
#include "support/test_support.h"

namespace reelhaul {
namespace {

namespace fs = std::filesystem;
using testing::list_tree;
using testing::media_ref;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Shared state for one test: records and project text grow together through add_file and
// add_other, and a run changes the dest and note of the records in place. Events pile up over
// several runs until a test clears them.
class Collect : public ::testing::Test {
 protected:
  // A test that holds such references must stay within 64 records, as growing past the reserve
  // would move them.
  Collect() { refs.reserve(64); }  // records are handed out by reference

  // Creates the source file and a record that agrees with it, and puts the path into the project
  // text so that relinking has something to replace. The recorded size must match the bytes,
  // because progress totals are built on it.
  MediaRef& add_file(const std::string& relative, const std::string& bytes) {
    const fs::path file = dir / "src" / relative;
    fs::create_directories(file.parent_path());
    write_file(file, bytes);
    MediaRef& ref = refs.emplace_back(media_ref(file.string(), file.string()));
    ref.size = bytes.size();
    xml += "<p>" + ref.raw + "</p>";
    return ref;
  }
  // Adds a record and its mention in the text, but no file on disk.
  MediaRef& add_other(const std::string& relative, RefStatus status, std::string_view note) {
    const std::string path = (dir / "src" / relative).string();
    MediaRef& ref = refs.emplace_back(media_ref(path, path));
    ref.status = status;
    ref.note = note;
    xml += "<p>" + ref.raw + "</p>";
    return ref;
  }

  // Runs a collection and records every callback as text.
  CollectResult run(CollectOptions options = {}) {
    // The capture copies the test's own callback before the assignment replaces it. The event is
    // stored first, so it is in the log even when the inner callback throws or cancels.
    options.on_file = [this, inner = options.on_file](MediaRef& ref, FileOutcome outcome) {
      events.push_back(std::string(testing::name_of(outcome)) + " " + fs::path(ref.path).filename().string());
      if (inner) inner(ref, outcome);
    };
    options.progress = [this, inner = options.progress](std::uint64_t done, std::uint64_t total,
                                                        std::string_view name) {
      events.push_back("progress " + std::to_string(done) + "/" + std::to_string(total) + " " + std::string(name));
      if (inner) inner(done, total, name);
    };
    // The false asks for a relinked copy in plain text, which lets tests compare it with the
    // project text directly.
    return collect_files(project, root(), refs, xml, false, options);
  }

  std::string root() const { return (dir / "dest").string(); }
  // A path in the destination as the run composes it: parts joined with the platform's separator.
  std::string dest(const std::string& relative) const {
    // For "Video/clip.mov" the loop finds the slash at 5, joins "Video" and sets begin to 6; the
    // last join then adds "clip.mov". A name without a slash goes straight to that last join.
    std::string out = root();
    std::size_t begin = 0;
    for (std::size_t slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', begin)) {
      out = join_local(out, relative.substr(begin, slash - begin));
      begin = slash + 1;
    }
    return join_local(out, relative.substr(begin));
  }

  TempDir dir;
  // Most tests never create this file: the run takes the content from xml and uses the path for
  // the output name, Edit_collected.prproj.
  std::string project = (dir / "Edit.prproj").string();
  std::string xml;
  MediaRefList refs;
  std::vector<std::string> events;
};

TEST_F(Collect, NumbersClashesAndASecondRunSkipsEverything) {
  // The two clips share a name but have 10 and 20 bytes, so the second cannot pass for the first
  // and gets a number.
  MediaRef& first = add_file("a/clip.mov", "0123456789");
  MediaRef& second = add_file("b/clip.mov", "01234567890123456789");
  MediaRef& sound = add_file("b/take.WAV", "riff");
  add_other("c/gone.mov", RefStatus::missing, NOTE_NOT_FOUND);
  add_other("c/x.prv", RefStatus::excluded, NOTE_CACHE_FILE);
  // An unticked file counts as excluded, which makes 2 together with the cache file.
  add_file("c/unticked.mov", "u").user_skip = true;

  CollectResult result = run();
  EXPECT_EQ(result.copied, 3U);
  EXPECT_EQ(result.skipped, 0U);
  EXPECT_EQ(result.missing, 1U);
  EXPECT_EQ(result.excluded, 2U);
  EXPECT_EQ(first.dest, dest("Video/clip.mov"));
  EXPECT_EQ(second.dest, dest("Video/clip_1.mov"));
  EXPECT_EQ(sound.dest, dest("Audio/take.WAV"));
  EXPECT_EQ(read_file(second.dest), "01234567890123456789");
  // The tree is compared whole, so a leftover temporary file would fail here as well.
  EXPECT_EQ(list_tree(dir / "dest"),
            (std::vector<std::string>{"Audio", "Audio/take.WAV", "Edit_collected.prproj", "Reelhaul_report.txt",
                                      "Video", "Video/clip.mov", "Video/clip_1.mov"}));
  EXPECT_EQ(result.relinked_prproj, dest("Edit_collected.prproj"));
  EXPECT_EQ(result.report_path, dest("Reelhaul_report.txt"));
  EXPECT_TRUE(result.errors.empty());
  EXPECT_FALSE(result.cancelled);

  // The same records again: every file is found at its place from the first run.
  events.clear();
  // The second clip's 20 bytes do not match the 10 at Video/clip.mov, so it has to be recognised
  // at clip_1.mov and not copied again as clip_2.mov.
  result = run();
  EXPECT_EQ(result.copied, 0U);
  EXPECT_EQ(result.skipped, 3U);
  EXPECT_EQ(second.dest, dest("Video/clip_1.mov"));
  EXPECT_EQ(second.note, NOTE_ALREADY_COPIED);
  // The total is 3 because missing, excluded and unticked records are no targets. A skipped file
  // still gets its start and progress events.
  EXPECT_EQ(events, (std::vector<std::string>{"start clip.mov", "skipped clip.mov", "progress 1/3 clip.mov",
                                              "start clip.mov", "skipped clip.mov", "progress 2/3 clip.mov",
                                              "start take.WAV", "skipped take.WAV", "progress 3/3 take.WAV"}));
}

// Bytes: each target starts at 0 and ends whole; the run's count only grows and ends at its
// total; a skipped file counts whole but moves nothing.
TEST_F(Collect, ReportsBytesPerChunkAndPerFile) {
  // Two full chunks and a short one of 100 bytes, so that there are reports from inside the file.
  const std::string big(COPY_CHUNK_BYTES * 2 + 100, 'x');
  add_file("a.mov", big);
  add_file("b.wav", "12345");
  add_other("gone.mov", RefStatus::missing, "");
  MediaRef& unticked = add_file("c.png", "123");
  unticked.user_skip = true;
  std::vector<ByteProgress> seen;
  std::vector<std::string> names;
  CollectOptions options;
  options.bytes = [&](const ByteProgress& at) {
    seen.push_back(at);
    names.emplace_back(at.name);
  };
  run(options);
  // Only a.mov and the 5 bytes of b.wav count; the missing file and the unticked c.png add nothing
  // to the total or to file_count.
  const std::uint64_t total = big.size() + 5;
  ASSERT_GE(seen.size(), 6u);  // a: start, 3 chunks (the last one short), end; b: start, end
  EXPECT_EQ(seen.front().file_done, 0u);
  EXPECT_EQ(seen.front().run_total, total);
  EXPECT_EQ(seen.front().file_count, 2u);
  std::uint64_t last = 0;
  for (const ByteProgress& at : seen) {
    // Equal values are allowed, as a file's end may repeat the count of its last chunk.
    EXPECT_GE(at.run_done, last);
    EXPECT_LE(at.file_done, at.file_size);
    last = at.run_done;
  }
  // Some report lands inside the big file, before its end.
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [&](const ByteProgress& at) {
    return at.file_number == 1 && at.file_done > 0 && at.file_done < big.size();
  }));
  EXPECT_EQ(seen.back().run_done, total);
  EXPECT_EQ(seen.back().moved, total);
  EXPECT_EQ(names.back(), "b.wav");
  EXPECT_EQ(seen.back().file_number, 2u);

  // A second run skips both: the run still reaches its total, having moved nothing.
  seen.clear();
  // run takes its options by value, so the logging wrappers of the first run are not stacked on
  // these.
  run(options);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().run_done, total);
  EXPECT_EQ(seen.back().moved, 0u);
}

TEST_F(Collect, TwoSourcesOfOneNameAndSizeGetTwoNames) {
  add_file("a/clip.mov", "aaaa");
  MediaRef& twin = add_file("b/clip.mov", "bbbb");
  const CollectResult result = run();
  EXPECT_EQ(result.copied, 2U);
  EXPECT_EQ(result.skipped, 0U);
  EXPECT_EQ(twin.dest, dest("Video/clip_1.mov"));
  EXPECT_EQ(read_file(dest("Video/clip.mov")), "aaaa");
  EXPECT_EQ(read_file(dest("Video/clip_1.mov")), "bbbb");
}

// A relinked reference names its source's bytes, whatever the destination holds and however the
// sources are named: each case prepares the sources and the destination, runs once or twice, and
// every reference's copy is compared with its source.
TEST_F(Collect, EveryCollectedFileHoldsItsOwnSourcesBytes) {
  constexpr std::int64_t SECOND = 1'000'000'000;
  const auto set_time = [](const fs::path& file, fs::file_time_type time) { fs::last_write_time(file, time); };
  struct Case {
    std::string what;
    std::function<void()> prepare;
    std::vector<std::string> dests;  // where each reference ends up, in order
    std::uint64_t copied;
    std::uint64_t skipped;
    std::optional<VolumeRules> volume = {};
    bool flat = false;
  };
  const VolumeRules fat = rules_for_kind(VolumeKind::fat);
  const std::vector<Case> cases = {
      {"two recorders, one name and size",
       [this] {
         add_file("zoom-a/ZOOM0001.WAV", "recorder A");
         add_file("zoom-b/ZOOM0001.WAV", "recorder B");
       },
       {"Audio/ZOOM0001.WAV", "Audio/ZOOM0001_1.WAV"},
       2,
       0},
      {"two cards, names that one volume holds as one",
       [this] {
         add_file("card-a/Clip.mov", "card A");
         add_file("card-b/clip.mov", "card B");
       },
       {"Video/Clip.mov", "Video/clip_1.mov"},
       2,
       0},
      {"one file under two spellings shares one copy",
       [this] {
         add_file("card/C0001.MP4", "one take");
         // Where the system makes no links (Wine), the second spelling is the path's other case.
         std::error_code no_links;
         fs::create_directory_symlink(dir / "src" / "card", dir / "src" / "alias", no_links);
         const fs::path other = no_links ? dir / "src" / "CARD" / "C0001.MP4" : dir / "src" / "alias" / "C0001.MP4";
         MediaRef& alias = refs.emplace_back(media_ref(other.string(), other.string()));
         alias.size = 8;
       },
       {"Video/C0001.MP4", "Video/C0001.MP4"},
       1,
       1},
      {"another project's file of the same name and size",
       [this] {
         add_file("b/C0001.MP4", "this one");
         fs::create_directories(dir / "dest" / "Video");
         write_file(dest("Video/C0001.MP4"), "that one");
       },
       {"Video/C0001_1.MP4"},
       1,
       0},
      {"the same name and size, another time",
       [this, set_time] {
         add_file("b/C0001.MP4", "this one");
         fs::create_directories(dir / "dest" / "Video");
         fs::copy_file(dir / "src" / "b" / "C0001.MP4", dest("Video/C0001.MP4"));
         set_time(dest("Video/C0001.MP4"), fs::file_time_type{});
       },
       {"Video/C0001_1.MP4"},
       1,
       0},
      {"an earlier copy on FAT, its time kept to 2 s",
       [this, set_time] {
         add_file("b/C0001.MP4", "this one");
         const fs::path source = dir / "src" / "b" / "C0001.MP4";
         set_time(source, fs::file_time_type{} + std::chrono::nanoseconds(1'700'000'001 * SECOND + 300'000'000));
         fs::create_directories(dir / "dest" / "Video");
         fs::copy_file(source, dest("Video/C0001.MP4"));
         set_time(dest("Video/C0001.MP4"), fs::file_time_type{} + std::chrono::seconds(1'700'000'000));
       },
       {"Video/C0001.MP4"},
       0,
       1,
       fat},
      {"files named as the run's own outputs, flat",
       [this] {
         add_file("a/Reelhaul_report.txt", "a text of the user's");
         add_file("a/Edit_collected.prproj", "a project of the user's");
       },
       {"Reelhaul_report_1.txt", "Edit_collected_1.prproj"},
       2,
       0,
       {},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    refs.clear();
    xml.clear();
    fs::remove_all(dir / "src");
    fs::remove_all(dir / "dest");
    c.prepare();
    xml.clear();
    for (const MediaRef& ref : refs) xml += "<p>" + ref.raw + "</p>";
    CollectOptions options;
    options.by_type = !c.flat;
    options.volume = c.volume;
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round == 0 ? "first run" : "rerun");
      const CollectResult result = run(options);
      ASSERT_TRUE(result.errors.empty()) << result.errors.front();
      EXPECT_EQ(result.copied, round == 0 ? c.copied : 0U);
      EXPECT_EQ(result.skipped, round == 0 ? c.skipped : refs.size());
      ASSERT_EQ(refs.size(), c.dests.size());
      const std::string relinked = read_file(result.relinked_prproj);
      for (std::size_t i = 0; i < refs.size(); ++i) {
        EXPECT_EQ(refs[i].dest, dest(c.dests[i]));
        EXPECT_EQ(read_file(refs[i].dest), read_file(refs[i].path)) << refs[i].path;
        EXPECT_NE(relinked.find("<p>" + refs[i].dest + "</p>"), std::string::npos) << refs[i].dest;
      }
    }
  }
}

// A source cut short or rewritten while it is copied is no copy of anything: the file fails with a
// clear note, nothing stands under its name, and the next run copies it again.
TEST_F(Collect, ASourceThatChangesDuringItsCopyFailsAndIsCopiedNextTime) {
  MediaRef& clip = add_file("a/long.mov", testing::pattern_bytes(3 * COPY_CHUNK_BYTES));
  CopyIo io = system_copy_io();
  io.copy_range = [](int, int, std::size_t) -> std::int64_t {
    errno = ENOSYS;
    return -1;
  };
  io.write = [real = io.write, &clip](int fd, const char* buffer, std::size_t size) {
    const std::int64_t written = real(fd, buffer, size);
    fs::resize_file(clip.path, COPY_CHUNK_BYTES + 10);  // re-exported under the same name
    return written;
  };
  CollectOptions options;
  options.io = &io;
  const CollectResult failed = run(options);
  ASSERT_EQ(failed.errors.size(), 1U);
  EXPECT_EQ(failed.errors[0], clip.path + " -> " + clip.path + ": " + std::string(SOURCE_CHANGED_TEXT));
  EXPECT_EQ(clip.note, std::string(NOTE_COPY_FAILED_PREFIX) + clip.path + ": " + std::string(SOURCE_CHANGED_TEXT));
  EXPECT_EQ(list_tree(root() + "/Video"), std::vector<std::string>{});

  const CollectResult again = run();
  EXPECT_EQ(again.copied, 1U);
  EXPECT_EQ(read_file(clip.dest), read_file(clip.path));
}

// Names a Mac allows and shuttle drives refuse are collected under names the destination accepts,
// the same ones on every run, so that a rerun finds them; the relinked copy and the report name
// them. Names the destination accepts stay as they are.
TEST_F(Collect, NamesTheDestinationRefusesAreMadePortableTheSameWayEveryRun) {
  const std::vector<std::pair<std::string, std::string>> names = {
      {"Take 3: wide.mov", "Video/Take 3_ wide.mov"},
      {"what?.wav", "Audio/what_.wav"},
      {"star*.png", "Images/star_.png"},
      {"a<b>c.mov", "Video/a_b_c.mov"},
      {"pipe|x.mov", "Video/pipe_x.mov"},
      {"Interview \"Kim\".mov", "Video/Interview _Kim_.mov"},
      {"end dot..mov", "Video/end dot..mov"},
      {"trail .mov ", "Other/trail .mov"},
      {"CON.mov", "Video/CON_.mov"},
      {"A001_C002 夕景.mov", "Video/A001_C002 夕景.mov"},
      {"what_.wav", "Audio/what__1.wav"},  // an accepted name that meets a mapped one is numbered
  };
  for (const auto& [name, expected] : names) add_file("mac/" + name, name);
  CollectOptions options;
  options.volume = rules_for_kind(VolumeKind::exfat);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first run" : "rerun");
    const CollectResult result = run(options);
    ASSERT_TRUE(result.errors.empty()) << result.errors.front();
    EXPECT_EQ(result.copied, round == 0 ? names.size() : 0U);
    const std::string relinked = read_file(result.relinked_prproj);
    const std::string report = read_file(result.report_path);
    for (std::size_t i = 0; i < names.size(); ++i) {
      SCOPED_TRACE(names[i].first);
      EXPECT_EQ(refs[i].dest, dest(names[i].second));
      EXPECT_EQ(read_file(refs[i].dest), names[i].first);
      EXPECT_NE(relinked.find(refs[i].dest), std::string::npos);
      const bool mapped =
          fs::path(names[i].second).filename().string() != names[i].first && names[i].first != "what_.wav";
      EXPECT_EQ(refs[i].name_mapped, mapped);
      if (mapped) {
        EXPECT_NE(report.find(names[i].first + " -> " + fs::path(names[i].second).filename().string() + "\r\n"),
                  std::string::npos);
      }
    }
    EXPECT_NE(report.find("--- 名前を変えて集めたファイル ---"), std::string::npos);
  }

  // Where the destination takes every name, nothing is renamed.
  fs::remove_all(root());
  options.volume = rules_for_kind(VolumeKind::local_posix);
  run(options);
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_FALSE(refs[i].name_mapped) << names[i].first;
}

// A file larger than the destination's file system can hold is refused before a byte is written;
// the other files go on. A read-only source onto a file system that cannot keep the flag is
// copied, and the report says so once.
TEST_F(Collect, TheDestinationsLimitsAreMetBeforeCopying) {
  MediaRef& big = add_file("a/big.mov", std::string(300, 'b'));
  MediaRef& small = add_file("a/small.mov", "s");
  fs::permissions(small.path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  CollectOptions options;
  VolumeRules volume = rules_for_kind(VolumeKind::fat);
  volume.max_file_bytes = 255;
  options.volume = volume;
  const CollectResult result = run(options);
  EXPECT_EQ(result.copied, 1U);
  ASSERT_EQ(result.errors.size(), 1U);
  EXPECT_EQ(result.errors[0],
            big.path + " -> コピー先のファイルシステム (FAT) には 256 B 以上のファイルを保存できません");
  EXPECT_EQ(list_tree(root() + "/Video"), std::vector<std::string>{"small.mov"});
  EXPECT_EQ(result.read_only_not_kept, 1U);
  EXPECT_NE(read_file(result.report_path)
                .find("※ コピー先のファイルシステムは読み取り専用の属性を保持できません (読み取り専用のファイル 1 件)"),
            std::string::npos);
}

// One file named twice shares one copy, also when that copy had to take another name because a
// program wrote the planned one meanwhile; where the copy fails, the second reference fails too.
TEST_F(Collect, ASharedCopyIsNamedWhereItEndedUpAndFailsWithIt) {
  MediaRef& first = add_file("card/C0001.MP4", "one take");
  std::error_code no_links;
  fs::create_directory_symlink(dir / "src" / "card", dir / "src" / "alias", no_links);
  if (no_links) GTEST_SKIP() << "no symbolic links here";
  const std::string alias = (dir / "src" / "alias" / "C0001.MP4").string();
  MediaRef& second = refs.emplace_back(media_ref(alias, alias));
  second.size = first.size;
  xml += "<p>" + second.raw + "</p>";
  for (const bool copy_fails : {false, true}) {
    SCOPED_TRACE(copy_fails ? "the copy fails" : "the name is taken meanwhile");
    fs::remove_all(root());
    first.dest.clear();
    second.dest.clear();
    CopyIo io = system_copy_io();
    io.copy_times_and_mode = [this, copy_fails, real = io.copy_times_and_mode](int in, int out) {
      if (copy_fails) {
        errno = EIO;
        return -1;
      }
      if (!fs::exists(dest("Video/C0001.MP4"))) write_file(dest("Video/C0001.MP4"), "theirs");
      return real(in, out);
    };
    CollectOptions options;
    options.io = &io;
    options.copy_workers = 1;
    const CollectResult result = run(options);
    if (copy_fails) {
      EXPECT_EQ(result.errors.size(), 2U);
      EXPECT_EQ(second.dest, "");
      EXPECT_EQ(second.note, first.note);
      continue;
    }
    EXPECT_EQ(result.copied, 1U);
    EXPECT_EQ(result.skipped, 1U);
    EXPECT_EQ(first.dest, dest("Video/C0001_1.MP4"));
    EXPECT_EQ(second.dest, first.dest);
    EXPECT_EQ(read_file(second.dest), "one take");
    EXPECT_EQ(read_file(dest("Video/C0001.MP4")), "theirs");
  }
}

TEST_F(Collect, EmptyFileIsCopiedAndLaterSkipped) {
  MediaRef& empty = add_file("a/blank.png", "");
  EXPECT_EQ(run().copied, 1U);
  EXPECT_EQ(fs::file_size(dest("Images/blank.png")), 0U);
  // A size of 0 at the destination is a match like any other size, not a sign that the file is
  // absent.
  EXPECT_EQ(run().skipped, 1U);
  EXPECT_EQ(empty.dest, dest("Images/blank.png"));
}

TEST_F(Collect, WithoutTypesEverythingSharesTheRootAndIsNumberedThere) {
  add_file("a/clip.mov", "1");
  add_file("b/clip.mov", "22");
  add_file("b/clip.wav", "333");
  add_file("b/notes", "4444");
  CollectOptions options;
  options.by_type = false;
  EXPECT_EQ(run(options).copied, 4U);
  EXPECT_EQ(list_tree(dir / "dest"), (std::vector<std::string>{"Edit_collected.prproj", "Reelhaul_report.txt",
                                                               "clip.mov", "clip.wav", "clip_1.mov", "notes"}));
}

TEST_F(Collect, NumberingPassesOverFoldersAndLinks) {
  add_file("a/clip.mov", "new");
  add_file("a/cut.mov", "1234");
  const fs::path outside = dir / "outside.mov";
  write_file(outside, "keep");
  fs::create_directories(dest("Video/clip.mov"));         // a folder of that name is passed over
  fs::create_symlink(outside, dest("Video/clip_1.mov"));  // a link is neither followed nor replaced
  fs::create_symlink(outside, dest("Video/cut.mov"));     // even when its target has the same size

  const CollectResult result = run();

  EXPECT_EQ(result.copied, 2U);
  EXPECT_EQ(refs[0].dest, dest("Video/clip_2.mov"));
  EXPECT_EQ(refs[1].dest, dest("Video/cut_1.mov"));
  EXPECT_TRUE(fs::is_symlink(dest("Video/clip_1.mov")));
  EXPECT_TRUE(fs::is_symlink(dest("Video/cut.mov")));
  EXPECT_EQ(read_file(dest("Video/clip_2.mov")), "new");
  EXPECT_EQ(read_file(outside), "keep");
}

TEST_F(Collect, FailedFileIsNotedAndTheRunGoesOn) {
  add_file("a/one.mov", "1111");
  MediaRef& full = add_file("a/two.mov", std::string(5000, 'x'));
  MediaRef& gone = add_file("a/three.mov", "3");
  add_file("a/four.mov", "4444");
  // Removed after its record was made, so the run still takes it for a target and fails on opening
  // it.
  fs::remove(gone.path);
  gone.dest = "/earlier/run/three.mov";  // what an earlier run left: kept on failure

  // The disk fills while the second file is written.
  CopyIo io = system_copy_io();
  // Reports the kernel copy as unsupported, which sends the data through io.write, where the fault
  // is injected.
  io.copy_range = [](int, int, std::size_t) -> std::int64_t {
    errno = ENOSYS;
    return -1;
  };
  io.write = [real = io.write](int fd, const char* buffer, std::size_t size) -> std::int64_t {
    // The other files are at most 4 bytes and pass through. Writing 1000 bytes for real first
    // leaves a partial file that the run has to clean up.
    if (size == 5000) {  // the second file's only chunk
      real(fd, buffer, 1000);
      errno = ENOSPC;
      return -1;
    }
    return real(fd, buffer, size);
  };
  CollectOptions options;
  // The options hold only a pointer, so io must outlive the run. The rerun below uses default
  // options and with them the real system calls.
  options.io = &io;
  options.make_relinked_copy = false;
  CollectResult result = run(options);

  EXPECT_EQ(result.copied, 2U);
  const std::string full_error = system_message(dest("Video/two.mov"), ENOSPC);
  ASSERT_EQ(result.errors.size(), 2U);
  EXPECT_EQ(result.errors[0], full.path + " -> " + full_error);
  EXPECT_EQ(full.note, "コピー失敗: " + full_error);
  // A failure leaves dest as it was: empty here, where no earlier run had set it, and the old path
  // for three.mov.
  EXPECT_EQ(full.dest, "");
  EXPECT_EQ(result.errors[1].rfind(gone.path + " -> " + gone.path + ": ", 0), 0U) << result.errors[1];
  EXPECT_EQ(gone.note.rfind("コピー失敗: " + gone.path + ": ", 0), 0U) << gone.note;
  EXPECT_EQ(gone.dest, "/earlier/run/three.mov");
  // Each file yields start, outcome and progress, so the outcomes are at indexes 1, 4, 7 and 10.
  // Progress is reported for failed files too.
  EXPECT_EQ(events[4], "error two.mov");
  EXPECT_EQ(events[7], "error three.mov");
  // Neither the partial two.mov nor a temporary file remains.
  EXPECT_EQ(list_tree(dest("Video")), (std::vector<std::string>{"four.mov", "one.mov"}));

  // Room again: the rerun copies the failed file and skips the rest.
  write_file(gone.path, "3");
  result = run();
  // two.mov and three.mov are copied; one.mov and four.mov are skipped. The stale dest of
  // three.mov does not make it count as done.
  EXPECT_EQ(result.copied, 2U);
  EXPECT_EQ(result.skipped, 2U);
  EXPECT_TRUE(result.errors.empty());
  EXPECT_EQ(read_file(dest("Video/two.mov")), std::string(5000, 'x'));
}

TEST_F(Collect, StopDuringACopyRemovesItAndEndsTheRun) {
  add_file("a/one.mov", "1");
  MediaRef& stopped = add_file("a/two.mov", "22");
  MediaRef& later = add_file("a/three.mov", "333");
  // Set beforehand to show that records the run never reaches keep their note.
  later.note = "PC内検索で再リンク";
  CancelFlag cancel;
  CollectOptions options;
  options.cancel = &cancel;
  options.on_file = [&](MediaRef& ref, FileOutcome outcome) {
    if (&ref == &stopped && outcome == FileOutcome::start) cancel.set();  // seen before the first read
  };

  CollectResult result = run(options);

  EXPECT_TRUE(result.cancelled);
  EXPECT_EQ(result.copied, 1U);
  EXPECT_EQ(stopped.dest, "");
  EXPECT_EQ(later.dest, "");
  EXPECT_EQ(later.note, "PC内検索で再リンク");
  // The cancelled file still moves the count to 2/3, and three.mov has no event because the run
  // ends there.
  EXPECT_EQ(events, (std::vector<std::string>{"start one.mov", "copied one.mov", "progress 1/3 one.mov",
                                              "start two.mov", "cancelled two.mov", "progress 2/3 two.mov"}));
  // A stopped run writes no relinked project, since some references would have no copy to point
  // at, but it does write a report that says it was interrupted.
  EXPECT_EQ(result.relinked_prproj, "");
  EXPECT_EQ(list_tree(dir / "dest"), (std::vector<std::string>{"Reelhaul_report.txt", "Video", "Video/one.mov"}));
  EXPECT_NE(read_file(result.report_path).find("※ ユーザー操作により中断されました\r\n"), std::string::npos);

  // A new run continues where this one stopped.
  result = run();
  EXPECT_EQ(result.skipped, 1U);
  EXPECT_EQ(result.copied, 2U);
  EXPECT_FALSE(result.relinked_prproj.empty());
}

TEST_F(Collect, StopIsSeenBeforeEachFileButNotAfterTheLast) {
  add_file("a/one.mov", "1");
  MediaRef& never = add_file("a/two.mov", "22");
  {
    CancelFlag cancel;
    CollectOptions options;
    options.cancel = &cancel;
    options.progress = [&](std::uint64_t, std::uint64_t, std::string_view) { cancel.set(); };
    const CollectResult result = run(options);
    EXPECT_TRUE(result.cancelled);
    // The three events are start, copied and progress of one.mov; the flag set in that progress
    // call is seen before two.mov starts.
    EXPECT_EQ(events.size(), 3U);
    EXPECT_EQ(never.dest, "");
    EXPECT_EQ(result.relinked_prproj, "");
  }
  {
    // Without this the second part would find one.mov in place and skip it, and the count of 2
    // copies would fail.
    fs::remove_all(dir / "dest");
    events.clear();
    CancelFlag cancel;
    CollectOptions options;
    options.cancel = &cancel;
    options.progress = [&](std::uint64_t done, std::uint64_t total, std::string_view) {
      // By the last progress call all files are done, so a stop has nothing left to cut short and
      // the run finishes as a normal one.
      if (done == total) cancel.set();
    };
    const CollectResult result = run(options);
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(result.copied, 2U);
    EXPECT_FALSE(result.relinked_prproj.empty());
  }
}

// A dry run shows the plan a run would carry out (names numbered, earlier copies skipped) and
// touches nothing.
TEST_F(Collect, DryRunTouchesNothing) {
  MediaRef& clip = add_file("a/clip.mov", "1");
  add_file("b/clip.mov", "22");
  CollectOptions options;
  options.dry_run = true;
  const CollectResult result = run(options);
  EXPECT_EQ(result.copied, 2U);
  EXPECT_EQ(result.skipped, 0U);
  EXPECT_EQ(clip.dest, dest("Video/clip.mov"));
  EXPECT_EQ(refs[1].dest, dest("Video/clip_1.mov"));
  EXPECT_EQ(result.relinked_prproj, "");
  EXPECT_EQ(result.report_path, "");
  EXPECT_FALSE(fs::exists(dir / "dest"));
  EXPECT_EQ(events[1], "copied clip.mov");
}

TEST_F(Collect, WithoutTargetsTheOutputsAreStillWritten) {
  add_other("a/gone.mov", RefStatus::missing, NOTE_NOT_FOUND);
  // Called directly because run always asks for plain text; true asks for a gzip copy. The only
  // reference is missing, so the text inside must be unchanged.
  const CollectResult result = collect_files(project, root(), refs, xml, true, {});
  EXPECT_EQ(result.missing, 1U);
  EXPECT_EQ(gzip_decompress(read_file(result.relinked_prproj)), xml);
  EXPECT_TRUE(fs::exists(result.report_path));
}

TEST_F(Collect, RelinkedCopyPointsAtTheCollectedFiles) {
  MediaRef& clip = add_file("a/clip.mov", "1");
  MediaRef& twin = add_file("b/clip.mov", "22");
  MediaRef& gone = add_other("a/gone.wav", RefStatus::missing, NOTE_NOT_FOUND);
  const CollectResult result = run();
  // The twin's path is the numbered clip_1.mov, so each reference follows its own copy. A missing
  // file keeps the path the project had.
  EXPECT_EQ(read_file(result.relinked_prproj),
            "<p>" + clip.dest + "</p><p>" + twin.dest + "</p><p>" + gone.raw + "</p>");
}

TEST_F(Collect, StaleTemporaryFilesAreClearedFromTheFoldersUsed) {
  add_file("a/clip.mov", "1");
  // A temporary name is the prefix, 16 digits, a dash and the target's name. The prefix alone, as
  // in the user's note, is not enough to have a file removed.
  const std::string stale = std::string(TEMP_PREFIX) + "0000000000000000-clip.mov";
  const std::string users_note = std::string(TEMP_PREFIX) + "notes.txt";
  fs::create_directories(dest("Video"));
  // No audio file is collected, so this folder is not used and its stale file must stay.
  fs::create_directories(dest("Audio"));
  write_file(dest("Video/" + stale), "partial");
  write_file(dest(stale), "partial report");
  write_file(dest(users_note), "the user's own");
  write_file(dest("Audio/" + stale), "not visited");
  // A source that the project names, though its name has our form: the user's, so it stays.
  const std::string source_name = std::string(TEMP_PREFIX) + "1111111111111111-take.mov";
  write_file(dest("Video/" + source_name), "take");
  // Added by hand because add_file would place the source under src, while this one has to lie in
  // a folder that gets cleared.
  MediaRef& source = refs.emplace_back(media_ref(dest("Video/" + source_name), dest("Video/" + source_name)));
  source.size = 4;
  xml += "<p>" + source.raw + "</p>";

  const CollectResult result = run();
  EXPECT_TRUE(result.errors.empty());
  EXPECT_FALSE(fs::exists(dest("Video/" + stale)));
  EXPECT_FALSE(fs::exists(dest(stale)));
  EXPECT_EQ(read_file(dest(users_note)), "the user's own");
  EXPECT_TRUE(fs::exists(dest("Audio/" + stale)));
  EXPECT_EQ(read_file(dest("Video/" + source_name)), "take");
}

// Two collections into one folder never mix: while one holds the folder, another is refused before
// it touches anything, and the folder is free again once the first has ended.
TEST_F(Collect, ASecondRunIntoABusyFolderIsRefused) {
  add_file("a/clip.mov", "1");
  fs::create_directories(root());
  // The lock needs an existing folder, hence the create_directories before it. An empty pointer
  // would mean that the folder is taken.
  std::unique_ptr<FolderLock> first = FolderLock::try_acquire(root());
  ASSERT_TRUE(first);
  try {
    run();
    ADD_FAILURE() << "no failure";
  } catch (const ReelhaulError& error) {
    EXPECT_EQ(std::string(error.what()), root() + ": 別のコピーがこのフォルダで実行中です");
  }
  // The refusal comes before the first callback and before any output is written.
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(list_tree(root()).empty());

  // The lock has to be given up before the next run, which takes it for itself.
  first.reset();
  EXPECT_EQ(run().copied, 1U);
  EXPECT_TRUE(FolderLock::try_acquire(root()));  // released at the end of the run
}

// A folder inside or around a busy one is busy too (a run into D/Video --flat beside a run into D
// would mix their files); sibling folders are not, nor is any folder once the lock has gone.
TEST_F(Collect, AFolderInsideOrAroundABusyOneIsBusy) {
  const fs::path outer = dir / "D";
  fs::create_directories(outer / "Video" / "Day 1");
  fs::create_directories(outer / "Audio");
  std::error_code no_links;  // where the system makes none (Wine), that case is left out
  fs::create_directory_symlink(outer / "Video", dir / "link-to-video", no_links);
  const std::unique_ptr<FolderLock> held = FolderLock::try_acquire((outer / "Video").string());
  ASSERT_TRUE(held);
  struct Case {
    fs::path folder;
    bool free;
  };
  const std::vector<Case> cases = {
      {outer / "Video", false}, {dir / "link-to-video", false}, {outer / "Video" / "Day 1", false}, {outer, false},
      {dir.path(), false},      {outer / "Audio", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder.string());
    if (no_links && c.folder == dir / "link-to-video") continue;
    EXPECT_EQ(FolderLock::try_acquire(c.folder.string()) != nullptr, c.free);
  }
  const std::unique_ptr<FolderLock> sibling = FolderLock::try_acquire((outer / "Audio").string());
  EXPECT_TRUE(sibling);
}

TEST_F(Collect, WholeRunFailuresReachTheCaller) {
  add_file("a/clip.mov", "1");
  // The destination root is a file: nothing starts.
  write_file(dir / "dest", "a file");
  EXPECT_THROW(run(), ReelhaulError);
  EXPECT_TRUE(events.empty());
  fs::remove(dir / "dest");

  // The relinked copy cannot be written: the copies stay, no report.
  fs::create_directories(dest("Edit_collected.prproj"));
  EXPECT_THROW(run(), ReelhaulError);
  EXPECT_TRUE(fs::exists(dest("Video/clip.mov")));
  EXPECT_FALSE(fs::exists(dest("Reelhaul_report.txt")));
  fs::remove(dest("Edit_collected.prproj"));

  // The report cannot be written.
  fs::create_directories(dest("Reelhaul_report.txt"));
  try {
    run();
    // Without this line the test would pass when run does not throw.
    ADD_FAILURE() << "no failure";
  } catch (const ReelhaulError& error) {
    EXPECT_EQ(std::string(error.what()).rfind(dest("Reelhaul_report.txt") + ": ", 0), 0U);
  }
}

TEST_F(Collect, TheProjectFileIsNeverWritten) {
  add_file("a/clip.mov", "1");
  // A project that happens to carry the report's name and stand in the destination.
  fs::create_directories(dir / "dest");
  // The report would land exactly on the project, so the run has to fail rather than replace it.
  project = dest("Reelhaul_report.txt");
  write_file(project, "<project/>");
  EXPECT_THROW(run(), ReelhaulError);
  EXPECT_EQ(read_file(project), "<project/>");
}

TEST_F(Collect, CallbackFailuresEndTheRun) {
  add_file("a/clip.mov", "1");
  CollectOptions options;
  options.on_file = [](MediaRef&, FileOutcome outcome) {
    if (outcome == FileOutcome::copied) throw std::runtime_error("window gone");
  };
  // The exception arrives with its own type. It is not turned into a noted copy failure as an I/O
  // error of one file is, and the run ends before the report.
  EXPECT_THROW(run(options), std::runtime_error);
  EXPECT_FALSE(fs::exists(dest("Reelhaul_report.txt")));
}

}  // namespace
}  // namespace reelhaul
