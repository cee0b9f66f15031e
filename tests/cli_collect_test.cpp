/*
 * Runs the built console program as a child process in a private root and compares its output,
 * exit status, report and copied files with what is expected. CollectFixture lays out a volume and
 * a project in a temporary folder, then either runs the program to its end or hands out the
 * command line for a test that must overlap or kill it. The CliCollect tests share one set of
 * media and one expected listing, while the two tests at the end build larger media of their own.
 * Whether a private root can be had is known only from a finished run, so the skip check follows
 * the first result.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/scan/gzip.h"
#include "support/test_support.h"

namespace reelhaul {
namespace {

namespace fs = std::filesystem;
using testing::CommandResult;
using testing::finish_command;
using testing::private_root_argv;
using testing::PRIVATE_ROOT_UNAVAILABLE;
using testing::read_file;
using testing::read_output_until;
using testing::reelhaul_binary;
using testing::run_in_private_root;
using testing::spawn_command;
using testing::Spawned;
using testing::TempDir;
using testing::write_file;

constexpr const char* PROJECT = "/Volumes/Cut/Projects/Edit.prproj";

// Media under /Volumes/Cut (inside a private root) and a project that names them; the destination
// is an ordinary folder of the test machine, which the private root shows at the same path.
struct CollectFixture {
  // Must stay the first member: volume and dest are initialised from it, and members are
  // initialised in the order of their declaration.
  TempDir dir;
  fs::path volume = dir / "Cut";
  // Neither this folder nor its parent exists until a run or a test creates it; the dry-run test
  // depends on that.
  std::string dest = (dir / "out" / "Edit_collected").string();
  // The project's XML before compression, kept so that a test can work out the expected relinked
  // text from it.
  std::string text;

  void add_media(const std::string& path_in_volume, const std::string& bytes) {
    write_file(volume / path_in_volume, bytes);
  }

  // The body is inserted as it stands, so it must already be escaped XML, with &amp; for an
  // ampersand in a file name.
  void write_project(const std::string& body, bool gzip = true) {
    text = "<?xml version=\"1.0\"?>\n<Project>\n" + body + "</Project>\n";
    write_file(volume / "Projects" / "Edit.prproj", gzip ? gzip_compress(text) : text);
  }

  // Gives the same command that run uses but does not start it, for tests that need the process
  // while it is still working.
  std::vector<std::string> argv(std::vector<std::string> options) const {
    std::vector<std::string> args = {reelhaul_binary(), PROJECT};
    args.insert(args.end(), options.begin(), options.end());
    return private_root_argv({{volume, "/Volumes/Cut"}}, args);
  }

  CommandResult run(std::vector<std::string> options) const {
    std::vector<std::string> args = {reelhaul_binary(), PROJECT};
    args.insert(args.end(), options.begin(), options.end());
    return run_in_private_root({{volume, "/Volumes/Cut"}}, args);
  }
};

// The last line gets its CR LF too, so a report that lacks its final line end does not compare
// equal.
std::string crlf_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\r\n";
  return out;
}

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again: "a" to "aa" turns "aba" into "aabaa". The searched text must not be empty,
// since an empty one is found at every position and the loop would not end.
void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Relative path -> contents of every entry below a folder ("/" marks a folder).
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> entries;
  // A folder that does not exist gives the same empty map as an empty one, so a test that cares
  // about the difference has to ask fs::exists.
  if (!fs::exists(root)) return entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).string();
    // File contents are read whole, so comparing two of these maps compares both trees byte for
    // byte.
    entries[name] = entry.is_directory() ? "/" : read_file(entry.path());
  }
  return entries;
}

class CliCollect : public ::testing::Test {
 protected:
  CollectFixture fx;

  // The media cover the cases the tests need: two different files named A001.mov, which force a
  // numbered name; an ampersand, which must be escaped in the project; one file for each of the
  // Audio, Images and Other folders; a cache file; and a file on a volume that is not there. The
  // project also names itself, and names the first clip twice.
  void SetUp() override {
    fx.add_media("Footage/A001.mov", std::string(1536, 'v'));
    fx.add_media("Sound/na & ra.wav", std::string(1024, 'a'));
    fx.add_media("B/A001.mov", std::string(100, 'b'));
    fx.add_media("Stills/still.png", "png-bytes!");
    fx.add_media("Docs/notes.txt", "notes");
    fx.write_project(
        "<P>/Volumes/Cut/Projects/Edit.prproj</P>\n"
        "<M><ActualMediaFilePath>/Volumes/Cut/Footage/A001.mov</ActualMediaFilePath>\n"
        "<FilePath>/Volumes/Cut/Footage/A001.mov</FilePath></M>\n"
        "<M Path=\"/Volumes/Cut/Sound/na &amp; ra.wav\"/>\n"
        "<M><FilePath>/Volumes/Cut/B/A001.mov</FilePath></M>\n"
        "<M><FilePath>/Volumes/Cut/Stills/still.png</FilePath><Peak>/Volumes/Cut/Cache/x.pek</Peak></M>\n"
        "<M><FilePath>/Volumes/Cut/Docs/notes.txt</FilePath></M>\n"
        "<M><FilePath>/Volumes/Gone/B002.mxf</FilePath></M>\n");
  }

  // Seven references remain because the project's own path is left out and the repeated clip
  // counts once. Without the cache file and the missing one, five are to be copied: 1536 + 1024 +
  // 100 + 10 + 5 = 2675 bytes, shown as 2.6 KB.
  std::string listing() const {
    return "Reelhaul v1.1.5(KILNWORTH)\n"
           "解析中: /Volumes/Cut/Projects/Edit.prproj\n"
           "参照ファイル: 7 件 (コピー対象 5 件 / 合計 2.6 KB)\n"
           "  ○ [OK] /Volumes/Cut/Footage/A001.mov\n"
           "  ○ [OK] /Volumes/Cut/Sound/na & ra.wav\n"
           "  ○ [OK] /Volumes/Cut/B/A001.mov\n"
           "  ○ [OK] /Volumes/Cut/Stills/still.png\n"
           "  － [対象外] /Volumes/Cut/Cache/x.pek\n"
           "  ○ [OK] /Volumes/Cut/Docs/notes.txt\n"
           "  × [見つからない] /Volumes/Gone/B002.mxf\n";
  }

  // Only the five files to be copied are numbered, and under their source names, so A001.mov
  // appears twice even though the second is stored as A001_1.mov.
  static std::string progress() {
    return "  [1/5] A001.mov\n  [2/5] na & ra.wav\n  [3/5] A001.mov\n  [4/5] still.png\n  [5/5] notes.txt\n";
  }
};

TEST_F(CliCollect, CollectsSortsNumbersRelinksReportsAndResumes) {
  const CommandResult first = fx.run({"-o", fx.dest});
  SKIP_WITHOUT_PRIVATE_ROOT(first);
  const std::string& d = fx.dest;
  EXPECT_EQ(first.exit_status, 0) << first.err;
  EXPECT_EQ(first.err, "");
  // Compares the whole output, so an extra, missing or reordered line fails the test.
  EXPECT_EQ(first.out, listing() + "\nコピー先: " + d + "\n" + progress() +
                           "\n完了: コピー 5 / スキップ 0 / 見つからない 1 / 対象外 1\n"
                           "リンク済みプロジェクト: " +
                           d +
                           "/Edit_collected.prproj\n"
                           "レポート: " +
                           d + "/Reelhaul_report.txt\n");

  const std::map<std::string, std::string> expected_tree = {{"Video", "/"},
                                                            {"Video/A001.mov", std::string(1536, 'v')},
                                                            {"Video/A001_1.mov", std::string(100, 'b')},
                                                            {"Audio", "/"},
                                                            {"Audio/na & ra.wav", std::string(1024, 'a')},
                                                            {"Images", "/"},
                                                            {"Images/still.png", "png-bytes!"},
                                                            {"Other", "/"},
                                                            {"Other/notes.txt", "notes"}};
  auto collected = tree(d);
  // Indexing the map yields an empty string if the file is absent, so a missing report or project
  // shows up as a failed comparison below. Both are then removed because the expected tree holds
  // only the media.
  const std::string report = collected["Reelhaul_report.txt"];
  const std::string relinked = collected["Edit_collected.prproj"];
  collected.erase("Reelhaul_report.txt");
  collected.erase("Edit_collected.prproj");
  EXPECT_EQ(collected, expected_tree);

  EXPECT_EQ(report, crlf_lines({"Reelhaul v1.1.5(KILNWORTH)レポート",
                                "プロジェクト: /Volumes/Cut/Projects/Edit.prproj",
                                "コピー先    : " + d,
                                "コピー 5 / スキップ 0 / 見つからない 1 / 対象外 1",
                                std::string(70, '='),
                                "",
                                "[OK] /Volumes/Cut/Footage/A001.mov",
                                "     -> " + d + "/Video/A001.mov",
                                "[OK] /Volumes/Cut/Sound/na & ra.wav",
                                "     -> " + d + "/Audio/na & ra.wav",
                                "[OK] /Volumes/Cut/B/A001.mov",
                                "     -> " + d + "/Video/A001_1.mov",
                                "     (番号付きの名前: 同名の別のファイルをこの実行でコピーするため)",
                                "[OK] /Volumes/Cut/Stills/still.png",
                                "     -> " + d + "/Images/still.png",
                                "[対象外] /Volumes/Cut/Cache/x.pek",
                                "     (キャッシュ/プレビューファイル)",
                                "[OK] /Volumes/Cut/Docs/notes.txt",
                                "     -> " + d + "/Other/notes.txt",
                                "[見つからない] /Volumes/Gone/B002.mxf",
                                "     (元の場所にファイルがありません)"}));

  // Only the five copied files get new paths. The project's own path, the cache file and the
  // missing clip must remain as they were, and so must all the text around them.
  std::string expected_text = fx.text;
  replace_all(expected_text, "/Volumes/Cut/Footage/A001.mov", d + "/Video/A001.mov");
  // The ampersand has to be written back in its escaped form, or the relinked project would no
  // longer be well-formed XML.
  replace_all(expected_text, "/Volumes/Cut/Sound/na &amp; ra.wav", d + "/Audio/na &amp; ra.wav");
  replace_all(expected_text, "/Volumes/Cut/B/A001.mov", d + "/Video/A001_1.mov");
  replace_all(expected_text, "/Volumes/Cut/Stills/still.png", d + "/Images/still.png");
  replace_all(expected_text, "/Volumes/Cut/Docs/notes.txt", d + "/Other/notes.txt");
  // The length is given because the bytes contain zeros; without it the string would end after the
  // third byte. The gzip timestamp is zero, so the header does not vary between runs, which
  // matters to the tests that compare relinked projects byte for byte.
  EXPECT_EQ(relinked.substr(0, 10), std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff", 10));
  EXPECT_EQ(gzip_decompress(relinked), expected_text);

  const CommandResult second = fx.run({"-o", fx.dest});
  EXPECT_EQ(second.exit_status, 0) << second.err;
  // The file stored under a numbered name must be recognised as well, or the second run would copy
  // it again and the skips would not reach 5.
  EXPECT_NE(second.out.find("\n完了: コピー 0 / スキップ 5 / 見つからない 1 / 対象外 1\n"), std::string::npos);
  EXPECT_NE(read_file(fs::path(d) / "Reelhaul_report.txt").find("     (コピー済み(同名・同サイズ))\r\n"),
            std::string::npos);
}

// Two runs into one destination never mix: a run that finds the folder held by another process is
// refused with one line and status 1 before it copies anything; once the holder is gone (here
// killed, so the system released its lock) a run collects, and two runs started together leave the
// tree of a single clean run.
TEST_F(CliCollect, ASecondRunIntoABusyDestinationIsRefused) {
  fs::create_directories(fx.dest);
  // With --no-fork and then exec, flock, the shell and sleep are one process after another under
  // the same pid, so killing that pid ends the holder of the lock.
  Spawned holder =
      spawn_command({"flock", "--exclusive", "--no-fork", fx.dest, "sh", "-c", "echo held; exec sleep 60"});
  // The word is printed only once the lock is held. Without this wait the program could reach the
  // folder first and not be refused.
  ASSERT_EQ(read_output_until(holder, "held\n"), "held\n");
  const CommandResult refused = fx.run({"-o", fx.dest});
  ::kill(holder.pid, SIGKILL);
  // The holder is ended and waited for before the skip check, so that no sleeping process stays
  // behind when the test is skipped.
  finish_command(holder);
  SKIP_WITHOUT_PRIVATE_ROOT(refused);
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_EQ(refused.err, "エラー: " + fx.dest + ": 別のコピーがこのフォルダで実行中です\n");
  // The refused run must not leave even a report in the folder.
  EXPECT_TRUE(tree(fx.dest).empty());

  const CommandResult alone = fx.run({"-o", fx.dest});
  ASSERT_EQ(alone.exit_status, 0) << alone.err;
  auto single = tree(fx.dest);
  single.erase("Reelhaul_report.txt");
  // The pair below has to start from nothing; files left here would let both runs skip the
  // copying.
  fs::remove_all(fx.dest);

  // Both are started before either is waited for, so that they can overlap.
  Spawned a = spawn_command(fx.argv({"-o", fx.dest}));
  Spawned b = spawn_command(fx.argv({"-o", fx.dest}));
  const CommandResult first = finish_command(a);
  const CommandResult second = finish_command(b);
  // Which run wins is open. The other one either met the lock and was refused, or came after the
  // winner had finished, found the files in place and ended with 0.
  for (const CommandResult* run : {&first, &second}) {
    if (run->exit_status == 0) continue;
    EXPECT_EQ(run->exit_status, 1);
    EXPECT_EQ(run->err, "エラー: " + fx.dest + ": 別のコピーがこのフォルダで実行中です\n");
  }
  // If both were refused, nothing would have been collected, so at least one must succeed.
  EXPECT_TRUE(first.exit_status == 0 || second.exit_status == 0);
  auto together = tree(fx.dest);
  together.erase("Reelhaul_report.txt");  // its counts tell which run came second
  EXPECT_EQ(together, single);
}

TEST_F(CliCollect, VerifyCountsVerifiedFilesAndSealsTheDestination) {
  const CommandResult first = fx.run({"--verify", "-o", fx.dest});
  SKIP_WITHOUT_PRIVATE_ROOT(first);
  const std::string& d = fx.dest;
  EXPECT_EQ(first.exit_status, 0) << first.err;
  EXPECT_EQ(first.out, listing() + "\nコピー先: " + d + "\n" + progress() +
                           "\n完了: コピー 5 / スキップ 0 / 見つからない 1 / 対象外 1 / 検証 5\n"
                           "リンク済みプロジェクト: " +
                           d +
                           "/Edit_collected.prproj\n"
                           "レポート: " +
                           d + "/Reelhaul_report.txt\n");
  auto files = tree(d);
  std::string manifest;
  // The middle of the manifest's name is not known beforehand, so it is found by its beginning and
  // its end, and the name found is then expected in the report.
  for (const auto& [name, contents] : files) {
    if (name.starts_with("ascmhl/0001_Edit_collected_") && name.ends_with("Z.mhl")) manifest = name;
  }
  ASSERT_FALSE(manifest.empty());
  EXPECT_EQ(files.count("ascmhl/ascmhl_chain.xml"), 1u);
  // Checking the end of the report also checks that nothing follows the verification section.
  EXPECT_TRUE(
      files["Reelhaul_report.txt"].ends_with("\r\n\r\n--- 検証 (ASC MHL) ---\r\n検証 5 / 不一致 0\r\n"
                                             "マニフェスト: " +
                                             d + "/" + manifest + "\r\n"));

  // Resumed: every file is found, checked against its source, and sealed again as generation 2.
  const CommandResult second = fx.run({"--v", "-o", fx.dest});
  // The option was shortened to --v, and the verified count below shows that it is taken as
  // --verify.
  EXPECT_EQ(second.exit_status, 0) << second.err;
  EXPECT_NE(second.out.find("\n完了: コピー 0 / スキップ 5 / 見つからない 1 / 対象外 1 / 検証 5\n"), std::string::npos)
      << second.out;
  files = tree(d);
  // One manifest for each run. The chain file ends in .xml and is not counted.
  EXPECT_EQ(std::count_if(files.begin(), files.end(), [](const auto& entry) { return entry.first.ends_with(".mhl"); }),
            2);
}

TEST_F(CliCollect, DryRunTouchesNothing) {
  const CommandResult result = fx.run({"--dry-run", "-o", fx.dest});
  SKIP_WITHOUT_PRIVATE_ROOT(result);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  // Under each file, the plan: where it would go and why it would be numbered.
  const std::string& d = fx.dest;
  // The plan has to show A001_1.mov although no file has been written, so the clash must be found
  // among the planned names and not on disk.
  const std::string plan = "  [1/5] A001.mov\n      -> " + d + "/Video/A001.mov\n  [2/5] na & ra.wav\n      -> " + d +
                           "/Audio/na & ra.wav\n  [3/5] A001.mov\n      -> " + d +
                           "/Video/A001_1.mov (番号付きの名前: 同名の別のファイルをこの実行でコピーするため)\n"
                           "  [4/5] still.png\n      -> " +
                           d + "/Images/still.png\n  [5/5] notes.txt\n      -> " + d + "/Other/notes.txt\n";
  EXPECT_EQ(
      result.out,
      listing() + "\nコピー先: " + d + "\n(dry-run: 実際のコピーは行いません)\n" + plan +
          "\n完了: コピー 5 / スキップ 0 / 見つからない 1 / 対象外 1\n(dry-run: ファイルはコピーされていません)\n");
  // Looks at the parent folder, because a run that created only that would go unnoticed if the
  // test asked for the destination alone.
  EXPECT_FALSE(fs::exists(fs::path(fx.dest).parent_path()));
}

TEST_F(CliCollect, FlatWithoutRelinkAndDefaultDestination) {
  const CommandResult flat = fx.run({"--flat", "--no-relink", "-o", fx.dest});
  SKIP_WITHOUT_PRIVATE_ROOT(flat);
  EXPECT_EQ(flat.exit_status, 0) << flat.err;
  EXPECT_EQ(flat.out.find("リンク済みプロジェクト"), std::string::npos);
  EXPECT_NE(flat.out.find("レポート: " + fx.dest + "/Reelhaul_report.txt\n"), std::string::npos);
  auto files = tree(fx.dest);
  // With no folders for the kinds of media, both clips land at the top of the destination, where
  // the same numbering keeps them apart.
  EXPECT_EQ(files.count("A001_1.mov"), 1u);
  EXPECT_EQ(files.count("notes.txt"), 1u);
  EXPECT_EQ(files.count("Video"), 0u);

  // A lone project path in a development build runs the whole collection with the default destination.
  const CommandResult lone = fx.run({});
  EXPECT_EQ(lone.exit_status, 0) << lone.err;
  // The default destination lies beside the project and takes its name plus _collected.
  EXPECT_NE(lone.out.find("コピー先: /Volumes/Cut/Projects/Edit_collected\n"), std::string::npos);
  // This destination is inside the private root's volume, so the test reaches it through fx.volume
  // and not by the printed path.
  EXPECT_TRUE(fs::exists(fx.volume / "Projects" / "Edit_collected" / "Video" / "A001.mov"));
  EXPECT_TRUE(fs::exists(fx.volume / "Projects" / "Edit_collected" / "Edit_collected.prproj"));
}

TEST_F(CliCollect, AFileThatCannotBeCopiedIsReportedAndTheRunGoesOn) {
  // A plain file under this name keeps the Video folder from being created, so both clips fail
  // while the other three files can still be copied.
  write_file(fs::path(fx.dest) / "Video", "a file where the Video folder belongs");
  const CommandResult result = fx.run({"-o", fx.dest});
  SKIP_WITHOUT_PRIVATE_ROOT(result);
  // Status 2 stands for a run that finished with failed copies, as opposed to 1 for a run that was
  // refused.
  EXPECT_EQ(result.exit_status, 2);
  // Files that fail still take their number, so the progress lines are those of a full run.
  EXPECT_NE(result.out.find(progress()), std::string::npos);
  EXPECT_NE(result.out.find("完了: コピー 3 / スキップ 0 / 見つからない 1 / 対象外 1\n"), std::string::npos);
  EXPECT_TRUE(result.out.ends_with("エラー 2 件 — レポートを確認してください\n")) << result.out;
  const std::string report = read_file(fs::path(fx.dest) / "Reelhaul_report.txt");
  EXPECT_NE(report.find("\r\n\r\n--- エラー ---\r\n/Volumes/Cut/Footage/A001.mov -> "), std::string::npos) << report;
  EXPECT_NE(report.find("     (コピー失敗: "), std::string::npos);
  // The sound file comes after the first clip that fails, so its presence shows that the run went
  // on.
  EXPECT_TRUE(fs::exists(fs::path(fx.dest) / "Audio" / "na & ra.wav"));
}

// The listing states the bytes to copy beside the free space when asked; a run whose copies need
// more than the destination holds (here a sparse file larger than the free space) ends before its
// first copy with one line and status 1, unless told to go on.
TEST_F(CliCollect, ARunThatCannotFitEndsBeforeCopying) {
  const CommandResult fits = fx.run({"--scan-only", "--free-space", "-o", fx.dest});
  SKIP_WITHOUT_PRIVATE_ROOT(fits);
  EXPECT_EQ(fits.exit_status, 0) << fits.err;
  // The comparison stops before the amount of free space, which differs from one machine to the
  // next.
  EXPECT_TRUE(fits.out.starts_with(listing() + "コピーする容量: 2.6 KB (5 件、コピー先にある分を除く) / 空き容量: "))
      << fits.out;

  const std::uint64_t free = fs::space(fx.dir.path()).available;
  // The 4 GiB on top keep the file too large even if some space is freed on the disk between the
  // measurement and the run.
  fs::resize_file(fx.volume / "Footage" / "A001.mov", free + (std::uint64_t{4} << 30));
  const CommandResult refused = fx.run({"-o", fx.dest});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_TRUE(refused.err.starts_with("エラー: " + fx.dest + ": コピー先の空き容量が足りません (必要 ")) << refused.err;
  // The output must hold no progress line, and the destination must not exist: the check comes
  // before the first write.
  EXPECT_EQ(refused.out.find("[1/5]"), std::string::npos);
  EXPECT_FALSE(fs::exists(fx.dest));
  fs::resize_file(fx.volume / "Footage" / "A001.mov", 1536);
}

// Ctrl-C or a termination request stops the run as the stop button does: the file being copied is
// removed, the report tells of the interruption, and the status tells which signal it was.
TEST(CliInterrupt, SigintAndSigtermStopCleanly) {
  for (const int signal_number : {SIGINT, SIGTERM}) {
    CollectFixture fx;
    // Small enough to be copied at once, so that its progress line can serve as the mark to wait
    // for.
    fx.add_media("Footage/first.mov", "small");
    std::string body = "<M>/Volumes/Cut/Footage/first.mov</M>\n";
    for (int i = 0; i < 3; ++i) {
      const std::string name = "big" + std::to_string(i) + ".mov";
      // Three files of 128 MiB give the signal time to arrive while copying is under way. The
      // differing fill bytes make them different files.
      fx.add_media("Footage/" + name, std::string(std::size_t{128} << 20, static_cast<char>('0' + i)));
      body += "<M>/Volumes/Cut/Footage/" + name + "</M>\n";
    }
    fx.write_project(body);
    Spawned run = spawn_command(fx.argv({"-o", fx.dest}));
    // Waiting for this line makes sure that the run has begun to copy before the signal is sent.
    std::string out = read_output_until(run, "[1/4] first.mov\n");
    kill(run.pid, signal_number);
    const CommandResult result = finish_command(run, out);
    SKIP_WITHOUT_PRIVATE_ROOT(result);
    // Follows the shell's convention of 128 plus the signal number: 130 for SIGINT and 143 for
    // SIGTERM.
    EXPECT_EQ(result.exit_status, 128 + signal_number) << result.out << result.err;
    const auto files = tree(fx.dest);
    // Without a report the text is empty, so the check below fails with a message, where at()
    // would throw.
    const std::string report = files.count("Reelhaul_report.txt") ? files.at("Reelhaul_report.txt") : "";
    // The text ends with the rule of 70 signs, so the notice must be the last line of the report's
    // head.
    EXPECT_NE(report.find("\r\n※ ユーザー操作により中断されました\r\n" + std::string(70, '=')), std::string::npos);
    // An interrupted run must not write a relinked project, since some of its files were never
    // copied.
    EXPECT_EQ(files.count("Edit_collected.prproj"), 0u);
    for (const auto& [name, contents] : files) {
      // Whatever stands under a final name is complete.
      if (name.starts_with("Video/big")) {
        EXPECT_EQ(contents.size(), std::size_t{128} << 20) << name;
      }
      // The list is closed, so a partly copied file left under some other name fails here.
      EXPECT_TRUE(name == "Video" || name == "Video/first.mov" || name.starts_with("Video/big") ||
                  name == "Reelhaul_report.txt")
          << "unexpected entry " << name;
    }
  }
}

// A collection killed at random moments and then run again leaves exactly what one clean run leaves.
TEST(CliKillAndResume, RerunAfterSigkillEqualsACleanRun) {
  CollectFixture fx;
  // The fixed seed makes sizes and contents the same at each test run. The moments of the kills
  // still vary, as they are scaled by the measured time.
  std::mt19937_64 random(20261215);
  std::string body;
  for (int i = 0; i < 24; ++i) {
    // Numbers 5, 11, 17 and 23 give files from 12 MiB to just under 32 MiB, the other twenty stay
    // under 2 MiB. Kills can therefore fall inside a long copy as well as between short ones.
    const std::size_t size =
        i % 6 == 5 ? (std::size_t{12} << 20) + random() % (std::size_t{20} << 20) : random() % (std::size_t{2} << 20);
    std::string bytes(size, '\0');
    // One random byte in each block of 4096 is enough to make the files differ and is quicker than
    // filling them completely.
    for (std::size_t at = 0; at < size; at += 4096) bytes[at] = static_cast<char>(random());
    const char* folder = i % 3 == 0 ? "Footage" : i % 3 == 1 ? "Sound" : "Stills";
    const char* extension = i % 3 == 0 ? ".mov" : i % 3 == 1 ? ".wav" : ".png";
    // The number at the end keeps the names unique, so no numbered names arise: 8 gives
    // Stills/clip1_8.png.
    const std::string name =
        std::string(folder) + "/clip" + std::to_string(i % 7) + "_" + std::to_string(i) + extension;
    fx.add_media(name, bytes);
    body += "<M><FilePath>/Volumes/Cut/" + name + "</FilePath></M>\n";
  }
  fx.write_project(body);

  const auto started = std::chrono::steady_clock::now();
  const CommandResult clean = fx.run({"-o", fx.dest});
  SKIP_WITHOUT_PRIVATE_ROOT(clean);
  ASSERT_EQ(clean.exit_status, 0) << clean.err;
  // This time includes starting the process, just as the delays below do, since they too count
  // from the start.
  const auto clean_time = std::chrono::steady_clock::now() - started;
  auto clean_tree = tree(fx.dest);
  fs::remove_all(fx.dest);

  // Delays run from zero to the length of the clean run, so a kill may come before the first copy
  // or close to the end.
  std::uniform_int_distribution<long long> delay_us(
      0, std::chrono::duration_cast<std::chrono::microseconds>(clean_time).count());
  // The destination is not cleared between rounds, so each run starts from whatever the killed
  // ones before it left behind.
  for (int kill_point = 0; kill_point < 20; ++kill_point) {
    Spawned run = spawn_command(fx.argv({"-o", fx.dest}));
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    kill(run.pid, SIGKILL);
    // Waits for the killed run, so that it no longer holds the folder when the next one starts.
    finish_command(run);
  }
  const CommandResult resumed = fx.run({"-o", fx.dest});
  ASSERT_EQ(resumed.exit_status, 0) << resumed.out << resumed.err;
  auto resumed_tree = tree(fx.dest);

  // The report counts copies and skips of its own run; what each reference got must be the same.
  auto destinations = [](const std::string& report) {
    // Keeps the lines with a status and source and those with a destination. Totals and reasons in
    // brackets are dropped, because a resumed run reports skips where the clean run reported
    // copies.
    std::string kept;
    for (size_t at = 0; at < report.size();) {
      const size_t end = report.find("\r\n", at);
      const std::string line = report.substr(at, end - at);
      if (line.starts_with("[") || line.starts_with("     -> ")) kept += line + "\n";
      // Steps over the two characters of CR LF. The loop counts on the last line ending with them
      // as well.
      at = end + 2;
    }
    return kept;
  };
  EXPECT_EQ(destinations(resumed_tree["Reelhaul_report.txt"]), destinations(clean_tree["Reelhaul_report.txt"]));
  resumed_tree.erase("Reelhaul_report.txt");
  clean_tree.erase("Reelhaul_report.txt");
  EXPECT_EQ(resumed_tree.size(), clean_tree.size());
  for (const auto& [name, contents] : clean_tree) {
    // Stops the test here if the name is missing, before indexing the map would add an empty entry
    // for it.
    ASSERT_TRUE(resumed_tree.count(name)) << "missing " << name;
    // Compares inside EXPECT_TRUE so that a difference prints only the name and not megabytes of
    // contents.
    EXPECT_TRUE(resumed_tree[name] == contents) << "differs: " << name;
  }
  // Names the entries that only the resumed run has, such as a leftover from a killed copy; the
  // sizes compared above would tell only that there is one.
  for (const auto& [name, contents] : resumed_tree) EXPECT_TRUE(clean_tree.count(name)) << "extra " << name;
}

}  // namespace
}  // namespace reelhaul
