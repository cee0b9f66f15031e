// The classification's look-ups on a local disk: one thread against several, on files that
// exist, files missing from existing folders and files in missing folders.
//
//   lookup_bench [--files 20000] [--folders 500] [--reps 7] [--dir FOLDER]
//
// The tree is made under FOLDER (default: a new folder in the temporary folder, removed at the
// end); every time is the median of --reps runs with a warm cache.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "core/scan/file_lookup.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double median_ms(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t files = 20000;
  std::size_t folders = 500;
  int reps = 7;
  std::string dir;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--files") == 0)
      files = std::strtoul(argv[i + 1], nullptr, 10);
    else if (std::strcmp(argv[i], "--folders") == 0)
      folders = std::strtoul(argv[i + 1], nullptr, 10);
    else if (std::strcmp(argv[i], "--reps") == 0)
      reps = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--dir") == 0)
      dir = argv[i + 1];
  }
  const bool own_dir = dir.empty();
  const fs::path root =
      own_dir ? fs::temp_directory_path() / ("reelhaul_lookup_bench_" + std::to_string(::getpid())) : fs::path(dir);

  std::vector<std::string> present, absent, in_missing_folder;
  for (std::size_t i = 0; i < files; ++i) {
    const fs::path folder = root / "Footage" / ("Day " + std::to_string(i % folders));
    fs::create_directories(folder);
    const fs::path file = folder / ("A" + std::to_string(i) + "_C001.MOV");
    if (!fs::exists(file)) std::ofstream(file) << "x";
    present.push_back(file.string());
    absent.push_back((folder / ("B" + std::to_string(i) + ".MOV")).string());
    in_missing_folder.push_back(
        (root / "Gone" / ("Day " + std::to_string(i % folders)) / ("A" + std::to_string(i) + ".MOV")).string());
  }

  std::printf("%zu files in %zu folders under %s, median of %d, warm cache\n", files, folders, root.c_str(), reps);
  std::printf("  %-28s %10s %10s %10s %10s\n", "paths", "1 thread", "2", "4", "8");
  for (const auto& [name, set] : {std::pair<const char*, const std::vector<std::string>*>{"existing files", &present},
                                  {"missing, folder exists", &absent},
                                  {"in missing folders", &in_missing_folder}}) {
    const std::vector<std::string_view> views(set->begin(), set->end());
    std::printf("  %-28s", name);
    for (const std::size_t workers : {1, 2, 4, 8}) {
      // A threshold of 0 sends every look-up after the first few to the workers.
      const reelhaul::LookupOptions options{workers, workers == 1 ? 1e9 : 0.0};
      std::vector<double> times;
      for (int r = 0; r < reps; ++r) {
        const auto start = Clock::now();
        const auto facts = reelhaul::look_up_files(views, options);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (facts.size() != views.size()) return 1;
      }
      std::printf(" %7.1f ms", median_ms(times));
    }
    std::printf("\n");
  }
  if (own_dir) fs::remove_all(root);
  return 0;
}
