#include "core/scan/match_prefilter.h"

#include <cstdint>
#include <cstring>

#include "core/scan/byte_block.h"

// The scans look at 16 bytes at a time (core/scan/byte_block.h), and only step byte by byte
// through a block in which something was seen.

namespace reelhaul {
namespace {

bool is_ascii_letter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

bool is_stop(unsigned char c) { return c == '<' || c == '>' || c == '"' || c == '\r' || c == '\n' || c == '\t'; }

bool starts_with(std::string_view text, std::size_t at, std::string_view prefix) {
  return text.size() - at >= prefix.size() && std::memcmp(text.data() + at, prefix.data(), prefix.size()) == 0;
}

// Where an opening begins when the bytes at i and i + 1 are one of the pairs that every opening
// holds (":\", "\\", "/V", "/U"); text.size() when the pair opens nothing there.
std::size_t opening_at_pair(std::string_view text, std::size_t from, std::size_t i) {
  const auto a = static_cast<unsigned char>(text[i]);
  if (a == ':') {
    return i > from && is_ascii_letter(static_cast<unsigned char>(text[i - 1])) ? i - 1 : text.size();
  }
  if (a == '\\') return i;
  return starts_with(text, i, "/Volumes/") || starts_with(text, i, "/Users/") ? i : text.size();
}

bool is_pair(unsigned char a, unsigned char b) {
  return ((a == ':' || a == '\\') && b == '\\') || (a == '/' && (b == 'V' || b == 'U'));
}

}  // namespace

std::size_t next_opening(std::string_view text, std::size_t from) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t i = from;
  // Pairs are read at i and i + 1, so a block needs one byte beyond it.
  for (; i + BYTE_BLOCK < size; i += BYTE_BLOCK) {
    const ByteBlock a = load_block(bytes + i);
    const ByteBlock b = load_block(bytes + i + 1);
    const ByteBlock pairs = (((a == ':') | (a == '\\')) & (b == '\\')) | ((a == '/') & ((b == 'V') | (b == 'U')));
    if (!any_set(pairs)) continue;
    for (std::size_t k = i; k < i + BYTE_BLOCK; ++k) {
      if (!is_pair(bytes[k], bytes[k + 1])) continue;
      const std::size_t at = opening_at_pair(text, from, k);
      if (at != size) return at;
    }
  }
  for (; i + 1 < size; ++i) {
    if (!is_pair(bytes[i], bytes[i + 1])) continue;
    const std::size_t at = opening_at_pair(text, from, i);
    if (at != size) return at;
  }
  return size;
}

std::size_t next_stop(std::string_view text, std::size_t from) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t i = from;
  for (; i + BYTE_BLOCK <= size; i += BYTE_BLOCK) {
    const ByteBlock a = load_block(bytes + i);
    const ByteBlock stops = (a == '<') | (a == '>') | (a == '"') | (a == '\r') | (a == '\n') | (a == '\t');
    if (!any_set(stops)) continue;
    for (std::size_t k = i;; ++k) {
      if (is_stop(bytes[k])) return k;
    }
  }
  for (; i < size; ++i) {
    if (is_stop(bytes[i])) return i;
  }
  return size;
}

bool has_extension_dot(std::string_view text, std::size_t from, std::size_t to) {
  const char* const last = text.data() + to;
  for (const char* p = text.data() + from; p + 1 < last; ++p) {
    p = static_cast<const char*>(std::memchr(p, '.', static_cast<std::size_t>(last - 1 - p)));
    if (p == nullptr) return false;
    const auto next = static_cast<unsigned char>(p[1]);
    if (is_ascii_letter(next) || (next >= '0' && next <= '9')) return true;
  }
  return false;
}

}  // namespace reelhaul
