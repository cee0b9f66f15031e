// Collects every file of one folder into another, flat, the way a collection run copies them:
//   copy_bench [--workers N] [MODE] <source folder> <destination folder>
// --workers N: small files copied at once (CollectOptions::copy_workers; 1: one after another;
// default: as the program does).
// MODE:
//   (none)       a plain collection (the kernel's copy where it serves)
//   --sync       a plain collection, then every file system flushed (sync), as a run that makes
//                its copies durable does
//   --verify     a verified collection: hashes, read-back around the cache, ASC MHL seal
//   --read-write the copy loop through the buffer, without the kernel's copy and without hashing
//   --hash       the same loop hashing the source as it goes (the hash's own cost)
// bench/copy_bench.sh times the modes against cp with hyperfine.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/collect/collect.h"
#include "core/collect/copy_file.h"
#include "core/util/errors.h"
#include "core/verify/xxh64.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: copy_bench [--workers N] [--sync|--verify|--read-write|--hash] <source folder> "
               "<destination folder>\n");
  return 2;
}

// The bare copy loop over every file, with a check that hashes (or does nothing).
void copy_loop(const reelhaul::MediaRefList& refs, const std::string& dest, bool hash) {
  std::filesystem::create_directories(dest);
  std::uint64_t sum = 0;
  for (const reelhaul::MediaRef& ref : refs) {
    reelhaul::Xxh64 state;
    const auto see = [&state, hash](std::string_view chunk) {
      if (hash) state.update(chunk);
    };
    const std::string target = (std::filesystem::path(dest) / std::filesystem::path(ref.path).filename()).string();
    reelhaul::CopyInProgress copy(reelhaul::system_copy_io());
    reelhaul::copy_data(ref.path, target, nullptr, copy, see);
    reelhaul::finish_copy(copy, target);
    sum += state.digest();
  }
  if (sum == 42) std::fprintf(stderr, "-");  // keeps the hashes alive
}

}  // namespace

int main(int argc, char** argv) {
  std::string_view mode;
  int first = 1;
  reelhaul::CollectOptions options;
  if (argc >= 3 && std::string_view(argv[1]) == "--workers") {
    options.copy_workers = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
    if (options.copy_workers == 0) return usage();
    argv += 2;
    argc -= 2;
  }
  if (argc == 4) {
    mode = argv[1];
    first = 2;
    if (mode != "--sync" && mode != "--verify" && mode != "--read-write" && mode != "--hash") return usage();
  } else if (argc != 3) {
    return usage();
  }
  const std::string source = argv[first];
  const std::string dest = argv[first + 1];
  reelhaul::MediaRefList refs;
  for (const auto& entry : std::filesystem::directory_iterator(source)) {
    if (!entry.is_regular_file()) continue;
    reelhaul::MediaRef& ref = refs.emplace_back();
    ref.raw = ref.path = entry.path().string();
    ref.size = entry.file_size();  // as a scan finds it
  }
  try {
    if (mode == "--read-write" || mode == "--hash") {
      copy_loop(refs, dest, mode == "--hash");
      return 0;
    }
    options.by_type = false;
    options.make_relinked_copy = false;
    options.verify = mode == "--verify";
    const reelhaul::CollectResult result = reelhaul::collect_files("bench.prproj", dest, refs, "", false, options);
    if (!result.errors.empty()) {
      std::fprintf(stderr, "%s\n", result.errors.front().c_str());
      return 1;
    }
    if (mode == "--sync") sync();
  } catch (const reelhaul::ReelhaulError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
