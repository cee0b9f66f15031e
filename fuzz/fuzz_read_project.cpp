// The bytes of a project file, read the way read_prproj reads a file's bytes: gzip told by the
// first two bytes and inflated, then decoded as UTF-8 with ill-formed sequences replaced, then
// searched for references.
//
// Checks: a stream that cannot be inflated fails with a ReelhaulError that says why (anything else
// thrown is a fault); the text is well-formed UTF-8 and equals ICU's decoding, which puts one U+FFFD
// for every maximal ill-formed subpart; well-formed plain bytes come back unchanged; compressing
// the text and inflating it again gives it back; every reference's raw text occurs in the text.
#include <unicode/ustring.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/scan/gzip.h"
#include "core/scan/project.h"
#include "core/util/errors.h"
#include "core/util/utf8.h"
#include "fuzz_check.h"

namespace {

using reelhaul::fuzz::check;
using reelhaul::fuzz::check_equal;

// Far above what an input of the fuzzer's length can inflate to honestly, far below the memory
// limit of a fuzzing run.
constexpr std::uint64_t INFLATE_LIMIT = std::uint64_t{64} << 20;
// Compressing at level 9 is slow; the round trip is checked on texts up to this size.
constexpr std::size_t ROUND_TRIP_LIMIT = 16 << 10;

std::string icu_decode(std::string_view bytes) {
  std::vector<UChar> units(bytes.size() + 1);
  int32_t unit_count = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(units.data(), static_cast<int32_t>(units.size()), &unit_count, bytes.data(),
                       static_cast<int32_t>(bytes.size()), 0xFFFD, nullptr, &status);
  check(U_SUCCESS(status), "ICU decodes the bytes", u_errorName(status));
  std::string out(3 * static_cast<std::size_t>(unit_count) + 1, '\0');
  int32_t byte_count = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &byte_count, units.data(), unit_count, &status);
  check(U_SUCCESS(status), "ICU encodes the text", u_errorName(status));
  out.resize(static_cast<std::size_t>(byte_count));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const bool was_gzip = reelhaul::looks_like_gzip(input);
  check(was_gzip == (size >= 2 && data[0] == 0x1F && data[1] == 0x8B), "gzip is told by the first two bytes");

  std::string bytes;
  if (was_gzip) {
    try {
      bytes = reelhaul::gzip_decompress(input, INFLATE_LIMIT);
    } catch (const reelhaul::ReelhaulError& error) {
      check(std::string_view(error.what()).size() > 0, "an inflate failure says why");
      return 0;
    }
  } else {
    bytes.assign(input);
  }

  const std::string expected = icu_decode(bytes);
  const bool valid = reelhaul::is_valid_utf8(bytes);
  const std::string original = valid ? bytes : std::string();
  const std::string text = reelhaul::decode_utf8_lossy(std::move(bytes));
  check(reelhaul::is_valid_utf8(text), "the decoded text is well-formed", text);
  check_equal("decoding equals ICU's maximal-subpart replacement", expected, text);
  if (valid) check_equal("well-formed bytes stay as they are", original, text);

  if (text.size() <= ROUND_TRIP_LIMIT) {
    check_equal("inflating the compressed text gives it back", text,
                reelhaul::gzip_decompress(reelhaul::gzip_compress(text)));
  }

  for (const reelhaul::MediaRef& ref : reelhaul::extract_media_refs(text, "/Users/fuzz/Projects/Edit.prproj")) {
    check(text.find(ref.raw) != std::string::npos, "a raw text occurs in the project text", ref.raw);
  }
  return 0;
}
