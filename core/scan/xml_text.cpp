#include "core/scan/xml_text.h"

#include <charconv>
#include <cstdint>

#include "core/util/utf8.h"

namespace reelhaul {
namespace {

// A reference's ';' is looked for this far after its '&' and no further: the structure reader
// has always left longer ones as written, no named entity is longer, and a text of many '&'
// without ';' stays linear.
constexpr std::size_t REFERENCE_REACH = 10;

std::uint32_t named_entity(std::string_view name) {
  if (name == "lt") return '<';
  if (name == "gt") return '>';
  if (name == "amp") return '&';
  if (name == "apos") return '\'';
  if (name == "quot") return '"';
  return 0;
}

// The code point of "#233" or "#xE9", 0 when it names none XML allows a reference to.
std::uint32_t character_reference(std::string_view name) {
  if (name.size() < 2 || name[0] != '#') return 0;
  const bool hex = name[1] == 'x' || name[1] == 'X';
  const std::string_view digits = name.substr(hex ? 2 : 1);
  std::uint32_t code = 0;
  const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
  if (error != std::errc() || stop != digits.data() + digits.size() || code > 0x10FFFF ||
      (code >= 0xD800 && code < 0xE000)) {
    return 0;
  }
  return code;
}

// One pass from left to right: each '&' that begins a reference the resolution knows becomes its
// character, and the text after it is read on from its ';'. No entity holds a second '&', so
// references never overlap and what one resolves to is never read again.
std::string resolve(std::string_view text, bool character_references) {
  std::size_t at = text.find('&');
  if (at == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (; at != std::string_view::npos; at = text.find('&', at + 1)) {
    const std::size_t semicolon = text.substr(at, REFERENCE_REACH + 1).find(';');
    if (semicolon == std::string_view::npos) continue;
    const std::string_view name = text.substr(at + 1, semicolon - 1);
    std::uint32_t code = named_entity(name);
    if (code == 0 && character_references) code = character_reference(name);
    if (code == 0) continue;
    out.append(text.substr(copied, at - copied));
    append_utf8(out, code);
    at += semicolon;
    copied = at + 1;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  std::size_t position = text.find(from);
  if (position == std::string::npos) return;
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  for (; position != std::string::npos; position = text.find(from, start)) {
    out.append(text, start, position - start);
    out.append(to);
    start = position + from.size();
  }
  out.append(text, start, std::string::npos);
  text.swap(out);
}

std::string resolve_named_entities(std::string_view raw) { return resolve(raw, false); }

std::string resolve_references(std::string_view text) { return resolve(text, true); }

bool xml_can_carry(std::string_view text) {
  if (!is_valid_utf8(text)) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
    // U+FFFE and U+FFFF are EF BF BE and EF BF BF.
    if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
      return false;
    }
  }
  return true;
}

namespace {

// The escapes both writers share; `markup_only` leaves quotes and white space as they are.
std::string escape(std::string_view text, bool markup_only) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += markup_only ? "\"" : "&quot;"; break;
      case '\t': out += markup_only ? "\t" : "&#9;"; break;
      case '\n': out += markup_only ? "\n" : "&#10;"; break;
      case '\r': out += markup_only ? "\r" : "&#13;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::string xml_escape(std::string_view text) { return escape(text, false); }

std::string xml_escape_markup(std::string_view text) { return escape(text, true); }

}  // namespace reelhaul
