/*
 * Builds one relinked text, derives altered files from its bytes, and runs each through
 * look_at_earlier_copy and then holds_relinked_text. The first call looks at the file under two
 * limits and its result is moved into the second, which gives the verdict. That verdict must not
 * depend on the limits.
 */
#include "core/collect/earlier_copy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/scan/gzip.h"
#include "support/test_support.h"

namespace reelhaul {
namespace {

using testing::TempDir;
using testing::write_file;

// Whatever path the check takes (read while the text was rewritten or only afterwards, inflated
// whole or a block at a time), only the very bytes this program writes for the text count as the
// relinked copy; anything else is written anew.
TEST(EarlierCopy, OnlyTheBytesThisProgramWritesHoldTheRelinkedText) {
  std::string text;
  for (int i = 0; i < 2000; ++i)
    text += "<Media><Path>/Volumes/M/a.mov</Path><Id>" + std::to_string(i) + "</Id></Media>";
  // Both paths are 16 bytes long, so the text keeps its length of 113,330 bytes and a size check
  // alone cannot tell old from new.
  const std::vector<Replacement> passes = {{"/Volumes/M/a.mov", "/out/Video/a.mov"}};
  const RelinkedText relinked = relink_pieces(text, passes);
  const std::string joined = relinked.str();
  const std::string ours = gzip_compress(joined);
  // The header change leaves the inflated text the same, so comparing only the text would accept
  // it.
  std::string other_header = ours;
  other_header[4] = '\x01';  // a modification time
  std::string wrong_crc = ours;
  // A gzip member ends with its CRC-32 and then the text length, four bytes each, low byte first.
  // Flipping the lowest bit always changes the value: 113,330 becomes 113,331.
  wrong_crc[ours.size() - 8] ^= 1;
  std::string wrong_length = ours;
  wrong_length[ours.size() - 4] ^= 1;
  struct Case {
    const char* what;
    bool gzip;
    std::string bytes;
    bool holds;
  };
  // Gzip members may follow one another, so the added empty member still inflates to the right
  // text.
  const std::vector<Case> cases = {
      {"the member itself", true, ours, true},
      {"a byte after it", true, ours + "x", false},
      {"a zero byte after it", true, ours + std::string(1, '\0'), false},
      {"an empty member after it", true, ours + gzip_compress(""), false},
      {"another header", true, other_header, false},
      {"a wrong CRC-32", true, wrong_crc, false},
      {"a wrong length", true, wrong_length, false},
      {"cut short", true, ours.substr(0, ours.size() - 1), false},
      {"the text before the rewrite", true, gzip_compress(text), false},
      {"the plain text", false, joined, true},
      {"the plain text and a byte", false, joined + "x", false},
      {"the plain text before the rewrite", false, text, false},
  };
  TempDir dir;
  const std::string path = (dir / "Edit_collected.prproj").string();
  for (const Case& c : cases) {
    write_file(path, c.bytes);
    for (const std::uintmax_t read_limit : {std::uintmax_t{1} << 20, std::uintmax_t{0}}) {
      for (const std::size_t max_held : {MAX_HELD_EARLIER_TEXT, std::size_t{0}}) {
        SCOPED_TRACE(std::string(c.what) + ", read limit " + std::to_string(read_limit) + ", held up to " +
                     std::to_string(max_held));
        // Looked at anew for each pair of limits, since the check below consumes it.
        EarlierCopy earlier = look_at_earlier_copy(path, c.gzip, read_limit, system_copy_io(), max_held);
        EXPECT_EQ(holds_relinked_text(path, std::move(earlier), relinked, c.gzip), c.holds);
      }
    }
  }
}

}  // namespace
}  // namespace reelhaul
