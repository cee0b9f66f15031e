#include "core/collect/portable_name.h"

#include <algorithm>
#include <cstddef>

namespace reelhaul {
namespace {

bool refused_by_windows(unsigned char c) {
  if (c < 0x20) return true;
  switch (c) {
    case '<':
    case '>':
    case ':':
    case '"':
    case '|':
    case '?':
    case '*':
    case '\\':
    case '/': return true;
    default: return false;
  }
}

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The bytes of the character that starts at `i`; an ill-formed byte counts as one character.
std::size_t char_bytes(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  const std::size_t n = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
  if (i + n > text.size()) return 1;
  for (std::size_t k = 1; k < n; ++k) {
    if (!is_continuation(static_cast<unsigned char>(text[i + k]))) return 1;
  }
  return n;
}

// What a character of `bytes` bytes costs against the name limit: four-byte characters lie
// outside the basic plane and take two UTF-16 units.
std::size_t char_cost(std::size_t bytes, NameUnits units) {
  if (units == NameUnits::utf8_bytes) return bytes;
  return bytes == 4 ? 2 : 1;
}

std::size_t length_in(std::string_view text, NameUnits units) {
  std::size_t length = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = char_bytes(text, i);
    length += char_cost(n, units);
    i += n;
  }
  return length;
}

// The longest leading part of `text` that costs at most `limit`, whole characters only.
std::string_view cut_to(std::string_view text, std::size_t limit, NameUnits units) {
  std::size_t length = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t n = char_bytes(text, i);
    if (length + char_cost(n, units) > limit) break;
    length += char_cost(n, units);
    i += n;
  }
  return text.substr(0, i);
}

// Where the extension starts (its dot): the last dot of the name, unless only dots come before it.
std::size_t extension_start(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || name.find_first_not_of('.') >= dot) return name.size();
  return dot;
}

void drop_trailing_dots_and_spaces(std::string& name) {
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
}

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Windows opens a device for these whatever follows the first dot, and whatever spaces end that
// part. The digit 0 and the superscript digits are listed by Windows' own naming rules.
bool is_reserved_device_name(std::string_view name) {
  std::string_view first = name.substr(0, name.find('.'));
  while (!first.empty() && first.back() == ' ') first.remove_suffix(1);
  std::string upper(first);
  for (char& c : upper) c = ascii_upper(c);
  for (const std::string_view device : {"CON", "PRN", "AUX", "NUL"}) {
    if (upper == device) return true;
  }
  if (upper.size() < 4 || (upper.compare(0, 3, "COM") != 0 && upper.compare(0, 3, "LPT") != 0)) return false;
  const std::string_view digit = std::string_view(upper).substr(3);
  if (digit.size() == 1) return digit[0] >= '0' && digit[0] <= '9';
  return digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

// The name within the limit: the end of its stem cut off, the extension kept while a stem remains
// beside it; otherwise the end of the whole name.
std::string shortened(const std::string& name, const VolumeRules& rules) {
  const std::size_t limit = rules.max_name_length;
  const NameUnits units = rules.name_units;
  if (length_in(name, units) <= limit) return name;
  const std::string_view whole(name);
  const std::size_t dot = extension_start(whole);
  const std::string_view extension = whole.substr(dot);
  const std::size_t extension_length = length_in(extension, units);
  if (extension_length < limit) {
    const std::string_view stem = cut_to(whole.substr(0, dot), limit - extension_length, units);
    std::string kept = std::string(stem) + std::string(extension);
    // The stem's own end must not end the first part as a device name would.
    if (!stem.empty() && !(rules.windows_names && is_reserved_device_name(kept))) return kept;
  }
  return std::string(cut_to(whole, limit, units));
}

}  // namespace

std::string portable_name(std::string_view name, const VolumeRules& rules) {
  std::string out(name);
  for (char& c : out) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\0' || (rules.windows_names && refused_by_windows(byte)) ||
        (c == ':' && rules.kind == VolumeKind::apple)) {
      c = '_';
    }
  }
  if (rules.windows_names) {
    drop_trailing_dots_and_spaces(out);
    if (is_reserved_device_name(out)) out.insert(std::min(out.find('.'), out.size()), "_");
  } else if (out == "." || out == "..") {
    out.assign(out.size(), '_');
  }
  out = shortened(out, rules);
  if (rules.windows_names) drop_trailing_dots_and_spaces(out);
  if (out.empty()) out = "_";
  return out;
}

}  // namespace reelhaul
