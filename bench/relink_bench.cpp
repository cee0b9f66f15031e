// Times the rewrite of the relinked copy (before compression) on a generated project-like text:
//   relink_bench [megabytes=200] [targets=20000] [check|fast] [long folder name length=120]
// With "check", the plain pass-by-pass rewrite runs as well (slow on large inputs) and the two
// results are compared. One path in fifty has a folder name of the given length; the longest
// path sets how far the rewrite looks around each occurrence.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "core/collect/relink.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Processor time of this process, which other work on a busy machine disturbs less than wall time.
double cpu_seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

struct Generated {
  std::string text;
  std::vector<std::string> raws;
  std::vector<std::string> texts;
};

// Media paths of a shoot: drives, shows, days, cameras; one in ten also appears in the doubled
// form of escaped strings, a few are long. Each path stands in its media block twice and is used
// once more by a clip further on; the rest of the text is XML of the usual shape.
Generated generate(std::size_t megabytes, std::size_t targets, std::size_t long_name) {
  std::mt19937_64 random(7);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  static const char* const EXTENSIONS[] = {".mov", ".MXF", ".mp4", ".wav", ".png", ".R3D"};
  static const char* const DRIVES[] = {"C:", "D:", "E:", "/Volumes/RAID"};

  Generated g;
  std::vector<std::string> plain;
  std::vector<std::string> doubled_of(targets);
  for (std::size_t i = 0; i < targets; ++i) {
    std::string path = DRIVES[pick(4)];
    const char sep = path[0] == '/' ? '/' : '\\';
    path += sep;
    path += "Projects" + std::string(1, sep) + "Show" + std::to_string(i % 37) + sep + "Footage" + sep + "Day" +
            std::to_string(i % 11) + sep;
    if (pick(50) == 0) path += std::string(long_name, 'L') + sep;
    path += "A" + std::to_string(pick(9)) + "_C" + std::to_string(i) + "_" + std::to_string(random() % 100000);
    path += EXTENSIONS[pick(6)];
    plain.push_back(path);
    std::string dest = "F:\\Show_collected\\Video\\A_C" + std::to_string(i) + ".mov";
    if (sep == '\\' && pick(10) == 0) {
      std::string doubled;
      for (const char c : path) doubled += c == '\\' ? std::string("\\\\") : std::string(1, c);
      g.raws.push_back(doubled);
      g.texts.push_back(reelhaul::relink_replacement_text(doubled, dest));
      doubled_of[i] = doubled;
    }
    g.raws.push_back(path);
    g.texts.push_back(reelhaul::relink_replacement_text(path, dest));
  }

  const std::size_t goal = megabytes << 20;
  const std::size_t per_target = goal / targets;
  g.text.reserve(goal + (goal >> 4));
  g.text += "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<PremiereData Version=\"3\">\n";
  for (std::size_t i = 0; i < targets; ++i) {
    const std::size_t block_end = g.text.size() + per_target;
    g.text += "<Media ObjectUID=\"" + std::to_string(random()) + "\" ClassID=\"7a5c103e\" Version=\"30\">\n";
    g.text += "\t<FilePath>" + plain[i] + "</FilePath>\n";
    g.text += "\t<ImplementationID>1fa18bfa-255c-44b1-ad73-56bcd99fceaf</ImplementationID>\n";
    g.text += "\t<ActualMediaFilePath>" + plain[i] + "</ActualMediaFilePath>\n";
    if (!doubled_of[i].empty()) g.text += "\t<Escaped>\"" + doubled_of[i] + "\"</Escaped>\n";
    while (g.text.size() < block_end) {
      g.text += "\t<VideoStream ObjectRef=\"" + std::to_string(pick(1000000)) + "\"/>\n";
      g.text +=
          "\t<Node Version=\"1\"><Properties><Column.PropertyText.Comment></Column.PropertyText.Comment>"
          "<CaptureMode>" +
          std::to_string(pick(4)) + "</CaptureMode></Properties></Node>\n";
      g.text += "\t<StartTime>" + std::to_string(random() % 914457600000000ULL) + "</StartTime><Duration>" +
                std::to_string(random() % 1000000) + "</Duration>\n";
      if (pick(8) == 0) g.text += "\t<ClipRef>" + plain[pick(i + 1)] + "</ClipRef>\n";
    }
    g.text += "</Media>\n";
  }
  g.text += "</PremiereData>\n";
  return g;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200;
  const std::size_t targets = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 20000;
  const bool check = argc > 3 && std::string(argv[3]) == "check";
  const std::size_t long_name = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 120;

  auto start = Clock::now();
  const Generated g = generate(megabytes, targets, long_name);
  std::printf("generated %.1f MB, %zu raw texts in %.2f s\n", g.text.size() / 1048576.0, g.raws.size(),
              seconds_since(start));

  std::vector<reelhaul::Replacement> passes;
  for (std::size_t i = 0; i < g.raws.size(); ++i) passes.push_back({g.raws[i], g.texts[i]});

  // The rewrite proper yields the pieces of the new text; a plain project is written from them
  // directly, a compressed one is joined first for the compressor.
  double best_pieces = 1e9;
  double best_pieces_cpu = 1e9;
  double best_joined = 1e9;
  double best_joined_cpu = 1e9;
  std::string out;
  for (int run = 0; run < 5; ++run) {
    start = Clock::now();
    const double cpu_start = cpu_seconds();
    const reelhaul::RelinkedText pieces = reelhaul::relink_pieces(g.text, passes);
    best_pieces = std::min(best_pieces, seconds_since(start));
    best_pieces_cpu = std::min(best_pieces_cpu, cpu_seconds() - cpu_start);
    out = pieces.str();
    best_joined = std::min(best_joined, seconds_since(start));
    best_joined_cpu = std::min(best_joined_cpu, cpu_seconds() - cpu_start);
  }
  std::printf("relink_pieces:                 best of 5 %.3f s wall, %.3f s cpu (%.0f MB/s)\n", best_pieces,
              best_pieces_cpu, g.text.size() / 1048576.0 / best_pieces);
  std::printf("relink_pieces + joined string: best of 5 %.3f s wall, %.3f s cpu, output %.1f MB\n", best_joined,
              best_joined_cpu, out.size() / 1048576.0);

  if (check) {
    start = Clock::now();
    const std::string expected = reelhaul::relink_reference(g.text, passes);
    std::printf("relink_reference: %.3f s, %s\n", seconds_since(start), expected == out ? "identical" : "DIFFERENT");
    if (expected != out) return 1;
  }
  return 0;
}
