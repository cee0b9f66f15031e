// The media-path search that runs RE2 only where a match can be must find exactly what RE2 finds
// over the whole text: on the pattern's tricky cases, on generated projects, on random texts made
// of the pattern's own fragments, and on any project files or fuzzer inputs named in the
// environment variable REELHAUL_MATCH_CORPUS (folders, separated by ":").
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/scan/gzip.h"
#include "core/scan/match_prefilter.h"
#include "core/scan/path_pattern.h"
#include "tests/project_gen/project_gen.h"

namespace reelhaul {
namespace {

struct Found {
  std::size_t offset;
  std::size_t length;
  bool operator==(const Found&) const = default;
};

// The matches of RE2 alone (parts 0), or of the prefiltered search over the text cut into `parts`.
std::vector<Found> matches(std::string_view text, std::size_t parts) {
  std::vector<Found> found;
  const auto collect = [&](std::string_view match) {
    found.push_back({static_cast<std::size_t>(match.data() - text.data()), match.size()});
  };
  if (parts == 0) {
    for_each_media_path_re2_only(text, collect);
  } else if (parts == 1) {
    for_each_media_path(text, collect);
  } else {
    const std::vector<std::size_t> cuts = media_path_cuts(text, parts);
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) for_each_media_path(text, cuts[i], cuts[i + 1], collect);
  }
  return found;
}

::testing::AssertionResult same_matches(std::string_view text, const std::vector<Found>& expected, std::size_t parts) {
  const std::vector<Found> got = matches(text, parts);
  if (got == expected) return ::testing::AssertionSuccess();
  std::size_t i = 0;
  while (i < got.size() && i < expected.size() && got[i] == expected[i]) ++i;
  const auto show = [&](const std::vector<Found>& list) -> std::string {
    if (i >= list.size()) return "(none)";
    return "at " + std::to_string(list[i].offset) + ": " + std::string(text.substr(list[i].offset, list[i].length));
  };
  return ::testing::AssertionFailure() << expected.size() << " matches by RE2 alone, " << got.size()
                                       << " with the prefilter in " << parts << " part(s); match " << i
                                       << " by RE2 alone " << show(expected) << ", with the prefilter " << show(got);
}

// The searches agree: the prefiltered one over the whole text and over the text cut into parts
// finds what RE2 alone finds; on failure the first difference is shown with the text around it.
::testing::AssertionResult same_matches(std::string_view text) {
  const std::vector<Found> expected = matches(text, 0);
  for (const std::size_t parts : {1, 2, 3, 7}) {
    const ::testing::AssertionResult result = same_matches(text, expected, parts);
    if (!result) return result;
  }
  return ::testing::AssertionSuccess();
}

TEST(MatchPrefilter, FindsWhatRe2AloneFindsInThePatternsTrickyCases) {
  const std::vector<std::string> cases = {
      "<p>C:\\Users\\ed\\Videos\\clip 01.mp4</p>",
      "<m Path=\"D:\\Footage\\A001.MOV\"/>",
      "C:\\a\\b.c.mp4 C:\\a\\b.mp4 trailing words C:\\a\\b.mp4 and 2.5 more",
      "C:\\a\\b.abcdefghijklmnop C:\\a\\b.mp4_ C:\\a\\cut.2\\clip",
      "C:\\a\\b.mp4;D:\\c\\d.wav\tE:\\e.wav\nF:\\f.wav\rG:\\g.wav",
      "X:\\.hidden C:\\a\\b. abcC:\\a\\b.mp4 1:\\a.mp4 _:\\b.mp4 é:\\c.mp4",
      "C:\\\\Users\\\\ed\\\\clip.mp4&quot;,&quot;size&quot;:12.5}",
      "\\\\nas\\share\\media\\clip.mp4 \\\\\\\\nas\\\\share\\\\media\\\\clip.mp4 \\\\\\x\\y.mov",
      "\\\\?\\C:\\long\\clip.mp4 \\\\<x>\\y.mov \\\\\"q\\r.mov",
      "/Volumes/Media/clip.mov /volumes/Media/clip.mov /Users/ed/Movies/clip.mov /Users/ed/a.mp4 /Volumes/x/b.mov",
      "C:/Users/ed/clip.mp4 file:///C:/Users/ed/clip.mp4 C:/Media/clip.mp4 \\/Users\\/ed\\/clip.mp4",
      "/Volume/x.mov /Users /Volumes/ /Users/.mov /Users/a.b /VolumesX/a.mov //Users/a.mov",
      "C:\\a&amp;b\\it&apos;s.mp4",
      // Openings at the very start and end of the text, and split by a block's boundary.
      "C:\\",
      "\\\\",
      "/Users/",
      "C:\\a.b",
      std::string(15, 'x') + "C:\\a\\b.mp4",
      std::string(14, 'x') + "C:\\a\\b.mp4",
      std::string(15, 'x') + "\\\\s\\a.mp4",
      std::string(15, 'x') + "/Users/a.mp4",
      std::string(31, 'x') + "/Volumes/a.mp4" + std::string(17, 'y'),
      std::string(16, '\\') + "srv\\a.mp4",
      std::string(40, ':') + "\\a.mp4 " + std::string(33, '/') + "Users/a.mp4",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(same_matches(text));
    // Every start offset of the text, as the search resumes after a match.
    for (std::size_t from = 0; from <= text.size(); ++from)
      EXPECT_TRUE(same_matches(std::string_view(text).substr(from)));
  }
}

TEST(MatchPrefilter, OpeningsAndStopsAreFoundWhereverTheyStand) {
  // Each opening and each stop at every position of a text longer than a few blocks.
  for (const std::string_view opening : {"C:\\", "z:\\", "\\\\", "/Volumes/", "/Users/"}) {
    for (std::size_t at = 0; at < 70; ++at) {
      std::string text(80, '.');
      text.replace(at, opening.size(), opening);
      text.resize(80, '.');
      EXPECT_EQ(next_opening(text, 0), at) << opening << " at " << at;
      EXPECT_EQ(next_opening(text, at + 1), text.size()) << opening << " at " << at;
    }
  }
  for (const char stop : {'<', '>', '"', '\r', '\n', '\t'}) {
    for (std::size_t at = 0; at < 70; ++at) {
      std::string text(70, 'a');
      text[at] = stop;
      EXPECT_EQ(next_stop(text, 0), at);
      EXPECT_EQ(next_stop(text, at + 1), text.size());
    }
  }
  // A drive letter right before the starting point is not an opening at or after it.
  EXPECT_EQ(next_opening("xC:\\a", 2), 5U);

  // The dot and the letter or digit after it must both lie inside the range.
  EXPECT_TRUE(has_extension_dot("a.b", 0, 3));
  EXPECT_TRUE(has_extension_dot("...5", 0, 4));
  EXPECT_FALSE(has_extension_dot("a.b", 0, 2));
  EXPECT_FALSE(has_extension_dot("a.b", 2, 3));
  const std::string_view none = "C:\\a\\b. a._b a.\xC3\xA9 .";
  EXPECT_FALSE(has_extension_dot(none, 0, none.size()));
}

TEST(MatchPrefilter, FindsWhatRe2AloneFindsInGeneratedProjects) {
  for (std::uint64_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    gen::GenOptions options;
    options.seed = seed;
    options.target_bytes = std::uint64_t{3} << 20;
    options.distinct_refs = 2000;
    options.dotless_fraction = seed % 3 == 0 ? 0.2 : 0.03;
    options.history_line = seed != 2;
    if (seed == 4) options.media_root = "/Volumes/Cut & Co/";
    if (seed == 5) options.media_root = "E:\\Media\\";
    const std::string text = gen::generate_project_text(options);
    EXPECT_TRUE(same_matches(text));
  }
  EXPECT_TRUE(same_matches(gen::generate_dotless_text(std::uint64_t{4} << 20, 7)));
}

TEST(MatchPrefilter, FindsWhatRe2AloneFindsInRandomTextsOfThePatternsFragments) {
  // Fragments that open, carry, end and stop matches, a few bytes of multi-byte UTF-8 and some
  // that are not UTF-8 at all, strung together at random.
  const std::vector<std::string> fragments = {"C:\\",
                                              "c:\\",
                                              "Z:",
                                              ":\\",
                                              "\\",
                                              "\\\\",
                                              "\\\\\\",
                                              "/",
                                              "/Volumes/",
                                              "/Users/",
                                              "/Volume",
                                              "/User",
                                              "V",
                                              "U",
                                              "a",
                                              "b1",
                                              ".",
                                              ".mp4",
                                              ".MOV",
                                              ".",
                                              "..",
                                              "2.5",
                                              "_",
                                              " ",
                                              "&quot;",
                                              "&amp;",
                                              "<",
                                              ">",
                                              "\"",
                                              "\r",
                                              "\n",
                                              "\t",
                                              "素材",
                                              "é",
                                              "\xFF",
                                              "\x80",
                                              std::string(1, '\0'),
                                              "abcdefghijklmnop"};
  std::mt19937_64 random(17);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const std::size_t pieces = random() % 60;
    for (std::size_t i = 0; i < pieces; ++i) text += fragments[random() % fragments.size()];
    ASSERT_TRUE(same_matches(text)) << "round " << round;
  }
}

// Project files (gzip or plain) and fuzzer inputs given in REELHAUL_MATCH_CORPUS, each as its
// bytes and, when it is gzip, as its inflated text.
TEST(MatchPrefilter, FindsWhatRe2AloneFindsInTheCorpusGiven) {
  const char* corpus = std::getenv("REELHAUL_MATCH_CORPUS");
  if (corpus == nullptr || *corpus == '\0') GTEST_SKIP() << "REELHAUL_MATCH_CORPUS names no folder";
  std::size_t files = 0;
  std::stringstream folders(corpus);
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (folder.empty()) continue;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      SCOPED_TRACE(entry.path().string());
      EXPECT_TRUE(same_matches(bytes));
      if (looks_like_gzip(bytes)) {
        try {
          EXPECT_TRUE(same_matches(gzip_decompress(bytes)));
        } catch (const std::exception&) {
          // a damaged stream has no text to search
        }
      }
      ++files;
    }
  }
  std::printf("%zu files compared\n", files);
}

}  // namespace
}  // namespace reelhaul
