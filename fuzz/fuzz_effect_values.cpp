// The bytes of an effect parameter's value, and the same bytes as the text of one: base64,
// UTF-16LE, the look value and its rewrite, the font names.
//
// Checks: nothing crashes, throws or reads past the value (ASan); base64 and UTF-16LE give back
// what they took; a value read as a look is exactly that path's value; a value taken as
// rewritable is rewritten into one that names the new path and is rewritable again; font names
// are distinct, not empty and at most 256 bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/collect/look_relink.h"
#include "core/scan/font_names.h"
#include "core/scan/look_value.h"
#include "core/util/base64.h"
#include "core/util/utf16.h"
#include "fuzz_check.h"

namespace {

using reelhaul::fuzz::check;
using reelhaul::fuzz::check_equal;

void check_value(const std::string& value) {
  if (const std::optional<std::string> text = reelhaul::utf16le_to_utf8(value)) {
    check_equal("UTF-16LE gives back what it took", value, reelhaul::utf8_to_utf16le(*text).value_or("(refused)"));
  }
  if (const std::optional<std::string> path = reelhaul::look_path_of_value(value)) {
    check_equal("a look value is its path's value", value, reelhaul::look_value_of_path(*path).value_or("(refused)"));
  }
  const std::vector<std::string> fonts = reelhaul::font_names_of_value(value);
  for (std::size_t i = 0; i < fonts.size(); ++i) {
    // Names are cut off at 256 bytes (UTF-8 may take more bytes than the value's UTF-16 did).
    check(!fonts[i].empty() && fonts[i].size() <= 256, "a font name is short and not empty", fonts[i]);
    for (std::size_t j = 0; j < i; ++j) check(fonts[i] != fonts[j], "each font once", fonts[i]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  check_value(bytes);
  const std::string encoded = reelhaul::base64_encode(bytes);
  check_equal("base64 gives back what it took", bytes, reelhaul::base64_decode(encoded).value_or("(refused)"));
  check_value(reelhaul::base64_decode(bytes).value_or(""));

  // The bytes as a parameter's text: the first line its BinaryHash, the rest its value's text.
  const std::size_t line = bytes.find('\n');
  const std::string hash = bytes.substr(0, line);
  const std::string text = line == std::string::npos ? std::string() : bytes.substr(line + 1);
  if (reelhaul::look_value_is_rewritable(text, hash)) {
    const std::string dest = "/Volumes/Out/Other/グレード.cube";
    const std::optional<reelhaul::LookRewrite> rewrite =
        reelhaul::look_rewrite({hash, std::string(text.substr(0, text.find_last_not_of(" \t\r\n") + 1)), true}, dest);
    check(rewrite.has_value(), "a rewritable value is rewritten");
    // The new text is the new BinaryHash attribute, ">" and the new value.
    const std::string prefix = rewrite->new_hash_attribute + ">";
    check(rewrite->new_text.starts_with(prefix), "a rewritten value follows its BinaryHash", rewrite->new_text);
    const std::string new_text = rewrite->new_text.substr(prefix.size());
    const std::string new_hash = rewrite->new_hash_attribute.substr(12, 36);
    check(reelhaul::look_value_is_rewritable(new_text, new_hash), "a rewritten value is rewritable again", new_text);
    check_equal("a rewritten value names the new path", dest,
                reelhaul::look_path_of_value(reelhaul::base64_decode(new_text).value_or("")).value_or("(none)"));
  }
  return 0;
}
