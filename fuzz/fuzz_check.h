#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

// What a fuzz target does when it finds a property broken: print the two sides, then abort, which
// libFuzzer reports as a crash and keeps the input that caused it.
namespace reelhaul::fuzz {

// Printable form of bytes: ASCII as is, everything else as \xNN; long texts cut in the middle.
inline std::string shown(std::string_view bytes) {
  constexpr std::size_t KEEP = 400;
  std::string out;
  const auto add = [&](std::string_view part) {
    static const char HEX[] = "0123456789abcdef";
    for (const char c : part) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
        out += c;
      } else {
        out += "\\x";
        out += HEX[byte >> 4];
        out += HEX[byte & 0xF];
      }
    }
  };
  if (bytes.size() <= 2 * KEEP) {
    add(bytes);
  } else {
    add(bytes.substr(0, KEEP));
    out += "...(" + std::to_string(bytes.size() - 2 * KEEP) + " bytes)...";
    add(bytes.substr(bytes.size() - KEEP));
  }
  return out;
}

[[noreturn]] inline void fail(const char* what, std::string_view expected, std::string_view actual) {
  std::fprintf(stderr, "\n*** %s\n  expected: \"%s\"\n  actual:   \"%s\"\n", what, shown(expected).c_str(),
               shown(actual).c_str());
  std::abort();
}

inline void check_equal(const char* what, std::string_view expected, std::string_view actual) {
  if (expected != actual) fail(what, expected, actual);
}

inline void check(bool holds, const char* what, std::string_view detail = {}) {
  if (!holds) fail(what, "(property holds)", detail);
}

}  // namespace reelhaul::fuzz
