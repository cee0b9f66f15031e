// Writes a synthetic Premiere Pro project for benchmarks and manual runs.
//
//   make_project --out FILE.prproj [--size-mb 200] [--refs 20000] [--seed N] [--plain]
//                [--level 1..9] [--media-root DIR] [--project-path PATH] [--list FILE]
//                [--dotless-only]
//
// Gzip at level 6 (libdeflate) unless --level says otherwise: level 9 is the program's own
// compressor and takes several times longer on 200 MB. --list writes the distinct paths the
// scan must find, one per line, so that real files can be made for them.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "core/util/errors.h"
#include "tests/project_gen/project_gen.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Prints the optional message, then the option list, and ends the process with status 2. A null
// message, as --help passes, prints the list alone and still exits with 2. It does not return, so
// callers need no fallback after it.
[[noreturn]] void usage(const char* message) {
  if (message) std::fprintf(stderr, "make_project: %s\n", message);
  std::fputs(
      "usage: make_project --out FILE.prproj [--size-mb MB] [--refs N] [--seed N] [--plain]\n"
      "                    [--level 1..9] [--media-root DIR] [--project-path PATH]\n"
      "                    [--list FILE] [--dotless-only] [--structure]\n",
      stderr);
  std::exit(2);
}

// strtod must consume the whole text: "0.5" is accepted, while "200MB" stops at the M and an empty
// text leaves end at its start, so both end the program with status 2.
double parse_number(std::string_view flag, const char* text) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || value < 0) {
    // A string_view carries no promise of a terminating zero, so the flag is printed with an
    // explicit length.
    std::fprintf(stderr, "make_project: %.*s needs a non-negative number, got \"%s\"\n", static_cast<int>(flag.size()),
                 flag.data(), text);
    std::exit(2);
  }
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  reelhaul::gen::GenOptions options;
  std::string out;
  std::string list;
  bool plain = false;
  bool dotless_only = false;
  int level = 6;
  double size_mb = 200;

  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Captures i by reference and advances it, so the loop's own ++i then steps past the value.
    // The next argument is taken as it stands, even when it begins with dashes.
    const auto value = [&]() -> const char* {
      if (i + 1 >= argc) usage("missing value after an option");
      return argv[++i];
    };
    if (arg == "--out") {
      out = value();
    } else if (arg == "--size-mb") {
      size_mb = parse_number(arg, value());
    } else if (arg == "--refs") {
      options.distinct_refs = static_cast<std::size_t>(parse_number(arg, value()));
    } else if (arg == "--seed") {
      options.seed = static_cast<std::uint64_t>(parse_number(arg, value()));
    } else if (arg == "--level") {
      level = static_cast<int>(parse_number(arg, value()));
      // The check sees the number after the cast to int: 0.5 becomes 0 and is refused, 6.7 becomes
      // 6 and passes.
      if (level < 1 || level > 9) usage("--level takes 1 to 9");
    } else if (arg == "--media-root") {
      options.media_root = value();
    } else if (arg == "--project-path") {
      options.project_path = value();
    } else if (arg == "--list") {
      list = value();
    } else if (arg == "--plain") {
      plain = true;
    } else if (arg == "--dotless-only") {
      dotless_only = true;
    } else if (arg == "--structure") {
      options.structure = true;
    } else if (arg == "--help" || arg == "-h") {
      usage(nullptr);
    } else {
      usage(("unknown option " + std::string(arg)).c_str());
    }
  }
  if (out.empty()) usage("--out is required");
  // Megabytes here are binary: the default 200 gives 209715200 bytes, and fractions work, so 0.5
  // gives 524288.
  options.target_bytes = static_cast<std::uint64_t>(size_mb * 1024 * 1024);

  try {
    auto start = Clock::now();
    // The dotless generator receives only the size and the seed; the reference count, media root,
    // project path and structure options do not reach it.
    const std::string text = dotless_only ? reelhaul::gen::generate_dotless_text(options.target_bytes, options.seed)
                                          : reelhaul::gen::generate_project_text(options);
    const double generate_s = seconds_since(start);

    start = Clock::now();
    const std::string bytes = plain ? std::string() : reelhaul::gen::compress_project(text, level);
    const double compress_s = seconds_since(start);
    // Both branches are views of strings that outlive the call, so choosing between them copies no
    // project text.
    reelhaul::gen::write_file(out, plain ? std::string_view(text) : std::string_view(bytes));

    std::size_t refs = 0;
    // With --dotless-only the summary reports 0 references and no list file is written.
    if (!dotless_only) {
      const auto paths = reelhaul::gen::media_paths(options);
      refs = paths.size();
      if (!list.empty()) {
        std::string lines;
        for (const auto& p : paths) lines += p + "\n";
        reelhaul::gen::write_file(list, lines);
      }
    }

    std::printf("%s: %.1f MiB text, %zu distinct references, generated in %.2f s\n", out.c_str(),
                static_cast<double>(text.size()) / (1024.0 * 1024.0), refs, generate_s);
    // With --plain the compressed string is empty, so this block, which divides by its size, must
    // be skipped.
    if (!plain) {
      std::printf("gzip level %d: %.1f MiB (%.1fx) in %.2f s\n", level,
                  static_cast<double>(bytes.size()) / (1024.0 * 1024.0),
                  static_cast<double>(text.size()) / static_cast<double>(bytes.size()), compress_s);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_project: %s\n", e.what());
    return 1;
  }
  return 0;
}
