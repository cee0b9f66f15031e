/*
 * Checks how media paths are found in a project's text, how paths are cleaned and compared, and
 * how project files are read from disk. The first tests work on text in memory; the ReadPrproj
 * ones write files into a temporary folder and go through read_prproj or scan_prproj. The tests on
 * large input take their expected records from a plain extract_media_refs call on a small or fully
 * read text, so they hold only as far as the literal lists in the first test do.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/collect/collect.h"
#include "core/scan/gzip.h"
#include "core/scan/project.h"
#include "core/util/errors.h"
#include "core/util/paths.h"
#include "support/test_support.h"

namespace reelhaul {
namespace {

using testing::TempDir;
using testing::write_file;

// Reduces records to the spelling in the text and the decoded path, so that one comparison covers
// both and their order. Status, size and the other fields are left out.
std::vector<std::pair<std::string, std::string>> raw_and_path(const MediaRefList& refs) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& ref : refs) out.emplace_back(ref.raw, ref.path);
  return out;
}

TEST(ExtractMediaRefs, KeepsFirstOccurrencePerKeyInOrder) {
  // Nine mentions leave five records. C:\A\B.MP4 differs from the first only in case and is
  // dropped, while the spelling with doubled backslashes stays as a record of its own. The last
  // two mentions share the decoded path C:\a&b.mov, so only the first is kept, with &amp; still in
  // its raw text.
  const std::string text = R"(<a>C:\a\b.mp4</a><b>C:\A\B.MP4</b><c>D:\x.wav</c><d>C:\a\b.mp4</d>)"
                           R"(<e>C:\\a\\b.mp4</e><f>C:/Users/ed/clip.mp4</f><g>/Users/ed/clip.mp4</g>)"
                           R"(<h>C:\a&amp;b.mov</h><i>C:\a&b.mov</i>)";
  const auto refs = extract_media_refs(text, "/nowhere/project.prproj");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {R"(C:\a\b.mp4)", R"(C:\a\b.mp4)"},     {R"(D:\x.wav)", R"(D:\x.wav)"},
      {R"(C:\\a\\b.mp4)", R"(C:\\a\\b.mp4)"}, {"/Users/ed/clip.mp4", "/Users/ed/clip.mp4"},
      {R"(C:\a&amp;b.mov)", R"(C:\a&b.mov)"},
  };
  EXPECT_EQ(raw_and_path(refs), expected);
  for (const auto& ref : refs) {
    // The paths are made up, so ok says nothing about a file being there; it is just the state a
    // new record starts in.
    EXPECT_EQ(ref.status, RefStatus::ok);
    EXPECT_EQ(ref.size, 0u);
    EXPECT_TRUE(ref.dest.empty() && ref.note.empty() && !ref.user_skip);
  }
}

TEST(ExtractMediaRefs, LeavesOutTheProjectsOwnFile) {
  // Only the project's own path is left out, not its extension: another project file is a record
  // like any other.
  const std::string text = "<p>/Volumes/Proj/Edit.prproj</p><q>/Volumes/Proj/Other.prproj</q>";
  const auto refs = extract_media_refs(text, "/Volumes/Proj/Edit.prproj");
  ASSERT_EQ(refs.size(), 1u);
  EXPECT_EQ(refs[0].path, "/Volumes/Proj/Other.prproj");
  // Letter case and a relative project path do not matter.
  EXPECT_EQ(
      extract_media_refs("<p>/VOLUMES/x</p><p>/Volumes/Proj/EDIT.prproj</p>", "/Volumes/Proj/./Edit.prproj").size(),
      0u);
}

// A large text is searched in parts on several threads: first occurrences, keys seen in earlier
// parts and the project's own file must come out as from a small text holding the same mentions.
TEST(ExtractMediaRefs, ALargeTextSearchedInPartsGivesWhatASmallOneGives) {
#ifdef _WIN32
  const std::string project = R"(C:\Proj\Edit.prproj)";
  const std::string project_again = R"(c:\PROJ\edit.PRPROJ)";
#else
  const std::string project = "/Volumes/Proj/Edit.prproj";
  const std::string project_again = "/Volumes/PROJ/edit.PRPROJ";
#endif
  // Of these twelve, two name the project and four repeat an earlier key in the same or another
  // spelling, which leaves six records. The repeats stand well after their first mention, so in
  // the large text they lie megabytes apart.
  const std::vector<std::string> mentions = {
      R"(<a>C:\a\b.mp4</a>)",      "<p>" + project + "</p>",       R"(<b>C:\A\B.MP4</b>)", R"(<c>D:\x.wav</c>)",
      R"(<h>C:\a&amp;b.mov</h>)",  "<p>" + project_again + "</p>", R"(<i>C:\a&b.mov</i>)", R"(<e>C:\\a\\b.mp4</e>)",
      "<g>/Users/ed/clip.mp4</g>", R"(<a>C:\a\b.mp4</a>)",         R"(<c>D:\x.wav</c>)",   "<z>/Users/ed/last.wav</z>"};
  // At least 1.5 MiB after each of the twelve mentions makes the large text about 18 MiB. The
  // filler must hold nothing that reads as a path, or the large text would give extra records.
  std::string filler;
  while (filler.size() < (std::size_t{3} << 19)) filler += "<x n=\"no path in here, 2.5 more\">\n";
  std::string small;
  std::string large;
  for (const std::string& mention : mentions) {
    small += mention;
    large += mention + filler;
  }
  const auto expected = raw_and_path(extract_media_refs(small, project));
  // Makes sure the yardstick itself is right; two empty lists would otherwise compare equal.
  ASSERT_EQ(expected.size(), 6u);
  EXPECT_EQ(raw_and_path(extract_media_refs(large, project)), expected);
}

TEST(CleanPath, DropsLongPrefixAndHalvesBackslashPairs) {
  // Pairs are halved from the left and a single backslash left over stays: four become two, and
  // three also become two. A network path is no exception and keeps just one of its two leading
  // backslashes.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"(\\?\C:\long\clip.mp4)", R"(C:\long\clip.mp4)"},
      {R"(C:\\Users\\ed\\clip.mp4)", R"(C:\Users\ed\clip.mp4)"},
      {R"(a\\\\b)", R"(a\\b)"},
      {R"(a\\\b)", R"(a\\b)"},
      {R"(\\nas\share\x.mp4)", R"(\nas\share\x.mp4)"},
      {"/Volumes/x/y.mov", "/Volumes/x/y.mov"},
  };
  for (const auto& [path, clean] : cases) EXPECT_EQ(clean_path(path), clean) << path;
}

TEST(IsUnder, ComparesWholeFolderNamesWithoutCase) {
  struct Case {
    std::string path, folder;
    bool inside;
  };
  // A folder is not inside itself, and a shared beginning such as Proj in Project2 does not count.
  // Dot-dot is resolved before comparing, so /Volumes/Proj/../Other/a.mov counts as
  // /Volumes/Other/a.mov.
  const std::vector<Case> cases = {
      {"/Volumes/Proj/media/a.mov", "/Volumes/Proj/", true},
      {"/Volumes/Proj/a.mov", "/Volumes/Proj", true},
      {"/Volumes/Proj", "/Volumes/Proj", false},
      {"/Volumes/Project2/a.mov", "/Volumes/Proj", false},
      {"/VOLUMES/PROJ/A.MOV", "/Volumes/proj", true},
      {"/Volumes/Proj/../Other/a.mov", "/Volumes/Proj", false},
      {"/Volumes/x/a.mov", "/", true},
      // Windows-shaped text is compared lexically here, as it would be on its own drive.
      {R"(D:\Proj\media\a.mov)", R"(D:\Proj\)", true},
      {R"(D:\Project2\a.mov)", R"(D:\Proj)", false},
      {R"(C:\\Proj\\a.mov)", R"(C:\Proj)", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_under(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
}

TEST(DefaultDest, JoinsTheStemWithCollected) {
  // Only the last extension goes, in any letter case, so my.edit.prproj keeps my.edit. A name that
  // is nothing but .prproj has no extension by the rules of std::filesystem and is kept whole.
  EXPECT_EQ(default_dest("/work/Edit.prproj"), "/work/Edit_collected");
  EXPECT_EQ(default_dest("/work/my.edit.prproj"), "/work/my.edit_collected");
  EXPECT_EQ(default_dest("Edit.prproj"), "Edit_collected");
  EXPECT_EQ(default_dest("/Edit.PRPROJ"), "/Edit_collected");
  EXPECT_EQ(default_dest("/work/.prproj"), "/work/.prproj_collected");
}

TEST(ReadPrproj, PlainAndGzipGiveTheSameTextAndRecords) {
  TempDir dir;
  const std::string xml = "\xEF\xBB\xBF<x>/Volumes/M/a.mov</x><y>C:\\b.wav</y>";
  write_file(dir / "plain.prproj", xml);
  write_file(dir / "packed.prproj", gzip_compress(xml));
  // Both files have the same extension, so the gzip form can only be told from the contents.
  const auto plain = scan_prproj((dir / "plain.prproj").string());
  const auto packed = scan_prproj((dir / "packed.prproj").string());
  EXPECT_FALSE(plain.was_gzip);
  EXPECT_TRUE(packed.was_gzip);
  EXPECT_EQ(plain.xml_text, xml);  // the byte-order mark stays
  EXPECT_EQ(packed.xml_text, xml);
  EXPECT_EQ(raw_and_path(plain.refs), raw_and_path(packed.refs));
  EXPECT_EQ(plain.refs.size(), 2u);
}

// A large project is searched while it inflates, in parts as its text comes: the records, the
// text and the choice to read the structure (a marker late in the text) are those of the whole
// text, ill-formed bytes included.
TEST(ReadPrproj, ALargeProjectSearchedWhileItInflatesGivesWhatItsTextGives) {
  TempDir dir;
  std::string filler;
  while (filler.size() < (std::size_t{3} << 20)) filler += "<x n=\"no path in here, 2.5 more\"/>AAAAAAAAAAAA\n";
  const std::string body = "<PremiereData Version=\"3\">" + filler + R"(<a>C:\a\b.mp4</a>)" + filler +
                           R"(<b>C:\A\B.MP4</b><c>D:\x.wav</c>)" + filler + filler + "<z>/Users/ed/last.wav</z>" +
                           filler;
  struct Case {
    const char* name;
    std::string text;
    bool structure;
  };
  // Only the second case carries the marker, behind some 15 MiB of text, so a search that gave up
  // early would report no structure.
  const std::vector<Case> cases = {
      {"plain", body + "</PremiereData>", false},
      {"marker at the end", body + "<IsNumberedStills>true</IsNumberedStills></PremiereData>", true},
      {"ill-formed bytes", body + "<y>/Volumes/M/a\xff\xfe.mov</y>" + filler + "</PremiereData>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path path = dir / "large.prproj";
    write_file(path, gzip_compress(c.text));
    const ScanResult scanned = scan_prproj(path.string());
    const std::string text = read_prproj(path.string()).text;
    // Compared inside EXPECT_TRUE, so a failure does not print two texts of many megabytes.
    EXPECT_TRUE(scanned.xml_text == text);
    EXPECT_EQ(raw_and_path(scanned.refs), raw_and_path(extract_media_refs(text, path.string())));
    EXPECT_EQ(scanned.structure.available, c.structure);
  }
}

TEST(ReadPrproj, OddContentsDecodeWithoutFailing) {
  TempDir dir;
  write_file(dir / "empty.prproj", "");
  // The first of the two bytes that open a gzip file; alone it is not enough to count as gzip.
  write_file(dir / "one.prproj", "\x1f");
  write_file(dir / "bad-utf8.prproj", "<x>/Volumes/M/a\xff\xfe.mov</x>");
  write_file(dir / "empty-member.prproj", gzip_compress(""));
  auto empty = read_prproj((dir / "empty.prproj").string());
  EXPECT_EQ(empty.text, "");
  EXPECT_FALSE(empty.was_gzip);
  EXPECT_FALSE(read_prproj((dir / "one.prproj").string()).was_gzip);
  const auto bad = scan_prproj((dir / "bad-utf8.prproj").string());
  ASSERT_EQ(bad.refs.size(), 1u);
  // Each ill-formed byte becomes its own U+FFFD (EF BF BD), so two bytes give two marks and the
  // path is still found.
  EXPECT_EQ(bad.refs[0].path, "/Volumes/M/a\xEF\xBF\xBD\xEF\xBF\xBD.mov");
  const auto member = read_prproj((dir / "empty-member.prproj").string());
  // An empty text inside a gzip member still counts as gzip, unlike the empty file above.
  EXPECT_TRUE(member.was_gzip);
  EXPECT_EQ(member.text, "");
}

TEST(ReadPrproj, FailuresNameTheFileAndTheCause) {
  TempDir dir;
  std::string packed = gzip_compress(std::string(10000, 'x'));
  // Half of the packed bytes still starts with the gzip signature, so the failure comes from the
  // missing end. The next file is the opposite: a whole member with stray bytes after it.
  write_file(dir / "truncated.prproj", packed.substr(0, packed.size() / 2));
  write_file(dir / "garbage.prproj", packed + "garbage");
  std::filesystem::create_directories(dir / "folder.prproj");
  // missing.prproj is never created, and folder.prproj is a directory.
  for (const char* name : {"truncated.prproj", "garbage.prproj", "folder.prproj", "missing.prproj"}) {
    const std::string path = (dir / name).string();
    try {
      read_prproj(path);
      ADD_FAILURE() << name << " was read";
    } catch (const ReelhaulError& error) {
      // Only the path is looked for, since the cause differs from file to file.
      EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace reelhaul
