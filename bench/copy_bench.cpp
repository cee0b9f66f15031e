// Collects every file of one folder into another, flat, the way a collection run copies them:
//   copy_bench <source folder> <destination folder>
// bench/copy_bench.sh times it against cp with hyperfine.
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/collect.h"
#include "core/errors.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: copy_bench <source folder> <destination folder>\n");
    return 2;
  }
  reelhaul::MediaRefList refs;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
    if (!entry.is_regular_file()) continue;
    reelhaul::MediaRef& ref = refs.emplace_back();
    ref.raw = ref.path = entry.path().string();
  }
  reelhaul::CollectOptions options;
  options.by_type = false;
  options.make_relinked_copy = false;
  try {
    const reelhaul::CollectResult result = reelhaul::collect_files("bench.prproj", argv[2], refs, "", false, options);
    if (!result.errors.empty()) {
      std::fprintf(stderr, "%s\n", result.errors.front().c_str());
      return 1;
    }
  } catch (const reelhaul::ReelhaulError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
