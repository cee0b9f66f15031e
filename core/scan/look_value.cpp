/*
 * Converts between a look file's path and the binary value that names it, and decides whether such
 * a value can be replaced in project text. The two converters mirror each other, and
 * look_value_is_rewritable leans on that: it decodes the base64, reads the path, rebuilds both and
 * demands identical results before checking the length in the hash. The text scan is a cheap
 * filter that decodes nothing, while the last function compares against the raw text at a given
 * offset. The functions share only constants and keep no state.
 */
#include "core/scan/look_value.h"

#include <algorithm>

#include "core/media_ref.h"
#include "core/util/base64.h"
#include "core/util/case_map.h"
#include "core/util/utf16.h"

namespace reelhaul {
namespace {

// The explicit length keeps both zero bytes; built from the literal alone, the view would be empty
// and every value would seem to end with it.
constexpr std::string_view TERMINATOR("\0\0", 2);
constexpr std::size_t HASH_LENGTH = 36;  // 8-4-4-4-12
constexpr std::size_t HASH_LENGTH_DIGITS = 8;
constexpr std::size_t LENGTH_BIAS = 12;

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_absolute(std::string_view path) {
  const bool drive = path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                     path[1] == ':' && (path[2] == '\\' || path[2] == '/');
  return drive || path.starts_with("\\\\") || path.starts_with("/");
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r'))
    text.remove_suffix(1);
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r'))
    text.remove_prefix(1);
  return text;
}

}  // namespace

std::optional<std::string> look_path_of_value(std::string_view value) {
  if (value.size() < 4 || value.size() % 2 != 0 || !value.ends_with(TERMINATOR)) return std::nullopt;
  const std::string_view text = value.substr(0, value.size() - 2);
  // Steps by whole code units, so two zero bytes that straddle neighbours, as in 41 00 00 01, are
  // not taken for a terminator.
  for (std::size_t i = 0; i < text.size(); i += 2) {
    if (text[i] == 0 && text[i + 1] == 0) return std::nullopt;  // a U+0000 inside: another layout
  }
  std::optional<std::string> path = utf16le_to_utf8(text);
  if (!path || !is_absolute(*path)) return std::nullopt;
  const std::string extension = lower_full(path_extension(*path));
  if (std::find(LOOK_EXT.begin(), LOOK_EXT.end(), extension) == LOOK_EXT.end()) return std::nullopt;
  return path;
}

std::optional<std::string> look_value_of_path(std::string_view path) {
  std::optional<std::string> value = utf8_to_utf16le(path);
  if (value) value->append(TERMINATOR);
  return value;
}

bool text_may_hold_look_value(std::string_view text) {
  // The base64 of a value's first bytes: "X", 0, ":", 0, "\" (or "/"), 0 gives two characters of
  // the letter, then "A6AFwA" ("A6AC8A"); "/", 0 and any byte give "Lw" and one of "ABCD"; "\", 0,
  // "\" gives "XABc". One pass over the parameters' values.
  constexpr std::string_view VALUE_TAG = "<StartKeyframeValue Encoding=\"base64\"";
  for (std::size_t at = text.find(VALUE_TAG); at != std::string_view::npos; at = text.find(VALUE_TAG, at + 1)) {
    const std::size_t end = text.find('>', at);
    if (end == std::string_view::npos) return false;
    const std::string_view after = text.substr(end + 1, 8);
    // substr throws when its start lies past the end, so the start is clamped for text that stops
    // right after the tag.
    const std::string_view drive = after.substr(std::min<std::size_t>(2, after.size()));
    const bool posix = after.size() > 2 && after.starts_with("Lw") && after[2] >= 'A' && after[2] <= 'D';
    if (posix || after.starts_with("XABc") || drive == "A6AFwA" || drive == "A6AC8A") return true;
  }
  return false;
}

bool binary_hash_states_length(std::string_view hash, std::size_t value_bytes) {
  if (hash.size() != HASH_LENGTH) return false;
  for (std::size_t i = 0; i < hash.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? hash[i] != '-' : !is_hex(hash[i])) return false;
  }
  std::size_t stated = 0;
  for (const char c : hash.substr(HASH_LENGTH - HASH_LENGTH_DIGITS)) {
    // Setting bit 0x20 folds A-F onto a-f; the loop above has already ruled out non-digits. Ending
    // in 000000d4 gives 13 * 16 + 4 = 212, which fits a value of 200 bytes.
    stated = stated * 16 + static_cast<std::size_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return stated == value_bytes + LENGTH_BIAS;
}

bool look_value_is_rewritable(std::string_view base64_text, std::string_view hash) {
  // The relinked copy finds the value right after its element's start tag.
  if (base64_text.empty() || trimmed(base64_text.substr(0, 1)).empty()) return false;
  const std::string_view text = trimmed(base64_text);
  const std::optional<std::string> value = base64_decode(text);
  // Decoding alone is not enough: text that encodes back differently would not be reproduced
  // exactly.
  if (!value || base64_encode(*value) != text) return false;
  const std::optional<std::string> path = look_path_of_value(*value);
  if (!path || look_value_of_path(*path) != *value) return false;
  return binary_hash_states_length(hash, value->size());
}

bool look_value_stands_as_written(std::string_view xml_text, std::size_t element_offset, std::string_view hash,
                                  std::string_view base64_text) {
  if (element_offset >= xml_text.size()) return false;
  const std::string written = "BinaryHash=\"" + std::string(hash) + "\">" + std::string(base64_text);
  const std::string_view from = xml_text.substr(element_offset);
  const std::size_t tag_end = from.find('>');
  if (tag_end == std::string_view::npos) return false;
  // With a 36-character hash the attribute and its closing take 50 characters, so the match starts
  // 50 before the text. For a shorter tag this subtraction wraps round, which is why the return
  // tests the length before using it.
  const std::size_t hash_start = tag_end + 1 - (written.size() - base64_text.size());
  return tag_end + 1 >= written.size() - base64_text.size() && from.substr(hash_start).starts_with(written);
}

}  // namespace reelhaul
