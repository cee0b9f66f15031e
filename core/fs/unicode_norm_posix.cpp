/*
 * Normalises through ICU in three steps: UTF-8 to UTF-16, the normalisation itself, and back to
 * UTF-8. A failed step returns the input as it came, so callers see no error.
 */
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <vector>

#include "core/fs/unicode_norm.h"

namespace reelhaul {

std::string normalized(std::string_view utf8, NormalForm form) {
  const std::string unchanged(utf8);
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* normalizer =
      form == NormalForm::nfc ? unorm2_getNFCInstance(&status) : unorm2_getNFDInstance(&status);
  if (U_FAILURE(status)) return unchanged;
  // A UTF-8 byte yields at most one UTF-16 unit, so the converted text fits, with one unit to
  // spare for the terminator.
  std::vector<UChar> wide(utf8.size() + 1);
  int32_t wide_len = 0;
  u_strFromUTF8(wide.data(), static_cast<int32_t>(wide.size()), &wide_len, utf8.data(),
                static_cast<int32_t>(utf8.size()), &status);
  if (U_FAILURE(status)) return unchanged;
  // Decomposition can make the text a few times longer: ask for the size when it does not fit.
  std::vector<UChar> done(static_cast<std::size_t>(wide_len) * 3 + 4);
  int32_t done_len =
      unorm2_normalize(normalizer, wide.data(), wide_len, done.data(), static_cast<int32_t>(done.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    done.resize(static_cast<std::size_t>(done_len) + 1);
    // ICU functions do nothing when the status passed in already holds a failure, so it must be
    // cleared before the second call.
    status = U_ZERO_ERROR;
    done_len =
        unorm2_normalize(normalizer, wide.data(), wide_len, done.data(), static_cast<int32_t>(done.size()), &status);
  }
  if (U_FAILURE(status)) return unchanged;
  // A UTF-16 unit takes at most three UTF-8 bytes; a surrogate pair takes four for its two units.
  std::string out(static_cast<std::size_t>(done_len) * 3 + 4, '\0');
  int32_t out_len = 0;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_len, done.data(), done_len, &status);
  if (U_FAILURE(status)) return unchanged;
  out.resize(static_cast<std::size_t>(out_len));
  return out;
}

}  // namespace reelhaul
