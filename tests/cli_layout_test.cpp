// The layout options from the console, on a generated shoot: the tree each one makes, the
// listing's line of a camera clip, and the default run left as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "tests/project_gen/camera_gen.h"

namespace reelhaul {
namespace {

namespace fs = std::filesystem;
using testing::CommandResult;
using testing::reelhaul_binary;
using testing::run_in_private_root;
using testing::TempDir;
using Files = std::vector<std::string>;

// Holds one generated shoot that several runs can read, each writing to its own destination. The
// directory is declared before the shoot, whose initializer writes into it, and the constructor
// body adds the project file last because its text comes from the generated shoot.
struct ShootFixture {
  TempDir dir;
  gen::CameraShoot shoot = gen::write_camera_shoot((dir / "Shoot").string(), "/Volumes/Shoot");

  ShootFixture() { testing::write_file(dir / "Shoot" / "Projects" / "Edit.prproj", shoot.project_text); }

  // Maps the shoot alone into the private root. The destination is passed under its real path, so
  // files() can walk it afterwards without translation.
  CommandResult run(const std::string& dest, std::vector<std::string> options) const {
    std::vector<std::string> argv = {reelhaul_binary(), "/Volumes/Shoot/Projects/Edit.prproj", "-o", dest};
    argv.insert(argv.end(), options.begin(), options.end());
    return run_in_private_root({{dir / "Shoot", "/Volumes/Shoot"}}, argv);
  }

  // The files below a destination, the run's own outputs left out.
  static Files files(const fs::path& root) {
    Files found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      // Generic form gives forward slashes, matching the expected lists. Folders are skipped, so
      // an empty folder left by a run would not show here.
      const std::string name = fs::relative(entry.path(), root).generic_string();
      // The names are compared with the whole relative path, so just the two outputs at the top of
      // the destination are dropped. A file of the same name deeper down would still be listed.
      if (entry.is_regular_file() && name != "Reelhaul_report.txt" && name != "Edit_collected.prproj") {
        found.push_back(name);
      }
    }
    // Directory iteration has no fixed order. Sorting is by byte, and the expected trees must
    // follow it: "A001.mov" comes before "A001_1.mov", and "MovieObject.bdmv" before "index.bdmv".
    std::sort(found.begin(), found.end());
    return found;
  }
};

// Every case starts from the same shoot with a fresh destination, so a difference between two
// trees comes from the options alone.
TEST(CliLayout, EachOptionLaysTheShootOutAsItSays) {
  ShootFixture fx;
  struct Case {
    std::vector<std::string> options;
    Files tree;
  };
  // With two folders kept, the clips stay apart as Day 1/CamA/A001.mov and Day 2/CamA/A001.mov.
  // With one, both become CamA/A001.mov and the second is numbered A001_1.mov. Music.wav has a
  // single folder below the volume, so at depth two the volume's name Shoot fills the upper level.
  // For a whole card the depth counts from above its root: depth one gives
  // XDCAM/CARD01/Clip/C0001.MXF, while the plain run with --flat gives Clip/C0001.MXF.
  const std::vector<Case> cases = {
      // Today's run: the files the project names, sorted by type, clashes numbered.
      {{},
       {"Audio/Music.wav", "Video/00000.MTS", "Video/A001.mov", "Video/A001_1.mov", "Video/A002_C003_0304XY_001.R3D",
        "Video/A002_C004_0304ZZ_001.R3D", "Video/B001_0101.braw", "Video/C0001.MXF", "Video/C0002.MXF"}},
      {{"--keep-folders", "2"},
       {"Audio/Shoot/Sound/Music.wav", "Video/BDMV/STREAM/00000.MTS", "Video/CARD01/Clip/C0001.MXF",
        "Video/CARD01/Clip/C0002.MXF", "Video/Day 1/CamA/A001.mov", "Video/Day 2/CamA/A001.mov",
        "Video/RED/A002_C003_0304XY.RDC/A002_C003_0304XY_001.R3D",
        "Video/RED/A002_C004_0304ZZ.RDC/A002_C004_0304ZZ_001.R3D", "Video/Shoot/BRAW/B001_0101.braw"}},
      // A card keeps the levels above it, and its own folders from its root.
      {{"--keep-folders", "1", "--whole-clips"},
       {"Audio/Sound/Music.wav",
        "Video/A002_C003_0304XY.RDC/A002_C003_0304XY.RMD",
        "Video/A002_C003_0304XY.RDC/A002_C003_0304XY_001.R3D",
        "Video/A002_C003_0304XY.RDC/A002_C003_0304XY_002.R3D",
        "Video/A002_C003_0304XY.RDC/A002_C003_0304XY_003.R3D",
        "Video/A002_C004_0304ZZ.RDC/A002_C004_0304ZZ_001.R3D",
        "Video/A002_C004_0304ZZ.RDC/A002_C004_0304ZZ_003.R3D",
        "Video/AVCHD/CAM2/PRIVATE/AVCHD/BDMV/CLIPINF/00000.CPI",
        "Video/AVCHD/CAM2/PRIVATE/AVCHD/BDMV/MovieObject.bdmv",
        "Video/AVCHD/CAM2/PRIVATE/AVCHD/BDMV/PLAYLIST/00000.MPL",
        "Video/AVCHD/CAM2/PRIVATE/AVCHD/BDMV/STREAM/00000.MTS",
        "Video/AVCHD/CAM2/PRIVATE/AVCHD/BDMV/index.bdmv",
        "Video/BRAW/B001_0101.braw",
        "Video/CamA/A001.mov",
        "Video/CamA/A001_1.mov",
        "Video/XDCAM/CARD01/Clip/C0001.MXF",
        "Video/XDCAM/CARD01/Clip/C0001M01.XML",
        "Video/XDCAM/CARD01/Clip/C0002.MXF",
        "Video/XDCAM/CARD01/Clip/C0002M01.XML",
        "Video/XDCAM/CARD01/MEDIAPRO.XML",
        "Video/XDCAM/CARD01/Sub/C0001S03.MXF"}},
      {{"--flat", "--keep-folders", "1"},
       {"A002_C003_0304XY.RDC/A002_C003_0304XY_001.R3D", "A002_C004_0304ZZ.RDC/A002_C004_0304ZZ_001.R3D",
        "BRAW/B001_0101.braw", "CamA/A001.mov", "CamA/A001_1.mov", "Clip/C0001.MXF", "Clip/C0002.MXF",
        "STREAM/00000.MTS", "Sound/Music.wav"}},
      {{"--clip-names"},
       {"Audio/BGM_main.wav", "Video/00000.MTS", "Video/C0001.MXF", "Video/C0002.MXF", "Video/Interview.mov",
        "Video/Take 3.R3D", "Video/Take 3_1.R3D", "Video/Wide.braw", "Video/Wide.mov"}},
      {{"--sidecars", "--whole-clips"},
       {"Audio/Music.wav",
        "Video/A001.mov",
        "Video/A001.xmp",
        "Video/A001_1.mov",
        "Video/A002_C003_0304XY.RMD",
        "Video/A002_C003_0304XY_001.R3D",
        "Video/A002_C003_0304XY_002.R3D",
        "Video/A002_C003_0304XY_003.R3D",
        "Video/A002_C004_0304ZZ_001.R3D",
        "Video/A002_C004_0304ZZ_003.R3D",
        "Video/B001_0101.braw",
        "Video/B001_0101.sidecar",
        "Video/CAM2/PRIVATE/AVCHD/BDMV/CLIPINF/00000.CPI",
        "Video/CAM2/PRIVATE/AVCHD/BDMV/MovieObject.bdmv",
        "Video/CAM2/PRIVATE/AVCHD/BDMV/PLAYLIST/00000.MPL",
        "Video/CAM2/PRIVATE/AVCHD/BDMV/STREAM/00000.MTS",
        "Video/CAM2/PRIVATE/AVCHD/BDMV/index.bdmv",
        "Video/CARD01/Clip/C0001.MXF",
        "Video/CARD01/Clip/C0001M01.XML",
        "Video/CARD01/Clip/C0002.MXF",
        "Video/CARD01/Clip/C0002M01.XML",
        "Video/CARD01/MEDIAPRO.XML",
        "Video/CARD01/Sub/C0001S03.MXF"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A new folder for each case (out0, out1 and so on) keeps files of an earlier layout out of
    // the next tree and avoids name clashes with them.
    const std::string dest = (fx.dir / ("out" + std::to_string(n++))).string();
    SCOPED_TRACE(dest);
    const CommandResult result = fx.run(dest, c.options);
    // Inside the loop, but a skip ends the whole test, which is right because the later cases need
    // the same private root.
    SKIP_WITHOUT_PRIVATE_ROOT(result);
    ASSERT_EQ(result.exit_status, 0) << result.err << result.out;
    EXPECT_EQ(ShootFixture::files(dest), c.tree);
    if (c.options.empty()) {
      // The searched text is the part of a listing line that gives a camera clip's file count, as
      // in "(4 ファイル / ". The summary line does not match, since there the word follows 参照 without
      // a space.
      EXPECT_EQ(result.out.find(" ファイル / "), std::string::npos);  // no camera files listed
    }
  }
}

// A camera clip is one line with its file count; a part missing from a span is named there and
// in the report, and the relinked copy names the card's clip at its place on the copied card.
TEST(CliLayout, ACameraClipIsOneLineAndAGapIsReported) {
  ShootFixture fx;
  const std::string dest = (fx.dir / "out").string();
  const CommandResult result = fx.run(dest, {"--whole-clips"});
  SKIP_WITHOUT_PRIVATE_ROOT(result);
  ASSERT_EQ(result.exit_status, 0) << result.err;
  // Parts 001 and 003 of this clip exist and 002 does not. The count and the 116 B cover the two
  // files found, and the absent one is named after them. The line is still marked OK, so a gap
  // does not turn the clip into a missing reference.
  const std::string gap =
      "  ○ [OK] /Volumes/Shoot/RED/A002_C004_0304ZZ.RDC/A002_C004_0304ZZ_001.R3D (2 ファイル / 116 B / 欠落 1 "
      "ファイル: A002_C004_0304ZZ_002.R3D)\n";
  EXPECT_NE(result.out.find(gap), std::string::npos) << result.out;
  // Four files: the three R3D parts and the RMD beside them. The text stops before the size, which
  // this check leaves open.
  EXPECT_NE(result.out.find("  ○ [OK] /Volumes/Shoot/RED/A002_C003_0304XY.RDC/A002_C003_0304XY_001.R3D (4 ファイル / "),
            std::string::npos);
  const std::string report = testing::read_file(fs::path(dest) / "Reelhaul_report.txt");
  // The report repeats the listing's wording but ends its lines with CRLF, so the gap can be found
  // after the console output is gone.
  EXPECT_NE(report.find("(2 ファイル / 116 B / 欠落 1 ファイル: A002_C004_0304ZZ_002.R3D)\r\n"), std::string::npos);
  const std::string relinked = testing::read_file(fs::path(dest) / "Edit_collected.prproj");
  // The closing tag anchors the match to the end of the element, so the path must be complete. It
  // also shows that the project points into the copied card's Clip folder and not to a file
  // directly under Video.
  EXPECT_NE(relinked.find(dest + "/Video/CARD01/Clip/C0002.MXF</FilePath>"), std::string::npos);
}

}  // namespace
}  // namespace reelhaul
