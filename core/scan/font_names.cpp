#include "core/scan/font_names.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "core/util/utf16.h"

namespace reelhaul {
namespace {

constexpr std::size_t HEADER_BYTES = 8;
constexpr std::string_view FLATBUFFER_MAGIC = "\x44\x33\x22\x11";
constexpr std::size_t MAX_NAME_BYTES = 256;
constexpr std::size_t MAX_FONTS = 64;

void add(std::vector<std::string>& names, std::string name) {
  if (name.empty() || names.size() >= MAX_FONTS) return;
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
}

// A JSON string that starts at `at` (after its opening quote): its text up to the closing quote,
// escapes other than \" and \\ left as written (font names have none).
std::optional<std::string> json_string_at(std::string_view text, std::size_t& at) {
  std::string out;
  while (at < text.size() && text[at] != '"') {
    if (text[at] == '\\' && at + 1 < text.size()) ++at;
    out += text[at++];
    if (out.size() > MAX_NAME_BYTES) return std::nullopt;
  }
  if (at >= text.size()) return std::nullopt;
  ++at;
  return out;
}

void json_fonts(std::string_view text, std::vector<std::string>& names) {
  constexpr std::string_view KEY = "\"mFontName\":";
  for (std::size_t at = text.find(KEY); at != std::string_view::npos; at = text.find(KEY, at)) {
    at += KEY.size();
    if (at < text.size() && text[at] == '"') {
      ++at;
      if (std::optional<std::string> name = json_string_at(text, at)) add(names, std::move(*name));
      continue;
    }
    // {"mParamValues":[[index,"name"],…]}: every string up to the closing "]]".
    const std::size_t end = text.find("]]", at);
    if (end == std::string_view::npos) return;
    for (std::size_t quote = text.find('"', at); quote < end; quote = text.find('"', at)) {
      at = quote + 1;
      std::optional<std::string> name = json_string_at(text, at);
      if (!name) return;
      if (*name != "mParamValues" && at <= end + 1) add(names, std::move(*name));
    }
    at = end;
  }
}

// Bounded reads of a FlatBuffers buffer, every offset checked against its size.
class FlatBuffer {
 public:
  explicit FlatBuffer(std::string_view bytes) : bytes_(bytes) {}

  std::optional<std::uint32_t> u32(std::size_t at) const {
    if (at > bytes_.size() || bytes_.size() - at < 4) return std::nullopt;
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes_[at + i]);
    return value;
  }

  std::optional<std::uint16_t> u16(std::size_t at) const {
    if (at > bytes_.size() || bytes_.size() - at < 2) return std::nullopt;
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes_[at]) |
                                      static_cast<unsigned char>(bytes_[at + 1]) << 8);
  }

  // What an offset field at `at` points to (offsets count forward from the field).
  std::optional<std::size_t> follow(std::size_t at) const {
    const std::optional<std::uint32_t> offset = u32(at);
    if (!offset || *offset == 0 || *offset > bytes_.size() - at) return std::nullopt;
    return at + *offset;
  }

  // Where field `slot` of the table at `table` stands; nothing when the table leaves it out.
  std::optional<std::size_t> field(std::size_t table, std::size_t slot) const {
    const std::optional<std::uint32_t> back = u32(table);
    if (!back) return std::nullopt;
    // The table's vtable lies at table minus a signed offset.
    const std::int64_t vtable = static_cast<std::int64_t>(table) - static_cast<std::int32_t>(*back);
    if (vtable < 0) return std::nullopt;
    const auto at = static_cast<std::size_t>(vtable);
    const std::optional<std::uint16_t> size = u16(at);
    if (!size || 4 + 2 * slot + 2 > *size) return std::nullopt;
    const std::optional<std::uint16_t> offset = u16(at + 4 + 2 * slot);
    if (!offset || *offset == 0) return std::nullopt;
    if (table + *offset + 4 > bytes_.size()) return std::nullopt;
    return table + *offset;
  }

  std::optional<std::string_view> string_at(std::size_t at) const {
    const std::optional<std::uint32_t> length = u32(at);
    if (!length || *length > MAX_NAME_BYTES || *length > bytes_.size() - at - 4) return std::nullopt;
    return bytes_.substr(at + 4, *length);
  }

 private:
  std::string_view bytes_;
};

// A PostScript name: printable ASCII without spaces.
bool looks_like_font_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

void binary_fonts(std::string_view buffer, std::vector<std::string>& names) {
  const FlatBuffer fb(buffer);
  const std::optional<std::size_t> root = fb.follow(0);
  if (!root) return;
  const std::optional<std::size_t> style_field = fb.field(*root, 0);
  const std::optional<std::size_t> style = style_field ? fb.follow(*style_field) : std::nullopt;
  const std::optional<std::size_t> fonts_field = style ? fb.field(*style, 1) : std::nullopt;
  const std::optional<std::size_t> fonts = fonts_field ? fb.follow(*fonts_field) : std::nullopt;
  const std::optional<std::uint32_t> count = fonts ? fb.u32(*fonts) : std::nullopt;
  if (!count) return;
  for (std::uint32_t i = 0; i < std::min<std::uint32_t>(*count, MAX_FONTS); ++i) {
    const std::optional<std::size_t> string = fb.follow(*fonts + 4 + 4 * static_cast<std::size_t>(i));
    const std::optional<std::string_view> name = string ? fb.string_at(*string) : std::nullopt;
    if (!name) return;
    if (looks_like_font_name(*name)) add(names, std::string(*name));
  }
}

}  // namespace

std::vector<std::string> font_names_of_value(std::string_view value) {
  std::vector<std::string> names;
  if (value.size() <= HEADER_BYTES) return names;
  const std::string_view body = value.substr(HEADER_BYTES);
  if (body.starts_with(FLATBUFFER_MAGIC)) {
    binary_fonts(body.substr(FLATBUFFER_MAGIC.size()), names);
    return names;
  }
  // The JSON form: decoded only when it can hold the key at all.
  constexpr std::string_view KEY_UTF16("m\0F\0o\0n\0t\0N\0a\0m\0e\0", 18);
  if (body.find(KEY_UTF16) == std::string_view::npos) return names;
  const std::optional<std::string> text =
      utf16le_to_utf8(body.size() % 2 == 0 ? body : body.substr(0, body.size() - 1));
  if (text) json_fonts(*text, names);
  return names;
}

}  // namespace reelhaul
