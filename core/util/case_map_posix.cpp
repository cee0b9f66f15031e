/*
 * Lower-cases UTF-8 text with ICU in two ways. Both functions hand pure ASCII text to a byte loop
 * and only go to ICU for the rest. The full form converts the whole text to UTF-16, maps it and
 * converts it back, because the final sigma depends on the neighbouring letters. The simple form
 * maps one code point at a time and needs no context.
 */
#include "core/util/case_map.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <vector>

namespace reelhaul {
namespace {

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Bytes from 0x80 up pass through unchanged, so this is also a usable fallback for non-ASCII text
// when ICU reports a failure.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::string lower_full(std::string_view utf8) {
  if (is_ascii(utf8)) return ascii_lower(utf8);
  UErrorCode status = U_ZERO_ERROR;
  // One UTF-16 unit per UTF-8 byte is always enough: sequences of one to three bytes give one
  // unit, four bytes give two.
  std::vector<UChar> wide(utf8.size() + 1);
  int32_t wide_len = 0;
  u_strFromUTF8WithSub(wide.data(), static_cast<int32_t>(wide.size()), &wide_len, utf8.data(),
                       static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return ascii_lower(utf8);
  // Full lower-casing can grow the text (U+0130 becomes two characters): ask for the size first.
  std::vector<UChar> lowered(static_cast<size_t>(wide_len) * 2 + 4);
  status = U_ZERO_ERROR;
  int32_t lowered_len =
      u_strToLower(lowered.data(), static_cast<int32_t>(lowered.size()), wide.data(), wide_len, "", &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    lowered.resize(static_cast<size_t>(lowered_len) + 1);
    // ICU functions return at once when status already holds a failure, so it must be cleared
    // before the retry.
    status = U_ZERO_ERROR;
    lowered_len =
        u_strToLower(lowered.data(), static_cast<int32_t>(lowered.size()), wide.data(), wide_len, "", &status);
  }
  if (U_FAILURE(status)) return ascii_lower(utf8);
  // A UTF-16 unit needs at most three bytes in UTF-8.
  std::string out(static_cast<size_t>(lowered_len) * 3 + 4, '\0');
  int32_t out_len = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_len, lowered.data(), lowered_len, &status);
  if (U_FAILURE(status)) return ascii_lower(utf8);
  out.resize(static_cast<size_t>(out_len));
  return out;
}

std::string lower_simple(std::string_view utf8) {
  if (is_ascii(utf8)) return ascii_lower(utf8);
  std::string out;
  out.reserve(utf8.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
  const int32_t length = static_cast<int32_t>(utf8.size());
  int32_t i = 0;
  while (i < length) {
    if (bytes[i] < 0x80) {  // most of a path is ASCII even when some of it is not
      const char c = static_cast<char>(bytes[i++]);
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
      continue;
    }
    UChar32 c = 0;
    // U8_NEXT moves i past the sequence and gives a negative value for ill-formed bytes, which
    // become U+FFFD.
    U8_NEXT(bytes, i, length, c);
    if (c < 0) c = 0xFFFD;
    c = u_tolower(c);
    char buf[4];
    int32_t n = 0;
    UBool error = false;
    U8_APPEND(reinterpret_cast<uint8_t*>(buf), n, 4, c, error);
    (void)error;  // four bytes always hold one code point
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

}  // namespace reelhaul
