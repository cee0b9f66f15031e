/*
 * Checks what the collection report says and how it reaches the disk. Helpers build media records
 * and results by hand, so nothing is collected first. The layout test compares build_report's
 * whole output with a list of expected lines. The two file tests call write_report in a temporary
 * directory: one looks at the name, the first and last bytes and the replacement of an older file,
 * the other at when an existing file stays untouched.
 */
#include "core/collect/report.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/util/paths.h"
#include "support/test_support.h"

namespace reelhaul {
namespace {

MediaRef record(std::string path, RefStatus status, std::string dest = {}, std::string note = {},
                bool user_skip = false) {
  MediaRef ref;
  // Copied before the next line moves path away; in the other order raw would be read from a
  // moved-from string.
  ref.raw = path;
  ref.path = std::move(path);
  ref.status = status;
  ref.dest = std::move(dest);
  ref.note = std::move(note);
  ref.user_skip = user_skip;
  return ref;
}

// Ends every line with CRLF, the last one included, so an expected list whose last item is ""
// stands for a report that ends in a blank line.
std::string lines(const std::vector<std::string>& all) {
  std::string out;
  for (const std::string& line : all) out += line + "\r\n";
  return out;
}

const std::string HEADER = "Reelhaul v1.1.5(KILNWORTH)レポート";
const std::string PROJECT = "プロジェクト: C:\\work\\Edit.prproj";
const std::string DEST = "コピー先    : D:\\Edit_collected";
const std::string SEPARATOR(70, '=');

struct Layout {
  const char* name;
  MediaRefList refs;
  CollectResult result;
  std::vector<std::string> expected;
};

// The totals come in the order of the report's fourth line and are not worked out from the
// records: the failed case pairs three records with four zeros.
CollectResult counts(std::uint64_t copied, std::uint64_t skipped, std::uint64_t missing, std::uint64_t excluded,
                     std::vector<std::string> errors = {}, bool cancelled = false) {
  CollectResult result;
  result.copied = copied;
  result.skipped = skipped;
  result.missing = missing;
  result.excluded = excluded;
  result.errors = std::move(errors);
  result.cancelled = cancelled;
  return result;
}

TEST(Report, LinesFollowEachRecord) {
  const std::string failure = "C:\\m\\bad.mov: Input/output error";
  // A record gives a label with its path, then an indented destination and notes where it has
  // them; the already copied file shows all three. The unticked file is labelled 対象外 although its
  // status is ok, and its own note precedes the one about the untick. A cancelled result adds a
  // line before the separator, and errors follow the records after a blank line.
  const std::vector<Layout> layouts = {
      {"copied, skipped and missing",
       {record("C:\\m\\a.mov", RefStatus::ok, "D:\\Edit_collected\\Video\\a.mov"),
        record("C:\\n\\a.mov", RefStatus::ok, "D:\\Edit_collected\\Video\\a.mov", std::string(NOTE_ALREADY_COPIED)),
        record("C:\\m\\gone.wav", RefStatus::missing, "", std::string(NOTE_NOT_FOUND))},
       counts(1, 1, 1, 0),
       {HEADER, PROJECT, DEST, "コピー 1 / スキップ 1 / 見つからない 1 / 対象外 0", SEPARATOR, "", "[OK] C:\\m\\a.mov",
        "     -> D:\\Edit_collected\\Video\\a.mov", "[OK] C:\\n\\a.mov", "     -> D:\\Edit_collected\\Video\\a.mov",
        "     (コピー済み(同名・同サイズ))", "[見つからない] C:\\m\\gone.wav",
        "     (元の場所にファイルがありません)"}},
      {"unticked and excluded",
       {record("C:\\m\\b.mov", RefStatus::ok, "", std::string(NOTE_RELINKED_BY_SEARCH), true),
        record("C:\\m\\x.prv", RefStatus::excluded, "", std::string(NOTE_CACHE_FILE))},
       counts(0, 0, 0, 2),
       {HEADER, PROJECT, DEST, "コピー 0 / スキップ 0 / 見つからない 0 / 対象外 2", SEPARATOR, "",
        "[対象外] C:\\m\\b.mov", "     (PC内検索で再リンク)", "     (チェック解除により除外)", "[対象外] C:\\m\\x.prv",
        "     (キャッシュ/プレビューファイル)"}},
      {"failed and stopped",
       {record("C:\\m\\bad.mov", RefStatus::ok, "", std::string(NOTE_COPY_FAILED_PREFIX) + failure),
        record("C:\\m\\stopped.mov", RefStatus::ok), record("C:\\m\\never.mov", RefStatus::ok)},
       counts(0, 0, 0, 0, {"C:\\m\\bad.mov -> " + failure}, true),
       {HEADER, PROJECT, DEST, "コピー 0 / スキップ 0 / 見つからない 0 / 対象外 0",
        "※ ユーザー操作により中断されました", SEPARATOR, "", "[OK] C:\\m\\bad.mov",
        "     (コピー失敗: " + failure + ")", "[OK] C:\\m\\stopped.mov", "[OK] C:\\m\\never.mov", "", "--- エラー ---",
        "C:\\m\\bad.mov -> " + failure}},
      {"no references",
       {},
       counts(0, 0, 0, 0),
       {HEADER, PROJECT, DEST, "コピー 0 / スキップ 0 / 見つからない 0 / 対象外 0", SEPARATOR, ""}},
      {"no references, stopped",
       {},
       counts(0, 0, 0, 0, {}, true),
       {HEADER, PROJECT, DEST, "コピー 0 / スキップ 0 / 見つからない 0 / 対象外 0",
        "※ ユーザー操作により中断されました", SEPARATOR, ""}},
  };
  for (const Layout& layout : layouts) {
    EXPECT_EQ(build_report("C:\\work\\Edit.prproj", "D:\\Edit_collected", layout.refs, layout.result),
              lines(layout.expected))
        << layout.name;
  }
}

TEST(Report, IsWrittenBesideTheCopiesAndReplacesAnEarlierOne) {
  testing::TempDir dir;
  const std::string root = dir.path().string();
  testing::write_file(dir / "Reelhaul_report.txt", "an older report that was longer");
  const std::string path = write_report("Edit.prproj", root, {}, counts(0, 0, 0, 0));
  EXPECT_EQ(path, join_local(root, "Reelhaul_report.txt"));
  const std::string bytes = testing::read_file(path);
  EXPECT_EQ(bytes.rfind(HEADER + "\r\nプロジェクト: Edit.prproj\r\n", 0), 0U);  // no byte-order mark
  // Without records the report ends in the separator's last sign, its CRLF and one empty line:
  // five bytes.
  EXPECT_EQ(bytes.substr(bytes.size() - 5), "=\r\n\r\n");
}

// A rerun whose report says what the one at the name says leaves that file as it is; a report
// that says anything else, or a second name of another file, is written anew.
TEST(Report, ARerunThatWouldWriteTheSameReportLeavesTheFileAsItIs) {
  testing::TempDir dir;
  const std::string root = dir.path().string();
  // Moves the time 100 hours back, so that a rewrite shows even where file times are coarse, and
  // reads it back because the file system may round what was set.
  const auto made_older = [](const std::filesystem::path& file) {
    std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) - std::chrono::hours(100));
    return std::filesystem::last_write_time(file);
  };
  const std::filesystem::path path = write_report("Edit.prproj", root, {}, counts(1, 0, 0, 0));
  const std::string first = testing::read_file(path);
  const auto kept = made_older(path);
  write_report("Edit.prproj", root, {}, counts(1, 0, 0, 0));
  EXPECT_EQ(std::filesystem::last_write_time(path), kept);

  write_report("Edit.prproj", root, {}, counts(0, 1, 0, 0));
  EXPECT_NE(std::filesystem::last_write_time(path), kept);
  EXPECT_NE(testing::read_file(path), first);

  // Restores the first report, then makes path a second name of elsewhere.txt. The bytes already
  // equal what the next call would write, so only the shared file gives it a reason to write; a
  // link count of 1 shows that path became a file of its own.
  write_report("Edit.prproj", root, {}, counts(1, 0, 0, 0));
  std::filesystem::rename(path, dir / "elsewhere.txt");
  std::filesystem::create_hard_link(dir / "elsewhere.txt", path);
  write_report("Edit.prproj", root, {}, counts(1, 0, 0, 0));
  EXPECT_EQ(std::filesystem::hard_link_count(path), 1U);
  EXPECT_EQ(testing::read_file(path), first);
}

}  // namespace
}  // namespace reelhaul
