#include "core/scan/gzip_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/util/errors.h"

namespace reelhaul {
namespace {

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

struct Outcome {
  std::string text;
  std::string error;
  bool streamed = false;
};

Outcome through_stream(const std::string& data, std::size_t min_text) {
  Outcome outcome;
  InflatingText inflating(data, min_text);
  try {
    outcome.text = inflating.finish(outcome.streamed);
  } catch (const ReelhaulError& error) {
    outcome.error = error.what();
  }
  return outcome;
}

Outcome in_one_call(const std::string& data) {
  Outcome outcome;
  try {
    outcome.text = gzip_decompress(data);
  } catch (const ReelhaulError& error) {
    outcome.error = error.what();
  }
  return outcome;
}

void put_le32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Every stream gives the text, or the error, that inflating it in one call gives; only the one
// plain member is streamed, everything else is left to the one call.
TEST(InflatingText, GivesWhatOneCallGivesForEveryKindOfStream) {
  const std::string text = sample_text(9 << 20, 1);  // several steps of the inflater
  const std::string good = gzip_compress(text);
  std::string bad_crc = good;
  bad_crc[bad_crc.size() - 8] = static_cast<char>(bad_crc[bad_crc.size() - 8] ^ 1);
  std::string long_length = good;
  put_le32(long_length, long_length.size() - 4, static_cast<std::uint32_t>(text.size() + 1));
  std::string short_length = good;
  put_le32(short_length, short_length.size() - 4, static_cast<std::uint32_t>(text.size() - 1));
  std::string bad_block = good;
  bad_block[good.size() / 2] = static_cast<char>(bad_block[good.size() / 2] ^ 0x5A);
  struct Case {
    const char* name;
    std::string data;
    bool streams;
  };
  const std::vector<Case> cases = {
      {"one member", good, true},
      {"two members", gzip_compress("<a/>") + good, false},
      {"zero padding", good + std::string(4, '\0'), false},
      {"other data after", good + "x", false},
      {"truncated", good.substr(0, good.size() / 3), false},
      {"truncated trailer", good.substr(0, good.size() - 3), false},
      {"damaged CRC", bad_crc, false},
      {"length one more", long_length, false},
      {"length one less", short_length, false},
      {"damaged block", bad_block, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome streamed = through_stream(c.data, 1);
    const Outcome expected = in_one_call(c.data);
    EXPECT_EQ(streamed.error, expected.error);
    EXPECT_TRUE(streamed.text == expected.text);
#if REELHAUL_HAVE_ISAL
    EXPECT_EQ(streamed.streamed, c.streams);
#endif
  }
  // A text below the least size is inflated in one call, and so is a stream that is not gzip.
  EXPECT_FALSE(through_stream(good, text.size() + 1).streamed);
  EXPECT_FALSE(InflatingText("<xml/>", 1).streaming());
}

// What a reader sees while the text inflates are the text's own bytes, never changed later.
TEST(InflatingText, BytesShownWhileInflatingAreTheTextsOwn) {
  const std::string text = sample_text(13 << 20, 2);
  const std::string packed = gzip_compress(text);
  InflatingText inflating(packed, 1);
  if (!inflating.streaming()) GTEST_SKIP() << "this build inflates in one call";
  std::vector<std::string> seen;
  std::size_t wanted = 1;
  for (;;) {
    bool ended = false;
    const std::size_t final = inflating.wait_for(wanted, ended);
    seen.emplace_back(inflating.data(), final);
    if (ended) break;
    wanted = final + 1;
  }
  bool streamed = false;
  const std::string whole = inflating.finish(streamed);
  EXPECT_TRUE(streamed);
  ASSERT_TRUE(whole == text);
  for (const std::string& prefix : seen) {
    ASSERT_LE(prefix.size(), text.size());
    EXPECT_EQ(std::memcmp(prefix.data(), text.data(), prefix.size()), 0);
  }
}

}  // namespace
}  // namespace reelhaul
