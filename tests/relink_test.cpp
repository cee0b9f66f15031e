#include "core/collect/relink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/scan/gzip.h"
#include "core/scan/multi_match.h"
#include "core/util/errors.h"
#include "core/util/paths.h"
#include "support/test_support.h"

namespace reelhaul {
namespace {

using testing::media_ref;
using testing::read_file;
using testing::TempDir;

// --- The replacement engine against the plain pass-by-pass reference ---

struct Case {
  std::string text;
  std::vector<std::string> raws;
  std::vector<std::string> texts;

  std::vector<Replacement> passes() const {
    std::vector<Replacement> out;
    for (std::size_t i = 0; i < raws.size(); ++i) out.push_back({raws[i], texts[i]});
    return out;
  }
};

std::string describe(const Case& c) {
  std::string out = "text: \"" + c.text + "\"\n";
  for (std::size_t i = 0; i < c.raws.size(); ++i) out += "  \"" + c.raws[i] + "\" -> \"" + c.texts[i] + "\"\n";
  return out;
}

// Small alphabets make raw texts overlap and nest, and replacement texts contain later raws, so
// that chains of replacements, overlaps at window edges and merged windows all occur.
Case random_case(std::mt19937& random, const std::vector<std::string>& tokens, std::size_t max_text_tokens,
                 std::size_t filler_max) {
  const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n)(random); };
  const auto word = [&](std::size_t min_tokens, std::size_t max_tokens) {
    std::string out;
    const std::size_t count = min_tokens + pick(max_tokens - min_tokens);
    for (std::size_t i = 0; i < count; ++i) out += tokens[pick(tokens.size() - 1)];
    return out;
  };
  Case c;
  const std::size_t text_tokens = pick(max_text_tokens);
  for (std::size_t i = 0; i < text_tokens; ++i) {
    c.text += tokens[pick(tokens.size() - 1)];
    if (filler_max > 0 && pick(3) == 0) c.text += std::string(pick(filler_max), '~');
  }
  const std::size_t pass_count = pick(6);
  for (std::size_t i = 0; i < pass_count; ++i) {
    if (!c.raws.empty() && pick(5) == 0) {
      c.raws.push_back(c.raws[pick(c.raws.size() - 1)]);  // the same raw text again, later
    } else if (pick(12) == 0) {
      c.raws.emplace_back();
    } else {
      c.raws.push_back(word(1, 3));
    }
    std::string replacement = word(0, 3);
    if (filler_max > 0 && pick(4) == 0) replacement += std::string(pick(filler_max), '~');
    c.texts.push_back(replacement);
  }
  return c;
}

TEST(RelinkText, MatchesThePlainReplacementOnRandomTexts) {
  struct Alphabet {
    std::vector<std::string> tokens;
    std::size_t max_text_tokens;
    std::size_t filler_max;
    int cases;
  };
  const std::vector<Alphabet> alphabets = {
      {{"C:\\", "a", "b", ".", "mp4", "\\"}, 40, 0, 4000},
      {{"a", "b"}, 30, 0, 4000},
      {{"ab", "a", "b", "ba"}, 60, 8, 3000},
      // Long stretches of filler: windows far apart, merged when a chain crosses a gap.
      {{"C:\\", "a", "b", "~"}, 40, 40, 3000},
      {{"x", "y", "xy", "~"}, 80, 25, 3000},
      // Path-like pieces: a drive letter that is also the last letter of an extension.
      {{"D:\\", "x", ".R3D", "\\", "~", ">"}, 60, 30, 3000},
  };
  std::mt19937 random(20240611);
  for (const Alphabet& alphabet : alphabets) {
    for (int i = 0; i < alphabet.cases; ++i) {
      const Case c = random_case(random, alphabet.tokens, alphabet.max_text_tokens, alphabet.filler_max);
      const auto passes = c.passes();
      ASSERT_EQ(relink_text(c.text, passes), relink_reference(c.text, passes)) << describe(c);
    }
  }
}

TEST(RelinkText, ChainsThatRunPastTheWindowsAreFollowed) {
  // Each pass moves a marker one step and feeds the next pass; the chain crosses long filler.
  const std::string filler(50, '-');
  const std::vector<Case> cases = {
      {"a" + filler + "zzzz", {"a", "b-", "c-", "d-"}, {"b", "-c", "-d", "-e"}},
      {"zzzz" + filler + "a", {"a", "-b", "-c"}, {"b", "c-", "d-"}},
      {filler + "a" + filler + "a" + filler, {"a", "-b", "-c", "c-"}, {"b", "c", "d", "x"}},
      {"q" + filler + "longer-raw-text" + filler, {"longer-raw-text", "-X", "q-"}, {"X", "Yq", "Z"}},
  };
  for (const Case& c : cases) {
    const auto passes = c.passes();
    EXPECT_EQ(relink_text(c.text, passes), relink_reference(c.text, passes)) << describe(c);
  }
}

TEST(RelinkTextThreads, ALargeTextSearchedInPartsMatchesThePlainReplacement) {
  // From 8 MiB on the occurrences are searched in parts at once. The text is occurrences back to
  // back, raw texts ending inside others and a long raw text, so that wherever a part begins it
  // cuts an occurrence or meets one's edge, and must look back as far as the longest. Without a
  // chain every replacement is isolated and only the occurrences found are rewritten; with one,
  // windows take in the text around them.
  const std::string long_raw = "/V/" + std::string(300, 'L') + ".mov";
  const std::vector<std::string> units = {"/V/a.mov", "/V/c.wav", "c.wav", "/V/", "~", long_raw, "/V/b.mov"};
  std::string text;
  std::mt19937 random(5);
  while (text.size() < (std::size_t{9} << 20)) {
    const std::size_t pick = random() % 200;
    text += pick < 190 ? units[pick % 5] : pick < 198 ? units[5] : units[6];
  }
  const std::vector<Case> cases = {
      {text, {"/V/a.mov", "c.wav", long_raw}, {"/out/a.mov", "D:\\x.wav", "/out/long.mov"}},
      {text, {"/V/b", "/V/a.mov", "c.wav", long_raw}, {"/V/a", "/out/a.mov", "D:\\c.wav", "/out/long.mov"}},
  };
  for (const Case& c : cases) {
    const auto passes = c.passes();
    const std::string got = relink_text(c.text, passes);
    const std::string expected = relink_reference(c.text, passes);
    ASSERT_EQ(got.size(), expected.size()) << c.raws.size() << " passes";
    const auto [at, unused] = std::mismatch(got.begin(), got.end(), expected.begin());
    EXPECT_EQ(at, got.end()) << c.raws.size() << " passes: first difference at " << (at - got.begin());
  }
}

TEST(RelinkTextThreads, ABytePrecedingAnOccurrenceInTheLastChunkStillCounts) {
  // A raw text that ends with the beginning of its replacement can occur anew once the text before
  // an occurrence ends as the raw text does without that beginning ("qa.R3" + "D:\\..." holds
  // "qa.R3D"), and only where the byte before an occurrence is the raw text's byte before it ('3').
  // Such a byte stands before one occurrence only, in the last of the chunks searched at once:
  // the test must learn of it from there, and the later pass must find the new occurrence.
  std::string text;
  while (text.size() < (std::size_t{9} << 20)) text += "<p>qa.R3D</p><q>~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~</q>\n";
  text += "<p>qa.R3qa.R3D</p>\n";
  const Case c{text, {"qa.R3D", "qa.R3D"}, {"D:\\new", "Z"}};
  const auto passes = c.passes();
  const std::string got = relink_text(c.text, passes);
  const std::string expected = relink_reference(c.text, passes);
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_EQ(got.substr(got.size() - 40), expected.substr(expected.size() - 40));
  EXPECT_TRUE(got == expected);
}

TEST(RelinkText, FollowsTheOrderOfTheTargets) {
  struct Expectation {
    Case c;
    std::string expected;
  };
  const std::vector<Expectation> table = {
      // The shorter raw comes first: it rewrites the shared text inside the longer one too, and
      // the longer raw no longer occurs afterwards.
      {{"<a>C:\\m\\a.mov</a><b>C:\\m\\a.mov.xmp</b>", {"C:\\m\\a.mov", "C:\\m\\a.mov.xmp"}, {"D:\\a.mov", "D:\\x"}},
       "<a>D:\\a.mov</a><b>D:\\a.mov.xmp</b>"},
      // The longer one first: each keeps its own destination.
      {{"<a>C:\\m\\a.mov</a><b>C:\\m\\a.mov.xmp</b>", {"C:\\m\\a.mov.xmp", "C:\\m\\a.mov"}, {"D:\\x", "D:\\a.mov"}},
       "<a>D:\\a.mov</a><b>D:\\x</b>"},
      // Every occurrence, left to right, without overlap; inserted text is not searched again
      // by its own pass.
      {{"aaaa", {"aa"}, {"a"}}, "aa"},
      {{"aaa", {"a"}, {"aa"}}, "aaaaaa"},
      // A later pass searches what an earlier one inserted.
      {{"x", {"x", "y"}, {"yy", "z"}}, "zz"},
  };
  for (const Expectation& e : table) {
    const auto passes = e.c.passes();
    EXPECT_EQ(relink_text(e.c.text, passes), e.expected) << describe(e.c);
    EXPECT_EQ(relink_reference(e.c.text, passes), e.expected) << describe(e.c);
  }
}

TEST(MultiMatcher, ReportsEveryOccurrenceAndTheLongestPerEnd) {
  const std::vector<std::string_view> patterns = {"he", "she", "his", "hers", "he"};
  const MultiMatcher matcher(patterns);
  std::vector<std::pair<std::size_t, std::uint32_t>> all;
  matcher.for_each_match("ushers", [&](std::size_t end, std::uint32_t id) { all.emplace_back(end, id); });
  const std::vector<std::pair<std::size_t, std::uint32_t>> expected_all = {{4, 1}, {4, 0}, {6, 3}};
  EXPECT_EQ(all, expected_all);
  std::vector<std::pair<std::size_t, std::size_t>> longest;
  matcher.for_each_longest(
      "ushers", [&](std::size_t end, std::size_t length, std::uint32_t) { longest.emplace_back(end, length); });
  const std::vector<std::pair<std::size_t, std::size_t>> expected_longest = {{4, 3}, {6, 4}};
  EXPECT_EQ(longest, expected_longest);
}

// The scan passes over text 16 bytes at a time where no pattern can begin (by the patterns' first
// and second bytes, while there are few of them) and follows runs of single children in one
// compare. Against a plain search at every end: pattern sets with few and many first and second
// bytes, a one-byte pattern, patterns ending inside others and long runs, at every offset.
TEST(MultiMatcher, FindsWhatAPlainSearchFindsWhateverThePatternsBeginWith) {
  const std::string run = "/Volumes/Media/" + std::string(40, 'r') + "/clip.mov";
  const std::vector<std::vector<std::string>> sets = {
      {"C:\\a.mov", "D:\\b.mov", "/V"},
      {run, run.substr(0, 30), run.substr(20, 25), "r/clip", ".mov"},
      {"A:", "B:", "C:", "D:", "E:", "F:", "G:", "H:", "I:", "J:"},  // more first bytes than are looked for
      {"xa", "xb", "xc", "xd", "xe", "xf", "xg", "xh", "xi", "xj"},  // more second bytes
      {"q", "C:\\a", "rr"},                                          // a one-byte pattern
      {"abcdefgh", "def", "cdefghij", "h"},
  };
  std::mt19937 random(17);
  for (const std::vector<std::string>& set : sets) {
    const std::vector<std::string_view> patterns(set.begin(), set.end());
    const MultiMatcher matcher(patterns);
    for (int round = 0; round < 200; ++round) {
      std::string text;
      while (text.size() < 300) {
        const std::size_t pick = random() % (set.size() + 3);
        if (pick < set.size()) {
          const std::string& pattern = set[pick];
          text += random() % 4 == 0 ? pattern.substr(0, random() % (pattern.size() + 1)) : pattern;
        } else {
          text += std::string(random() % 40, "~rC:\\"[random() % 5]);
        }
      }
      text.resize(text.size() - random() % 20);
      std::vector<std::pair<std::size_t, std::vector<std::uint32_t>>> expected;
      for (std::size_t end = 1; end <= text.size(); ++end) {
        std::vector<std::uint32_t> ids;
        for (std::uint32_t id = 0; id < set.size(); ++id) {
          const std::string& pattern = set[id];
          if (pattern.size() <= end && text.compare(end - pattern.size(), pattern.size(), pattern) == 0) {
            ids.push_back(id);
          }
        }
        if (!ids.empty()) expected.emplace_back(end, ids);
      }
      std::vector<std::pair<std::size_t, std::vector<std::uint32_t>>> found;
      matcher.for_each_longest(text, [&](std::size_t end, std::size_t length, std::uint32_t state) {
        std::vector<std::uint32_t> ids;
        matcher.for_each_pattern_of(state, [&](std::uint32_t id) { ids.push_back(id); });
        std::sort(ids.begin(), ids.end());
        std::size_t longest = 0;
        for (const std::uint32_t id : ids) longest = std::max(longest, set[id].size());
        EXPECT_EQ(length, longest) << text;
        found.emplace_back(end, ids);
      });
      ASSERT_EQ(found, expected) << text;
    }
  }
}

// --- The form of the destination in the project text ---

TEST(RelinkReplacement, DoublesBackslashesOnlyForTheDoubledForm) {
  struct Row {
    std::string raw;
    bool doubled;
  };
  const std::vector<Row> rows = {
      {"C:\\Media\\clip.mov", false},
      {"C:\\\\Media\\\\clip.mov", true},
      {"z:\\\\clip.mov", true},
      {"\\\\server\\share\\clip.mov", false},
      {"\\\\?\\C:\\Media\\clip.mov", false},
      {"\\\\server\\\\share\\\\clip.mov", true},   // a doubled network path, as the pattern yields it
      {"\\\\?\\\\C:\\\\Media\\\\clip.mov", true},  // a doubled long path, likewise
      {"\\\\\\\\server\\\\share\\\\clip.mov", true},
      {"/Volumes/Media/clip.mov", false},
      {"1:\\\\clip.mov", false},
  };
  for (const Row& row : rows) EXPECT_EQ(is_doubled_form(row.raw), row.doubled) << row.raw;

  EXPECT_EQ(relink_replacement_text("C:\\\\Media\\\\clip.mov", "D:\\out/Video\\clip.mov"),
            "D:\\\\out/Video\\\\clip.mov");
  EXPECT_EQ(relink_replacement_text("C:\\Media\\clip.mov", "D:\\out\\clip.mov"), "D:\\out\\clip.mov");
}

// The escaping itself is xml_escape_markup's (tests/xml_text_test.cpp): here, that it follows the
// doubling and escapes only the markup characters.
TEST(RelinkReplacement, DoublesThenEscapesTheMarkupCharacters) {
  EXPECT_EQ(relink_replacement_text("C:\\\\a.mov", "D:\\R&D <1> \"x\" it's.mov"),
            "D:\\\\R&amp;D &lt;1&gt; \"x\" it's.mov");
  EXPECT_EQ(relink_replacement_text("C:\\a.mov", "&lt;"), "&amp;lt;");
}

TEST(RelinkedCopyPath, UsesTheStemAndALowerCaseSuffix) {
  EXPECT_EQ(relinked_copy_path("/projects/Edit.prproj", "/out/Edit_collected"),
            join_local("/out/Edit_collected", "Edit_collected.prproj"));
  EXPECT_EQ(relinked_copy_path("/projects/Edit.PRPROJ", "/out/"), "/out/Edit_collected.prproj");
  EXPECT_EQ(relinked_copy_path("my.edit.prproj", "out"), join_local("out", "my.edit_collected.prproj"));
  EXPECT_EQ(relinked_copy_path("/projects/.prproj", "out"), join_local("out", ".prproj_collected.prproj"));
  EXPECT_EQ(relinked_copy_path("/projects/Edit", "out"), join_local("out", "Edit_collected.prproj"));
}

// --- The written file ---

class RelinkedCopyFile : public ::testing::Test {
 protected:
  std::string root() const { return dir.path().string(); }
  std::string write(const std::vector<MediaRef*>& targets, std::string_view text, bool gzip) {
    return write_relinked_copy(project, root(), targets, text, gzip);
  }

  TempDir dir;
  std::string project = (dir / "Edit.prproj").string();
};

TEST_F(RelinkedCopyFile, RewritesEveryOccurrenceInItsOwnForm) {
  MediaRef plain = media_ref("C:\\Media\\R&amp;D\\clip.mov", "C:\\Media\\R&D\\clip.mov");
  plain.dest = "/out/Video/R&D's clip.mov";
  MediaRef doubled = media_ref("C:\\\\Media\\\\R&amp;D\\\\clip.mov", "C:\\\\Media\\\\R&D\\\\clip.mov");
  doubled.dest = "D:\\out\\Video\\clip_1.mov";
  MediaRef failed = media_ref("C:\\Media\\gone.wav", "C:\\Media\\gone.wav");  // no destination: left alone
  const std::string text =
      "<p>C:\\Media\\R&amp;D\\clip.mov</p><q>C:\\\\Media\\\\R&amp;D\\\\clip.mov</q>"
      "<p>C:\\Media\\R&amp;D\\clip.mov</p><w>C:\\Media\\gone.wav</w>";

  const std::string path = write({&plain, &doubled, &failed}, text, false);

  EXPECT_EQ(path, join_local(root(), "Edit_collected.prproj"));
  EXPECT_EQ(read_file(path),
            "<p>/out/Video/R&amp;D's clip.mov</p><q>D:\\\\out\\\\Video\\\\clip_1.mov</q>"
            "<p>/out/Video/R&amp;D's clip.mov</p><w>C:\\Media\\gone.wav</w>");
}

TEST_F(RelinkedCopyFile, CompressesWithFixedHeaderWhenTheProjectWas) {
  MediaRef ref = media_ref("/Volumes/M/a.mov", "/Volumes/M/a.mov");
  ref.dest = "/out/Video/a.mov";
  const std::string text = "\xEF\xBB\xBF<x>/Volumes/M/a.mov</x>";

  const std::string bytes = read_file(write({&ref}, text, true));

  ASSERT_GE(bytes.size(), 10U);
  EXPECT_EQ(bytes.substr(0, 10), std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff", 10));
  EXPECT_EQ(gzip_decompress(bytes), "\xEF\xBB\xBF<x>/out/Video/a.mov</x>");
}

TEST_F(RelinkedCopyFile, WithoutDestinationsTheTextStaysAsItWas) {
  MediaRef ref = media_ref("/Volumes/M/a.mov", "/Volumes/M/a.mov");
  const std::string text = "<x>/Volumes/M/a.mov</x>";
  EXPECT_EQ(gzip_decompress(read_file(write({&ref}, text, true))), text);
  EXPECT_EQ(read_file(write({}, text, false)), text);
}

TEST_F(RelinkedCopyFile, ReplacesAnEarlierCopyAndNeverTheProject) {
  testing::write_file(dir / "Edit_collected.prproj", "old");
  EXPECT_EQ(read_file(write({}, "new", false)), "new");

  // A hard link of the project at the output's name is only a name: it is replaced like a link,
  // and the project keeps its bytes and its time.
  testing::write_file(dir / "Other.prproj", "project");
  std::filesystem::last_write_time(dir / "Other.prproj",
                                   std::filesystem::last_write_time(dir / "Other.prproj") - std::chrono::hours(1000));
  const auto project_time = std::filesystem::last_write_time(dir / "Other.prproj");
  std::filesystem::create_hard_link(dir / "Other.prproj", dir / "Other_collected.prproj");
  EXPECT_EQ(read_file(write_relinked_copy((dir / "Other.prproj").string(), root(), {}, "x", false)), "x");
  EXPECT_EQ(read_file(dir / "Other.prproj"), "project");
  EXPECT_EQ(std::filesystem::last_write_time(dir / "Other.prproj"), project_time);
  EXPECT_EQ(std::filesystem::hard_link_count(dir / "Other.prproj"), 1U);

  // The file a project's name leads to through a link is the project's data, and is refused.
  testing::write_file(dir / "Real_collected.prproj", "linked project");
  if (!testing::make_symlink(dir / "Real_collected.prproj", dir / "Real.prproj")) return;  // no links here
  EXPECT_THROW(write_relinked_copy((dir / "Real.prproj").string(), root(), {}, "x", false), ReelhaulError);
  EXPECT_EQ(read_file(dir / "Real_collected.prproj"), "linked project");
}

// A rerun whose relinked copy would be what the destination holds leaves that file as it is
// (gzip_compress gives the same bytes for the same text); any other file at the name, a second
// name of another file included, is written anew.
TEST_F(RelinkedCopyFile, ARerunThatWouldWriteTheSameBytesLeavesTheFileAsItIs) {
  const auto old_time = [](const std::filesystem::path& file) {
    std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) - std::chrono::hours(100));
    return std::filesystem::last_write_time(file);
  };
  for (const bool gzip : {true, false}) {
    SCOPED_TRACE(gzip ? "gzip" : "plain");
    const std::filesystem::path out = dir / "Edit_collected.prproj";
    std::filesystem::remove(out);
    const std::string text(300000, 'x');
    write({}, text, gzip);
    const std::string bytes = read_file(out);
    const auto kept = old_time(out);
    write({}, text, gzip);
    EXPECT_EQ(std::filesystem::last_write_time(out), kept);
    EXPECT_EQ(read_file(out), bytes);

    // Another text (one byte more, or one other) is written.
    for (const std::string& other : {text + "x", std::string(299999, 'x') + "y"}) {
      const auto before = old_time(out);
      write({}, other, gzip);
      EXPECT_NE(std::filesystem::last_write_time(out), before);
      EXPECT_EQ(gzip ? gzip_decompress(read_file(out)) : read_file(out), other);
    }
    // A second name of another file that holds the very bytes is replaced by a file of its own.
    write({}, text, gzip);
    std::filesystem::rename(out, dir / "elsewhere.prproj");
    std::filesystem::create_hard_link(dir / "elsewhere.prproj", out);
    write({}, text, gzip);
    EXPECT_EQ(std::filesystem::hard_link_count(out), 1U);
    EXPECT_EQ(read_file(out), bytes);
    std::filesystem::remove(dir / "elsewhere.prproj");
  }
}

// A rewrite made ahead for the destinations a run is expected to give is taken only for the very
// same replacements (made from other records or another map alike); anything else is rewritten
// anew.
TEST(RewriteAhead, IsTakenOnlyForTheSameReplacements) {
  MediaRef clip = media_ref("C:\\Media\\a.mov", "C:\\Media\\a.mov");
  MediaRef sound = media_ref("C:\\Media\\b.wav", "C:\\Media\\b.wav");
  clip.dest = "D:\\Out\\Video\\a.mov";
  sound.dest = "D:\\Out\\Audio\\b.wav";
  const std::string text = "<p>C:\\Media\\a.mov</p><p>C:\\Media\\b.wav</p>";
  const std::vector<MediaRef*> targets = {&clip, &sound};
  const std::map<const MediaRef*, std::string> expected = {{&clip, clip.dest}, {&sound, sound.dest}};
  const auto guess = [&expected](const MediaRef& ref) -> const std::string& { return expected.at(&ref); };
  const std::string numbered = "D:\\Out\\Video\\a_1.mov";
  const std::string none;
  struct Case {
    const char* what;
    RelinkPasses::DestFn dest_of;
    bool taken;
  };
  const std::vector<Case> cases = {
      {"the records' own destinations", {}, true},
      {"the same destinations from a map", guess, true},
      {"a numbered name",
       [&](const MediaRef& ref) -> const std::string& { return &ref == &clip ? numbered : ref.dest; }, false},
      {"a file left without one",
       [&](const MediaRef& ref) -> const std::string& { return &ref == &sound ? none : ref.dest; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RewriteAhead ahead(text, RelinkPasses(targets, guess));
    const RelinkPasses actual(targets, c.dest_of);
    const std::optional<RelinkedText> taken = ahead.take(actual);
    ASSERT_EQ(taken.has_value(), c.taken);
    if (taken) {
      EXPECT_EQ(taken->str(), relink_text(text, actual.passes()));
    }
  }
}

}  // namespace
}  // namespace reelhaul
