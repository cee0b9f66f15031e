/*
 * Normalises through the Windows API: strict conversion to UTF-16, NormalizeString with a buffer
 * that grows as needed, and strict conversion back. A failure on the way returns the input
 * unchanged.
 */
#include <windows.h>

#include <algorithm>
#include <string>

#include "core/fs/unicode_norm.h"

namespace reelhaul {
namespace {

// Strict conversions: a text that is not well-formed has no normal form.
bool to_utf16(std::string_view utf8, std::wstring& wide) {
  wide.clear();
  // The API reports a length of zero as an error, so empty text is answered before the call.
  if (utf8.empty()) return true;
  const int size = static_cast<int>(utf8.size());
  // The call without a buffer only counts the units; the second one must write exactly that many.
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
  if (n <= 0) return false;
  wide.resize(static_cast<std::size_t>(n));
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), n) == n;
}

bool to_utf8(std::wstring_view wide, std::string& utf8) {
  utf8.clear();
  if (wide.empty()) return true;
  const int size = static_cast<int>(wide.size());
  const int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return false;
  utf8.resize(static_cast<std::size_t>(n));
  return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), size, utf8.data(), n, nullptr, nullptr) == n;
}

}  // namespace

std::string normalized(std::string_view utf8, NormalForm form) {
  const std::string unchanged(utf8);
  std::wstring wide;
  if (!to_utf16(utf8, wide) || wide.empty()) return unchanged;
  const NORM_FORM norm = form == NormalForm::nfc ? NormalizationC : NormalizationD;
  const int size = static_cast<int>(wide.size());
  // The first answer is an estimate; the system asks for more room until it fits.
  int estimate = NormalizeString(norm, wide.data(), size, nullptr, 0);
  // Ten tries bound the loop, and a first estimate of zero or less skips it, leaving the text
  // unchanged.
  for (int attempt = 0; attempt < 10 && estimate > 0; ++attempt) {
    std::wstring done(static_cast<std::size_t>(estimate), L'\0');
    const int n = NormalizeString(norm, wide.data(), size, done.data(), estimate);
    if (n > 0) {
      done.resize(static_cast<std::size_t>(n));
      std::string out;
      return to_utf8(done, out) ? out : unchanged;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return unchanged;
    // On a short buffer the result is the new estimate negated: an estimate of 10 and n = -14 give
    // max(14, 20) = 20. Doubling makes the buffer grow even when the system asks for no more.
    estimate = std::max(-n, estimate * 2);
  }
  return unchanged;
}

}  // namespace reelhaul
