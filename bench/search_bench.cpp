// The name search over a folder tree, for timing against find(1):
//   search_bench --make <folder> [--folders 20000] [--files 200000] [--seed 1]
//       writes a generated tree of media-like names into <folder> (nothing happens when a
//       complete tree is already there); the wanted name is "Target_Clip.MOV", placed 3 times
//   search_bench <root> <name>...
//       runs one search below <root> and prints the number of matches
// bench/search_bench.sh builds the tree once and runs both with hyperfine.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "search/search_files.h"

namespace {

namespace fs = std::filesystem;

const char* const FOLDER_WORDS[] = {"Footage", "Day",   "Interview", "B-Roll", "Audio", "Card",
                                    "Export",  "Proxy", "Stills",    "Music",  "Scene", "\xE7\xB4\xA0\xE6\x9D\x90"};
// Each form takes the file's number first, so that no two files of a folder share a name.
const char* const FILE_FORMS[] = {"A%06dC%03d_230415_R1KQ.MOV",
                                  "clip_%06d_%d.mp4",
                                  "IMG_%d_%04d.JPG",
                                  "audio %d-%d.wav",
                                  "GX%06d_%d.MP4",
                                  "render_v%d_%03d.mxf",
                                  "\xE3\x82\xA4\xE3\x83\xB3\xE3\x82\xBF\xE3\x83\x93\xE3\x83\xA5\xE3\x83\xBC_%d_%d.mov",
                                  "Sc%d_Tk%03d.braw"};
const char* const TARGET = "Target_Clip.MOV";

int make_tree(const fs::path& root, int folders, int files, unsigned seed) {
  const fs::path marker = root / ".complete";
  if (fs::exists(marker)) return 0;
  std::mt19937 random(seed);
  std::vector<fs::path> paths{root};
  fs::create_directories(root);
  // Folder i hangs below folder (i - 1) / 8: a tree about five levels deep.
  for (int i = 1; i < folders; ++i) {
    const char* word = FOLDER_WORDS[random() % std::size(FOLDER_WORDS)];
    paths.push_back(paths[(i - 1) / 8] / (std::string(word) + " " + std::to_string(i)));
    fs::create_directory(paths.back());
  }
  char name[256];
  for (int i = 0; i < files; ++i) {
    const fs::path& folder = paths[static_cast<std::size_t>(i) % paths.size()];
    if (i % (files / 3) == files / 6) {
      std::snprintf(name, sizeof name, "%s", TARGET);
    } else {
      std::snprintf(name, sizeof name, FILE_FORMS[random() % std::size(FILE_FORMS)], i,
                    static_cast<int>(random() % 1000));
    }
    std::ofstream(folder / name).put('x');
  }
  std::ofstream(marker).put('\n');
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--make" && args.size() >= 2) {
    int folders = 20000;
    int files = 200000;
    unsigned seed = 1;
    for (std::size_t i = 2; i + 1 < args.size(); i += 2) {
      if (args[i] == "--folders") folders = std::atoi(args[i + 1].c_str());
      if (args[i] == "--files") files = std::atoi(args[i + 1].c_str());
      if (args[i] == "--seed") seed = static_cast<unsigned>(std::atoi(args[i + 1].c_str()));
    }
    if (folders < 1 || files < 6) {
      std::fprintf(stderr, "search_bench: need at least 1 folder and 6 files\n");
      return 2;
    }
    return make_tree(args[1], folders, files, seed);
  }
  if (args.size() < 2) {
    std::fprintf(stderr,
                 "usage: search_bench --make <folder> [--folders N] [--files N] [--seed N]\n"
                 "       search_bench <root> <name>...\n");
    return 2;
  }
  const std::vector<std::string> names(args.begin() + 1, args.end());
  std::printf("%llu\n", static_cast<unsigned long long>(reelhaul::search_files({args[0]}, names)));
  return 0;
}
