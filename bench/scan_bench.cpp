// Scan benchmark: how close reading a project comes to the bare cost of inflating it and running
// the media-path pattern over its text, and how much memory it needs.
//
//   scan_bench [--file FILE.prproj] [--size-mb 200] [--refs 20000] [--seed 1] [--reps 3]
//              [--level 6] [--dotless-mb 50] [--keep] [--strict]
//
// Without --file a project is generated (in a child process) into the temporary folder. Peak
// memory is measured in fresh child processes that do nothing but the scan, so neither the
// generator nor the timing runs count. See bench/README.md for the figures.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#ifndef _WIN32
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
// posix_spawn takes the environment explicitly; run_self passes this one on, so children see the
// same variables as the parent.
extern char** environ;
#endif

#include "core/scan/gzip.h"
#include "core/scan/path_pattern.h"
#include "core/scan/project.h"
#include "tests/project_gen/project_gen.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double MIB = 1024.0 * 1024.0;

// An empty file means that a project has to be generated, and only then do size_mb, refs, seed and
// level describe the project measured. The strict flag changes the exit status, not what is
// measured or printed.
struct Args {
  std::string file;
  double size_mb = 200;
  std::size_t refs = 20000;
  std::uint64_t seed = 1;
  int reps = 3;
  int level = 6;
  double dotless_mb = 50;
  bool keep = false;
  bool strict = false;
};

[[noreturn]] void usage(const std::string& message) {
  if (!message.empty()) std::fprintf(stderr, "scan_bench: %s\n", message.c_str());
  std::fputs(
      "usage: scan_bench [--file FILE.prproj] [--size-mb MB] [--refs N] [--seed N] [--reps N]\n"
      "                  [--level 1..9] [--dotless-mb MB] [--keep] [--strict]\n",
      stderr);
  std::exit(2);
}

// Accepts a text only when strtod consumes all of it and the value is not negative; otherwise
// usage ends the program with status 2.
double number(const std::string& flag, const char* text) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || value < 0) usage(flag + " needs a non-negative number");
  return value;
}

// Out-of-range values are adjusted rather than refused: --reps 0 becomes 1, which median relies on
// because it needs at least one sample, and --level 12 becomes 9.
Args parse(int argc, char** argv) {
  Args a;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Moves i onto the value, so the loop continues with the argument after it.
    const auto value = [&]() -> const char* {
      if (i + 1 >= argc) usage("missing value after " + arg);
      return argv[++i];
    };
    if (arg == "--file")
      a.file = value();
    else if (arg == "--size-mb")
      a.size_mb = number(arg, value());
    else if (arg == "--refs")
      a.refs = static_cast<std::size_t>(number(arg, value()));
    else if (arg == "--seed")
      a.seed = static_cast<std::uint64_t>(number(arg, value()));
    else if (arg == "--reps")
      a.reps = std::max(1, static_cast<int>(number(arg, value())));
    else if (arg == "--level")
      a.level = std::clamp(static_cast<int>(number(arg, value())), 1, 9);
    else if (arg == "--dotless-mb")
      a.dotless_mb = number(arg, value());
    else if (arg == "--keep")
      a.keep = true;
    else if (arg == "--strict")
      a.strict = true;
    else
      usage("unknown option " + arg);
  }
  return a;
}

// Used both by the child that writes the project and by the parent that works out how many
// references to expect. The two must build their options alike, or the final comparison of counts
// means nothing.
reelhaul::gen::GenOptions gen_options(double size_mb, std::size_t refs, std::uint64_t seed) {
  reelhaul::gen::GenOptions o;
  o.target_bytes = static_cast<std::uint64_t>(size_mb * MIB);
  o.distinct_refs = refs;
  o.seed = seed;
  return o;
}

// Runs the work once and returns its wall time. Results leave through the lambda's captures, and
// whatever the lambda creates locally is also destroyed inside the measured time.
double seconds(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Takes a copy because sorting reorders it. An even count yields the upper of the two middle
// values: 10, 20, 30, 40 gives index 2, so 30. The list must not be empty.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Thrown errors reach the handler in main, which prints them and returns 1.
  if (!in) throw std::runtime_error(path + ": cannot open");
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return std::move(buffer).str();
}

std::size_t count_matches(std::string_view text) {
  std::size_t n = 0;
  // The callback ignores the path and only counts, so the timing holds no cost for storing
  // matches.
  reelhaul::for_each_media_path(text, [&](std::string_view) { ++n; });
  return n;
}

// The pattern with RE2 alone over the whole text: the bare pass a scan is measured against.
std::size_t count_matches_re2_only(std::string_view text) {
  std::size_t n = 0;
  reelhaul::for_each_media_path_re2_only(text, [&](std::string_view) { ++n; });
  return n;
}

// ---------------------------------------------------------------------------------------------
// Child processes

// Peak resident memory of this process in KiB: VmHWM on Linux (per address space, so exact for
// a freshly started process); getrusage elsewhere.
long peak_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The offset 6 is the length of "VmHWM:"; strtol skips the blanks before the number and stops
    // at the unit behind it.
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
#ifndef _WIN32
  // Reached when the status file is absent or has no such line. ru_maxrss is in bytes on macOS and
  // in KiB on Linux, hence the division in one branch only.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
#ifdef __APPLE__
  return usage.ru_maxrss / 1024;
#else
  return usage.ru_maxrss;
#endif
#else
  return -1;
#endif
}

// The resident size at this moment, not the peak; -1 where the status file cannot supply it.
long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

// `--peak-child extract|scan FILE`: one scan, then "peak_kib start_kib refs text_bytes".
int peak_child(const std::string& mode, const std::string& file) {
  // Must be read before the scan, since it is the baseline that the report subtracts from the
  // peak.
  const long start = resident_kib();
  std::size_t refs = 0;
  std::size_t text_bytes = 0;
  if (mode == "scan") {
    const reelhaul::ScanResult r = reelhaul::scan_prproj(file);
    refs = r.refs.size();
    text_bytes = r.xml_text.size();
  } else {
    // Any mode other than "scan" comes here. The text is freed at the end of the block, but the
    // peak read afterwards is a high-water mark and still includes it.
    const reelhaul::ProjectText t = reelhaul::read_prproj(file);
    refs = reelhaul::extract_media_refs(t.text, file).size();
    text_bytes = t.text.size();
  }
  // measure_peak reads these four numbers back in this order, so both sides must change together.
  // Anything else printed to standard output before them would break the parsing.
  std::printf("%ld %ld %zu %zu\n", peak_kib(), start, refs, text_bytes);
  return 0;
}

// `--make FILE MB REFS SEED LEVEL`: generates and writes a project, prints a summary line.
int make_child(char** argv) {
  // The caller has already skipped the program name and the flag, so index 0 is the output file
  // and the numbers follow at 1 to 4.
  const std::string file = argv[0];
  const auto options =
      gen_options(std::strtod(argv[1], nullptr), static_cast<std::size_t>(std::strtoull(argv[2], nullptr, 10)),
                  std::strtoull(argv[3], nullptr, 10));
  const int level = std::atoi(argv[4]);
  std::string text;
  const double generate_s = seconds([&] { text = reelhaul::gen::generate_project_text(options); });
  std::string bytes;
  const double compress_s = seconds([&] { bytes = reelhaul::gen::compress_project(text, level); });
  reelhaul::gen::write_file(file, bytes);
  // In a child this line goes into the pipe, and the parent prints it once the child has
  // succeeded.
  std::printf("generated %.1f MiB in %.2f s, gzip level %d to %.1f MiB in %.2f s\n",
              static_cast<double>(text.size()) / MIB, generate_s, level, static_cast<double>(bytes.size()) / MIB,
              compress_s);
  return 0;
}

std::string self_path(const char* argv0) {
  std::error_code error;
  // On Linux this link leads to the running binary whatever the working directory or the form of
  // argv[0]. The error_code overload reports a failed lookup as false instead of throwing.
  if (std::filesystem::exists("/proc/self/exe", error)) return "/proc/self/exe";
  return argv0;
}

// Runs this program again with `args` and returns what it printed; nullopt when it failed or
// when child processes are not available here.
std::optional<std::string> run_self(const std::string& self, const std::vector<std::string>& args) {
#ifdef _WIN32
  (void)self;
  (void)args;
  return std::nullopt;
#else
  // Owns the argument strings while argv holds bare pointers into them. The vector must be
  // complete before the pointers are taken, because growing it could move the strings.
  std::vector<std::string> all{self};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  // posix_spawn finds the end of the argument list by this null pointer.
  argv.push_back(nullptr);

  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in the child in the order added: the write end must become standard output
  // before the original descriptors are closed.
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to give up its own write end before reading. While it stayed open, read would
  // never report the end of the output and the loop below would hang.
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    return std::nullopt;
  }
  // The output is drained before waiting for the child. Waiting first could block both sides: a
  // child that fills the pipe cannot exit until somebody reads.
  std::string output;
  char buffer[4096];
  for (;;) {
    // A result of 0 means the write end is closed, so the output is complete. An interrupted read
    // is tried again; any other error ends the loop with what has arrived so far.
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n > 0)
      output.append(buffer, static_cast<std::size_t>(n));
    else if (n == 0 || errno != EINTR)
      break;
  }
  close(fds[0]);
  int status = 0;
  // Collects the child's status and repeats the call when a signal interrupts it.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child that was killed by a signal or returned non-zero counts as failed, and its partial
  // output is dropped.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return output;
#endif
}

// The other fields mean something only when measured is true; the report checks it before dividing
// by text_bytes.
struct Peak {
  bool measured = false;
  long peak_kib = 0;
  long start_kib = 0;
  std::size_t refs = 0;
  std::size_t text_bytes = 0;
};

// Runs the scan in a fresh copy of the program and parses its one line. If the child fails or one
// of the four numbers is missing, measured stays false and the benchmark goes on without this
// figure.
Peak measure_peak(const std::string& self, const std::string& mode, const std::string& file) {
  Peak p;
  const auto out = run_self(self, {"--peak-child", mode, file});
  if (!out) return p;
  std::istringstream in(*out);
  if (in >> p.peak_kib >> p.start_kib >> p.refs >> p.text_bytes) p.measured = true;
  return p;
}

// ---------------------------------------------------------------------------------------------
// The report

volatile char sink;  // keeps the memory-touch reference from being optimised away

const char* verdict(bool ok) { return ok ? "ok" : "MISSED"; }

// Takes seconds and bytes. The time must not be zero, as the speed divides by it; for a plain
// project the inflate row, whose time is 0, is left out by the caller.
void row(const char* name, double s, double bytes) {
  std::printf("  %-40s %9.1f ms %9.1f MiB/s\n", name, s * 1e3, bytes / MIB / s);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // The child modes are tested before parse, which would refuse their flags as unknown. The
    // counts include the program name: 4 is name, flag, mode and file; 7 is name, flag and the
    // five values of --make.
    if (argc == 4 && std::strcmp(argv[1], "--peak-child") == 0) return peak_child(argv[2], argv[3]);
    if (argc == 7 && std::strcmp(argv[1], "--make") == 0) return make_child(argv + 2);

    const Args args = parse(argc, argv);
    const std::string self = self_path(argv[0]);
    std::string file = args.file;
    // Stays empty for a project given with --file, whose true number of references is unknown, so
    // the check at the end is skipped.
    std::optional<std::size_t> expected_refs;

    if (file.empty()) {
      // The process id in the name keeps benchmarks running at the same time from overwriting each
      // other's project.
      file = (std::filesystem::temp_directory_path() / ("reelhaul_scan_bench_" +
                                                        std::to_string(
#ifdef _WIN32
                                                            0
#else
                                                            getpid()
#endif
                                                            ) +
                                                        ".prproj"))
                 .string();
      char mb[32], refs[32], seed[32], level[8];
      // The numbers travel to the child as text, and make_child parses them back from these
      // buffers.
      std::snprintf(mb, sizeof mb, "%.6f", args.size_mb);
      std::snprintf(refs, sizeof refs, "%zu", args.refs);
      std::snprintf(seed, sizeof seed, "%llu", static_cast<unsigned long long>(args.seed));
      std::snprintf(level, sizeof level, "%d", args.level);
      if (const auto out = run_self(self, {"--make", file, mb, refs, seed, level})) {
        std::printf("%s", out->c_str());
      } else {
        // No child processes here: generate in this process (its peak memory then counts only
        // for the timing runs, which do not report it).
        char* make_argv[] = {file.data(), mb, refs, seed, level};
        // Passes the same five values in the same order as the command line of the child, without
        // the flag.
        make_child(make_argv);
      }
      // Worked out from the options alone, without opening the project, so it is an independent
      // figure to hold the scan's result against.
      expected_refs = reelhaul::gen::generate_refs(gen_options(args.size_mb, args.refs, args.seed)).size();
    }

    // Peak memory first, in fresh processes.
    const Peak peak_extract = measure_peak(self, "extract", file);
    const Peak peak_scan = measure_peak(self, "scan", file);

    const std::string bytes = read_bytes(file);
    // An uncompressed project is accepted too: its bytes already are the text.
    const bool gzip = reelhaul::looks_like_gzip(bytes);
    const std::string text = gzip ? reelhaul::gzip_decompress(bytes) : bytes;
    const double text_bytes = static_cast<double>(text.size());

    std::vector<double> t_extract, t_scan, t_inflate, t_pattern, t_prefiltered, t_dotless, t_touch;
    std::size_t refs_found = 0;
    std::size_t matches = 0;
    // Each round runs the steps one after another instead of repeating one step in a block, so a
    // slow spell of the machine is spread over several steps.
    for (int rep = 0; rep < args.reps; ++rep) {
      t_extract.push_back(seconds([&] {
        const reelhaul::ProjectText t = reelhaul::read_prproj(file);
        refs_found = reelhaul::extract_media_refs(t.text, file).size();
      }));
      t_scan.push_back(seconds([&] { reelhaul::scan_prproj(file); }));
      if (gzip) {
        // Works on bytes already in memory, whereas the two scans above are given the file name
        // and include opening the project.
        t_inflate.push_back(seconds([&] { reelhaul::gzip_decompress(bytes); }));
      } else {
        // Keeps one sample per round, so that median has a value. With 0 here, the ratio below
        // compares the scan with the pattern pass alone.
        t_inflate.push_back(0);
      }
      // Sets the match count that the next step compares against, so these two must stay in this
      // order.
      t_pattern.push_back(seconds([&] { matches = count_matches_re2_only(text); }));
      t_prefiltered.push_back(seconds([&] {
        // Compares the number of matches, not the paths themselves. A difference ends the
        // benchmark with status 1, because the speeds of two passes with different results could
        // not be compared.
        if (count_matches(text) != matches) throw std::runtime_error("the prefiltered pattern found other matches");
      }));
      t_touch.push_back(seconds([&] {
        // Filling the string writes to every byte, so its memory is really touched and not just
        // reserved.
        std::string fresh(text.size(), '\1');
        sink = fresh[fresh.size() / 2];
      }));
    }

    const std::string dotless =
        reelhaul::gen::generate_dotless_text(static_cast<std::uint64_t>(args.dotless_mb * MIB), args.seed);
    std::size_t dotless_matches = 0;
    for (int rep = 0; rep < args.reps; ++rep) {
      t_dotless.push_back(seconds([&] { dotless_matches = count_matches(dotless); }));
    }

    const double extract = median(t_extract);
    const double scan = median(t_scan);
    const double inflate = median(t_inflate);
    const double pattern = median(t_pattern);
    const double prefiltered = median(t_prefiltered);
    const double dotless_s = median(t_dotless);
    // If reading and extracting takes 900 ms, inflating 400 ms and the bare pattern 350 ms, the
    // ratio is 900 / 750 = 1.2 and meets the goal of 1.5. Classification is not part of it, since
    // it uses the extract time and not that of scan_prproj.
    const double ratio = extract / (inflate + pattern);
    const double pattern_speed = text_bytes / prefiltered;
    const double dotless_speed = static_cast<double>(dotless.size()) / dotless_s;

    std::printf("\nReelhaul scan benchmark, median of %d\n", args.reps);
    std::printf("  project %s\n", file.c_str());
    std::printf("  %s %.1f MiB -> text %.1f MiB (%.1fx), %zu distinct references", gzip ? "gzip" : "plain",
                static_cast<double>(bytes.size()) / MIB, text_bytes / MIB,
                text_bytes / static_cast<double>(bytes.size()), refs_found);
    if (expected_refs) std::printf(" (generator: %zu)", *expected_refs);
    std::printf(", %zu pattern matches\n\n", matches);

    std::printf("  %-40s %12s %15s\n", "step", "time", "speed");
    row("read_prproj + extract_media_refs", extract, text_bytes);
    row("scan_prproj (classify included)", scan, text_bytes);
    if (gzip) row("gzip_decompress (bytes in memory)", inflate, text_bytes);
    row("pattern, RE2 alone (project text)", pattern, text_bytes);
    row("for_each_media_path (prefiltered)", prefiltered, text_bytes);
    row("inflate + pattern", inflate + pattern, text_bytes);
    row("reference: fill fresh memory of text size", median(t_touch), text_bytes);
    std::printf("\n");

    // Starts from the time goal; the memory goals and the reference count below can only turn it
    // false.
    bool all_ok = ratio <= 1.5;
    std::printf("  %-40s %9.2f     goal <= 1.5   %s\n", "scan / (inflate + pattern)", ratio, verdict(ratio <= 1.5));
    // The pairs hold references to the two results, so nothing is copied; both results live until
    // the end of the try block.
    for (const auto& [name, p] : {std::pair<const char*, const Peak&>{"peak memory, read + extract", peak_extract},
                                  std::pair<const char*, const Peak&>{"peak memory, scan_prproj", peak_scan}}) {
      // A missing measurement does not count as a missed goal, so --strict can still succeed where
      // child processes are not available.
      if (!p.measured) {
        std::printf("  %-40s not measured here\n", name);
        continue;
      }
      // The peak is in KiB and the text in bytes: 512000 KiB for a text of 209715200 bytes gives
      // 2.5, below the limit of 3.
      const double multiple = static_cast<double>(p.peak_kib) * 1024.0 / static_cast<double>(p.text_bytes);
      all_ok = all_ok && multiple < 3.0;
      // The same multiple without what the process held before the scan. Starting from 10240 KiB,
      // the example falls from 2.5 to 2.45. It is shown for information and has no goal.
      const double added = static_cast<double>(p.peak_kib - p.start_kib) * 1024.0 / static_cast<double>(p.text_bytes);
      std::printf("  %-40s %9.1f MiB %5.2fx text  goal < 3x  %s  (%.2fx over the %.1f MiB at start)\n", name,
                  static_cast<double>(p.peak_kib) / 1024.0, multiple, verdict(multiple < 3.0), added,
                  static_cast<double>(p.start_kib) / 1024.0);
    }
    // Reported without a goal: the figure shows how the prefiltered pattern's speed on dotless
    // lines relates to its speed on the project text.
    std::printf("  %-40s %9.1f MiB/s  %.2fx the project text's %.1f MiB/s (%.1f MiB, %zu matches)\n",
                "pattern over dotless `C:\\` lines", dotless_speed / MIB, dotless_speed / pattern_speed,
                pattern_speed / MIB, static_cast<double>(dotless.size()) / MIB, dotless_matches);
    if (expected_refs && *expected_refs != refs_found) {
      all_ok = false;
      std::printf("  distinct references found %zu, generator wrote %zu: MISSED\n", refs_found, *expected_refs);
    }

    // Only a generated project is ever removed; a file named with --file is left alone. The
    // error_code overload keeps a failed removal from turning a finished benchmark into an error.
    if (args.file.empty() && !args.keep) {
      std::error_code error;
      std::filesystem::remove(file, error);
    } else if (args.file.empty()) {
      std::printf("\n  kept %s\n", file.c_str());
    }
    // Missed goals are always printed but change the status only with --strict, where 3 sets them
    // apart from 1 for an exception and 2 for wrong usage.
    return args.strict && !all_ok ? 3 : 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "scan_bench: %s\n", e.what());
    return 1;
  }
}
