// Text in and out of XML: the replace-all, the two resolutions of references and the two escapings.
#include "core/scan/xml_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace reelhaul {
namespace {

TEST(ReplaceAll, EveryOccurrenceLeftToRightWithoutOverlap) {
  struct Row {
    std::string text, from, to, expected;
  };
  // In the "aaa" row with "aa", the hit covers positions 0 and 1 and the search resumes at 2,
  // leaving the last "a" alone. "aaaa" becomes "aa" and is not shortened again, since replaced
  // text is not revisited.
  const std::vector<Row> rows = {
      {"C:\\a\\b.mov", "\\", "/", "C:/a/b.mov"},
      {"aaaa", "aa", "a", "aa"},
      {"aaa", "aa", "b", "ba"},      // the second "aa" would overlap the first
      {"aaa", "a", "aa", "aaaaaa"},  // what is inserted is not searched again
      {"x-x-x", "x", "", "--"},
      {"whole", "whole", "part", "part"},
      {"no hit", "z", "y", "no hit"},
      {"", "a", "b", ""},
      {"text", "", "x", "text"},  // an empty `from` changes nothing
  };
  for (const Row& row : rows) {
    // The replacement works in place, so it gets a copy and the row stays intact for the failure
    // message.
    std::string text = row.text;
    replace_all(text, row.from, row.to);
    EXPECT_EQ(text, row.expected) << row.text << " / " << row.from << " -> " << row.to;
  }
}

TEST(ResolveNamedEntities, UndoesOneLevelOfTheFiveNamedEntities) {
  // Names match only in lower case and with their `;`. What a resolution yields is not read again,
  // so `&amp;quot;` stops at `&quot;`, and an `&` that starts no entity stays without hiding the
  // one after it.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"(C:\a&amp;b\it&apos;s.mp4)", R"(C:\a&b\it's.mp4)"},
      {"&amp;quot;", "&quot;"},
      {"&lt;&gt;&quot;", "<>\""},
      {"&#38;&#x26;", "&#38;&#x26;"},  // character references stay
      {"&amp;amp;", "&amp;"},
      {"&amp;lt;", "&lt;"},
      {"&&lt;", "&<"},
      {"a&b;c", "a&b;c"},
      {"&lt", "&lt"},
      {"&LT;&Amp;", "&LT;&Amp;"},
      {"plain path.mov", "plain path.mov"},
      {"", ""},
  };
  for (const auto& [raw, path] : cases) EXPECT_EQ(resolve_named_entities(raw), path) << raw;
}

// Every short text made of entity pieces: the one pass gives what five passes in order give.
TEST(ResolveNamedEntities, EqualsFivePassesInOrder) {
  // The names stand apart from the `&`, so entities arise only where pieces meet: "&", "amp;" and
  // "lt;" join into `&amp;lt;`. The pieces "l" and ";" add near misses such as `&l;`.
  const std::vector<std::string> pieces = {"&", "amp;", "lt;", "gt;", "apos;", "quot;", "l", ";", "#38;"};
  std::vector<std::string> texts = {""};
  // Each round appends every piece to the texts of the previous length, which start at
  // `level_begin`. Four rounds give 1 + 9 + 81 + 729 + 6561 = 7381 texts.
  for (std::size_t level_begin = 0, length = 0; length < 4; ++length) {
    // The end is fixed before the vector grows; otherwise the loop would go on to extend the texts
    // it is adding.
    const std::size_t level_end = texts.size();
    for (std::size_t i = level_begin; i < level_end; ++i) {
      for (const std::string& piece : pieces) texts.push_back(texts[i] + piece);
    }
    level_begin = level_end;
  }
  for (const std::string& text : texts) {
    std::string passes = text;
    replace_all(passes, "&lt;", "<");
    replace_all(passes, "&gt;", ">");
    replace_all(passes, "&apos;", "'");
    replace_all(passes, "&quot;", "\"");
    // The ampersand has to come last. Done first, it would turn `&amp;lt;` into `&lt;`, which the
    // `&lt;` pass would then reduce to `<`, two levels instead of one.
    replace_all(passes, "&amp;", "&");
    ASSERT_EQ(resolve_named_entities(text), passes) << text;
  }
}

TEST(ResolveReferences, ResolvesWhatAParserWouldAndLeavesTheRest) {
  // Numeric references become UTF-8, with rows on both sides of the steps from two to three and
  // three to four bytes. Zero, surrogates and values above 1114111 (0x10FFFF) stay as written.
  // U+FFFF is resolved although `xml_can_carry` refuses it, so resolved text is not always text
  // XML can hold. In `&foo&lt;` the unknown start is kept and the scan still finds the entity
  // after it.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Tom &amp; Jerry&apos;s &lt;cut&gt; &quot;1&quot;", "Tom & Jerry's <cut> \"1\""},
      {"&amp;lt;", "&lt;"},  // one level
      {"&#65;&#x42;&#X43;", "ABC"},
      {"caf&#233; &#x30AB; &#x1F3AC;", "caf\u00E9 \u30AB \U0001F3AC"},
      {"&#x7FF;&#x800;&#xFFFF;&#x10000;&#x10FFFF;", "\u07FF\u0800\xEF\xBF\xBF\U00010000\U0010FFFF"},
      {"&#x0000041;", "A"},              // its ';' ten characters after the '&'
      {"&#x00000041;", "&#x00000041;"},  // eleven: too far
      {"&#0;&#x0;", "&#0;&#x0;"},
      {"&#xD800;&#xDFFF;&#x110000;", "&#xD800;&#xDFFF;&#x110000;"},
      {"&#1114111;&#1114112;", "\U0010FFFF&#1114112;"},
      {"&#;&#x;&#12a;&#xG;&#-1;", "&#;&#x;&#12a;&#xG;&#-1;"},
      {"&nbsp;&copy;", "&nbsp;&copy;"},
      {"a & b &lt", "a & b &lt"},
      {"&foo&lt;", "&foo<"},
      {"", ""},
  };
  for (const auto& [text, resolved] : cases) EXPECT_EQ(resolve_references(text), resolved) << text;
}

TEST(XmlCanCarry, OnlyCharactersXmlAllows) {
  struct Case {
    std::string text;
    bool carried;
  };
  // Tab, line feed and carriage return pass, while the other control characters here do not.
  // U+FFFD is accepted and its neighbours U+FFFE and U+FFFF are refused, as are a byte that is not
  // UTF-8 and an encoded surrogate. The explicit length keeps the zero byte in its row.
  const std::vector<Case> cases = {
      {"Video/clip.mov", true},         {"タイムライン/素材 1.mov", true},
      {"tab\tand\nlines\r", true},      {"", true},
      {"\xEF\xBF\xBD", true},           {"vertical\vtab.mov", false},
      {std::string("nul\0", 4), false}, {"\x1b[0m", false},
      {"bad\xff.mov", false},           {"\xEF\xBF\xBE", false},
      {"\xEF\xBF\xBF", false},          {"\xED\xA0\x80", false},
  };
  for (const Case& c : cases) EXPECT_EQ(xml_can_carry(c.text), c.carried) << c.text;
}

TEST(XmlEscape, AFileOfItsOwnAndAPathInTheProjectsText) {
  struct Row {
    std::string text, escaped, markup;
  };
  // Both escapings replace `&`, `<` and `>`. Only `xml_escape` also replaces double quotes, tabs
  // and line breaks, which a parser would otherwise turn into spaces in an attribute value.
  // Neither touches the apostrophe, so an attribute value has to stand in double quotes.
  const std::vector<Row> rows = {
      {"a&b<c>\"d\" e\tf\ng\rh", "a&amp;b&lt;c&gt;&quot;d&quot; e&#9;f&#10;g&#13;h",
       "a&amp;b&lt;c&gt;\"d\" e\tf\ng\rh"},
      {"D:\\R&D <1> \"x\" it's.mov", "D:\\R&amp;D &lt;1&gt; &quot;x&quot; it's.mov",
       "D:\\R&amp;D &lt;1&gt; \"x\" it's.mov"},
      {"&lt;", "&amp;lt;", "&amp;lt;"},  // text that looks escaped is escaped again
      {"素材/Café.mov", "素材/Café.mov", "素材/Café.mov"},
      {"", "", ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(xml_escape(row.text), row.escaped) << row.text;
    EXPECT_EQ(xml_escape_markup(row.text), row.markup) << row.text;
  }
}

}  // namespace
}  // namespace reelhaul
