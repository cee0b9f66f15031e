#pragma once
#include <string>
#include <string_view>

namespace reelhaul {

// Unicode's canonical normalisation forms: a Mac volume stores "é" as "e" and a combining accent
// (NFD, as HFS+ wrote it), Windows and most projects as the one composed character (NFC).
enum class NormalForm : unsigned char { nfc, nfd };

// `utf8` in the form; text that is not well-formed UTF-8 comes back unchanged.
std::string normalized(std::string_view utf8, NormalForm form);

// True when some canonically equivalent spelling of `utf8` differs from it, which only text
// with a character outside ASCII can have. ASCII text is answered without normalising.
bool has_other_spellings(std::string_view utf8);

}  // namespace reelhaul
