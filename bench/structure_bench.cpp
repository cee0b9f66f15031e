// The structure analysis of a project beside its text scan: parse and walk time, and the memory
// the analysis adds on top of the scan, as a multiple of the decompressed text.
//
//   structure_bench FILE [--reps 3]
//
// Generate a project with sequences first:
//   make_project --out p200.prproj --size-mb 200 --refs 20000 --structure
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/scan/project.h"
#include "core/scan/project_structure.h"

namespace {

using Clock = std::chrono::steady_clock;

// A field of /proc/self/status in KiB (VmRSS, VmHWM); 0 where there is none.
std::uint64_t status_kib(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::strtoull(line.c_str() + field.size() + 1, nullptr, 10);
  }
  return 0;
}

// Makes the peak resident size start again from the present size (Linux 4.0 and later).
bool reset_peak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  return static_cast<bool>(out);
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// User and system time of this process so far: on a loaded machine it shows the work itself.
double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return s(usage.ru_utime) + s(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: structure_bench FILE [--reps N]\n");
    return 2;
  }
  const std::string file = argv[1];
  int reps = 3;
  for (int i = 2; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--reps") reps = std::max(1, std::atoi(argv[i + 1]));
  }
  const reelhaul::ProjectText project = reelhaul::read_prproj(file);
  const double mib = static_cast<double>(project.text.size()) / (1 << 20);
  std::printf("text: %.1f MiB\n", mib);

  std::vector<double> scan_times;
  std::size_t refs = 0;
  for (int r = 0; r < reps; ++r) {
    const auto start = Clock::now();
    refs = reelhaul::extract_media_refs(project.text, file).size();
    scan_times.push_back(seconds(Clock::now() - start));
  }
  std::sort(scan_times.begin(), scan_times.end());
  std::printf("text scan (extract_media_refs), median: %.3f s, %zu references\n", scan_times[scan_times.size() / 2],
              refs);

  std::vector<double> times;
  std::vector<double> cpu_times;
  double extra_mib = 0;
  for (int r = 0; r < reps; ++r) {
    const bool peak_reset = reset_peak();
    const std::uint64_t before = status_kib("VmRSS");
    const auto start = Clock::now();
    const double cpu_start = cpu_seconds();
    const reelhaul::ProjectStructure structure = reelhaul::read_project_structure(project.text);
    times.push_back(seconds(Clock::now() - start));
    cpu_times.push_back(cpu_seconds() - cpu_start);
    if (peak_reset) extra_mib = std::max(extra_mib, static_cast<double>(status_kib("VmHWM") - before) / 1024);
    if (r == 0) {
      std::size_t used = 0, sequences_of_images = 0;
      for (const auto& [key, facts] : structure.files) {
        if (!facts.sequences.empty()) ++used;
        if (facts.kind == reelhaul::MediaKind::image_sequence) ++sequences_of_images;
      }
      std::printf("structure: %s%s, %zu sequences, %zu nests, %zu files (%zu used, %zu image sequences)\n",
                  structure.available ? "available" : "unavailable: ", structure.failure.c_str(),
                  structure.sequences.size(), structure.nests, structure.files.size(), used, sequences_of_images);
    }
  }
  std::sort(times.begin(), times.end());
  const double median = times[times.size() / 2];
  std::sort(cpu_times.begin(), cpu_times.end());
  std::printf("structure analysis (parse + walk), median of %d: %.3f s wall, %.3f s cpu  (goal < 1.5 s)\n", reps,
              median, cpu_times[cpu_times.size() / 2]);
  std::printf("memory added by the analysis (peak): %.1f MiB = %.2fx the text  (goal < 3x)\n", extra_mib,
              extra_mib / mib);
  return 0;
}
