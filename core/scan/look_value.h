#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>

// The value of a Lumetri parameter that names a look or LUT file (Input LUT, Look). Its path
// stands nowhere as text: the parameter's StartKeyframeValue is a base64 blob, and Premiere keeps
// one blob per content, named by its BinaryHash attribute. As Premiere 13 (CC 2019) writes it:
//
//   <StartKeyframeValue Encoding="base64" BinaryHash="12c17c10-ba87-2d00-d2c0-19cf000000d4">QwA6…AAA=
//   </StartKeyframeValue>
//
//   value bytes  the path in UTF-16LE, then one U+0000; no header, no length field
//   BinaryHash   24 hexadecimal digits in groups of 8-4-4-4 and 4 more (a hash of the content that
//                no documented function reproduces), then 8 hexadecimal digits: the value's length
//                in bytes plus 12
//   sharing      an element with the same BinaryHash and no text holds the same value (the second
//                Lumetri effect that chose the same look)
namespace reelhaul {

// Extensions of the files a Lumetri effect takes as look or LUT, lower case.
inline constexpr std::array<std::string_view, 8> LOOK_EXT = {".3dl", ".csp",  ".cube", ".ilut",
                                                             ".itx", ".look", ".lut",  ".olut"};

// The path a value names: UTF-16LE text of an absolute path (a drive, "\\" or "/" first) with a
// look or LUT extension, ended by U+0000. Nothing for any other value.
std::optional<std::string> look_path_of_value(std::string_view value);

// The value that names `path` in the layout above; nothing when the path is not well-formed UTF-8.
std::optional<std::string> look_value_of_path(std::string_view path);

// False only when no parameter's value in the project text can name a look: none starts with the
// base64 of a UTF-16LE drive ("X:\"), POSIX ("/") or network ("\\") path. One search through the
// text, so that a run that needs no structure otherwise does not parse a project for Lumetri
// effects that chose no file.
bool text_may_hold_look_value(std::string_view text);

// True when `hash` has the BinaryHash form above and states `value_bytes` as its length.
bool binary_hash_states_length(std::string_view hash, std::size_t value_bytes);

// True when a parameter's value can be rewritten to name another file: its text (as the element
// holds it, right after the start tag) is the canonical
// base64 of a value of the layout above (decoding and encoding again give the same text and bytes)
// and its BinaryHash states the value's length.
bool look_value_is_rewritable(std::string_view base64_text, std::string_view hash);

// True when the project text holds the value's element, whose name starts at `element_offset`, as
// the relinked copy finds it: its BinaryHash attribute last, then ">" and the value's text at once.
bool look_value_stands_as_written(std::string_view xml_text, std::size_t element_offset, std::string_view hash,
                                  std::string_view base64_text);

}  // namespace reelhaul
