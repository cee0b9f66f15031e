// The pieces of the ASC MHL seal: C4 ids, dates, manifests, the chain and the history
// of a managed folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/util/errors.h"
#include "core/util/paths.h"
#include "core/verify/c4_id.h"
#include "core/verify/mhl_chain.h"
#include "core/verify/mhl_folder.h"
#include "core/verify/mhl_manifest.h"
#include "core/verify/xs_datetime.h"
#include "support/test_support.h"

namespace reelhaul {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::source_dir;
using testing::TempDir;
using testing::write_file;

// Relative to the source tree; the tests join it to source_dir(), so the working directory does
// not matter.
const fs::path ASC_EXAMPLE = fs::path("tests") / "mhl_schema" / "0001_TEST01_2019-10-11_155603.mhl";

// An id is c4 followed by 88 base-58 digits, 90 characters in all. A digest whose number needs
// fewer digits is filled up with 1, the base-58 digit for zero, so the length never varies.
TEST(C4Id, KnownIds) {
  // The C4 id of no bytes, as the C4 standard publishes it.
  EXPECT_EQ(c4_id(""), "c459dsjfscH38cYeXXYogktxf4Cd9ibshE3BHUo6a58hBXmRQdZrAkZzsWcbWtDg5oQstpDuni4Hirj75GEmTc1sFT");
  // The ASC example manifest, computed with an independent SHA-512 and base-58 conversion.
  EXPECT_EQ(c4_id(read_file(source_dir() / ASC_EXAMPLE)),
            "c453UjZqdJ3ivPKtHLxvkF2HBH7k5bnzb8kvqMn5EBe6qsdr6okuNCNFaesFKJX3dKH9xRBkaDsXqpFVw3xNniLE6f");
  // A digest of zeros is all padding.
  EXPECT_EQ(c4_id_of_digest(Sha512Digest{}), "c4" + std::string(88, '1'));
}

// Also the modification time of the first clip in the ASC example manifest, which is why the
// manifest test compares with it too.
constexpr std::int64_t EXAMPLE_NS = 1570802163 * NANOS_PER_SECOND;  // 2019-10-11T13:56:03Z

TEST(XsDateTime, FormatsParsesAndNamesUtcTimes) {
  EXPECT_EQ(parse_xs_datetime("2019-10-11T15:56:03+02:00"), EXAMPLE_NS);
  EXPECT_EQ(parse_xs_datetime("2019-10-11T13:56:03Z"), EXAMPLE_NS);
  EXPECT_EQ(parse_xs_datetime("2019-10-11T13:56:03.25Z"), EXAMPLE_NS + 250'000'000);
  // A tenth digit is accepted but lies below a nanosecond, so it does not reach the result.
  EXPECT_EQ(parse_xs_datetime("2019-10-11T13:56:03.1234567891Z"), EXAMPLE_NS + 123'456'789);
  // The offset is subtracted to reach UTC: 08:26:03 less minus 5:30 is 13:56:03.
  EXPECT_EQ(parse_xs_datetime("2019-10-11T08:26:03-05:30"), EXAMPLE_NS);
  EXPECT_EQ(parse_xs_datetime("1969-12-31T23:00:00Z"), -3600 * NANOS_PER_SECOND);
  // Bad text gives nullopt, not an exception. The entries lack a zone, have month 13, have 30
  // February, use a space for the T, omit the colon in the offset, carry trailing text, or are
  // empty.
  for (const char* bad : {"2019-10-11T13:56:03", "2019-13-11T13:56:03Z", "2019-02-30T00:00:00Z", "2019-10-11 13:56:03Z",
                          "2019-10-11T13:56:03+0200", "2019-10-11T13:56:03Zjunk", ""}) {
    EXPECT_EQ(parse_xs_datetime(bad), std::nullopt) << bad;
  }
  // Whole seconds have no fraction; others keep theirs to the nanosecond.
  for (const std::int64_t instant :
       {std::int64_t{0}, EXAMPLE_NS, 2145916800 * NANOS_PER_SECOND, -NANOS_PER_SECOND / 2}) {
    // The text depends on the time zone of the machine, so it is checked by parsing it back. Half
    // a second before 1970 is the hard case: its seconds must round down to -1 with a fraction of
    // .5, since a fraction cannot be negative.
    const std::string text = xs_datetime_local(instant);
    EXPECT_EQ(parse_xs_datetime(text), instant) << text;
    if (instant % NANOS_PER_SECOND == 0) {
      // Date and time take 19 characters and the offset 6, so UTC too must be written as +00:00
      // and not as Z.
      EXPECT_EQ(text.size(), 25U) << text;
    }
  }
  // The fraction starts at position 19, right after the seconds. Its trailing zeros are dropped,
  // so 120,000,000 ns becomes .12, while 7 ns needs all nine digits.
  const std::string fraction = xs_datetime_local(EXAMPLE_NS + 120'000'000);
  EXPECT_EQ(fraction.substr(19, 4), ".12+") << fraction;
  EXPECT_EQ(xs_datetime_local(EXAMPLE_NS + 7).substr(19, 10), ".000000007") << xs_datetime_local(EXAMPLE_NS + 7);
  // The fraction is cut off, not rounded: one nanosecond before 13:56:04 still gives 135603.
  EXPECT_EQ(utc_name_stamp(EXAMPLE_NS + 999'999'999), "2019-10-11_135603");
}

// The generation is padded to four digits but never shortened, so 12345 keeps all five.
TEST(MhlManifestName, GenerationFolderAndUtcStart) {
  EXPECT_EQ(mhl_manifest_name(1, "Edit_collected", EXAMPLE_NS), "0001_Edit_collected_2019-10-11_135603Z.mhl");
  EXPECT_EQ(mhl_manifest_name(12345, "素材", 0), "12345_素材_1970-01-01_000000Z.mhl");
  // A character the chain file could not carry never gets into the name.
  EXPECT_EQ(mhl_manifest_name(2, "a\vb", 0), "0002_a_b_1970-01-01_000000Z.mhl");
  // The folder part is limited in bytes, not characters. The 90 letters and three kana of three
  // bytes each make 99, and a fourth would make 102. The cut falls between characters, so the name
  // stays valid UTF-8.
  const std::string long_name = mhl_manifest_name(3, std::string(90, 'x') + "あいうえお", 0);
  EXPECT_EQ(long_name, "0003_" + std::string(90, 'x') + "あいう_1970-01-01_000000Z.mhl");
}

TEST(MhlManifest, WrittenEntriesReadBackUnchanged) {
  // The names hold what XML would change or reject if written plainly: markup characters, quotes,
  // a lone space, and a tab, line feed and carriage return, which a parser may normalise. The
  // numbers cover a size of 0, a time before 1970 and the largest hash.
  std::vector<MhlHashEntry> entries = {
      {"Video/clip.mov", 1536, EXAMPLE_NS, 0x0ea03b369a463d9dULL, HashAction::original, EXAMPLE_NS},
      {"Audio/na & ra <1>.wav", 0, 0, 0xef46db3751d8e999ULL, HashAction::verified, EXAMPLE_NS},
      {"Other/tab\tline\nfeed\rreturn.txt", 7, -3600, 1, HashAction::failed, EXAMPLE_NS},
      {" ", 1, 1, 2, HashAction::original, 1},
      {"素材/タイトル \"仮\".png", 42, EXAMPLE_NS + 123'456'789, 0xffffffffffffffffULL, HashAction::original, 0},
  };
  const std::string xml = build_mhl_manifest({EXAMPLE_NS, "edit-bay-3"}, entries);
  EXPECT_NE(xml.find("<tool version=\"1.1.5\">Reelhaul</tool>"), std::string::npos);
  EXPECT_NE(xml.find("<process>transfer</process>"), std::string::npos);
  EXPECT_NE(xml.find("<hostname>edit-bay-3</hostname>"), std::string::npos);
  // The hash always takes 16 hex digits. Searching from the > proves that its leading zero was
  // kept.
  EXPECT_NE(xml.find(">0ea03b369a463d9d</xxh64>"), std::string::npos);
  EXPECT_EQ(xml.find("<ignore>"), std::string::npos);

  const std::vector<MhlRecordedHash> read = read_mhl_hashes(xml);
  // The loop indexes both lists, so a difference in length has to end the test here.
  ASSERT_EQ(read.size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(read[i].path, entries[i].path);
    EXPECT_EQ(read[i].size, entries[i].size);
    EXPECT_EQ(read[i].modified_ns, entries[i].modified_ns);
    EXPECT_EQ(read[i].xxh64, entries[i].xxh64);
  }
  // The records read back are compared without their action, so the actions are looked for in the
  // text.
  EXPECT_NE(xml.find("action=\"verified\""), std::string::npos);
  EXPECT_NE(xml.find("action=\"failed\""), std::string::npos);

  // XML 1.0 has no way to write a vertical tab, not even as a character reference. One such path
  // makes the whole build throw, whereas mhl_manifest_name replaces the character with an
  // underscore.
  entries.push_back({"bad\vname.mov", 1, 1, 1, HashAction::original, 1});
  EXPECT_THROW(build_mhl_manifest({0, ""}, entries), ReelhaulError);
}

TEST(MhlManifest, ReadsOtherWritersManifests) {
  const std::vector<MhlRecordedHash> example = read_mhl_hashes(read_file(source_dir() / ASC_EXAMPLE));
  ASSERT_EQ(example.size(), 3U);
  EXPECT_EQ(example[0].path, "Clips/A002C006_141024_R2EC.mov");
  EXPECT_EQ(example[0].size, 5U);
  EXPECT_EQ(example[0].modified_ns, EXAMPLE_NS);
  EXPECT_EQ(example[0].xxh64, 0x0ea03b369a463d9dULL);
  EXPECT_EQ(example[2].path, "Sidecar.txt");
  EXPECT_EQ(example[2].size, 58U);

  // A namespace prefix, several hash formats and a hash without xxh64.
  const std::vector<MhlRecordedHash> prefixed = read_mhl_hashes(
      "<m:hashlist version=\"2.0\" xmlns:m=\"urn:ASC:MHL:v2.0\"><m:creatorinfo/><m:processinfo/><m:hashes>"
      "<m:hash><m:path size=\"3\">a.mov</m:path><m:md5>x</m:md5><m:xxh64>0000000000000010</m:xxh64></m:hash>"
      "<m:hash><m:path>b.mov</m:path><m:md5>y</m:md5></m:hash></m:hashes></m:hashlist>");
  ASSERT_EQ(prefixed.size(), 2U);
  EXPECT_EQ(prefixed[0].xxh64, 16U);
  EXPECT_EQ(prefixed[0].modified_ns, std::nullopt);
  // A hash element without xxh64 still yields a record, so the caller can tell a file listed
  // without a usable hash from one not listed at all.
  EXPECT_EQ(prefixed[1].xxh64, std::nullopt);

  EXPECT_THROW(read_mhl_hashes("<hashlist><hashes>"), ReelhaulError);
  // This text is well-formed XML, so it is the root element that is refused.
  EXPECT_THROW(read_mhl_hashes("<ascmhldirectory/>"), ReelhaulError);
}

TEST(MhlChain, WrittenEntriesReadBackUnchanged) {
  // The c4 texts are far shorter than real ids: building and reading a chain carry them as plain
  // text and do not check their form.
  const std::vector<MhlChainEntry> entries = {{1, "0001_A_2019-10-11_135603Z.mhl", "c4abc"},
                                              {2, "0002_A_2019-10-12_000000Z.mhl", "c4def"}};
  const std::vector<MhlChainEntry> read = read_mhl_chain(build_mhl_chain(entries));
  ASSERT_EQ(read.size(), 2U);
  for (std::size_t i = 0; i < read.size(); ++i) {
    EXPECT_EQ(read[i].sequence, entries[i].sequence);
    EXPECT_EQ(read[i].path, entries[i].path);
    EXPECT_EQ(read[i].c4, entries[i].c4);
  }
  EXPECT_THROW(read_mhl_chain("<ascmhldirectory><hashlist>"), ReelhaulError);
}

// Googletest builds a new fixture for each test, so every history starts in an empty temporary
// folder.
class MhlHistoryTest : public ::testing::Test {
 protected:
  std::string managed() const { return (dir / "Edit_collected").string(); }
  fs::path mhl_dir() const { return dir / "Edit_collected" / "ascmhl"; }
  // Leaves the chain file alone, so each test decides which generations the chain lists.
  void write_manifest(const std::string& name, std::vector<MhlHashEntry> entries) {
    write_file(mhl_dir() / name, build_mhl_manifest({0, "host"}, entries));
  }
  TempDir dir;
};

TEST_F(MhlHistoryTest, NoFolderIsAnEmptyHistory) {
  const MhlHistory history = read_mhl_history(managed());
  EXPECT_TRUE(history.generations.empty());
  // A folder without ascmhl is no error, and its first generation is number 1.
  EXPECT_EQ(history.next_generation, 1U);
  EXPECT_TRUE(history.latest.empty());
}

TEST_F(MhlHistoryTest, LatestRecordsAcrossTheChainAndAManifestItMisses) {
  write_manifest("0001_Edit_collected_2019-10-11_135603Z.mhl", {{"Video/a.mov", 5, 100, 1, HashAction::original, 0},
                                                                {"Video/b.mov", 6, 100, 2, HashAction::original, 0}});
  write_manifest("0002_Edit_collected_2019-10-12_135603Z.mhl", {{"Video/b.mov", 6, 200, 3, HashAction::failed, 0}});
  // The chain names only the first manifest, so the second must be found by its file name. The id
  // is taken from the file on disk, which therefore has to be written first.
  const std::string chain = build_mhl_chain(
      std::vector<MhlChainEntry>{{1, "0001_Edit_collected_2019-10-11_135603Z.mhl",
                                  c4_id(read_file(mhl_dir() / "0001_Edit_collected_2019-10-11_135603Z.mhl"))}});
  write_file(mhl_dir() / "ascmhl_chain.xml", chain);
  // The name has no generation number in front, so the file is skipped and its unreadable content
  // does no harm.
  write_file(mhl_dir() / "notes.mhl", "not a generation");

  MhlHistory history = read_mhl_history(managed());
  ASSERT_EQ(history.generations.size(), 2U);
  EXPECT_EQ(history.generations[1].sequence, 2U);
  // The chain has no id for this manifest, so the reader has to compute it from the file.
  EXPECT_EQ(history.generations[1].c4, c4_id(read_file(mhl_dir() / "0002_Edit_collected_2019-10-12_135603Z.mhl")));
  EXPECT_EQ(history.next_generation, 3U);
  ASSERT_EQ(history.latest.size(), 2U);
  EXPECT_EQ(history.latest.at("Video/a.mov").xxh64, 1U);
  // The highest generation that lists a path wins, even if its action is failed: b.mov takes hash
  // 3 from generation 2, while a.mov keeps hash 1 from generation 1.
  EXPECT_EQ(history.latest.at("Video/b.mov").xxh64, 3U);
  EXPECT_EQ(history.latest.at("Video/b.mov").modified_ns, 200);

  // The next generation is written beside them, and the chain then lists all three.
  const std::string name = mhl_manifest_name(history.next_generation, "Edit_collected", 0);
  const std::string text = build_mhl_manifest({0, "host"}, {});
  const std::string path = write_mhl_generation(managed(), history, name, text);
  EXPECT_EQ(path, join_local(join_local(managed(), "ascmhl"), name));
  EXPECT_EQ(read_file(path), text);
  const std::vector<MhlChainEntry> written = read_mhl_chain(read_file(mhl_dir() / "ascmhl_chain.xml"));
  // The chain is written from the whole history, so generation 2 enters it now together with the
  // new one.
  ASSERT_EQ(written.size(), 3U);
  EXPECT_EQ(written[2].sequence, 3U);
  EXPECT_EQ(written[2].path, name);
  EXPECT_EQ(written[2].c4, c4_id(text));
  // A name that is already taken is never written over.
  EXPECT_THROW(write_mhl_generation(managed(), history, name, "other"), ReelhaulError);
  EXPECT_EQ(read_file(path), text);
}

TEST_F(MhlHistoryTest, UnreadableFilesAreErrorsNamingThem) {
  write_file(mhl_dir() / "ascmhl_chain.xml", "<ascmhldirectory><hashlist>");
  try {
    read_mhl_history(managed());
    // Reached only if nothing was thrown. A plain EXPECT_THROW could not look at the message,
    // which must name the broken file.
    ADD_FAILURE() << "no error";
  } catch (const ReelhaulError& error) {
    EXPECT_NE(std::string(error.what()).find("ascmhl_chain.xml: ASC MHL を読めません"), std::string::npos)
        << error.what();
  }
  // With the broken chain still there, the next read would fail on it and prove nothing about the
  // manifest.
  fs::remove(mhl_dir() / "ascmhl_chain.xml");
  // The leading 0001 makes this count as a generation, unlike notes.mhl above, so its broken XML
  // must be reported.
  write_file(mhl_dir() / "0001_x.mhl", "<hashlist");
  EXPECT_THROW(read_mhl_history(managed()), ReelhaulError);
}

}  // namespace
}  // namespace reelhaul
