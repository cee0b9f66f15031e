// Lower-casing on Windows, with the system's own case tables.
//
// The per-character rule is LCMapStringEx with the invariant locale and LCMAP_LOWERCASE: the
// mapping Windows itself uses to compare file names. Its table leaves alone the few capitals
// whose lower case does not map back to them (U+0130, the Kelvin and Angstrom signs, the
// title-case digraphs, ...).
//
// Full lower-casing starts from the linguistic mapping of the same function, which is the
// simple Unicode mapping of every character, and differs from it in two places only (outside
// the Turkish and Lithuanian rules, which the root locale does not apply): U+0130 becomes "i"
// followed by U+0307, and a capital sigma at the end of a word becomes the final form U+03C2.
#include "core/util/case_map.h"

#include <windows.h>

#include <algorithm>
#include <string>

#include "core/util/utf8.h"

namespace reelhaul {
namespace {

constexpr char32_t CAPITAL_I_WITH_DOT = 0x0130;
constexpr char32_t COMBINING_DOT_ABOVE = 0x0307;
constexpr char32_t CAPITAL_SIGMA = 0x03A3;
constexpr char32_t SMALL_SIGMA = 0x03C3;
constexpr char32_t SMALL_FINAL_SIGMA = 0x03C2;

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Ill-formed bytes become U+FFFD first (one per maximal ill-formed subsequence), as on the
// other platforms, so that the conversion below never has to guess.
std::wstring to_utf16(std::string_view utf8) {
  const std::string valid = decode_utf8_lossy(std::string(utf8));
  std::wstring wide;
  if (valid.empty()) return wide;
  const int size = static_cast<int>(valid.size());
  const int n = MultiByteToWideChar(CP_UTF8, 0, valid.data(), size, nullptr, 0);
  if (n <= 0) return wide;
  wide.resize(static_cast<std::size_t>(n));
  MultiByteToWideChar(CP_UTF8, 0, valid.data(), size, wide.data(), n);
  return wide;
}

std::string to_utf8(std::wstring_view wide) {
  std::string out;
  if (wide.empty()) return out;
  const int size = static_cast<int>(wide.size());
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return out;
  out.resize(static_cast<std::size_t>(n));
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, out.data(), n, nullptr, nullptr);
  return out;
}

// The text with every character mapped by LCMapStringEx (`flags`: LCMAP_LOWERCASE or
// LCMAP_UPPERCASE, with or without LCMAP_LINGUISTIC_CASING). The simple mappings keep the
// number of UTF-16 units; if the system ever answers otherwise, the text stays as it was.
std::wstring map_case(std::wstring_view text, DWORD flags) {
  std::wstring out(text);
  if (text.empty()) return out;
  const int size = static_cast<int>(text.size());
  const int n = LCMapStringEx(LOCALE_NAME_INVARIANT, flags, text.data(), size, out.data(), size, nullptr, nullptr, 0);
  if (n != size) out.assign(text);
  return out;
}

bool is_high_surrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The code point that starts at `i`, and the number of units it takes.
char32_t code_point_at(std::wstring_view text, std::size_t i, std::size_t& units) {
  if (is_high_surrogate(text[i]) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
    units = 2;
    return 0x10000 + ((static_cast<char32_t>(text[i]) - 0xD800) << 10) + (static_cast<char32_t>(text[i + 1]) - 0xDC00);
  }
  units = 1;
  return static_cast<char32_t>(text[i]);
}

// The code point that ends just before `end` (end > 0), and the number of units it takes.
char32_t code_point_before(std::wstring_view text, std::size_t end, std::size_t& units) {
  if (end >= 2 && is_low_surrogate(text[end - 1]) && is_high_surrogate(text[end - 2])) {
    return code_point_at(text, end - 2, units);
  }
  units = 1;
  return static_cast<char32_t>(text[end - 1]);
}

struct Range {
  char32_t first;
  char32_t last;
};

bool in_ranges(char32_t c, std::initializer_list<Range> ranges) {
  return std::any_of(ranges.begin(), ranges.end(), [c](const Range& r) { return c >= r.first && c <= r.last; });
}

// Characters that the final-sigma rule looks through: combining and enclosing marks, format
// characters, modifier letters and symbols, and the apostrophes, dots and colons that may stand
// inside a word. In the basic plane the nonspacing marks come from the system's character types
// and the others are listed; outside it only the tag and variation characters are known, so a
// supplementary combining mark next to a sigma counts as an ordinary character.
bool is_case_ignorable(char32_t c) {
  if (in_ranges(c, {{0x0027, 0x0027},
                    {0x002E, 0x002E},
                    {0x003A, 0x003A},
                    {0x005E, 0x005E},
                    {0x0060, 0x0060},
                    {0x00A8, 0x00A8},
                    {0x00AD, 0x00AD},
                    {0x00AF, 0x00AF},
                    {0x00B4, 0x00B4},
                    {0x00B7, 0x00B8},
                    {0x02B0, 0x036F},
                    {0x0374, 0x0375},
                    {0x037A, 0x037A},
                    {0x0384, 0x0385},
                    {0x0387, 0x0387},
                    {0x0483, 0x0489},
                    {0x0559, 0x0559},
                    {0x055F, 0x055F},
                    {0x0591, 0x05BD},
                    {0x05F4, 0x05F4},
                    {0x0600, 0x0605},
                    {0x0610, 0x061A},
                    {0x061C, 0x061C},
                    {0x0640, 0x0640},
                    {0x064B, 0x065F},
                    {0x06DD, 0x06DD},
                    {0x070F, 0x070F},
                    {0x180E, 0x180E},
                    {0x1AB0, 0x1AFF},
                    {0x1D2C, 0x1D6A},
                    {0x1D78, 0x1D78},
                    {0x1D9B, 0x1DFF},
                    {0x1FBD, 0x1FBD},
                    {0x1FBF, 0x1FC1},
                    {0x1FCD, 0x1FCF},
                    {0x1FDD, 0x1FDF},
                    {0x1FED, 0x1FEF},
                    {0x1FFD, 0x1FFE},
                    {0x200B, 0x200F},
                    {0x2018, 0x2019},
                    {0x2024, 0x2024},
                    {0x2027, 0x2027},
                    {0x202A, 0x202E},
                    {0x2060, 0x2064},
                    {0x2066, 0x206F},
                    {0x2071, 0x2071},
                    {0x207F, 0x207F},
                    {0x2090, 0x209C},
                    {0x20D0, 0x20F0},
                    {0x2C7C, 0x2C7D},
                    {0x3005, 0x3005},
                    {0x302A, 0x302D},
                    {0x3031, 0x3035},
                    {0x3099, 0x309E},
                    {0x30FC, 0x30FE},
                    {0xA67F, 0xA67F},
                    {0xA69C, 0xA69D},
                    {0xA700, 0xA721},
                    {0xA770, 0xA770},
                    {0xA788, 0xA78A},
                    {0xA7F8, 0xA7F9},
                    {0xAB5B, 0xAB5F},
                    {0xFE00, 0xFE0F},
                    {0xFE13, 0xFE13},
                    {0xFE20, 0xFE2F},
                    {0xFE52, 0xFE52},
                    {0xFE55, 0xFE55},
                    {0xFEFF, 0xFEFF},
                    {0xFF07, 0xFF07},
                    {0xFF0E, 0xFF0E},
                    {0xFF1A, 0xFF1A},
                    {0xFF3E, 0xFF3E},
                    {0xFF40, 0xFF40},
                    {0xFF70, 0xFF70},
                    {0xFF9E, 0xFF9F},
                    {0xFFE3, 0xFFE3},
                    {0xFFF9, 0xFFFB},
                    {0xE0001, 0xE0001},
                    {0xE0020, 0xE007F},
                    {0xE0100, 0xE01EF},
                    // modifier letters and symbols, and format characters, of other scripts
                    {0x06E5, 0x06E6},
                    {0x07F4, 0x07F5},
                    {0x07FA, 0x07FA},
                    {0x081A, 0x081A},
                    {0x0824, 0x0824},
                    {0x0828, 0x0828},
                    {0x0888, 0x0888},
                    {0x0890, 0x0891},
                    {0x08C9, 0x08C9},
                    {0x08E2, 0x08E2},
                    {0x0971, 0x0971},
                    {0x0E46, 0x0E46},
                    {0x0EC6, 0x0EC6},
                    {0x10FC, 0x10FC},
                    {0x17D7, 0x17D7},
                    {0x1843, 0x1843},
                    {0x1AA7, 0x1AA7},
                    {0x1C78, 0x1C7D},
                    {0x2D6F, 0x2D6F},
                    {0x2E2F, 0x2E2F},
                    {0x303B, 0x303B},
                    {0xA015, 0xA015},
                    {0xA4F8, 0xA4FD},
                    {0xA60C, 0xA60C},
                    {0xA7F2, 0xA7F4},
                    {0xA9CF, 0xA9CF},
                    {0xA9E6, 0xA9E6},
                    {0xAA70, 0xAA70},
                    {0xAADD, 0xAADD},
                    {0xAAF3, 0xAAF4},
                    {0xAB69, 0xAB6B},
                    {0xFBB2, 0xFBC2}})) {
    return true;
  }
  if (c > 0xFFFF) return false;
  // Spacing vowel signs that the system counts among the nonspacing characters.
  if (in_ranges(c, {{0x06DE, 0x06DE},
                    {0x0CC0, 0x0CC0},
                    {0x0CC7, 0x0CC8},
                    {0x0CCA, 0x0CCB},
                    {0x1929, 0x192B},
                    {0x1B3B, 0x1B3B},
                    {0x1B3D, 0x1B3D},
                    {0x1B43, 0x1B43},
                    {0x302E, 0x302F}})) {
    return false;
  }
  // Windows marks precomposed letters (À) as nonspacing too, for their diacritic: a mark is a
  // nonspacing character that is no letter itself.
  const wchar_t unit = static_cast<wchar_t>(c);
  WORD type = 0;
  return GetStringTypeW(CT_CTYPE3, &unit, 1, &type) && (type & C3_NONSPACING) != 0 && (type & C3_ALPHA) == 0;
}

// Letters with a letter case: upper- or lower-case by the system's character types, or changed
// by one of the case mappings (title-case letters, for one), or one of the few cased characters
// that are neither (the ordinal indicators, the mathematical letters, the squared and circled
// Latin capitals). Outside the basic plane the system tells no character types.
bool is_cased(char32_t c) {
  if (in_ranges(c, {{0x00AA, 0x00AA},
                    {0x00BA, 0x00BA},
                    {0x1D400, 0x1D6C0},
                    {0x1D6C2, 0x1D6DA},
                    {0x1D6DC, 0x1D6FA},
                    {0x1D6FC, 0x1D714},
                    {0x1D716, 0x1D734},
                    {0x1D736, 0x1D74E},
                    {0x1D750, 0x1D76E},
                    {0x1D770, 0x1D788},
                    {0x1D78A, 0x1D7A8},
                    {0x1D7AA, 0x1D7C2},
                    {0x1D7C4, 0x1D7CB},
                    {0x1DF00, 0x1DF09},
                    {0x1DF0B, 0x1DF1E},
                    {0x1DF25, 0x1DF2A},
                    {0x1F130, 0x1F149},
                    {0x1F150, 0x1F169},
                    {0x1F170, 0x1F189}})) {
    return true;
  }
  std::wstring unit;
  if (c > 0xFFFF) {
    unit = {static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10)),
            static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF))};
  } else {
    unit = {static_cast<wchar_t>(c)};
    WORD type = 0;
    if (GetStringTypeW(CT_CTYPE1, unit.data(), 1, &type) && (type & (C1_UPPER | C1_LOWER)) != 0) return true;
  }
  return map_case(unit, LCMAP_LOWERCASE | LCMAP_LINGUISTIC_CASING) != unit ||
         map_case(unit, LCMAP_UPPERCASE | LCMAP_LINGUISTIC_CASING) != unit;
}

// A capital sigma at `at` ends a word when a cased letter comes before it and none after it,
// looking through case-ignorable characters on both sides.
bool ends_word(std::wstring_view text, std::size_t at, std::size_t sigma_units) {
  bool cased_before = false;
  for (std::size_t end = at; end > 0;) {
    std::size_t units = 0;
    const char32_t c = code_point_before(text, end, units);
    end -= units;
    if (is_case_ignorable(c)) continue;
    cased_before = is_cased(c);
    break;
  }
  if (!cased_before) return false;
  for (std::size_t i = at + sigma_units; i < text.size();) {
    std::size_t units = 0;
    const char32_t c = code_point_at(text, i, units);
    i += units;
    if (is_case_ignorable(c)) continue;
    return !is_cased(c);
  }
  return true;
}

}  // namespace

std::string lower_simple(std::string_view utf8) {
  if (is_ascii(utf8)) return ascii_lower(utf8);
  return to_utf8(map_case(to_utf16(utf8), LCMAP_LOWERCASE));
}

std::string lower_full(std::string_view utf8) {
  if (is_ascii(utf8)) return ascii_lower(utf8);
  const std::wstring text = to_utf16(utf8);
  const std::wstring simple = map_case(text, LCMAP_LOWERCASE | LCMAP_LINGUISTIC_CASING);
  std::wstring out;
  out.reserve(text.size() + 4);
  for (std::size_t i = 0; i < text.size();) {
    std::size_t units = 0;
    const char32_t c = code_point_at(text, i, units);
    if (c == CAPITAL_I_WITH_DOT) {
      out += L'i';
      out += static_cast<wchar_t>(COMBINING_DOT_ABOVE);
    } else if (c == CAPITAL_SIGMA) {
      out += static_cast<wchar_t>(ends_word(text, i, units) ? SMALL_FINAL_SIGMA : SMALL_SIGMA);
    } else {
      out.append(simple, i, units);
    }
    i += units;
  }
  return to_utf8(out);
}

}  // namespace reelhaul
