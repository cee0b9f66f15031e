// The seal checked by other tools: hashes against xxhsum, manifests and the chain against the
// ASC MHL schema with xmllint. A test whose tool is not installed is skipped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/collect/collect.h"
#include "core/collect/copy_file.h"
#include "core/verify/mhl_manifest.h"
#include "core/verify/xxh64.h"
#include "support/test_support.h"

namespace reelhaul {
namespace {

namespace fs = std::filesystem;
using testing::CommandResult;
using testing::list_tree;
using testing::read_file;
using testing::run_command;
using testing::source_dir;
using testing::TempDir;
using testing::write_file;

bool have_tool(const std::string& name) {
  return run_command({"sh", "-c", "command -v " + name + " >/dev/null"}).exit_status == 0;
}

#define SKIP_WITHOUT(tool) \
  if (!have_tool(tool)) GTEST_SKIP() << tool " is not installed"

// The hash `xxhsum -H64` prints for a file.
std::string xxhsum(const fs::path& file) {
  const CommandResult result = run_command({"xxhsum", "-H64", file.string()});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  std::string out = result.out;
  if (out.starts_with("\\")) out.erase(0, 1);  // a name with escapes is marked so
  return out.substr(0, 16);
}

// xmllint's verdict on a file against one of the schema files kept with the tests.
CommandResult validate(const fs::path& file, const std::string& schema) {
  return run_command({"xmllint", "--noout", "--nonet", "--schema",
                      (source_dir() / "tests" / "mhl_schema" / schema).string(), file.string()});
}

std::string noise(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  std::uint64_t state = seed * 0x9E3779B97F4A7C15ULL + 1;
  for (char& c : bytes) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    c = static_cast<char>(state);
  }
  return bytes;
}

TEST(Xxh64, EqualsXxhsumOnRealFiles) {
  SKIP_WITHOUT("xxhsum");
  TempDir dir;
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{31}, std::size_t{32}, std::size_t{33},
                                 std::size_t{100'003}, COPY_CHUNK_BYTES + 5}) {
    const std::string bytes = noise(size, static_cast<unsigned>(size));
    const fs::path file = dir / ("f" + std::to_string(size));
    write_file(file, bytes);
    // Fed in uneven pieces, as reads deliver them.
    Xxh64 hash;
    for (std::size_t at = 0, piece = 1; at < size; at += piece, piece = piece * 3 + 1) {
      hash.update(std::string_view(bytes).substr(at, piece));
    }
    EXPECT_EQ(xxh64_hex(hash.digest()), xxhsum(file)) << size;
    EXPECT_EQ(xxh64_hex(xxh64(bytes)), xxhsum(file)) << size;
  }
}

// Two verified runs into one destination, with names that test the XML on the way: the manifests
// and the chain validate, and every hash listed is the one xxhsum gives for the file now there.
TEST(VerifiedSeal, ValidatesAndXxhsumConfirmsEveryHash) {
  SKIP_WITHOUT("xmllint");
  SKIP_WITHOUT("xxhsum");
  TempDir dir;
  MediaRefList refs;
  std::string xml;
  const std::vector<std::pair<std::string, std::string>> files = {
      {"A001_C002 夕景.mov", noise(COPY_CHUNK_BYTES + 99, 1)},
      {"B-roll & cutaways <2>.mp4", noise(4096, 2)},
      {"ナレーション.wav", noise(1, 3)},
      {"title \"card\".png", ""},
      {"odd\vname.psd", noise(77, 4)},
      {"tab\tname.txt", noise(5, 5)},
  };
  for (const auto& [name, bytes] : files) {
    const fs::path file = dir / "src" / name;
    fs::create_directories(file.parent_path());
    write_file(file, bytes);
    MediaRef& ref = refs.emplace_back();
    ref.raw = ref.path = file.string();
    xml += "<p>" + ref.raw + "</p>";
  }
  const fs::path root = dir / "Sample_collected";
  CollectOptions options;
  options.verify = true;
  for (int run = 0; run < 2; ++run) {
    const CollectResult result =
        collect_files((dir / "Sample.prproj").string(), root.string(), refs, xml, false, options);
    ASSERT_TRUE(result.errors.empty()) << result.errors.front();
    ASSERT_TRUE(result.verification.has_value());
    EXPECT_EQ(result.verification->verified, files.size());
    EXPECT_EQ(result.verification->unrecorded.size(), 1U);
  }

  std::vector<std::string> manifests;
  for (const std::string& name : list_tree(root / "ascmhl")) {
    if (name.ends_with(".mhl")) manifests.push_back(name);
  }
  ASSERT_EQ(manifests.size(), 2U);
  for (const std::string& name : manifests) {
    const CommandResult valid = validate(root / "ascmhl" / name, "ASCMHL.xsd");
    EXPECT_EQ(valid.exit_status, 0) << name << "\n" << valid.err;
  }
  // The latest generation lists every file (the report of the first run has been replaced since).
  const std::vector<MhlRecordedHash> records = read_mhl_hashes(read_file(root / "ascmhl" / manifests.back()));
  EXPECT_EQ(records.size(), files.size() - 1 + 2);  // the odd name left out; relinked copy and report in
  for (const MhlRecordedHash& record : records) {
    ASSERT_TRUE(record.xxh64.has_value()) << record.path;
    EXPECT_EQ(xxh64_hex(*record.xxh64), xxhsum(root / record.path)) << record.path;
  }
  const CommandResult chain = validate(root / "ascmhl" / "ascmhl_chain.xml", "ASCMHLDirectory__combined.xsd");
  EXPECT_EQ(chain.exit_status, 0) << chain.err;
}

}  // namespace
}  // namespace reelhaul
