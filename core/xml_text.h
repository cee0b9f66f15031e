#pragma once
#include <string>
#include <string_view>

namespace reelhaul {

// True when `text` is well-formed UTF-8 made only of characters that XML 1.0 can carry: no
// control characters other than tab, line feed and carriage return, no U+FFFE or U+FFFF.
// File names may hold such characters; an XML file cannot, not even as character references.
bool xml_can_carry(std::string_view text);

// Text for element content or a double-quoted attribute value: &, <, > and " escaped, and tab,
// line feed and carriage return written as character references so that a parser's white-space
// and line-end normalisation gives them back unchanged. Expects text that xml_can_carry.
std::string xml_escape(std::string_view text);

}  // namespace reelhaul
