/*
 * Pins down which stretches of text for_each_media_path reports as media paths. A helper gathers
 * the matches of one text in order, and a table compares that list with the expected one, so a
 * missing, extra or reordered match fails the row. Some rows record matches wider than a single
 * path, because a space or semicolon does not end one. A separate test feeds a very long line to
 * hold the running time down.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/scan/path_pattern.h"

namespace reelhaul {
namespace {

// The callback receives a view, so each match is copied into its own string and the list does not
// depend on how long that view stays valid.
std::vector<std::string> matches(std::string_view text) {
  std::vector<std::string> found;
  for_each_media_path(text, [&](std::string_view match) { found.emplace_back(match); });
  return found;
}

struct PatternCase {
  const char* text;
  std::vector<std::string> expected;
};

TEST(PathPattern, FindsWhatTheProjectTextHolds) {
  // A match reaches for the last dot with an extension behind it, not the first: "b.mp4 and 2.5
  // more" ends after "2.5". The extension is cut at 12 characters, so ".abcdefghijklmnop" gives
  // ".abcdefghijkl". A tab, a line break or "<" stops the reach, which is why the tab row gives
  // two matches and the semicolon row one.
  const std::vector<PatternCase> cases = {
      {R"(<FilePath>C:\Users\ed\Videos\clip 01.mp4</FilePath>)", {R"(C:\Users\ed\Videos\clip 01.mp4)"}},
      {R"(<Media Path="D:\Footage\A001.MOV" />)", {R"(D:\Footage\A001.MOV)"}},
      {R"(C:\a\b.c.mp4)", {R"(C:\a\b.c.mp4)"}},
      {R"(C:\a\b.mp4 trailing words)", {R"(C:\a\b.mp4)"}},
      {R"(C:\a\b.mp4 and 2.5 more)", {R"(C:\a\b.mp4 and 2.5)"}},
      {R"(C:\a\b.abcdefghijklmnop)", {R"(C:\a\b.abcdefghijkl)"}},
      {R"(C:\a\b.mp4_)", {R"(C:\a\b.mp4)"}},
      {R"(C:\a\cut.2\clip)", {R"(C:\a\cut.2)"}},
      {R"(C:\a\b.mp4;D:\c\d.wav)", {R"(C:\a\b.mp4;D:\c\d.wav)"}},
      {"C:\\a\\b.mp4\tD:\\c\\d.wav", {R"(C:\a\b.mp4)", R"(D:\c\d.wav)"}},
      {"C:\\a\\b.mp4\r\nD:\\c\\d.wav", {R"(C:\a\b.mp4)", R"(D:\c\d.wav)"}},
      {"C:\\media\\cl\nip.mp4", {}},
      {"C:\\media\\a.b\nip.mp4", {R"(C:\media\a.b)"}},
      {R"(X:\.hidden)", {}},
      {R"(C:\a\b.)", {}},
      {R"(abcC:\a\b.mp4)", {R"(C:\a\b.mp4)"}},
      {R"(C:\\Users\\ed\\clip.mp4)", {R"(C:\\Users\\ed\\clip.mp4)"}},
      {R"({&quot;p&quot;:&quot;C:\\Users\\ed\\clip.mp4&quot;,&quot;size&quot;:12.5})",
       {R"(C:\\Users\\ed\\clip.mp4&quot;,&quot;size&quot;:12.5)"}},
      {R"({&quot;p&quot;:&quot;C:\\Users\\ed\\clip.mp4&quot;,&quot;n&quot;:&quot;x&quot;})",
       {R"(C:\\Users\\ed\\clip.mp4)"}},
      {R"(\\nas\share\media\clip.mp4)", {R"(\\nas\share\media\clip.mp4)"}},
      {R"(\\\\nas\\share\\media\\clip.mp4)", {R"(\\nas\\share\\media\\clip.mp4)"}},
      {R"(\\?\C:\long\clip.mp4)", {R"(\\?\C:\long\clip.mp4)"}},
      {"/Volumes/Media/clip.mov", {"/Volumes/Media/clip.mov"}},
      {"/Users/ed/Movies/clip.mov", {"/Users/ed/Movies/clip.mov"}},
      {"/volumes/Media/clip.mov", {}},
      {"C:/Users/ed/clip.mp4", {"/Users/ed/clip.mp4"}},
      {"file:///C:/Users/ed/clip.mp4", {"/Users/ed/clip.mp4"}},
      {"C:/Media/clip.mp4", {}},
      {R"(\/Users\/ed\/clip.mp4)", {}},
      {"/Users/ed/a.mp4 /Volumes/x/b.mov", {"/Users/ed/a.mp4 /Volumes/x/b.mov"}},
      {R"(C:\a&amp;b\it&apos;s.mp4)", {R"(C:\a&amp;b\it&apos;s.mp4)"}},
      {"/Volumes/Disk/夕景 カット.mov<", {"/Volumes/Disk/夕景 カット.mov"}},
      {"<a>C:\\x\\1.mp4</a><b>C:\\x\\2.wav</b>", {R"(C:\x\1.mp4)", R"(C:\x\2.wav)"}},
  };
  for (const auto& c : cases) {
    // The rows carry no trace of their own, so the failing text is printed here.
    EXPECT_EQ(matches(c.text), c.expected) << "text: " << c.text;
  }
}

// Long lines of drive roots without a dot are where a backtracking engine blows up; this must
// stay linear. The size is large enough that quadratic behaviour would take minutes, not seconds.
TEST(PathPattern, DotlessDriveFragmentsFindNothingAndEnd) {
  // Each piece is 5 bytes, which makes a line of 1,000,000 bytes with 200,000 places where a path
  // could start.
  std::string text;
  for (int i = 0; i < 200000; ++i) text += "C:\\x ";
  EXPECT_TRUE(matches(text).empty());
  // One dot at the very end turns the whole line into a single match that starts at the first
  // root.
  text += "C:\\end.mp4";
  const auto found = matches(text);
  // Stops the test on a wrong count, since the next line indexes the first match.
  ASSERT_EQ(found.size(), 1u);
  // Eight characters cover the first root, "x", the space and the second root, which shows the
  // match did not start at the last drive.
  EXPECT_EQ(found[0].substr(0, 8), "C:\\x C:\\");
}

}  // namespace
}  // namespace reelhaul
