/*
 * Checks is_valid_utf8 and decode_utf8_lossy against each other and against byte strings worked
 * out by hand. A table of short inputs fixes how many U+FFFD each kind of fault yields. The later
 * tests cover what short strings can't show: embedded NULs, faults at each offset of a longer run,
 * reuse of the caller's buffer, and many faults in one text. The tests share only the constant
 * table and the FFFD macro, so they can run in any order.
 */
#include "core/util/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace reelhaul {
namespace {

// A macro rather than a constant, so that the compiler joins it to neighbouring literals: FFFD
// FFFD is one six-byte string.
#define FFFD "\xEF\xBF\xBD"

struct Case {
  const char* name;
  std::string input;
  std::string expected;  // what Python's bytes.decode("utf-8", "replace") gives, re-encoded
};

// std::string built from a literal that may hold NUL-free raw bytes.
std::string b(const char* s) { return std::string(s); }

// One U+FFFD stands for the longest prefix that could still have begun a valid character. F0 9F 98
// is such a prefix, so its three bytes give one. After E0 the second byte must be A0 to BF, so in
// E0 80 AF the lead fails alone and the two stray continuations follow: three. ED (up to 9F), F0
// (from 90) and F4 (up to 8F) narrow the second byte likewise. Literals are split before "a"
// because \x81a would be read as a single hex escape.
const Case CASES[] = {
    {"empty", b(""), b("")},
    {"ascii", b("abc"), b("abc")},
    {"bom kept", b("\xEF\xBB\xBF<a/>"), b("\xEF\xBB\xBF<a/>")},
    {"two byte", b("\xC3\xA9"), b("\xC3\xA9")},
    {"three byte", b("\xE3\x81\x82"), b("\xE3\x81\x82")},
    {"four byte", b("\xF0\x9F\x98\x80"), b("\xF0\x9F\x98\x80")},
    {"last code point", b("\xF4\x8F\xBF\xBF"), b("\xF4\x8F\xBF\xBF")},
    {"just below surrogates", b("\xED\x9F\xBF"), b("\xED\x9F\xBF")},
    {"just above surrogates", b("\xEE\x80\x80"), b("\xEE\x80\x80")},
    {"replacement char itself", b(FFFD), b(FFFD)},
    {"lone continuation", b("\x80"), b(FFFD)},
    {"lone continuation bf", b("a\xBFz"), b("a" FFFD "z")},
    {"overlong c0", b("\xC0\xAF"), b(FFFD FFFD)},
    {"overlong c1", b("\xC1\xBF"), b(FFFD FFFD)},
    {"e0 with low second byte", b("\xE0\x80"), b(FFFD FFFD)},
    {"overlong three byte", b("\xE0\x80\xAF"), b(FFFD FFFD FFFD)},
    {"overlong three byte top", b("\xE0\x9F\xBF"), b(FFFD FFFD FFFD)},
    {"surrogate low", b("\xED\xA0\x80"), b(FFFD FFFD FFFD)},
    {"surrogate high", b("\xED\xBF\xBF"), b(FFFD FFFD FFFD)},
    {"overlong four byte", b("\xF0\x8F\xBF\xBF"), b(FFFD FFFD FFFD FFFD)},
    {"past U+10FFFF", b("\xF4\x90\x80\x80"), b(FFFD FFFD FFFD FFFD)},
    {"f5 lead", b("\xF5\x80\x80\x80"), b(FFFD FFFD FFFD FFFD)},
    {"five byte form", b("\xF8\x88\x80\x80\x80"), b(FFFD FFFD FFFD FFFD FFFD)},
    {"ff", b("\xFF"), b(FFFD)},
    {"fe", b("\xFE"), b(FFFD)},
    {"truncated four byte", b("\xF0\x9F\x98"), b(FFFD)},
    {"truncated four byte after two", b("\xF0\x9F"), b(FFFD)},
    {"lead only", b("\xF0"), b(FFFD)},
    {"truncated three byte", b("\xE3\x81"), b(FFFD)},
    {"truncated two byte at end", b("a\xC3"), b("a" FFFD)},
    {"truncated three byte before ascii",
     b("\xE3\x81"
       "a"),
     b(FFFD "a")},
    {"truncated four byte before ascii",
     b("\xF0\x9F\x98"
       "a"),
     b(FFFD "a")},
    {"truncated before a new lead", b("\xC3\xC3\xA9"), b(FFFD "\xC3\xA9")},
    {"truncated three before three", b("\xE3\x81\xE3\x81\x82"), b(FFFD "\xE3\x81\x82")},
    {"truncated four before two", b("\xF1\x80\x80\xC3\xA9"), b(FFFD "\xC3\xA9")},
    {"extra continuation", b("\xE1\x80\x80\x80"), b("\xE1\x80\x80" FFFD)},
    {"continuation after two byte", b("\xC3\xA9\x80"), b("\xC3\xA9" FFFD)},
};

TEST(Utf8, TableMatchesMaximalSubpartReplacement) {
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.name);
    // Replacing a fault always changes the bytes, so input equal to expected means valid; a
    // genuine U+FFFD in the input counts as valid too.
    EXPECT_EQ(is_valid_utf8(c.input), c.input == c.expected);
    EXPECT_EQ(decode_utf8_lossy(std::string(c.input)), c.expected);
  }
}

TEST(Utf8, NulBytesAreValidText) {
  // The explicit length keeps all three bytes; without it the string would end at the NUL and hold
  // only "a".
  const std::string text("a\0b", 3);
  EXPECT_TRUE(is_valid_utf8(text));
  EXPECT_EQ(decode_utf8_lossy(std::string(text)), text);
}

// The ASCII fast path reads blocks of bytes: a fault or a multi-byte character must be found
// wherever it falls relative to those blocks.
TEST(Utf8, FaultsAndCharactersAtEveryOffsetAroundBlocks) {
  for (std::size_t at = 0; at < 48; ++at) {
    SCOPED_TRACE(at);
    std::string bad(48, 'x');
    bad[at] = '\x80';
    std::string expected(48, 'x');
    // One byte becomes three, so the expected text is 50 bytes long.
    expected.replace(at, 1, FFFD);
    EXPECT_FALSE(is_valid_utf8(bad));
    EXPECT_EQ(decode_utf8_lossy(std::move(bad)), expected);

    std::string good(48, 'x');
    good.insert(at, "\xF0\x9F\x98\x80");
    EXPECT_TRUE(is_valid_utf8(good));

    std::string cut(48, 'x');
    cut.insert(at, "\xF0\x9F\x98");
    std::string cut_expected(48, 'x');
    // Three cut bytes become the three bytes of U+FFFD, so the length stays 51 and only the
    // content shows the replacement.
    cut_expected.insert(at, FFFD);
    EXPECT_EQ(decode_utf8_lossy(std::move(cut)), cut_expected);
  }
}

TEST(Utf8, ValidInputIsMovedNotCopied) {
  // Far too long to be stored inside the string object itself, where a move would change the
  // address even without a reallocation.
  std::string text(1 << 16, 'a');
  text += "\xE3\x81\x82";
  // Taken after the append, which may reallocate.
  const char* buffer = text.data();
  const std::string result = decode_utf8_lossy(std::move(text));
  EXPECT_EQ(result.data(), buffer);
  EXPECT_EQ(result.size(), (1u << 16) + 3);
}

TEST(Utf8, ManyFaultsInALongText) {
  std::string input;
  std::string expected;
  for (int i = 0; i < 1000; ++i) {
    input += "<path>C:\\素材\\clip";
    expected += "<path>C:\\素材\\clip";
    // Two stray continuation bytes give two replacements, the surrogate three, so the output grows
    // by 4 or 6 bytes a round, 5000 in all.
    input += (i % 2 == 0) ? "\x82\xA0" : "\xED\xA0\x80";  // Shift_JIS bytes, a surrogate
    expected += (i % 2 == 0) ? FFFD FFFD : FFFD FFFD FFFD;
    input += ".mov</path>\n";
    expected += ".mov</path>\n";
  }
  // Must come before the move below, which gives the input away.
  EXPECT_FALSE(is_valid_utf8(input));
  const std::string result = decode_utf8_lossy(std::move(input));
  EXPECT_TRUE(is_valid_utf8(result));
  EXPECT_EQ(result, expected);
}

#undef FFFD

}  // namespace
}  // namespace reelhaul
