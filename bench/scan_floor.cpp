// The least a scan listing can cost: read a project, inflate it with the program's own inflate
// and run the media-path pattern over the whole text with RE2 alone. Prints the number of
// matches (or the text's size), so that scan_compare.sh can time it beside the program.
//
//   scan_floor match FILE.prproj     read, inflate, pattern
//   scan_floor inflate FILE.prproj   read, inflate
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>
#include <string_view>

#include "core/scan/gzip.h"
#include "core/scan/path_pattern.h"

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "match") != 0 && std::strcmp(argv[1], "inflate") != 0)) {
    std::fputs("usage: scan_floor match|inflate FILE.prproj\n", stderr);
    return 2;
  }
  try {
    std::ifstream in(argv[2], std::ios::binary | std::ios::ate);
    if (!in) {
      std::fprintf(stderr, "scan_floor: cannot open %s\n", argv[2]);
      return 1;
    }
    std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const std::string text = reelhaul::looks_like_gzip(bytes) ? reelhaul::gzip_decompress(bytes) : bytes;
    if (std::strcmp(argv[1], "inflate") == 0) {
      std::printf("%zu bytes\n", text.size());
      return 0;
    }
    std::size_t matches = 0;
    reelhaul::for_each_media_path_re2_only(text, [&](std::string_view) { ++matches; });
    std::printf("%zu matches\n", matches);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "scan_floor: %s\n", e.what());
    return 1;
  }
  return 0;
}
