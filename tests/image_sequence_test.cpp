#include "core/scan/image_sequence.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/collect/collect.h"
#include "core/fs/copy_io.h"
#include "core/messages.h"
#include "core/scan/classify.h"
#include "core/scan/gzip.h"
#include "core/scan/project.h"
#include "core/scan/project_structure.h"
#include "core/util/paths.h"
#include "support/memory_disk.h"
#include "support/test_support.h"
#include "tests/project_gen/structure_gen.h"

namespace reelhaul {
namespace {

namespace fs = std::filesystem;
using testing::list_tree;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(FrameName, SplitsAndRenumbersWithTheSameWidth) {
  const auto frame = split_frame_name("shot_0009.png");
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->stem, "shot_");
  EXPECT_EQ(frame->number, 9U);
  EXPECT_EQ(frame->width, 4U);
  EXPECT_EQ(frame->extension, ".png");
  EXPECT_EQ(frame_name(*frame, 10), "shot_0010.png");
  EXPECT_EQ(frame_name(*frame, 10000), std::nullopt);  // needs a fifth digit
  EXPECT_EQ(split_frame_name("0001.dpx")->stem, "");
  // The digits directly before the extension are the frame number, so the earlier 2 stays in the
  // stem.
  EXPECT_EQ(split_frame_name("take 2 v1.tif")->number, 1U);
  EXPECT_FALSE(split_frame_name("logo.png").has_value());
  // Twenty-two digits are more than a 64-bit number can hold, so the name counts as no frame
  // instead of wrapping to a wrong number.
  EXPECT_FALSE(split_frame_name("1234567890123456789012.png").has_value());
}

// A project with one image sequence of `frames` frames (plate_0001.png on) and one ordinary
// clip, both used by the sequence "Main", with the media in a temporary folder.
struct SequenceFixture {
  // Declared first because the initialisers of the paths below use it, and members are initialised
  // in declaration order.
  TempDir dir;
  fs::path media = dir / "media";
  fs::path project = dir / "Edit.prproj";
  std::string dest = (dir / "out").string();

  // Frames listed in absent get no file but still count in the project's frame total, which is how
  // a gap arises.
  explicit SequenceFixture(std::uint64_t frames, const std::vector<int>& absent = {}) {
    for (std::uint64_t i = 1; i <= frames; ++i) {
      if (std::find(absent.begin(), absent.end(), static_cast<int>(i)) != absent.end()) continue;
      char name[32];
      std::snprintf(name, sizeof name, "plate_%04llu.png", static_cast<unsigned long long>(i));
      // Frame i is 100 + i bytes long, so sizes tell the frames apart: frame 3 has 103 bytes, and
      // a total shows which frames were counted.
      write_file(media / "Plates" / name, std::string(100 + i, 'f'));
    }
    // Beyond the run: never collected, whatever its name.
    write_file(media / "Plates" / "plate_0099.png", "late");
    write_file(media / "A001.mov", "movie");
    gen::StructuredProject p;
    // The project names only the first frame and a frame count; the other names have to be worked
    // out from these.
    p.media = {{(media / "Plates" / "plate_0001.png").string(), gen::GenKind::image_sequence, frames},
               {(media / "A001.mov").string()}};
    gen::GenItem plate;
    // Items refer to media by index into p.media, so the order of that list matters here.
    plate.media = 0;
    gen::GenItem clip;
    clip.media = 1;
    p.sequences = {{"Main", {plate, clip}, {}}};
    write_file(project, gzip_compress(gen::structured_project_text(p)));
  }

  // What scan_prproj does, with the records made by hand: the media-path pattern does not take
  // the temporary folder's paths (the console tests see the whole scan inside a private root).
  ScanResult scan() const {
    ScanResult result;
    result.xml_text = gzip_decompress(read_file(project));
    result.was_gzip = true;
    // This order makes refs[0] the plate and refs[1] the clip, which the tests rely on when they
    // index.
    for (const fs::path& file : {media / "Plates" / "plate_0001.png", media / "A001.mov"}) {
      MediaRef& ref = result.refs.emplace_back();
      ref.raw = ref.path = file.string();
    }
    classify_refs(result.refs, false);
    // Must come before the frame search: that call receives only the references, and the frame
    // count that keeps plate_0099.png out is known from the project's structure.
    attach_structure(result.refs, read_project_structure(result.xml_text));
    find_sequence_frames(result.refs);
    return result;
  }
};

TEST(ImageSequence, CollectedWholeIntoItsOwnFolderAndRelinkedToTheFirstFrame) {
  SequenceFixture fx(5);
  ScanResult scan = fx.scan();
  ASSERT_EQ(scan.refs.size(), 2U);
  MediaRef& plate = scan.refs[0];
  ASSERT_EQ(plate.kind, MediaKind::image_sequence);
  ASSERT_TRUE(plate.sequence);
  EXPECT_EQ(plate.sequence->frames.size(), 5U);
  EXPECT_EQ(plate.sequence->missing_count, 0U);
  EXPECT_EQ(plate.size, 101U + 102 + 103 + 104 + 105);
  EXPECT_EQ(image_sequence_text(plate), "連番 5 フレーム / 515 B");

  std::vector<std::string> log;
  CollectOptions options;
  options.on_file = [&](MediaRef& ref, FileOutcome outcome) {
    if (outcome != FileOutcome::start)
      log.push_back(std::string(base_name(ref.path)) + " " + std::to_string(int(outcome)));
  };
  CollectResult result = collect_files(fx.project.string(), fx.dest, scan.refs, scan.xml_text, scan.was_gzip, options);
  EXPECT_TRUE(result.errors.empty());
  EXPECT_EQ(result.copied, 6U);  // five frames and the clip
  EXPECT_EQ(list_tree(fx.dest),
            (std::vector<std::string>{"Edit_collected.prproj", "Images", "Images/plate", "Images/plate/plate_0001.png",
                                      "Images/plate/plate_0002.png", "Images/plate/plate_0003.png",
                                      "Images/plate/plate_0004.png", "Images/plate/plate_0005.png",
                                      "Reelhaul_report.txt", "Video", "Video/A001.mov"}));
  EXPECT_EQ(read_file(fs::path(fx.dest) / "Images" / "plate" / "plate_0003.png"), std::string(103, 'f'));
  EXPECT_EQ(plate.dest, (fs::path(fx.dest) / "Images" / "plate" / "plate_0001.png").string());
  const std::string relinked = gzip_decompress(read_file(result.relinked_prproj));
  EXPECT_NE(relinked.find("<FilePath>" + plate.dest + "</FilePath>"), std::string::npos);
  EXPECT_EQ(relinked.find((fx.media / "Plates").string()), std::string::npos);
  // Each frame reports, then the sequence as a whole.
  EXPECT_EQ(log.size(), 5U + 1 + 1);
  const std::string report = read_file(result.report_path);
  EXPECT_NE(report.find("--- 連番画像 ---"), std::string::npos);
  EXPECT_NE(report.find("連番 5 フレーム / 515 B (プロジェクト上 5 フレーム)"), std::string::npos);

  // A second run finds every frame there and skips it.
  ScanResult again = fx.scan();
  result = collect_files(fx.project.string(), fx.dest, again.refs, again.xml_text, again.was_gzip);
  EXPECT_EQ(result.copied, 0U);
  EXPECT_EQ(result.skipped, 6U);
  EXPECT_EQ(again.refs[0].note, NOTE_ALREADY_COPIED);
}

TEST(ImageSequence, AGapIsReportedAndNotSteppedOver) {
  SequenceFixture fx(6, {3, 4});
  ScanResult scan = fx.scan();
  MediaRef& plate = scan.refs[0];
  ASSERT_TRUE(plate.sequence);
  EXPECT_EQ(plate.sequence->frames.size(), 4U);
  EXPECT_EQ(plate.sequence->missing, (std::vector<std::string>{"plate_0003.png", "plate_0004.png"}));
  // Only frames that exist are summed: 101 + 102 + 105 + 106 = 414 bytes.
  EXPECT_EQ(image_sequence_text(plate), "連番 4 フレーム / 414 B / 欠落 2 フレーム");
  const CollectResult result = collect_files(fx.project.string(), fx.dest, scan.refs, scan.xml_text, scan.was_gzip);
  EXPECT_EQ(list_tree(fs::path(fx.dest) / "Images"),
            (std::vector<std::string>{"plate", "plate/plate_0001.png", "plate/plate_0002.png", "plate/plate_0005.png",
                                      "plate/plate_0006.png"}));
  const std::string report = read_file(result.report_path);
  EXPECT_NE(report.find("欠落: plate_0003.png"), std::string::npos);
  EXPECT_NE(report.find("欠落: plate_0004.png"), std::string::npos);
}

// A different file under a frame's name in the sequence's folder: the run takes a folder of its
// own rather than renaming frames or touching that file.
TEST(ImageSequence, AnotherFileInTheWayGivesTheSequenceANumberedFolder) {
  SequenceFixture fx(3);
  // The clash is on the second frame, so checking the first frame's destination alone would not
  // find it.
  write_file(fs::path(fx.dest) / "Images" / "plate" / "plate_0002.png", "someone else's");
  ScanResult scan = fx.scan();
  CollectOptions dry;
  dry.dry_run = true;
  collect_files(fx.project.string(), fx.dest, scan.refs, scan.xml_text, scan.was_gzip, dry);
  // A dry run already fills in the destination, numbered folder included, and the real run below
  // must arrive at the same one.
  EXPECT_EQ(scan.refs[0].dest, (fs::path(fx.dest) / "Images" / "plate_1" / "plate_0001.png").string());
  const CollectResult result = collect_files(fx.project.string(), fx.dest, scan.refs, scan.xml_text, scan.was_gzip);
  EXPECT_TRUE(result.errors.empty());
  EXPECT_EQ(read_file(fs::path(fx.dest) / "Images" / "plate" / "plate_0002.png"), "someone else's");
  EXPECT_EQ(read_file(fs::path(fx.dest) / "Images" / "plate_1" / "plate_0002.png"), std::string(102, 'f'));
}

// The whole scan of a project on a Mac volume held in memory: the project is read, its
// references looked up and the frames of its image sequence found, all on the project's disk.
TEST(ImageSequence, AScanLooksTheFramesUpOnTheDiskItReadsTheProjectFrom) {
  testing::MemoryDisk disk;
  for (int i = 1; i <= 6; ++i) {
    if (i == 3 || i == 4) continue;
    disk.add_file("/Volumes/Cut/Plates/plate_000" + std::to_string(i) + ".png", 100 + i);
  }
  disk.add_file("/Volumes/Cut/Plates/plate_0007.png", 1);  // beyond the run
  disk.add_file("/Volumes/Cut/A001.mov", 5);
  gen::StructuredProject p;
  p.media = {{"/Volumes/Cut/Plates/plate_0001.png", gen::GenKind::image_sequence, 6},
             {"/Volumes/Cut/A001.mov"},
             {"/Volumes/Gone/B002.mov"}};
  p.sequences = {{"Main", {{.media = 0}, {.media = 1}, {.media = 2}}, {}}};
  disk.add_file_bytes("/Volumes/Cut/Projects/Edit.prproj", gzip_compress(gen::structured_project_text(p)));

  const ScanResult scan = scan_prproj("/Volumes/Cut/Projects/Edit.prproj", false, StructureReading::always, disk);
  EXPECT_TRUE(scan.was_gzip);
  EXPECT_EQ(scan.structure.sequences, std::vector<std::string>{"Main"});
  ASSERT_EQ(scan.refs.size(), 3U);
  const MediaRef& plate = scan.refs[0];
  ASSERT_TRUE(plate.sequence);
  EXPECT_EQ(plate.status, RefStatus::ok);
  EXPECT_EQ(plate.sequence->missing, (std::vector<std::string>{"plate_0003.png", "plate_0004.png"}));
  EXPECT_EQ(image_sequence_text(plate), "連番 4 フレーム / 414 B / 欠落 2 フレーム");
  EXPECT_EQ(scan.refs[1].status, RefStatus::ok);
  EXPECT_EQ(scan.refs[1].size, 5U);
  EXPECT_EQ(scan.refs[2].status, RefStatus::missing);
}

TEST(ImageSequence, AStopLeavesNoPartialFrameAndTheNextRunResumes) {
  SequenceFixture fx(4);
  ScanResult scan = fx.scan();
  // Declared before the options, which keep only a pointer to it; it has to live until
  // collect_files returns.
  CancelFlag cancel;
  CollectOptions options;
  options.cancel = &cancel;
  options.progress = [&](std::uint64_t done, std::uint64_t, std::string_view) {
    // done counts files, not bytes. The flag is set once the second frame is finished, so the run
    // stops before the third.
    if (done == 2) cancel.set();
  };
  CollectResult result = collect_files(fx.project.string(), fx.dest, scan.refs, scan.xml_text, scan.was_gzip, options);
  EXPECT_TRUE(result.cancelled);
  EXPECT_EQ(result.copied, 2U);
  // A cancelled run returns no relinked project, as one would point at frames that were not
  // copied.
  EXPECT_TRUE(result.relinked_prproj.empty());
  EXPECT_EQ(list_tree(fs::path(fx.dest) / "Images" / "plate"),
            (std::vector<std::string>{"plate_0001.png", "plate_0002.png"}));
  ScanResult again = fx.scan();
  result = collect_files(fx.project.string(), fx.dest, again.refs, again.xml_text, again.was_gzip);
  // The two frames from the stopped run are recognised and skipped; with the three copied below,
  // that makes all four frames and the clip.
  EXPECT_EQ(result.skipped, 2U);
  EXPECT_EQ(result.copied, 3U);  // two frames and the clip
}

// A frame keeps its name: where another program writes that name while the frame is copied, the
// frame fails and its file stays; no frame is ever numbered out of its run.
TEST(ImageSequence, AFrameWhoseNameIsTakenMeanwhileFailsAndIsNeverNumbered) {
  SequenceFixture fx(3);
  ScanResult scan = fx.scan();
  const fs::path taken = fs::path(fx.dest) / "Images" / "plate" / "plate_0002.png";
  CopyIo io = system_copy_io();
  io.copy_times_and_mode = [&taken, real = io.copy_times_and_mode](int in, int out) {
    if (fs::exists(taken.parent_path()) && !fs::exists(taken) && fs::exists(taken.parent_path() / "plate_0001.png")) {
      write_file(taken, "theirs");
    }
    return real(in, out);
  };
  CollectOptions options;
  options.io = &io;
  const CollectResult result =
      collect_files(fx.project.string(), fx.dest, scan.refs, scan.xml_text, scan.was_gzip, options);
  ASSERT_EQ(result.errors.size(), 1U);
  EXPECT_NE(result.errors[0].find("plate_0002.png"), std::string::npos) << result.errors[0];
  EXPECT_EQ(read_file(taken), "theirs");
  EXPECT_EQ(list_tree(taken.parent_path()),
            (std::vector<std::string>{"plate_0001.png", "plate_0002.png", "plate_0003.png"}));
}

// A verified run reads frames back behind their copies: a frame found different from its source
// only after it was reported makes its sequence fail too. The sequence names no copy (its first
// frame has none), so the relinked project keeps its own path, and the sequence says why.
TEST(ImageSequence, AFrameThatFailsItsReadBackLaterFailsItsSequence) {
  for (const std::string frame : {"plate_0001", "plate_0003"}) {
    SCOPED_TRACE(frame);
    SequenceFixture fx(3);
    ScanResult scan = fx.scan();
    // One bit of the frame's first write flipped: its read-back differs from its source.
    CopyIo io = system_copy_io();
    io.create_unnamed = {};  // named temporary files, so that the frame is told by its name
    auto target = std::make_shared<std::atomic<int>>(-1);  // frames are written on several threads
    io.create_new = [real = io.create_new, frame, target](const std::string& path) {
      const int fd = real(path);
      if (path.find(frame) != std::string::npos) *target = fd;
      return fd;
    };
    io.write = [real = io.write, target](int fd, const char* buffer, std::size_t size) -> std::int64_t {
      int expected = fd;
      if (size == 0 || !target->compare_exchange_strong(expected, -1)) return real(fd, buffer, size);
      std::string flipped(buffer, size);
      flipped[0] = static_cast<char>(flipped[0] ^ 0x01);
      return real(fd, flipped.data(), flipped.size());
    };
    std::vector<FileOutcome> sequence_outcomes;
    CollectOptions options;
    options.io = &io;
    options.verify = true;
    options.on_file = [&](MediaRef& ref, FileOutcome outcome) {
      if (ref.sequence && outcome != FileOutcome::start) sequence_outcomes.push_back(outcome);
    };
    const CollectResult result =
        collect_files(fx.project.string(), fx.dest, scan.refs, scan.xml_text, scan.was_gzip, options);
    const MediaRef& plate = scan.refs[0];
    ASSERT_EQ(result.errors.size(), 1U);
    EXPECT_EQ(sequence_outcomes, std::vector<FileOutcome>{FileOutcome::error});
    EXPECT_EQ(plate.note, frames_failed_text(1));
    if (frame == "plate_0001") {
      EXPECT_EQ(plate.dest, "");
      const std::string relinked = gzip_decompress(read_file(result.relinked_prproj));
      EXPECT_NE(relinked.find("<FilePath>" + plate.raw + "</FilePath>"), std::string::npos);
    } else {
      EXPECT_EQ(plate.dest, (fs::path(fx.dest) / "Images" / "plate" / "plate_0001.png").string());
    }
  }
}

}  // namespace
}  // namespace reelhaul
