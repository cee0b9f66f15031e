// The element reader of the project structure: which texts it takes, and what an element's
// lookups give, read from the text where it stands.
#include "core/scan/xml_elements.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace reelhaul {
namespace {

// Elements are read out of the text where it stands, so callers keep the string alive for as long
// as they use the index. The deadline lies ten seconds ahead on the steady clock, far enough not
// to cut short inputs as small as these.
XmlIndex index_of(std::string_view text, std::size_t max_depth = 256) {
  return index_xml_elements(text, max_depth, std::chrono::steady_clock::now() + std::chrono::seconds(10));
}

TEST(XmlElements, TakesWellFormedTextsOnlyAndCountsTheirTopChildren) {
  struct Case {
    std::string name;
    std::string text;
    bool taken;
    // Refused rows leave this at 0, so the size check in the loop also demands that a refused text
    // yields no children at all.
    std::size_t children = 0;
    // With a limit of 2, `<r>` is level 1 and `<a>` level 2. A `<b/>`, a CDATA section or real
    // text inside `<a>` is then refused, while white space there is accepted.
    std::size_t max_depth = 256;
  };
  // The rows with U+0000 pass an explicit length, because a plain literal would stop at the zero
  // byte. In the first of them the zero follows the 11 bytes of `<r><c/></r>`, so the `<<<` behind
  // it does not spoil the result; in the other it comes before `</r>` and the text is refused.
  // Elements after the top one are not counted.
  const std::vector<Case> cases = {
      {"quoted > and / in values", "<r a='x>y' b=\"/>\"><c d=\"<\"/><c></c ></r>", true, 2},
      {"markup inside comment, CDATA, instruction",
       "<?xml version=\"1.0\"?><!-- <x> --><r><!-- </r> --><![CDATA[<c></r>]]><?pi <c/>?><c/></r>", true, 1},
      {"a document type with an internal subset",
       "<!DOCTYPE r [<!ENTITY e \"<>\"> <!-- > --> <![IGNORE[ <!ELEMENT x ANY> ]]>]>\n<r><c/></r>", true, 1},
      {"byte order mark, text and elements after the top one", "\xEF\xBB\xBF<r><c/></r>\ntrailing<o><c/></o>", true, 1},
      {"the text ends at U+0000", std::string("<r><c/></r>\0<<<", 15), true, 1},
      {"U+0000 inside the top element", std::string("<r><c/>\0</r>", 12), false},
      {"end tag of another element", "<r><a></b></r>", false},
      {"element not closed", "<r><a></a>", false},
      {"end tag without start tag", "</r>", false},
      {"unquoted value", "<r a=1/>", false},
      {"attributes without space", "<r a='1'b='2'/>", false},
      {"attribute without value", "<r a/>", false},
      {"comment not ended", "<r><!-- </r>", false},
      {"CDATA not ended", "<r><![CDATA[ </r>", false},
      {"document type inside an element", "<r><!DOCTYPE r></r>", false},
      {"not a tag", "<r>< c/></r>", false},
      {"no element", "just text", false},
      {"empty", "", false},
      {"at the depth limit", "<r><a><b/></a></r>", false, 0, 2},
      {"text at the depth limit", "<r><a>text</a></r>", false, 0, 2},
      {"white space is no text", "<r><a> \n\t</a></r>", true, 1, 2},
      {"CDATA at the depth limit", "<r><a><![CDATA[]]></a></r>", false, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const XmlIndex index = index_of(c.text, c.max_depth);
    // An empty failure string means the text was taken; otherwise the string is printed to show
    // why a row went wrong.
    EXPECT_EQ(index.failure.empty(), c.taken) << index.failure;
    EXPECT_EQ(static_cast<bool>(index.root), c.taken);
    EXPECT_EQ(index.children.size(), c.children);
  }
}

TEST(XmlElements, LooksUpChildrenAttributesAndTextInPlace) {
  // The text holds decoys for the lookups: a FilePath in a comment, one a level deeper, a repeated
  // attribute, and `>` or `/>` inside quoted values.
  const std::string text =
      "<Root>\n"
      "  <Media ObjectUID=\"m1\" Note='a > b' ObjectUID=\"second\">\n"
      "    <!-- <FilePath>commented</FilePath> -->\n"
      "    <Nested a=\"/>\"><FilePath>inner</FilePath></Nested>\n"
      "    <FilePath> /a/one.mov</FilePath>\n"
      "    <FilePath><![CDATA[/a/<two>.mov]]></FilePath>\n"
      "    <Title>\n  <b/>  after a child <c/> and more</Title>\n"
      "    <Empty/>\n"
      "  </Media>\n"
      "  <Clip ObjectID=\"7\"/>\n"
      "</Root>\n";
  const XmlIndex index = index_of(text);
  ASSERT_TRUE(index.failure.empty()) << index.failure;
  EXPECT_EQ(index.root.name(), "Root");
  ASSERT_EQ(index.children.size(), 2U);
  const XmlElement& media = index.children[0];
  EXPECT_EQ(media.name(), "Media");
  // An element's offset points at its name, not at the `<` before it: here 10, after the seven
  // characters of the first line, two spaces and the `<`.
  EXPECT_EQ(media.offset(), text.find("Media"));
  EXPECT_EQ(media.attribute("ObjectUID"), "m1");  // the first of two
  EXPECT_EQ(media.attribute("Note"), "a > b");
  // Names must match in full: ObjectUID does not answer for ObjectID, and an absent attribute
  // gives no value rather than an empty one.
  EXPECT_FALSE(media.attribute("ObjectID").has_value());
  EXPECT_EQ(index.children[1].attribute("ObjectID"), "7");

  std::vector<std::string_view> paths;
  // Only direct children count, in document order, so the FilePath inside Nested and the commented
  // one are both left out.
  for (const XmlElement& path : media.children("FilePath")) paths.push_back(path.first_text());
  // The leading space is kept, and CDATA content comes without its wrapper and with its `<` and
  // `>` untouched.
  EXPECT_EQ(paths, (std::vector<std::string_view>{" /a/one.mov", "/a/<two>.mov"}));
  // The search string includes `> /a` to get past the two earlier FilePath tags, in the comment
  // and in Nested.
  EXPECT_EQ(media.child("FilePath").offset(), text.find("FilePath> /a"));
  EXPECT_EQ(media.child("Nested").child("FilePath").first_text(), "inner");
  // The white space before `<b/>` is passed over. The first run with other characters is returned
  // untrimmed and ends at `<c/>`, so " and more" is not joined to it.
  EXPECT_EQ(media.child("Title").first_text(), "  after a child ");
  EXPECT_TRUE(media.child("Empty"));
  // An empty element and a missing one both give empty text; only the conversion to bool tells
  // them apart.
  EXPECT_EQ(media.child("Empty").first_text(), "");
  EXPECT_FALSE(media.child("Missing"));
  // A failed lookup returns a false element that can itself be asked for children and text, so
  // chained lookups need no check at each step.
  EXPECT_FALSE(media.child("Missing").child("FilePath"));
  EXPECT_EQ(media.child("Missing").first_text(), "");
  EXPECT_TRUE(media.child("Nested") == media.child("Nested"));
  EXPECT_FALSE(media.child("Nested") == media.child("Title"));

  // A list built from an element must give the same answers as asking the element directly.
  const XmlChildList list(media);
  EXPECT_EQ(list.child("Title"), media.child("Title"));
  EXPECT_EQ(list.children("FilePath").size(), 2U);
  EXPECT_FALSE(list.child("Missing"));
}

// The objects under the top element answer a lookup of a name none of their children has without
// reading them; every name one of them has is still found.
TEST(XmlElements, EveryChildNameOfATopObjectIsFound) {
  std::string text = "<Root>";
  std::vector<std::string> names;
  for (int i = 0; i < 500; ++i) {
    // The names vary in length and letters, and the number keeps them distinct: i = 10 gives
    // "KK79190". The letters come first because an XML name cannot begin with a digit.
    names.push_back(std::string(static_cast<std::size_t>(1 + i % 9), static_cast<char>('A' + i % 26)) +
                    std::to_string(i * 7919));
    text += "<Object><" + names.back() + " a='1'>" + std::to_string(i) + "</" + names.back() + "><Other/></Object>";
  }
  text += "</Root>";
  const XmlIndex index = index_of(text);
  // The loop indexes the children by position in `names`, so a wrong count has to stop the test
  // here.
  ASSERT_EQ(index.children.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(index.children[i].child(names[i]).first_text(), std::to_string(i)) << names[i];
    EXPECT_EQ(index.children[i].children(names[i]).begin()->attribute("a"), "1");
    EXPECT_TRUE(index.children[i].child("Other"));
    // The next object's name must not be found in this one; the modulo pairs the last object with
    // the first name.
    EXPECT_FALSE(index.children[i].child(names[(i + 1) % names.size()]));
  }
  EXPECT_FALSE(index.children[0].child(""));
}

}  // namespace
}  // namespace reelhaul
