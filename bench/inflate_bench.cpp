// Throughput of reading a project: gzip inflate, the UTF-8 check and the lossy decode.
// Usage: inflate_bench [project.prproj | size-in-MB]
// Without a file it builds project-like XML text (200 MB unless a size is given).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "core/scan/gzip.h"
#include "core/util/utf8.h"

namespace {

using Clock = std::chrono::steady_clock;

// Appends whole records until the text holds at least `size` bytes, so the result runs over by up
// to one record and the closing tag.
std::string synthetic_project(std::size_t size) {
  static const char HEX[] = "0123456789abcdef";
  std::string text = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PremiereData>\n";
  // The spare 512 bytes hold the last record (under 300 bytes, even when begun at size - 1) and
  // the closing tag, so the string need not grow again.
  text.reserve(size + 512);
  // A xorshift state must not be zero, or every draw would be zero. The fixed seed yields the same
  // text on each run, which keeps timings comparable.
  unsigned long long x = 88172645463325252ULL;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  while (text.size() < size) {
    std::string guid;
    for (int i = 0; i < 32; ++i) guid += HEX[next() % 16];
    // One draw fills all the numbers of a record; the shifts make each field start from different
    // bits.
    const unsigned long long r = next();
    text += "  <Media ObjectUID=\"" + guid + "\" ClassID=\"7a5c103e-f3ac-4391-b6b4-7cc3d2f9a7ff\">\n";
    text += "    <ActualMediaFilePath>E:\\撮影素材\\day" + std::to_string(r % 31) + "\\A" + std::to_string(r % 9973) +
            "_C" + std::to_string((r >> 20) % 500) + ".MOV</ActualMediaFilePath>\n";
    text += "    <Start>" + std::to_string((r >> 8) % 254016000000ULL) + "</Start><Duration>" +
            std::to_string((r >> 24) % 91445760000ULL) + "</Duration>\n  </Media>\n";
  }
  text += "</PremiereData>\n";
  return text;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Best of three runs, as MB/s of `bytes`; `prepare` runs untimed before each run.
template <typename P, typename F>
void measure(const char* label, std::size_t bytes, P&& prepare, F&& f) {
  double best = 1e30;
  for (int i = 0; i < 3; ++i) {
    prepare();
    const auto start = Clock::now();
    f();
    best = std::min(best, seconds_since(start));
  }
  // `bytes` is the size of the unpacked text, and MB here means 10^6 bytes: 209,715,200 bytes in
  // 0.5 s print as 500.0 ms and 419.4 MB/s.
  std::printf("%-34s %8.1f ms  %8.1f MB/s\n", label, best * 1e3, bytes / best / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  std::string packed;
  std::string text;
  // strtoul gives 0 for text without leading digits, so "project.prproj" is opened as a file while
  // "50" is taken as a size.
  if (argc > 1 && std::strtoul(argv[1], nullptr, 10) == 0) {
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot open %s\n", argv[1]);
      return 1;
    }
    packed.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!reelhaul::looks_like_gzip(packed)) {
      // A project stored as plain text is packed here, so both forms exist for the measurements
      // below.
      text = std::move(packed);
      packed = reelhaul::gzip_compress(text);
    } else {
      text = reelhaul::gzip_decompress(packed);
    }
  } else {
    const std::size_t mb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200;
    // Sizes count in units of 2^20 bytes: 200 asks for 209,715,200, shown below as about 209.7 MB.
    text = synthetic_project(mb << 20);
    const auto start = Clock::now();
    packed = reelhaul::gzip_compress(text);
    const double s = seconds_since(start);
    std::printf("%-34s %8.1f ms  %8.1f MB/s\n", "gzip_compress (level 9)", s * 1e3, text.size() / s / 1e6);
  }
  std::printf("text %.1f MB, gzip %.1f MB (ratio %.1f)\n", text.size() / 1e6, packed.size() / 1e6,
              double(text.size()) / packed.size());

  const auto nothing = [] {};
  measure("gzip_decompress", text.size(), nothing, [&] {
    if (reelhaul::gzip_decompress(packed).size() != text.size()) std::abort();
  });
  measure("is_valid_utf8", text.size(), nothing, [&] {
    if (!reelhaul::is_valid_utf8(text)) std::abort();
  });
  std::string copy;
  // The decoder is handed `copy` as an rvalue and may consume it, so each run needs a new one,
  // made outside the timed part.
  measure(
      "decode_utf8_lossy (valid)", text.size(), [&] { copy = text; },
      [&] {
        if (reelhaul::decode_utf8_lossy(std::move(copy)).size() != text.size()) std::abort();
      });
  std::string damaged = text;
  // 0xFF never occurs in valid UTF-8. Starting at offset 1000, a 209,715,200-byte text gets 2,098
  // such bytes; one of 1000 bytes or fewer stays undamaged.
  for (std::size_t i = 1000; i < damaged.size(); i += 100000) damaged[i] = '\xFF';
  measure(
      "decode_utf8_lossy (damaged)", text.size(), [&] { copy = damaged; },
      [&] {
        // Only emptiness is checked, since replacing bad bytes can change the length.
        if (reelhaul::decode_utf8_lossy(std::move(copy)).empty()) std::abort();
      });
  return 0;
}
