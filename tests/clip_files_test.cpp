#include "core/scan/clip_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/collect/collect.h"
#include "core/messages.h"
#include "core/scan/classify.h"
#include "support/test_support.h"

namespace reelhaul {
namespace {

namespace fs = std::filesystem;
using testing::list_tree;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
using Tree = std::vector<std::string>;

// Camera media as cameras write it: a RED take in three parts (one of another take beside it), a
// RED take whose second part is gone, an XDCAM-like card with two clips, an AVCHD-like card, a
// BRAW file with its sidecar and a file with an XMP.
struct CameraMedia {
  // Declared first because src and project are initialised from it, and members are initialised in
  // declaration order.
  TempDir dir;
  fs::path src = dir / "src";
  // The fixture writes no file at this path. The collecting test passes empty project text, and
  // the path's stem gives the output name Edit_collected.prproj.
  std::string project = (dir / "Edit.prproj").string();

  CameraMedia() {
    for (const char* name : {"A001_C001_0101AB_001.R3D", "A001_C001_0101AB_002.R3D", "A001_C001_0101AB_003.R3D",
                             "A001_C001_0101AB.RMD", "A001_C002_0101CD_001.R3D"}) {
      // Each file holds its own name as its bytes, so its size is the length of the name: 24 for
      // A001_C001_0101AB_001.R3D and 20 for the RMD. The expected totals below rest on this, so
      // renaming a file changes them.
      write_file(src / "RED" / "A001_C001_0101AB.RDC" / name, name);
    }
    // Parts 001 and 003 without 002 make the gap, and the present parts on both sides of it show
    // which number is lacking.
    for (const char* name : {"B001_C001_0202EF_001.R3D", "B001_C001_0202EF_003.R3D"}) {
      write_file(src / "RED" / name, name);
    }
    for (const char* name : {"MEDIAPRO.XML", "CUEUP.XML", "Clip/C0001.MXF", "Clip/C0001M01.XML", "Clip/C0002.MXF",
                             "Clip/C0002M01.XML", "Sub/C0001S01.MXF", "Sub/C0002S01.MXF", "General/notes.txt"}) {
      // Here the bytes are the path relative to the card, so files from different card folders can
      // be told apart after copying.
      write_file(src / "XDCAM_CARD" / name, name);
    }
    for (const char* name : {"PRIVATE/AVCHD/BDMV/index.bdmv", "PRIVATE/AVCHD/BDMV/MovieObject.bdmv",
                             "PRIVATE/AVCHD/BDMV/PLAYLIST/00000.MPL", "PRIVATE/AVCHD/BDMV/CLIPINF/00000.CPI",
                             "PRIVATE/AVCHD/BDMV/CLIPINF/00001.CPI", "PRIVATE/AVCHD/BDMV/STREAM/00000.MTS",
                             "PRIVATE/AVCHD/BDMV/STREAM/00001.MTS", "PRIVATE/AVCHD/BDMV/BACKUP/index.bdmv"}) {
      write_file(src / "HANDYCAM" / name, name);
    }
    for (const char* name : {"A002.braw", "A002.sidecar", "Shot.mov", "Shot.xmp", "Other.xmp"}) {
      write_file(src / "Misc" / name, name);
    }
  }

  // Keeps the order of the given paths, so index i in the result is entry i of the argument.
  MediaRefList refs(const std::vector<std::string>& relative) const {
    MediaRefList list;
    for (const std::string& path : relative) {
      MediaRef& ref = list.emplace_back();
      ref.raw = ref.path = (src / path).string();
    }
    classify_refs(list, false);
    return list;
  }

  // The tests use these positions: 0 is the complete RED take, 1 the one with a gap, 2 and 3 the
  // two XDCAM clips, 4 the AVCHD clip, 5 the BRAW file and 6 Shot.mov. Add new entries at the end.
  // A001_C002 and 00001.MTS are left out on purpose, to show that unreferenced neighbours stay
  // behind.
  const std::vector<std::string> referenced = {"RED/A001_C001_0101AB.RDC/A001_C001_0101AB_001.R3D",
                                               "RED/B001_C001_0202EF_001.R3D",
                                               "XDCAM_CARD/Clip/C0001.MXF",
                                               "XDCAM_CARD/Clip/C0002.MXF",
                                               "HANDYCAM/PRIVATE/AVCHD/BDMV/STREAM/00000.MTS",
                                               "Misc/A002.braw",
                                               "Misc/Shot.mov"};
};

TEST(ClipFiles, NothingIsLookedUpUnlessAsked) {
  CameraMedia fx;
  MediaRefList refs = fx.refs(fx.referenced);
  // Default options leave both sidecars and whole_clips off.
  find_clip_files(refs, {});
  for (const MediaRef& ref : refs) EXPECT_FALSE(ref.clip_files) << ref.path;
}

// A span is one reference with its file count and the part it lacks; a card clip brings the
// card's metadata and its own files in the card's folders, the other clip's files left behind.
TEST(ClipFiles, SpansAndCardsAreFoundWholeAndAGapIsReported) {
  CameraMedia fx;
  MediaRefList refs = fx.refs(fx.referenced);
  find_clip_files(refs, {.whole_clips = true});
  ASSERT_TRUE(refs[0].clip_files);
  // The count includes the referenced part itself: three parts of 24 bytes and the RMD of 20 make
  // 4 files and 92 bytes. The RMD counts although sidecars are off, so it belongs to the take.
  EXPECT_EQ(clip_files_text(refs[0]), "4 ファイル / 92 B");
  ASSERT_TRUE(refs[1].clip_files);
  EXPECT_EQ(refs[1].clip_files->missing, std::vector<std::string>{"B001_C001_0202EF_002.R3D"});
  // The missing part adds to neither figure: two present parts of 24 bytes give 48.
  EXPECT_EQ(clip_files_text(refs[1]), "2 ファイル / 48 B / 欠落 1 ファイル: B001_C001_0202EF_002.R3D");
  ASSERT_TRUE(refs[2].clip_files);
  EXPECT_EQ(refs[2].clip_files->card_root, (fx.src / "XDCAM_CARD").string());
  // The clip's place is relative to card_root, which lets the card's structure be rebuilt
  // elsewhere.
  EXPECT_EQ(refs[2].clip_files->clip_place, "Clip/C0001.MXF");
  std::vector<std::string> places;
  for (const ClipFile& file : refs[2].clip_files->files) places.push_back(file.place);
  // Sorted so that the test does not depend on the order in which the lookup lists the files. The
  // clip itself is not among them.
  std::sort(places.begin(), places.end());
  EXPECT_EQ(places, (std::vector<std::string>{"CUEUP.XML", "Clip/C0001M01.XML", "MEDIAPRO.XML", "Sub/C0001S01.MXF"}));
  EXPECT_FALSE(refs[5].clip_files);  // sidecars were not asked for
}

// Collected: spans and sidecars beside their clips, each card in a folder of its own named after
// its root, its structure kept; a rerun finds everything; a sidecar follows its clip's new name.
TEST(ClipFiles, CollectedBesideTheirClipsAndCardsWithTheirStructure) {
  CameraMedia fx;
  MediaRefList refs = fx.refs(fx.referenced);
  // Shot.mov becomes Interview.mov, and Shot.xmp has to follow as Interview.xmp; Other.xmp matches
  // no clip and stays behind.
  refs[6].clip_name = "Interview";
  find_clip_files(refs, {.sidecars = true, .whole_clips = true});
  CollectOptions options;
  options.clip_names = true;
  const std::string dest = (fx.dir / "out").string();
  CollectResult result = collect_files(fx.project, dest, refs, "", false, options);
  EXPECT_TRUE(result.errors.empty());
  // The whole tree is compared, so an extra file fails as well as a lacking one. Both XDCAM clips
  // share one XDCAM_CARD folder with a single MEDIAPRO.XML, while General/notes.txt, 00001.MTS and
  // 00001.CPI are absent.
  EXPECT_EQ(list_tree(dest), (Tree{"Edit_collected.prproj",
                                   "Reelhaul_report.txt",
                                   "Video",
                                   "Video/A001_C001_0101AB.RMD",
                                   "Video/A001_C001_0101AB_001.R3D",
                                   "Video/A001_C001_0101AB_002.R3D",
                                   "Video/A001_C001_0101AB_003.R3D",
                                   "Video/A002.braw",
                                   "Video/A002.sidecar",
                                   "Video/B001_C001_0202EF_001.R3D",
                                   "Video/B001_C001_0202EF_003.R3D",
                                   "Video/HANDYCAM",
                                   "Video/HANDYCAM/PRIVATE",
                                   "Video/HANDYCAM/PRIVATE/AVCHD",
                                   "Video/HANDYCAM/PRIVATE/AVCHD/BDMV",
                                   "Video/HANDYCAM/PRIVATE/AVCHD/BDMV/BACKUP",
                                   "Video/HANDYCAM/PRIVATE/AVCHD/BDMV/BACKUP/index.bdmv",
                                   "Video/HANDYCAM/PRIVATE/AVCHD/BDMV/CLIPINF",
                                   "Video/HANDYCAM/PRIVATE/AVCHD/BDMV/CLIPINF/00000.CPI",
                                   "Video/HANDYCAM/PRIVATE/AVCHD/BDMV/MovieObject.bdmv",
                                   "Video/HANDYCAM/PRIVATE/AVCHD/BDMV/PLAYLIST",
                                   "Video/HANDYCAM/PRIVATE/AVCHD/BDMV/PLAYLIST/00000.MPL",
                                   "Video/HANDYCAM/PRIVATE/AVCHD/BDMV/STREAM",
                                   "Video/HANDYCAM/PRIVATE/AVCHD/BDMV/STREAM/00000.MTS",
                                   "Video/HANDYCAM/PRIVATE/AVCHD/BDMV/index.bdmv",
                                   "Video/Interview.mov",
                                   "Video/Interview.xmp",
                                   "Video/XDCAM_CARD",
                                   "Video/XDCAM_CARD/CUEUP.XML",
                                   "Video/XDCAM_CARD/Clip",
                                   "Video/XDCAM_CARD/Clip/C0001.MXF",
                                   "Video/XDCAM_CARD/Clip/C0001M01.XML",
                                   "Video/XDCAM_CARD/Clip/C0002.MXF",
                                   "Video/XDCAM_CARD/Clip/C0002M01.XML",
                                   "Video/XDCAM_CARD/MEDIAPRO.XML",
                                   "Video/XDCAM_CARD/Sub",
                                   "Video/XDCAM_CARD/Sub/C0001S01.MXF",
                                   "Video/XDCAM_CARD/Sub/C0002S01.MXF"}));
  EXPECT_EQ(read_file(fx.dir / "out" / "Video" / "XDCAM_CARD" / "Clip" / "C0002M01.XML"), "Clip/C0002M01.XML");
  // The reference points at the clip inside the rebuilt card, not directly under Video.
  EXPECT_EQ(refs[4].dest, (fx.dir / "out" / "Video/HANDYCAM/PRIVATE/AVCHD/BDMV/STREAM/00000.MTS").string());
  const std::string report = read_file(fx.dir / "out" / "Reelhaul_report.txt");
  EXPECT_NE(report.find("     (2 ファイル / 48 B / 欠落 1 ファイル: B001_C001_0202EF_002.R3D)\r\n"), std::string::npos)
      << report;

  // Runs again with the same records, without a new lookup; zero copies means that companions and
  // card files were recognised too.
  result = collect_files(fx.project, dest, refs, "", false, options);
  EXPECT_EQ(result.copied, 0U);
  EXPECT_TRUE(result.errors.empty());
}

}  // namespace
}  // namespace reelhaul
