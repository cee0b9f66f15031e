#pragma once
#include <string>
#include <string_view>
#include <vector>

// The fonts a text parameter names (Essential Graphics text, Motion Graphics templates). Its value
// (the bytes of a base64 StartKeyframeValue) starts with 8 bytes (the rest's length, little-endian,
// and 4 zero bytes), then one of two forms, as Premiere 14 to 24 write them:
//
//   JSON       UTF-16LE text, {"mTextParam":{…"mFontName":"Montserrat-Black"…}}, or per run of the
//              text "mFontName":{"mParamValues":[[0,"Tahoma"],[21,"Formula1-Display-Regular"]]}
//   binary     the bytes 44 33 22 11, then a FlatBuffers buffer: root table, its field 0 a table,
//              whose field 1 is a vector of strings, the PostScript names of the fonts
namespace reelhaul {

// The font names of one value, in their order, each once; empty for any other value. Every read
// of the binary form stays inside the value.
std::vector<std::string> font_names_of_value(std::string_view value);

}  // namespace reelhaul
