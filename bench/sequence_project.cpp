// Writes a project that plays one image sequence, for timing how its frames are found:
//   sequence_project OUT.prproj FIRST_FRAME_PATH FRAMES
// The project (gzip) holds the sequence, stated as FRAMES frames from FIRST_FRAME_PATH on, and a
// sequence "Main" that plays it. bench/sequence_bench.sh makes the frames themselves.
#include <charconv>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "core/scan/gzip.h"
#include "tests/project_gen/structure_gen.h"

int main(int argc, char** argv) {
  std::uint64_t frames = 0;
  const std::string_view count = argc == 4 ? argv[3] : "";
  if (argc != 4 || std::from_chars(count.data(), count.data() + count.size(), frames).ec != std::errc()) {
    std::fprintf(stderr, "usage: sequence_project OUT.prproj FIRST_FRAME_PATH FRAMES\n");
    return 2;
  }
  namespace gen = reelhaul::gen;
  gen::StructuredProject project;
  project.media = {{argv[2], gen::GenKind::image_sequence, frames}};
  project.sequences = {{"Main", {{.media = 0}}, {}}};
  std::ofstream out(argv[1], std::ios::binary);
  out << reelhaul::gzip_compress(gen::structured_project_text(project));
  out.close();
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
