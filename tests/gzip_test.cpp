#include "core/scan/gzip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/errors.h"

// Counts the bytes held through operator new, so a test can show that a compression bomb is
// refused before its output is allocated, and that a stream never needs much more memory than
// its limit. Replacing the global operator new is the only portable way to see allocations made
// inside the library. Each block carries its size in a 16-byte prefix (keeping malloc's
// alignment) so that the delete side knows what it gives back.
namespace {
std::atomic<std::size_t> g_live_bytes{0};
std::atomic<std::size_t> g_peak_live_bytes{0};
}  // namespace

void* operator new(std::size_t size) {
  void* block = std::malloc(size + 16);
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = size;
  const std::size_t live = g_live_bytes.fetch_add(size, std::memory_order_relaxed) + size;
  std::size_t peak = g_peak_live_bytes.load(std::memory_order_relaxed);
  while (live > peak && !g_peak_live_bytes.compare_exchange_weak(peak, live)) {
  }
  return static_cast<char*>(block) + 16;
}

// GCC sees the inlined free() below paired with a new-expression and warns, not knowing that
// the operator new above is the malloc() it pairs with.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  void* block = static_cast<char*>(p) - 16;
  g_live_bytes.fetch_sub(*static_cast<std::size_t*>(block), std::memory_order_relaxed);
  std::free(block);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace reelhaul {
namespace {

std::string raw_deflate(const std::string& content) {
  z_stream strm{};
  EXPECT_EQ(deflateInit2(&strm, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&strm, content.size()), '\0');
  strm.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  strm.avail_in = static_cast<uInt>(content.size());
  strm.next_out = reinterpret_cast<Bytef*>(out.data());
  strm.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&strm, Z_FINISH), Z_STREAM_END);
  out.resize(strm.total_out);
  deflateEnd(&strm);
  return out;
}

std::uint32_t crc_of(const std::string& bytes) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

void put_le32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

struct MemberOptions {
  std::optional<std::string> extra;
  std::optional<std::string> name;
  std::optional<std::string> comment;
  bool header_crc = false;
  bool bad_header_crc = false;
  std::optional<std::uint32_t> crc;    // replaces the right CRC-32
  std::optional<std::uint32_t> isize;  // replaces the right length
};

// One gzip member built by hand, so every header field and trailer value can be chosen.
std::string member(const std::string& content, const MemberOptions& o = {}) {
  unsigned char flags = 0;
  if (o.header_crc) flags |= 0x02;
  if (o.extra) flags |= 0x04;
  if (o.name) flags |= 0x08;
  if (o.comment) flags |= 0x10;
  std::string out("\x1f\x8b\x08", 3);
  out += static_cast<char>(flags);
  out += std::string("\x00\x00\x00\x00\x00\x03", 6);
  if (o.extra) {
    out += static_cast<char>(o.extra->size() & 0xFF);
    out += static_cast<char>(o.extra->size() >> 8);
    out += *o.extra;
  }
  if (o.name) out += *o.name + '\0';
  if (o.comment) out += *o.comment + '\0';
  if (o.header_crc) {
    std::uint32_t crc = crc_of(out) & 0xFFFF;
    if (o.bad_header_crc) crc ^= 1;
    out += static_cast<char>(crc & 0xFF);
    out += static_cast<char>(crc >> 8);
  }
  out += raw_deflate(content);
  put_le32(out, o.crc.value_or(crc_of(content)));
  put_le32(out, o.isize.value_or(static_cast<std::uint32_t>(content.size())));
  return out;
}

// Text that compresses like a project: repetitive markup with varying numbers.
std::string sample_text(std::size_t size, unsigned seed) {
  std::string text;
  text.reserve(size + 64);
  unsigned x = seed;
  while (text.size() < size) {
    x = x * 1103515245u + 12345u;
    text += "<Clip id=\"" + std::to_string(x % 100000) + "\"><Path>D:\\素材\\take_" + std::to_string((x >> 8) % 977) +
            ".mov</Path></Clip>\n";
  }
  text.resize(size);
  return text;
}

std::string error_of(const std::string& data, std::uint64_t max_output = MAX_INFLATED_BYTES) {
  try {
    gzip_decompress(data, max_output);
  } catch (const ReelhaulError& e) {
    return e.what();
  }
  return "(no error)";
}

const std::string DAMAGED = "gzip データが壊れています";
const std::string TRUNCATED = "gzip データが途中で切れています";
const std::string TRAILING = "gzip データの後ろに余分なデータがあります";

TEST(GzipDecompress, PythonWrittenMemberWithFileName) {
  const std::string data(
      "\x1f\x8b\x08\x08\x00\x00\x00\x00\x02\xff\x70\x72\x6f\x6a\x65\x63\x74\x2e\x70\x72\x70\x72"
      "\x6f\x6a\x00\xb3\x09\x28\xca\xcf\x4a\x4d\x2e\xb1\x7b\xbe\x65\xc1\xb3\xb9\x13\x6c\xf4\x61"
      "\x7c\x2e\x00\x21\x29\x34\x99\x1a\x00\x00\x00",
      55);
  EXPECT_TRUE(looks_like_gzip(data));
  EXPECT_EQ(gzip_decompress(data), "<Project>素材</Project>\n");
}

TEST(GzipDecompress, OptionalHeaderFieldsAreSkipped) {
  const std::string content = "<Project/>";
  MemberOptions all;
  all.extra = std::string("AB\x04\x00xyz!", 8);
  all.name = "a.prproj";
  all.comment = "note";
  all.header_crc = true;
  MemberOptions extra_only;
  extra_only.extra = std::string();
  MemberOptions crc_only;
  crc_only.header_crc = true;
  for (const MemberOptions& o : {all, extra_only, crc_only}) {
    EXPECT_EQ(gzip_decompress(member(content, o)), content);
  }
}

TEST(GzipDecompress, MembersAreJoinedAndZeroPaddingSkipped) {
  const std::string a = member("first ");
  const std::string b = member("second");
  const std::string empty = member("");
  const std::string zeros(100, '\0');
  EXPECT_EQ(gzip_decompress(a + b), "first second");
  EXPECT_EQ(gzip_decompress(a + zeros + b + zeros), "first second");
  EXPECT_EQ(gzip_decompress(empty), "");
  EXPECT_EQ(gzip_decompress(a + empty + b), "first second");
  EXPECT_EQ(gzip_decompress(empty + std::string(1, '\0')), "");
  EXPECT_EQ(gzip_decompress(""), "");
}

// Members larger than the size hint taken from the file's last four bytes make the reader
// grow its buffer; the joined text must still come out whole and in order.
TEST(GzipDecompress, LargeMembersGrowTheBuffer) {
  const std::string a = sample_text(3 << 20, 1);
  const std::string b = sample_text(5 << 20, 2);
  const std::string c = sample_text(1000, 3);
  EXPECT_EQ(gzip_decompress(member(a) + member(b) + member(c)), a + b + c);
  // Zero padding hides the last length: the buffer starts from a guess and grows.
  EXPECT_EQ(gzip_decompress(member(b) + std::string(3, '\0')), b);
}

TEST(GzipDecompress, DamagedStreamsAreRefused) {
  const std::string content = sample_text(5000, 4);
  const std::string good = member(content);

  std::string bad_block = good;
  bad_block[10] = static_cast<char>(bad_block[10] | 0x06);  // block type 3 does not exist
  MemberOptions bad_crc;
  bad_crc.crc = crc_of(content) ^ 0x100;
  MemberOptions bad_isize;
  bad_isize.isize = static_cast<std::uint32_t>(content.size() + 1);
  MemberOptions bad_header_crc;
  bad_header_crc.header_crc = true;
  bad_header_crc.bad_header_crc = true;
  std::string bad_method = good;
  bad_method[2] = 7;
  std::string reserved_flag = good;
  reserved_flag[3] = 0x20;

  EXPECT_EQ(error_of(bad_block), DAMAGED);
  EXPECT_EQ(error_of(member("ok") + bad_block), DAMAGED);
  EXPECT_EQ(error_of(member(content, bad_crc)), DAMAGED + " (CRC-32 が一致しません)");
  EXPECT_EQ(error_of(member(content, bad_isize)), DAMAGED + " (長さが一致しません)");
  EXPECT_EQ(error_of(member(content, bad_header_crc)), DAMAGED);
  EXPECT_EQ(error_of(bad_method), DAMAGED);
  EXPECT_EQ(error_of(reserved_flag), DAMAGED);
  EXPECT_EQ(error_of("<?xml version=\"1.0\"?>"), DAMAGED);
  // A fault in a later member fails the whole stream.
  EXPECT_EQ(error_of(member("ok") + member(content, bad_crc)), DAMAGED + " (CRC-32 が一致しません)");
}

TEST(GzipDecompress, EveryTruncationIsReportedAsSuch) {
  MemberOptions o;
  o.extra = "xy";
  o.name = "n.prproj";
  o.comment = "c";
  o.header_crc = true;
  const std::string whole = member(sample_text(3000, 5), o);
  const std::string before = member("first");  // a later member is read on another path
  for (std::size_t length = 1; length < whole.size(); ++length) {
    SCOPED_TRACE(length);
    EXPECT_EQ(error_of(whole.substr(0, length)), TRUNCATED);
    EXPECT_EQ(error_of(before + whole.substr(0, length)), TRUNCATED);
  }
  EXPECT_EQ(error_of(member("a") + "\x1f"), TRUNCATED);
  EXPECT_EQ(error_of(member("a") + "\x1f\x8b"), TRUNCATED);
}

TEST(GzipDecompress, OtherDataAfterAMemberIsRefused) {
  const std::string m = member("text");
  EXPECT_EQ(error_of(m + "x"), TRAILING);
  EXPECT_EQ(error_of(m + std::string(8, '\0') + "x"), TRAILING);
  EXPECT_EQ(error_of(m + "\x1f" + "x"), TRAILING);
  EXPECT_EQ(error_of(m + "\n"), TRAILING);
}

TEST(GzipDecompress, LimitIsInclusive) {
  const std::string content(1 << 20, 'z');
  const std::string m = member(content);
  EXPECT_EQ(gzip_decompress(m, 1 << 20).size(), std::size_t{1} << 20);
  EXPECT_EQ(error_of(m, (1 << 20) - 1), "展開後のサイズが上限 (1048575 バイト) を超えています");
  // Each member fits, the two together do not.
  EXPECT_EQ(error_of(m + m, 3 << 19), "展開後のサイズが上限 (1536 KiB) を超えています");
  EXPECT_EQ(gzip_decompress(member(""), 0), "");
  EXPECT_EQ(error_of(member("x"), 0), "展開後のサイズが上限 (0 バイト) を超えています");
}

// Most memory held at once while `f` runs, beyond what was held before.
template <typename F>
std::size_t peak_extra_memory(F&& f) {
  const std::size_t before = g_live_bytes.load();
  g_peak_live_bytes = before;
  f();
  return g_peak_live_bytes.load() - before;
}

constexpr std::size_t SLACK = 256 << 10;

TEST(GzipDecompress, BombIsRefusedWithoutAllocatingItsSize) {
  const std::string bomb = member(std::string(20'000'000, '\0'));
  ASSERT_LT(bomb.size(), 100'000u);
  constexpr std::size_t LIMIT = 1 << 20;
  EXPECT_LE(peak_extra_memory([&] { EXPECT_EQ(error_of(bomb, LIMIT), "展開後のサイズが上限 (1 MiB) を超えています"); }),
            LIMIT + SLACK);

  // The same in many members, none of them over the limit on its own.
  std::string members;
  const std::string one = member(std::string(1 << 20, '\0'));
  for (int i = 0; i < 40; ++i) members += one;
  EXPECT_LE(
      peak_extra_memory([&] { EXPECT_EQ(error_of(members, 8 << 20), "展開後のサイズが上限 (8 MiB) を超えています"); }),
      (8 << 20) + SLACK);

  // A tiny member whose trailer claims almost 4 GiB must not make the reader believe it.
  MemberOptions liar;
  liar.isize = 0xFFFFFFF0u;
  EXPECT_LE(peak_extra_memory([&] { EXPECT_EQ(error_of(member("tiny", liar)), DAMAGED + " (長さが一致しません)"); }),
            SLACK);
}

// A multi-member text as large as the limit is read without holding much more than the limit
// at any moment (no old and new buffer side by side while the text grows).
TEST(GzipDecompress, ManyMembersUpToTheLimitNeedNoMoreThanTheLimit) {
  std::string members;
  std::string expected;
  for (unsigned i = 0; i < 8; ++i) {
    const std::string text = sample_text(1 << 20, i);
    members += member(text);
    expected += text;
  }
  std::string result;
  EXPECT_LE(peak_extra_memory([&] { result = gzip_decompress(members, 8 << 20); }), (8 << 20) + SLACK);
  EXPECT_EQ(result, expected);
}

TEST(GzipDecompress, DefaultLimitIsFourGiB) {
  EXPECT_EQ(MAX_INFLATED_BYTES, std::uint64_t{4} << 30);
  EXPECT_EQ(error_of(member("ab"), 1), "展開後のサイズが上限 (1 バイト) を超えています");
}

// zlib's own reader, independent of gzip_decompress.
std::string zlib_gunzip(const std::string& data) {
  z_stream strm{};
  EXPECT_EQ(inflateInit2(&strm, 16 + MAX_WBITS), Z_OK);
  std::string out;
  char buf[65536];
  strm.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  strm.avail_in = static_cast<uInt>(data.size());
  int ret = Z_OK;
  while (ret == Z_OK) {
    strm.next_out = reinterpret_cast<Bytef*>(buf);
    strm.avail_out = sizeof buf;
    ret = inflate(&strm, Z_NO_FLUSH);
    out.append(buf, sizeof buf - strm.avail_out);
  }
  EXPECT_EQ(ret, Z_STREAM_END);
  EXPECT_EQ(strm.avail_in, 0u);
  inflateEnd(&strm);
  return out;
}

TEST(GzipCompress, FixedHeaderAndRoundTrip) {
  const std::string header("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff", 10);
  for (const std::string& content : {std::string(), std::string("<Project/>"), sample_text(2 << 20, 6)}) {
    SCOPED_TRACE(content.size());
    const std::string packed = gzip_compress(content);
    ASSERT_GE(packed.size(), 18u);
    EXPECT_EQ(packed.substr(0, 10), header);
    EXPECT_EQ(gzip_decompress(packed), content);
    EXPECT_EQ(zlib_gunzip(packed), content);
  }
}

TEST(GzipCompress, UsesTheHighestLevel) {
  const std::string content = sample_text(1 << 20, 7);
  z_stream strm{};
  ASSERT_EQ(deflateInit2(&strm, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string expected(deflateBound(&strm, content.size()), '\0');
  strm.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  strm.avail_in = static_cast<uInt>(content.size());
  strm.next_out = reinterpret_cast<Bytef*>(expected.data());
  strm.avail_out = static_cast<uInt>(expected.size());
  ASSERT_EQ(deflate(&strm, Z_FINISH), Z_STREAM_END);
  expected.resize(strm.total_out);
  deflateEnd(&strm);
  // Same deflate data as a one-shot level-9 compression; only the header's OS byte differs.
  const std::string packed = gzip_compress(content);
  ASSERT_EQ(packed.size(), expected.size());
  EXPECT_EQ(packed.substr(10), expected.substr(10));
}

// --- Deflate in blocks on worker threads ---

const std::string GZIP_HEADER("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff", 10);

// The text cut at irregular places into pieces, some of them empty.
std::vector<std::string_view> cut_into_pieces(std::string_view text, unsigned seed) {
  std::vector<std::string_view> pieces;
  unsigned x = seed;
  for (std::size_t at = 0; at < text.size();) {
    x = x * 1103515245u + 12345u;
    const std::size_t length = std::min<std::size_t>(text.size() - at, (x >> 8) % 3000);
    pieces.push_back(text.substr(at, length));
    at += length;
  }
  pieces.emplace_back();
  return pieces;
}

TEST(GzipCompressThreads, BlocksOnWorkersGiveOneMemberOfTheSameText) {
  // Blocks larger and smaller than the 32 KiB dictionary (which then reaches over several
  // blocks), and texts that end just before, on and after a block's end.
  for (const std::size_t block : {std::size_t{65536}, std::size_t{20000}}) {
    const std::size_t sizes[] = {0,     1,         100,           32767,     32768,         32769,         block - 1,
                                 block, block + 1, 2 * block - 1, 2 * block, 2 * block + 1, 7 * block + 13};
    for (const std::size_t size : sizes) {
      SCOPED_TRACE(std::to_string(block) + " / " + std::to_string(size));
      const std::string text = sample_text(size, static_cast<unsigned>(size));
      const std::string sequential = gzip_compress(std::vector<std::string_view>{text}, {block, 1});
      const std::string parallel = gzip_compress(std::vector<std::string_view>{text}, {block, 4});
      const std::string one_stream = gzip_compress(text);
      // The blocks, not the workers, decide every byte.
      EXPECT_EQ(parallel, sequential);
      EXPECT_EQ(gzip_compress(cut_into_pieces(text, 3), {block, 3}), sequential);
      EXPECT_EQ(parallel.substr(0, 10), GZIP_HEADER);
      // zlib's reader takes it as one member spanning the whole output.
      EXPECT_EQ(zlib_gunzip(parallel), text);
      EXPECT_EQ(gzip_decompress(parallel), text);
      EXPECT_EQ(gzip_decompress(one_stream), text);
    }
  }
}

TEST(GzipCompressThreads, PrimedBlocksCompressAsWellAsOneStream) {
  // Each block starts with the text before it as its dictionary: cutting costs next to nothing.
  const std::string text = sample_text(4 << 20, 11);
  const std::string one_stream = gzip_compress(std::vector<std::string_view>{text}, {text.size(), 1});
  const std::string blocks = gzip_compress(std::vector<std::string_view>{text}, {std::size_t{64} << 10, 4});
  EXPECT_LT(static_cast<double>(blocks.size()), 1.01 * static_cast<double>(one_stream.size()));
  EXPECT_EQ(gzip_decompress(blocks), text);
}

TEST(GzipCompressThreads, TheMemberIsWrittenInOrderAndAFailedWriteStopsTheWorkers) {
  const std::string text = sample_text(300000, 4);
  const std::vector<std::string_view> pieces = cut_into_pieces(text, 9);
  std::vector<std::string> parts;
  gzip_compress_to(pieces, [&](std::string_view part) { parts.emplace_back(part); }, {20000, 4});
  ASSERT_EQ(parts.size(), 18u);  // the header, 15 blocks, CRC-32 and length
  EXPECT_EQ(parts.front(), GZIP_HEADER);
  std::string joined;
  for (const std::string& part : parts) joined += part;
  EXPECT_EQ(joined, gzip_compress(pieces, {20000, 4}));

  // The workers stop and are joined; the writer's failure comes through as it was.
  int written = 0;
  const auto failing = [&](std::string_view) {
    if (++written == 3) throw ReelhaulError("disk full");
  };
  EXPECT_THROW(
      try {
        gzip_compress_to(pieces, failing, {20000, 4});
      } catch (const ReelhaulError& e) {
        EXPECT_STREQ(e.what(), "disk full");
        throw;
      },
      ReelhaulError);
  EXPECT_EQ(written, 3);
}

}  // namespace
}  // namespace reelhaul
