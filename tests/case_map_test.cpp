// One table of lower-casing cases for every platform: ICU does the work on Linux and macOS,
// the system's case tables on Windows, and both must give these results.
#include "core/util/case_map.h"

#include <gtest/gtest.h>

#include <string>

namespace reelhaul {
namespace {

#define FFFD "\xEF\xBF\xBD"

struct Case {
  const char* name;
  std::string input;
  std::string full;    // lower_full
  std::string simple;  // lower_simple
};

const Case CASES[] = {
    {"empty", "", "", ""},
    {"ascii", "Clip_01.MOV", "clip_01.mov", "clip_01.mov"},
    {"latin-1", "ÄÖÜ ÉÈ Ç Ø Þ.WAV", "äöü éè ç ø þ.wav", "äöü éè ç ø þ.wav"},
    {"sharp s stays", "Straße.MXF", "straße.mxf", "straße.mxf"},
    {"latin extended", "ŁÓDŹ ĞÜŞ Ŧ Ǆ", "łódź ğüş ŧ ǆ", "łódź ğüş ŧ ǆ"},
    {"cyrillic", "ДОКУМЕНТ Ёж Ї", "документ ёж ї", "документ ёж ї"},
    {"armenian", "ԱՐԵՎ", "արեվ", "արեվ"},
    {"full-width latin", "ＶＩＤＥＯ．ＭＯＶ", "ｖｉｄｅｏ．ｍｏｖ", "ｖｉｄｅｏ．ｍｏｖ"},
    {"japanese unchanged", "夕景 カット ａ", "夕景 カット ａ", "夕景 カット ａ"},
    {"roman numerals", "Ⅻ Ⅳ", "ⅻ ⅳ", "ⅻ ⅳ"},
    {"circled letters", "ⒶⒷ", "ⓐⓑ", "ⓐⓑ"},
    {"greek with tonos", "ΆΈΉ", "άέή", "άέή"},
    {"deseret, outside the basic plane", "\U00010400\U00010401", "\U00010428\U00010429", "\U00010428\U00010429"},

    // Final sigma: a capital sigma after a cased letter and before none becomes ς in full
    // lower-casing; simple lower-casing always gives σ.
    {"sigma ends the text", "ΟΔΟΣ", "οδος", "οδοσ"},
    {"sigma before a space", "ΟΔΟΣ ΚΑΙ", "οδος και", "οδοσ και"},
    {"sigma before a hyphen", "ΟΔΟΣ-1", "οδος-1", "οδοσ-1"},
    {"sigma inside a word", "ΑΣΑ", "ασα", "ασα"},
    {"sigma alone", "Σ", "σ", "σ"},
    {"sigma after a digit", "1Σ", "1σ", "1σ"},
    {"sigma after a space", "Α Σ", "α σ", "α σ"},
    // A full stop may stand inside a word, so the letters after it still count.
    {"sigma before the extension", "ΟΔΟΣ.MOV", "οδοσ.mov", "οδοσ.mov"},
    {"sigma before a dot and a digit", "ΟΔΟΣ.1", "οδος.1", "οδοσ.1"},
    {"sigma before an apostrophe and a letter", "ΑΣ'Α", "ασ'α", "ασ'α"},
    {"sigma before a combining mark at the end", "ΑΣ\u0301", "ας\u0301", "ασ\u0301"},
    {"sigma after a letter and a combining mark", "Α\u0301Σ", "α\u0301ς", "α\u0301σ"},
    {"sigma after a sharp s", "ßΣ", "ßς", "ßσ"},
    {"sigma after a japanese letter", "夕Σ", "夕σ", "夕σ"},
    {"two sigmas at the end", "ΑΣΣ", "ασς", "ασσ"},

    // Ill-formed bytes become one U+FFFD per maximal ill-formed part, as everywhere else.
    {"ill-formed byte",
     "A\xFF"
     "B",
     "a" FFFD "b", "a" FFFD "b"},
    {"truncated sequence",
     "\xE3\x81"
     "A",
     FFFD "a", FFFD "a"},
    {"surrogate code unit",
     "\xED\xA0\x80"
     "Σ",
     FFFD FFFD FFFD "σ", FFFD FFFD FFFD "σ"},
};

// The capitals whose lower case does not map back to them. Full lower-casing maps them on every
// platform (U+0130 to two characters). The per-character table of Windows' invariant locale
// leaves them as they are; ICU's simple mapping, which stands in for that table elsewhere, maps them.
struct Unpaired {
  const char* input;
  const char* full;
  const char* simple_windows;
  const char* simple_elsewhere;
};

const Unpaired UNPAIRED[] = {
    // capital I with dot above
    {"İSTANBUL.MOV", "i\u0307stanbul.mov", "\u0130stanbul.mov", "istanbul.mov"},
    // title-case digraphs
    {"\u01C5\u01C8\u01CB\u01F2", "\u01C6\u01C9\u01CC\u01F3", "\u01C5\u01C8\u01CB\u01F2", "\u01C6\u01C9\u01CC\u01F3"},
    {"\u03F4", "\u03B8", "\u03F4", "\u03B8"},  // capital theta symbol
    {"\u1E9E", "\u00DF", "\u1E9E", "\u00DF"},  // capital sharp s
    {"\u2126", "\u03C9", "\u2126", "\u03C9"},  // ohm sign
    {"\u212A", "k", "\u212A", "k"},            // kelvin sign
    {"\u212B", "\u00E5", "\u212B", "\u00E5"},  // angstrom sign
};

TEST(CaseMap, LowersTheTableAlike) {
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lower_full(c.input), c.full);
    EXPECT_EQ(lower_simple(c.input), c.simple);
  }
}

TEST(CaseMap, CapitalsWithoutAPairFollowThePlatformsSimpleRule) {
  for (const Unpaired& u : UNPAIRED) {
    SCOPED_TRACE(u.input);
    EXPECT_EQ(lower_full(u.input), u.full);
#if defined(_WIN32)
    EXPECT_EQ(lower_simple(u.input), u.simple_windows);
#else
    EXPECT_EQ(lower_simple(u.input), u.simple_elsewhere);
#endif
  }
}

}  // namespace
}  // namespace reelhaul
