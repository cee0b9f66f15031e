#pragma once
#include <cstddef>
#include <string_view>

namespace reelhaul {

// The places in a project text where a media path can be, so that the pattern runs only there.
//
// Every match of the media-path pattern begins with one of its openings: an ASCII letter, a colon
// and a backslash; two backslashes; "/Volumes/" or "/Users/". And no match reaches past the first
// less-than sign, greater-than sign, double quote, carriage return, line feed or tab after its
// start, because none of its parts takes one of those characters. Every match ends with a dot
// and an ASCII letter or digit.

// The first position at or after `from` where one of the openings stands (a pair of backslashes
// counts even when a third follows), or text.size() when there is none.
std::size_t next_opening(std::string_view text, std::size_t from);

// The first position at or after `from` that holds one of the six characters no match takes, or
// text.size() when there is none.
std::size_t next_stop(std::string_view text, std::size_t from);

// Whether text[from, to) holds a dot followed by an ASCII letter or digit, as every match ends.
bool has_extension_dot(std::string_view text, std::size_t from, std::size_t to);

}  // namespace reelhaul
