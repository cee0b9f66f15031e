#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace reelhaul {

// Standard base64 (RFC 4648, "+/" and "=" padding), as Premiere writes its binary values.
// Decoding skips white space (a value's text ends with a line break and indentation) and refuses
// anything else that is not of the alphabet, a length that is not a whole number of groups and
// padding anywhere but at the end.
std::optional<std::string> base64_decode(std::string_view text);
std::string base64_encode(std::string_view bytes);

}  // namespace reelhaul
