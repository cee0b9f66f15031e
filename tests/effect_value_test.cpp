// The readers of effect parameters' binary values: base64, UTF-16LE, the value that names a
// Lumetri look, the values that name fonts; and the rewrite of a look's value.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/collect/look_relink.h"
#include "core/scan/font_names.h"
#include "core/scan/look_value.h"
#include "core/scan/text_replace.h"
#include "core/util/base64.h"
#include "core/util/utf16.h"
#include "tests/project_gen/structure_gen.h"

namespace reelhaul {
namespace {

// A look as Premiere 13 wrote it (a project of CC 2019): the value, and its BinaryHash.
constexpr const char* BLUE_ICE_VALUE =
    "QwA6AFwAUAByAG8AZwByAGEAbQAgAEYAaQBsAGUAcwBcAEEAZABvAGIAZQBcAEEAZABvAGIAZQAgAFAAcgBlAG0AaQBlAHIAZQAgAFAAcgBvAC"
    "AAQwBDACAAMgAwADEAOQBcAEwAdQBtAGUAdAByAGkAXABMAG8AbwBrAHMAXABMAGUAZwBhAGMAeQBcAEIAbAB1AGUAIABJAGMAZQAuAGwAbwBv"
    "AGsAAAA=";
constexpr const char* BLUE_ICE_HASH = "f4ccc245-a5ae-888d-99ce-0402000000b6";
constexpr const char* BLUE_ICE_PATH =
    "C:\\Program Files\\Adobe\\Adobe Premiere Pro CC 2019\\Lumetri\\Looks\\Legacy\\Blue Ice.look";

TEST(Base64, DecodesWhatItEncodesAndRefusesTheRest) {
  for (const std::string& bytes :
       {std::string(), std::string("a"), std::string("ab"), std::string("abc"), std::string("\0\xff\x80 z", 5)}) {
    EXPECT_EQ(base64_decode(base64_encode(bytes)), bytes);
  }
  EXPECT_EQ(base64_encode("abc"), "YWJj");
  EXPECT_EQ(base64_encode("ab"), "YWI=");
  EXPECT_EQ(base64_decode("YW\n\t Jj\r\n"), "abc");  // white space anywhere
  for (const char* bad : {"YWJ", "Y", "YW=I", "YWI==", "YQ===", "YW*j", "YWJj=", "=YWJ"}) {
    EXPECT_FALSE(base64_decode(bad).has_value()) << bad;
  }
}

TEST(Utf16, ConvertsEveryPlaneAndRefusesLoneSurrogates) {
  for (const std::string& text :
       std::vector<std::string>{"C:\\Grades\\warm.cube", "/Volumes/素材/ルック 01.look", "emoji 🎬 ok", ""}) {
    const std::optional<std::string> units = utf8_to_utf16le(text);
    ASSERT_TRUE(units.has_value());
    EXPECT_EQ(utf16le_to_utf8(*units), text);
  }
  EXPECT_EQ(*utf8_to_utf16le("🎬"), std::string("\x3c\xd8\xac\xdf", 4));
  EXPECT_FALSE(utf16le_to_utf8(std::string("\x3c\xd8", 2)).has_value());          // high alone at the end
  EXPECT_FALSE(utf16le_to_utf8(std::string("\xac\xdf\x41\x00", 4)).has_value());  // low first
  EXPECT_FALSE(utf16le_to_utf8("abc").has_value());                               // odd length
  EXPECT_FALSE(utf8_to_utf16le("\xc0\xaf").has_value());                          // overlong
  EXPECT_FALSE(utf8_to_utf16le("\xed\xa0\x80").has_value());                      // a surrogate
}

TEST(LookValue, ReadsTheValuePremiereWroteAndTellsWhatCanBeRewritten) {
  const std::optional<std::string> value = base64_decode(BLUE_ICE_VALUE);
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(look_path_of_value(*value), BLUE_ICE_PATH);
  EXPECT_EQ(look_value_of_path(BLUE_ICE_PATH), *value);
  EXPECT_TRUE(binary_hash_states_length(BLUE_ICE_HASH, value->size()));
  EXPECT_TRUE(look_value_is_rewritable(std::string(BLUE_ICE_VALUE) + "\n\t\t", BLUE_ICE_HASH));

  const std::string text = BLUE_ICE_VALUE;
  struct Case {
    const char* name;
    std::string text;
    std::string hash;
  };
  const std::vector<Case> not_rewritable = {
      {"wrapped in lines", text.substr(0, 76) + "\n" + text.substr(76), BLUE_ICE_HASH},
      {"white space before it", "\n" + text, BLUE_ICE_HASH},
      {"another length stated", text, "f4ccc245-a5ae-888d-99ce-0402000000b7"},
      {"no hash", text, ""},
      {"a hash of another form", text, "f4ccc245a5ae888d99ce0402000000b6"},
  };
  for (const Case& c : not_rewritable) EXPECT_FALSE(look_value_is_rewritable(c.text, c.hash)) << c.name;

  // Values that name no look at all.
  const auto value_of = [](const std::string& path) { return *look_value_of_path(path); };
  for (const std::string& other :
       {value_of("relative\\grade.cube"), value_of("C:\\Grades\\grade.mov"), value_of("C:\\Grades\\grade"),
        value_of(std::string("C:\\a\0b.cube", 11)), value_of("C:\\Grades\\warm.cube") + std::string(1, 'x'),
        *utf8_to_utf16le("C:\\Grades\\warm.cube"), std::string("\0\0", 2)}) {
    EXPECT_FALSE(look_path_of_value(other).has_value());
  }
  EXPECT_EQ(look_path_of_value(value_of("/Users/ed/LUTs/Film.CUBE")), "/Users/ed/LUTs/Film.CUBE");
  EXPECT_EQ(look_path_of_value(value_of("\\\\nas\\grades\\day.3dl")), "\\\\nas\\grades\\day.3dl");
}

// The quick look through the text that spares a plain run the structure: every path form a look
// value may hold is seen, and a text without one is passed over.
TEST(LookValue, AQuickLookThroughTheTextSeesEveryPathForm) {
  const auto element = [](const std::string& base64) {
    return "<ArbVideoComponentParam><StartKeyframeValue Encoding=\"base64\" BinaryHash=\"h\">" + base64 +
           "\n</StartKeyframeValue>";
  };
  for (const std::string& path :
       std::vector<std::string>{"C:\\Grades\\a.cube", "z:\\a.look", "C:/Grades/a.cube", "/Volumes/Cut/a.cube",
                                "/素材/a.look", "/ÿ.cube", "\\\\nas\\grades\\a.3dl"}) {
    EXPECT_TRUE(text_may_hold_look_value("<a>x</a>" + element(gen::look_value_base64(path)))) << path;
  }
  EXPECT_TRUE(text_may_hold_look_value(element(BLUE_ICE_VALUE)));
  EXPECT_FALSE(text_may_hold_look_value(element(base64_encode(std::string(8, '\1')))));
  EXPECT_FALSE(text_may_hold_look_value(element("")));
  EXPECT_FALSE(text_may_hold_look_value("<StartKeyframeValue Encoding=\"base64\""));
  EXPECT_FALSE(text_may_hold_look_value("<Other>QwA6AFwA</Other>"));
}

// A look's value is rewritten only where it stands as its element's text right after its
// BinaryHash; a value that merely begins with the same bytes stays as it is.
TEST(LookRewrite, OnlyTheLooksOwnElementIsRewritten) {
  const std::string look = std::string("<StartKeyframeValue Encoding=\"base64\" BinaryHash=\"") + BLUE_ICE_HASH +
                           "\">" + BLUE_ICE_VALUE + "\n</StartKeyframeValue>";
  const std::string longer = std::string("<StartKeyframeValue Encoding=\"base64\" BinaryHash=\"0badf00d\">") +
                             BLUE_ICE_VALUE + "AAAA</StartKeyframeValue>";
  const std::string shared =
      std::string("<StartKeyframeValue Encoding=\"base64\" BinaryHash=\"") + BLUE_ICE_HASH + "\"/>";
  const std::string text = look + longer + shared;
  EXPECT_TRUE(look_value_stands_as_written(text, 1, BLUE_ICE_HASH, BLUE_ICE_VALUE));
  // The hash not last in the tag, or white space before the value: not as the copy would find it.
  const std::string reordered = std::string("<StartKeyframeValue BinaryHash=\"") + BLUE_ICE_HASH +
                                "\" Encoding=\"base64\">" + BLUE_ICE_VALUE + "</StartKeyframeValue>";
  EXPECT_FALSE(look_value_stands_as_written(reordered, 1, BLUE_ICE_HASH, BLUE_ICE_VALUE));
  EXPECT_FALSE(look_value_stands_as_written(look.substr(0, look.find('>') + 1) + " " + BLUE_ICE_VALUE, 1, BLUE_ICE_HASH,
                                            BLUE_ICE_VALUE));
  EXPECT_FALSE(look_value_stands_as_written(text, text.size(), BLUE_ICE_HASH, BLUE_ICE_VALUE));

  const std::optional<LookRewrite> rewrite =
      look_rewrite({BLUE_ICE_HASH, BLUE_ICE_VALUE, true}, "/Volumes/Out/Other/Blue Ice.look");
  ASSERT_TRUE(rewrite.has_value());
  const std::vector<Replacement> passes = {{rewrite->old_text, rewrite->new_text},
                                           {rewrite->old_hash_attribute, rewrite->new_hash_attribute}};
  const std::string relinked = relink_text(text, passes);
  EXPECT_NE(relinked.find(rewrite->new_text + "\n</StartKeyframeValue>"), std::string::npos);
  EXPECT_NE(relinked.find(longer), std::string::npos);                              // untouched
  EXPECT_NE(relinked.find(rewrite->new_hash_attribute + "/>"), std::string::npos);  // the sharer follows
  EXPECT_EQ(relinked.find(BLUE_ICE_HASH), std::string::npos);
}

TEST(LookRewrite, WritesTheCollectedPathInTheSameLayout) {
  const EncodedPath blue_ice{BLUE_ICE_HASH, BLUE_ICE_VALUE, true};
  const std::string dest = "/Volumes/Out/Other/Blue Ice 夕.look";
  const std::optional<LookRewrite> rewrite = look_rewrite(blue_ice, dest);
  ASSERT_TRUE(rewrite.has_value());
  // The value is matched with the attribute before it, never as a bare text that another value
  // might begin with.
  EXPECT_EQ(rewrite->old_text, std::string("BinaryHash=\"") + BLUE_ICE_HASH + "\">" + BLUE_ICE_VALUE);
  EXPECT_EQ(rewrite->old_hash_attribute, std::string("BinaryHash=\"") + BLUE_ICE_HASH + "\"");
  // The new value reads back as the destination, in the layout that can be rewritten again.
  ASSERT_TRUE(rewrite->new_text.starts_with(rewrite->new_hash_attribute + ">"));
  const std::string new_text = rewrite->new_text.substr(rewrite->new_hash_attribute.size() + 1);
  const std::string new_hash = rewrite->new_hash_attribute.substr(12, 36);
  EXPECT_EQ(look_path_of_value(*base64_decode(new_text)), dest);
  EXPECT_TRUE(look_value_is_rewritable(new_text, new_hash));
  EXPECT_EQ(rewrite->new_hash_attribute, "BinaryHash=\"" + new_hash + "\"");
  // Another destination, another hash; the same one, the same hash.
  EXPECT_NE(look_rewrite(blue_ice, "/Volumes/Out/Other/Blue Ice_1.look")->new_hash_attribute,
            rewrite->new_hash_attribute);
  EXPECT_EQ(look_rewrite(blue_ice, dest)->new_hash_attribute, rewrite->new_hash_attribute);

  EXPECT_FALSE(look_rewrite({BLUE_ICE_HASH, BLUE_ICE_VALUE, false}, dest).has_value());
  EXPECT_FALSE(look_rewrite(blue_ice, "/bad/\xff.look").has_value());
}

TEST(FontNames, ReadsBothFormsAndNothingElse) {
  const std::vector<std::string> fonts = {"Montserrat-Black", "Formula1-Display-Regular"};
  EXPECT_EQ(font_names_of_value(gen::font_value(fonts, false)), fonts);
  EXPECT_EQ(font_names_of_value(gen::font_value(fonts, true)), fonts);
  EXPECT_EQ(font_names_of_value(gen::font_value({"Tahoma", "Tahoma"}, true)), std::vector<std::string>{"Tahoma"});

  // The JSON form with one name for the whole text.
  const std::string json = "{\"mTextParam\":{\"mStyleSheet\":{\"mFontName\":\"Arial-BoldMT\",\"mFontSize\":80}}}";
  const std::string units = *utf8_to_utf16le(json);
  EXPECT_EQ(font_names_of_value(std::string(8, '\0') + units), std::vector<std::string>{"Arial-BoldMT"});

  // Other values, and every cut of a binary value, give no names or names of the value only,
  // never a read past its end.
  EXPECT_TRUE(font_names_of_value(*base64_decode(BLUE_ICE_VALUE)).empty());
  EXPECT_TRUE(font_names_of_value("").empty());
  const std::string binary = gen::font_value(fonts, true);
  for (std::size_t size = 0; size < binary.size(); ++size) {
    for (const std::string& name : font_names_of_value(binary.substr(0, size))) {
      EXPECT_TRUE(name == fonts[0] || name == fonts[1]) << size;
    }
  }
}

}  // namespace
}  // namespace reelhaul
