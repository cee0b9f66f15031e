/*
 * Checks how portable_name turns a clip name into one that a destination volume accepts, under
 * four sets of rules. The tests go from names that must come back unchanged, through replaced
 * characters and device names, to names that are too long. The last two tests also feed results
 * back in, because a name that changed again on a second pass would give one file two names. The
 * rule sets are shared constants that the tests only read.
 */
#include "core/collect/portable_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace reelhaul {
namespace {

// The count is of pieces, not bytes: 83 times a 3-byte character is 249 bytes.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// These four live as long as the program, so the rows of the length test can hold pointers to
// them.
const VolumeRules NTFS = rules_for_kind(VolumeKind::ntfs);
const VolumeRules POSIX = rules_for_kind(VolumeKind::local_posix);
const VolumeRules APPLE = rules_for_kind(VolumeKind::apple);
const VolumeRules STRICT = strict_volume_rules();

// Many of these names sit just beside a rule: "COM10" and "CONSOLE" only begin like device names,
// "con_" already has the underscore, and dots or spaces at the start are kept. The last one is 251
// + 4 = 255 characters, the longest that passes uncut.
TEST(PortableName, OrdinaryNamesStayAsTheyAre) {
  for (const std::string& name : std::vector<std::string>{"A001_C002.mov",
                                                          "Interview Kim.mov",
                                                          "end dot..mov",
                                                          "  leading spaces.wav",
                                                          ".hidden",
                                                          "..two leading",
                                                          "sound.tar.gz",
                                                          "no extension",
                                                          "café.mov",
                                                          "cafe\xCC\x81.mov",
                                                          "インタビュー 1.mp4",
                                                          "😀 clip.mov",
                                                          "CONSOLE.mov",
                                                          "COM10.wav",
                                                          "LPT.wav",
                                                          "NULL",
                                                          "con_.mov",
                                                          "COM1_.mov",
                                                          "A&B (2) [final] {v3} #4 %5 ~6.mov",
                                                          repeat("a", 251) + ".mov"}) {
    SCOPED_TRACE(name);
    for (const VolumeRules& rules : {NTFS, POSIX, APPLE, STRICT}) {
      // The outer trace gives the name and this one the rules, so a failure shows which pair
      // broke.
      SCOPED_TRACE(volume_kind_name(rules.kind));
      EXPECT_EQ(portable_name(name, rules), name);
    }
  }
}

// Each row is checked four times, with NTFS and the strict rules sharing a column. A change that
// makes those two differ on such short names needs a column of its own.
TEST(PortableName, EachDestinationGetsANameItAccepts) {
  struct Row {
    std::string name;
    std::string windows;  // NTFS and the strict rules
    std::string posix;
    std::string apple;
  };
  // The steps build on each other. "prn." first loses its dot, and the "prn" left over is a device
  // name, so it becomes "prn_". In "CON:.mov" the colon turns into an underscore, the name is then
  // no device, and no second underscore is added. The row with the zero byte passes its length,
  // 12, because a plain literal would end at that byte.
  const std::vector<Row> rows = {
      {"Take 3: wide.mov", "Take 3_ wide.mov", "Take 3: wide.mov", "Take 3_ wide.mov"},
      {"what?.wav", "what_.wav", "what?.wav", "what?.wav"},
      {"Interview \"Kim\".mov", "Interview _Kim_.mov", "Interview \"Kim\".mov", "Interview \"Kim\".mov"},
      {"a<b>c|d*e\\f.mov", "a_b_c_d_e_f.mov", "a<b>c|d*e\\f.mov", "a<b>c|d*e\\f.mov"},
      {"tab\there\x1F.mov", "tab_here_.mov", "tab\there\x1F.mov", "tab\there\x1F.mov"},
      {"trail .mov ", "trail .mov", "trail .mov ", "trail .mov "},
      {"ends in dots...", "ends in dots", "ends in dots...", "ends in dots..."},
      {"dot. . .", "dot", "dot. . .", "dot. . ."},
      {"...", "_", "...", "..."},
      {"  ", "_", "  ", "  "},
      {".", "_", "_", "_"},
      {"..", "_", "__", "__"},
      {"", "_", "_", "_"},
      {"a/b.mov", "a_b.mov", "a_b.mov", "a_b.mov"},
      {std::string("nul\0byte.mov", 12), "nul_byte.mov", "nul_byte.mov", "nul_byte.mov"},
      // Device names, in any case, with any extension.
      {"CON.mov", "CON_.mov", "CON.mov", "CON.mov"},
      {"aux.tar.gz", "aux_.tar.gz", "aux.tar.gz", "aux.tar.gz"},
      {"Nul", "Nul_", "Nul", "Nul"},
      {"prn.", "prn_", "prn.", "prn."},
      {"CON .mov", "CON _.mov", "CON .mov", "CON .mov"},
      {"com1.wav", "com1_.wav", "com1.wav", "com1.wav"},
      {"LPT9.mov", "LPT9_.mov", "LPT9.mov", "LPT9.mov"},
      {"COM0.mov", "COM0_.mov", "COM0.mov", "COM0.mov"},
      {"COM\xC2\xB9.mov", "COM\xC2\xB9_.mov", "COM\xC2\xB9.mov", "COM\xC2\xB9.mov"},
      {"lpt\xC2\xB3", "lpt\xC2\xB3_", "lpt\xC2\xB3", "lpt\xC2\xB3"},
      {"CON:.mov", "CON_.mov", "CON:.mov", "CON_.mov"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(portable_name(row.name, NTFS), row.windows);
    EXPECT_EQ(portable_name(row.name, STRICT), row.windows);
    EXPECT_EQ(portable_name(row.name, POSIX), row.posix);
    EXPECT_EQ(portable_name(row.name, APPLE), row.apple);
  }
}

// The limit is 255, counted in UTF-16 units for NTFS and in bytes for POSIX, while the strict
// rules cut the kana row to the byte limit too. The extension is kept and the stem gives way.
TEST(PortableName, ALongNameLosesTheEndOfItsStemBetweenCharacters) {
  struct Row {
    std::string name;
    // Points at one of the constants above, as each row is tried under one set of rules only.
    const VolumeRules* rules;
    std::string expected;
  };
  const std::string kana = "\xE3\x81\x82";       // あ: 3 bytes, 1 UTF-16 unit
  const std::string smile = "\xF0\x9F\x98\x80";  // 😀: 4 bytes, 2 UTF-16 units
  const std::string accent = "e\xCC\x81";        // e and a combining accent: 3 bytes, 2 units
  // With ".mov" taking 4, the stem has 251 left: 83 kana are 249 bytes and an 84th would make 252.
  // For the emoji on NTFS, 125 are 250 units. In the accent row 83 pairs take 249 bytes, and a
  // bare "e" still fits where its 2-byte accent does not. The row with 300 letters after the dot
  // keeps no extension, as that alone is over the limit.
  const std::vector<Row> rows = {
      {repeat("a", 300) + ".mov", &NTFS, repeat("a", 251) + ".mov"},
      {repeat("a", 300) + ".mov", &POSIX, repeat("a", 251) + ".mov"},
      {repeat("a", 300), &POSIX, repeat("a", 255)},
      // 204 UTF-16 units fit NTFS, but not 604 bytes.
      {repeat(kana, 200) + ".mov", &NTFS, repeat(kana, 200) + ".mov"},
      {repeat(kana, 200) + ".mov", &POSIX, repeat(kana, 83) + ".mov"},
      {repeat(kana, 200) + ".mov", &STRICT, repeat(kana, 83) + ".mov"},
      {repeat(smile, 130) + ".mov", &NTFS, repeat(smile, 125) + ".mov"},
      {repeat(smile, 130) + ".mov", &POSIX, repeat(smile, 62) + ".mov"},
      {repeat(accent, 100) + ".wav", &NTFS, repeat(accent, 100) + ".wav"},
      {repeat(accent, 100) + ".wav", &POSIX, repeat(accent, 83) + "e.wav"},
      // A cut that leaves a space or a dot at the end of the name on Windows drops it too.
      {repeat("a", 254) + " b", &NTFS, repeat("a", 254)},
      {repeat("a", 300) + "." + repeat("x", 300), &NTFS, repeat("a", 255)},
      // A cut that would end the first part as a device name keeps the name's start instead.
      {"CON." + repeat("x", 251), &NTFS, "CON_." + repeat("x", 250)},
      // Ill-formed bytes count one each and are never split from their neighbours.
      {repeat("\xFF", 300) + ".mov", &POSIX, repeat("\xFF", 251) + ".mov"},
  };
  // The "CON." row starts at exactly 255 units. The added underscore makes 256, so one "x" goes
  // from the end and 250 remain.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string got = portable_name(row.name, *row.rules);
    EXPECT_EQ(got, row.expected);
    // What comes out is a name the rules accept: it maps to itself.
    EXPECT_EQ(portable_name(got, *row.rules), got);
  }
}

// These inputs need several repairs at once, such as "COM1 ..", where dropping the dots and the
// space uncovers a device name. Only the stability of the result is checked here, not its
// spelling.
TEST(PortableName, EveryResultMapsToItselfUnderTheSameRules) {
  for (const std::string& name :
       std::vector<std::string>{"Take 3: wide.mov", "CON.mov", "aux.tar.gz", "trail .mov ", "...", "..", "?",
                                "CON. .mov", "COM1 ..", " CON", "a:b", std::string(3, '\0')}) {
    SCOPED_TRACE(name);
    for (const VolumeRules& rules : {NTFS, POSIX, APPLE, STRICT}) {
      SCOPED_TRACE(volume_kind_name(rules.kind));
      const std::string once = portable_name(name, rules);
      EXPECT_EQ(portable_name(once, rules), once);
      // Needed beside the check above, which an empty result mapping to itself would also pass.
      EXPECT_FALSE(once.empty());
    }
  }
}

}  // namespace
}  // namespace reelhaul
