/*
 * Compares a text with both of its normal forms, after a quick ASCII check.
 */
#include "core/fs/unicode_norm.h"

#include <algorithm>

namespace reelhaul {

bool has_other_spellings(std::string_view utf8) {
  const bool ascii = std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) return false;
  // Ill-formed text comes back unchanged from both calls, so the answer is false.
  return normalized(utf8, NormalForm::nfc) != utf8 || normalized(utf8, NormalForm::nfd) != utf8;
}

}  // namespace reelhaul
