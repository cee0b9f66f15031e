// The relinked copy on a generated project-like text.
//
//   relink_bench [megabytes=200] [targets=20000] [check|fast] [long folder name length=120]
// times the rewrite alone (before compression). With "check", the plain pass-by-pass rewrite runs
// as well (slow on large inputs) and the two results are compared. One path in fifty has a folder
// name of the given length; the longest path sets how far the rewrite looks around each occurrence.
//
//   relink_bench compress [--size-mb 200] [--targets 16000] [--rounds 5] [--dir DIR] [--once]
// times the whole relinked copy of a compressed project (rewrite, compression, write, sync) beside
// `pigz -9` and `gzip -9` of the same rewritten text, on the cores this process may run on (start
// it under taskset: the tools inherit the same cores). See bench/README.md.
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/collect/relink.h"
#include "core/scan/gzip.h"
#include "core/scan/text_replace.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Processor time of this process, which other work on a busy machine disturbs less than wall time.
double cpu_seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

struct Generated {
  std::string text;
  std::vector<std::string> raws;
  std::vector<std::string> texts;
  std::vector<std::string> dests;  // the destination each raw text is relinked to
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
      g.dests.push_back(dest);
      doubled_of[i] = doubled;
    }
    g.raws.push_back(path);
    g.texts.push_back(reelhaul::relink_replacement_text(path, dest));
    g.dests.push_back(dest);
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

// --- The relinked copy beside pigz -9 and gzip -9 ---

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
void reset_peak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// "0-4" style list of the cores this process may run on, and their number.
std::string allowed_cores(int& count) {
  cpu_set_t set;
  CPU_ZERO(&set);
  count = 0;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return "?";
  std::string list;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &set)) continue;
    ++count;
    int last = cpu;
    while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &set)) ++last;
    if (!list.empty()) list += ',';
    list += std::to_string(cpu);
    if (last > cpu) list += '-' + std::to_string(last);
    count += last - cpu;
    cpu = last;
  }
  return list;
}

// Runs `tool -9 -c input > output` and then sync; returns the wall time, or a negative one when the
// tool could not be run or failed.
double time_tool(const char* tool, const std::string& input, const std::string& output) {
  const auto start = Clock::now();
  const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fd, STDOUT_FILENO);
  std::vector<char*> args = {const_cast<char*>(tool), const_cast<char*>("-9"), const_cast<char*>("-c"),
                             const_cast<char*>(input.c_str()), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, tool, &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fd);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  ::sync();
  return seconds_since(start);
}

std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// True when zlib's own reader finds exactly one gzip member in `data`, spanning all of it.
bool is_one_member(const std::string& data) {
  z_stream strm{};
  if (inflateInit2(&strm, 16 + MAX_WBITS) != Z_OK) return false;
  std::vector<unsigned char> scratch(1 << 20);
  strm.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  strm.avail_in = static_cast<uInt>(data.size());
  int ret = Z_OK;
  while (ret == Z_OK) {
    strm.next_out = scratch.data();
    strm.avail_out = static_cast<uInt>(scratch.size());
    ret = inflate(&strm, Z_NO_FLUSH);
  }
  const bool whole = ret == Z_STREAM_END && strm.avail_in == 0;
  inflateEnd(&strm);
  return whole;
}

std::uint64_t file_size(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

int compress_main(int argc, char** argv) {
  std::size_t megabytes = 200;
  std::size_t targets = 16000;
  int rounds = 5;
  bool once = false;
  std::string dir;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--size-mb" && has_value) {
      megabytes = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--targets" && has_value) {
      targets = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--rounds" && has_value) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--dir" && has_value) {
      dir = argv[++i];
    } else if (arg == "--once") {
      once = true;
    } else {
      std::fprintf(stderr,
                   "usage: relink_bench compress [--size-mb N] [--targets N] [--rounds N] [--dir DIR] [--once]\n");
      return 2;
    }
  }
  const bool made_dir = dir.empty();
  if (made_dir) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/relink_bench.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      return 1;
    }
    dir = pattern;
  }
  int cores = 0;
  const std::string core_list = allowed_cores(cores);

  auto start = Clock::now();
  Generated g = generate(megabytes, targets, 120);
  std::vector<reelhaul::MediaRef> refs(g.raws.size());
  std::vector<reelhaul::MediaRef*> pointers;
  for (std::size_t i = 0; i < refs.size(); ++i) {
    refs[i].raw = g.raws[i];
    refs[i].dest = g.dests[i];
    pointers.push_back(&refs[i]);
  }
  std::printf("generated %.1f MiB, %zu targets, %zu raw texts in %.2f s; cores %s (%d)\n", g.text.size() / 1048576.0,
              targets, g.raws.size(), seconds_since(start), core_list.c_str(), cores);

  const std::string project = dir + "/Show.prproj";
  const std::string ours = reelhaul::relinked_copy_path(project, dir);
  const double text_mib = g.text.size() / 1048576.0;
  if (once) {
    std::printf("resident before the write (the project text, the references): %.1f MiB\n",
                status_kib("VmRSS") / 1024.0);
    ::unlink(ours.c_str());
    reset_peak();
    start = Clock::now();
    reelhaul::write_relinked_copy(project, dir, pointers, g.text, true);
    ::sync();
    std::printf("relinked copy: %.3f s, %.2f MiB, peak %.1f MiB = %.2f x the text\n", seconds_since(start),
                file_size(ours) / 1048576.0, status_kib("VmHWM") / 1024.0, status_kib("VmHWM") / 1024.0 / text_mib);
    if (made_dir) {
      ::unlink(ours.c_str());
      ::rmdir(dir.c_str());
    }
    return 0;
  }

  // The tools compress the same rewritten text, read from a file the page cache holds.
  const std::string text_path = dir + "/relinked.xml";
  {
    std::vector<reelhaul::Replacement> passes;
    for (std::size_t i = 0; i < g.raws.size(); ++i) passes.push_back({g.raws[i], g.texts[i]});
    const std::string relinked = reelhaul::relink_text(g.text, passes);
    std::ofstream(text_path, std::ios::binary).write(relinked.data(), static_cast<std::streamsize>(relinked.size()));
  }
  const std::string pigz_out = dir + "/pigz.gz";
  const std::string gzip_out = dir + "/gzip.gz";
  const double gzip_time = time_tool("gzip", text_path, gzip_out);
  if (gzip_time < 0) {
    std::fprintf(stderr, "gzip -9 could not be run\n");
    return 1;
  }

  std::vector<double> ours_times;
  std::vector<double> pigz_times;
  std::vector<double> ratios;
  double first_peak_mib = 0;  // the first write, as a collection makes it
  double peak_mib = 0;
  for (int round = 0; round < rounds; ++round) {
    double ours_time = 0;
    double pigz_time = 0;
    for (int turn = 0; turn < 2; ++turn) {
      if ((turn == 0) == (round % 2 == 0)) {
        // A copy that already holds the text would be left as it is (a rerun's shortcut): every
        // round writes a fresh one, as a first collection does.
        ::unlink(ours.c_str());
        reset_peak();
        start = Clock::now();
        reelhaul::write_relinked_copy(project, dir, pointers, g.text, true);
        ::sync();
        ours_time = seconds_since(start);
        peak_mib = std::max(peak_mib, status_kib("VmHWM") / 1024.0);
        if (first_peak_mib == 0) first_peak_mib = peak_mib;
      } else {
        pigz_time = time_tool("pigz", text_path, pigz_out);
        if (pigz_time < 0) {
          std::fprintf(stderr, "pigz -9 could not be run (apt-get install pigz)\n");
          return 1;
        }
      }
    }
    std::printf("round %d: relinked copy %.3f s, pigz -9 %.3f s\n", round + 1, ours_time, pigz_time);
    ours_times.push_back(ours_time);
    pigz_times.push_back(pigz_time);
    ratios.push_back(ours_time / pigz_time);
  }

  const std::string packed = read_whole(ours);
  const bool same_text = reelhaul::gzip_decompress(packed) == read_whole(text_path);
  const bool header = packed.compare(0, 10, std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff", 10)) == 0;
  const bool one_member = is_one_member(packed);
  const double gzip_size = static_cast<double>(file_size(gzip_out));
  std::printf("gzip -9 (once): %.3f s, %.2f MiB\n", gzip_time, gzip_size / 1048576.0);
  std::printf("pigz -9:        median %.3f s, %.2f MiB (%+.2f %% of gzip -9)\n", median(pigz_times),
              file_size(pigz_out) / 1048576.0, 100.0 * (file_size(pigz_out) / gzip_size - 1));
  std::printf("relinked copy:  median %.3f s, %.2f MiB (%+.2f %% of gzip -9)\n", median(ours_times),
              packed.size() / 1048576.0, 100.0 * (packed.size() / gzip_size - 1));
  std::printf("relinked copy / pigz -9: median of the rounds' ratios %.2f (goal <= 1.0)\n", median(ratios));
  std::printf(
      "peak resident size while writing: first write %.1f MiB = %.2f x the text (goal <= 1.5), "
      "highest over the rounds %.1f MiB = %.2f x\n",
      first_peak_mib, first_peak_mib / text_mib, peak_mib, peak_mib / text_mib);
  std::printf("decompressed text %s, header %s, %s\n", same_text ? "identical" : "DIFFERENT",
              header ? "as specified" : "DIFFERENT", one_member ? "one gzip member" : "NOT ONE MEMBER");
  if (made_dir) {
    for (const std::string& file : {ours, text_path, pigz_out, gzip_out}) ::unlink(file.c_str());
    ::rmdir(dir.c_str());
  }
  return same_text && header && one_member ? 0 : 1;
}

int rewrite_main(int argc, char** argv) {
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

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "compress") return compress_main(argc - 1, argv + 1);
  return rewrite_main(argc, argv);
}
