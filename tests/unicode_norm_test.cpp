/*
 * Checks that a name written in one Unicode normal form finds the file that a disk holds in the
 * other. The tests climb from the bare conversion, through a look-up of real files in a temporary
 * folder, to a classified and collected project and at last a scan on a disk in memory.
 * Throughout, the project's own text and the spelling on disk are kept apart: the first identifies
 * the reference in the project, the second opens the file. Names that matter are written as byte
 * escapes, so the two forms stay distinct whatever an editor does to accented letters.
 */
#include "core/fs/unicode_norm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/collect/collect.h"
#include "core/scan/classify.h"
#include "core/scan/file_lookup.h"
#include "core/scan/project.h"
#include "core/util/paths.h"
#include "support/memory_disk.h"
#include "support/test_support.h"
#include "tests/project_gen/structure_gen.h"

namespace reelhaul {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The same names composed (as Windows and most projects write them) and decomposed (as a Mac
// volume may hold them).
const std::string CAFE_NFC = "Caf\xC3\xA9";
// CC 81 is the combining acute accent after a plain e. This form has 6 bytes and the composed one
// 5, a difference that the size checks below rely on.
const std::string CAFE_NFD = "Cafe\xCC\x81";
const std::string ETE_NFC = "\xC3\x89t\xC3\xA9";
const std::string ETE_NFD = "E\xCC\x81te\xCC\x81";
const std::string VIDEO_NFC = "\xE3\x83\x93\xE3\x83\x87\xE3\x82\xAA";  // ビデオ
// E3 82 99 is the combining voiced sound mark, used twice here: 15 bytes against 9 composed.
const std::string VIDEO_NFD = "\xE3\x83\x92\xE3\x82\x99\xE3\x83\x86\xE3\x82\x99\xE3\x82\xAA";

TEST(UnicodeNorm, ComposesAndDecomposesCanonically) {
  struct Row {
    std::string text;
    std::string nfc;
    std::string nfd;
  };
  // The Angstrom sign differs from both of its normal forms, so even composing has to change it.
  // The row that is not UTF-8 holds a decomposed é after the bad byte, which shows that the whole
  // text is left alone and not just that byte.
  const std::vector<Row> rows = {
      {"A001_C002.mov", "A001_C002.mov", "A001_C002.mov"},
      {CAFE_NFC, CAFE_NFC, CAFE_NFD},
      {CAFE_NFD, CAFE_NFC, CAFE_NFD},
      {VIDEO_NFD, VIDEO_NFC, VIDEO_NFD},
      {"\xE2\x84\xAB", "\xC3\x85", "A\xCC\x8A"},                                 // the Angstrom sign becomes Å
      {"\xED\x95\x9C", "\xED\x95\x9C", "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB"},  // 한 and its jamo
      {"\xE6\xBC\xA2\xE5\xAD\x97", "\xE6\xBC\xA2\xE5\xAD\x97", "\xE6\xBC\xA2\xE5\xAD\x97"},  // 漢字
      {"a\xFF"
       "e\xCC\x81",
       "a\xFF"
       "e\xCC\x81",
       "a\xFF"
       "e\xCC\x81"},  // not UTF-8: left alone
      {"", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(normalized(row.text, NormalForm::nfc), row.nfc);
    EXPECT_EQ(normalized(row.text, NormalForm::nfd), row.nfd);
    // One differing form is enough. The composed Café equals its nfc but not its nfd, so true is
    // expected; plain ASCII and 漢字 equal both, so false.
    EXPECT_EQ(has_other_spellings(row.text), row.nfc != row.text || row.nfd != row.text);
  }
}

TEST(FileLookupNormalisation, AFileHeldInTheOtherFormIsFoundUnderItsOwnSpelling) {
  TempDir dir;
  const std::string root = from_fs_path(dir.path());
  const std::string sep(1, local_separator());
  // The tables write "/" in relative names; this turns them into full paths with the platform's
  // separator.
  const auto local = [&](const std::string& relative) {
    std::string path = root + sep + relative;
    std::replace(path.begin(), path.end(), '/', local_separator());
    return path;
  };
  // The two names starting with "both" must remain two files, which needs a file system that does
  // not normalise names itself.
  for (const std::string& file :
       {CAFE_NFD + ".mov", "nfc " + CAFE_NFC + ".mov", ETE_NFD + "/a.mov", ETE_NFD + "/" + CAFE_NFD + ".wav",
        "both " + CAFE_NFC + ".mov", "both " + CAFE_NFD + ".mov", VIDEO_NFD + ".mp4"}) {
    write_file(to_fs_path(local(file)), file);
  }

  struct Row {
    std::string asked;
    std::string on_disk;  // empty: not found
    // True when the file is found under a name whose bytes differ from those asked for.
    bool respelled;
  };
  const std::vector<Row> rows = {
      {CAFE_NFC + ".mov", CAFE_NFD + ".mov", true},
      {CAFE_NFD + ".mov", CAFE_NFD + ".mov", false},
      {"nfc " + CAFE_NFD + ".mov", "nfc " + CAFE_NFC + ".mov", true},
      {ETE_NFC + "/a.mov", ETE_NFD + "/a.mov", true},
      {ETE_NFC + "/" + CAFE_NFC + ".wav", ETE_NFD + "/" + CAFE_NFD + ".wav", true},
      {ETE_NFD + "/" + CAFE_NFC + ".wav", ETE_NFD + "/" + CAFE_NFD + ".wav", true},
      // Both spellings on disk: each is its own file.
      {"both " + CAFE_NFC + ".mov", "both " + CAFE_NFC + ".mov", false},
      {"both " + CAFE_NFD + ".mov", "both " + CAFE_NFD + ".mov", false},
      {VIDEO_NFC + ".mp4", VIDEO_NFD + ".mp4", true},
      {CAFE_NFC + "2.mov", "", false},
      {ETE_NFC + "/b.mov", "", false},
      {ETE_NFC, "", false},  // a folder is no file
      {"Gone " + ETE_NFC + "/" + CAFE_NFC + ".mov", "", false},
  };
  std::vector<std::string> asked;
  for (const Row& row : rows) asked.push_back(local(row.asked));
  // The views point into the strings of asked, which must therefore stay unchanged until the
  // look-up is done.
  const std::vector<std::string_view> views(asked.begin(), asked.end());
  const std::vector<FileFacts> facts = look_up_files(views);
  // The loop indexes facts by row, so a wrong count has to end the test here.
  ASSERT_EQ(facts.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].asked);
    EXPECT_EQ(facts[i].regular_file, !rows[i].on_disk.empty());
    if (rows[i].on_disk.empty()) continue;
    // Size alone tells the "both" pair apart: 5 + 5 + 4 = 14 bytes composed, 15 decomposed.
    EXPECT_EQ(facts[i].size, rows[i].on_disk.size());  // each file holds its own relative name
    // An empty spelling means that the path asked for is itself the one on disk.
    EXPECT_EQ(facts[i].spelling, rows[i].respelled ? local(rows[i].on_disk) : "");
    if (rows[i].respelled) {
      EXPECT_EQ(read_file(to_fs_path(facts[i].spelling)), rows[i].on_disk);
    }
  }
}

// The project names the clip composed, the Mac drive holds it decomposed: it is collected from the
// name on disk, and the relinked project points at the copy in place of the project's own text.
TEST(FileLookupNormalisation, ACollectionCopiesFromTheDisksSpellingAndRelinksTheProjectsText) {
  TempDir dir;
  const std::string media = from_fs_path(dir / "media");
  const std::string on_disk = join_local(media, CAFE_NFD + ".mov");
  const std::string in_project = join_local(media, CAFE_NFC + ".mov");
  write_file(to_fs_path(on_disk), "clip bytes");
  const std::string project = from_fs_path(dir / "Edit.prproj");
  const std::string xml = "<x>" + in_project + "</x>";
  write_file(to_fs_path(project), xml);

  // Both the raw text and the path start out as the project's spelling; classify_refs then updates
  // the record in place.
  MediaRefList refs{testing::media_ref(in_project, in_project)};
  classify_refs(refs, false);
  EXPECT_EQ(refs[0].status, RefStatus::ok);
  // raw must still match the text inside the XML, while path becomes the name that can be opened.
  EXPECT_EQ(refs[0].raw, in_project);
  EXPECT_EQ(refs[0].path, on_disk);

  const std::string dest = from_fs_path(dir / "collected");
  const CollectResult result = collect_files(project, dest, refs, xml, false);
  EXPECT_TRUE(result.errors.empty());
  EXPECT_EQ(result.copied, 1u);
  EXPECT_EQ(read_file(to_fs_path(refs[0].dest)), "clip bytes");
  const std::string relinked = read_file(to_fs_path(result.relinked_prproj));
  // Both checks are needed: the first alone would also pass if the path had merely been deleted
  // from the project.
  EXPECT_EQ(relinked.find(in_project), std::string::npos);
  EXPECT_NE(relinked.find(refs[0].dest), std::string::npos);
}

// The project's structure is found by the project's spelling, before the path takes the disk's.
TEST(FileLookupNormalisation, AScanKeepsTheStructureOfAFileFoundUnderAnotherSpelling) {
  testing::MemoryDisk disk;
  disk.add_file("/Volumes/Cut/" + ETE_NFD + "/" + CAFE_NFD + ".mov", 7);
  gen::StructuredProject p;
  p.media = {{"/Volumes/Cut/" + ETE_NFC + "/" + CAFE_NFC + ".mov"}};
  // Main places media 0, the single entry of p.media, on its first track list, so the scan has one
  // use to report.
  p.sequences = {{"Main", {{.media = 0}}, {}}};
  disk.add_file_bytes("/Volumes/Cut/Edit.prproj", gen::structured_project_text(p));

  const ScanResult scan = scan_prproj("/Volumes/Cut/Edit.prproj", false, StructureReading::always, disk);
  ASSERT_EQ(scan.refs.size(), 1u);
  const MediaRef& ref = scan.refs[0];
  EXPECT_EQ(ref.status, RefStatus::ok);
  EXPECT_EQ(ref.size, 7u);
  EXPECT_EQ(ref.raw, "/Volumes/Cut/" + ETE_NFC + "/" + CAFE_NFC + ".mov");
  EXPECT_EQ(ref.path, "/Volumes/Cut/" + ETE_NFD + "/" + CAFE_NFD + ".mov");
  // The project holds only the composed path, so a byte-for-byte match against the disk's spelling
  // would not lead to Main.
  EXPECT_EQ(ref.used_by, std::vector<std::string>{"Main"});
}

}  // namespace
}  // namespace reelhaul
