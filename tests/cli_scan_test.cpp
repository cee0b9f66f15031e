/*
 * Runs the built program as a separate process and checks its exit status and exact console output
 * for scanning a project and for wrong command lines. The scan fixture writes media and a project
 * into a temporary directory, which the private root shows to the program as /Volumes/Cut, so
 * expected paths can be spelled out in full. Tests of unreadable or absent projects need no such
 * root and run in the temporary directory itself. Failures come in two kinds: status 1 for a
 * project that cannot be used, and status 2 for a command line that cannot be carried out.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/scan/gzip.h"
#include "support/test_support.h"

namespace reelhaul {
namespace {

using testing::CommandResult;
using testing::PRIVATE_ROOT_UNAVAILABLE;
using testing::reelhaul_binary;
using testing::run_command;
using testing::run_in_private_root;
using testing::TempDir;
using testing::write_file;

// A project of every kind of reference, with its media under /Volumes/Cut inside a private root.
struct ScanFixture {
  // Must stay ahead of volume, whose initializer uses it.
  TempDir dir;
  std::filesystem::path volume = dir / "Cut";

  ScanFixture() {
    // The three sizes add up to 1536 + 1024 + 0 = 2560 bytes, the 2.5 KB of the expected summary.
    // The empty file is there to show that a size of zero still counts as found and copyable.
    write_file(volume / "Footage" / "A001 夕景.mov", std::string(1536, 'v'));
    write_file(volume / "Sound" / "na & ra.wav", std::string(1024, 'a'));
    write_file(volume / "Sound" / "empty.mp3", "");
  }

  // Eight paths that must yield six references: the project's own path is not listed, and the clip
  // named by both ActualMediaFilePath and FilePath is listed once. The rest cover a leading byte
  // order mark, a path in an attribute, escaped ampersands, a cache file, a system area and a
  // volume that is not there.
  std::string project_text() const {
    return "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<Project>\n"
           "<P>/Volumes/Cut/Projects/Edit.prproj</P>\n"
           "<Media><ActualMediaFilePath>/Volumes/Cut/Footage/A001 夕景.mov</ActualMediaFilePath>\n"
           "<FilePath>/Volumes/Cut/Footage/A001 夕景.mov</FilePath></Media>\n"
           "<Media Path=\"/Volumes/Cut/Sound/na &amp; ra.wav\"/>\n"
           "<Media><FilePath>/Volumes/Cut/Sound/empty.mp3</FilePath></Media>\n"
           "<Peak>/Volumes/Cut/Cache/na &amp; ra 48000.pek</Peak>\n"
           "<Media><FilePath>/Volumes/Cut/Library/Application Support/Adobe/x.png</FilePath></Media>\n"
           "<Media><FilePath>/Volumes/Gone/B002.mxf</FilePath></Media>\n"
           "</Project>\n";
  }

  CommandResult scan(const std::string& project_name, const std::string& bytes,
                     const std::vector<std::string>& extra = {"--scan-only"}) {
    // Writes the project on each call, so a test can scan different bytes under the same name with
    // one fixture.
    write_file(volume / "Projects" / project_name, bytes);
    std::vector<std::string> argv = {reelhaul_binary(), "/Volumes/Cut/Projects/" + project_name};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return run_in_private_root({{volume, "/Volumes/Cut"}}, argv);
  }
};

// The ampersands appear unescaped here, unlike in the project text. The png and the pek are
// excluded although neither exists on disk, so exclusion takes precedence over missing.
constexpr const char* EXPECTED_LISTING =
    "Reelhaul v1.1.5(KILNWORTH)\n"
    "解析中: /Volumes/Cut/Projects/Edit.prproj\n"
    "参照ファイル: 6 件 (コピー対象 3 件 / 合計 2.5 KB)\n"
    "  ○ [OK] /Volumes/Cut/Footage/A001 夕景.mov\n"
    "  ○ [OK] /Volumes/Cut/Sound/na & ra.wav\n"
    "  ○ [OK] /Volumes/Cut/Sound/empty.mp3\n"
    "  － [対象外] /Volumes/Cut/Cache/na & ra 48000.pek\n"
    "  － [対象外] /Volumes/Cut/Library/Application Support/Adobe/x.png\n"
    "  × [見つからない] /Volumes/Gone/B002.mxf\n";

TEST(CliScan, ListsGzipAndPlainProjectsExactly) {
  ScanFixture fixture;
  const std::string text = fixture.project_text();
  // Both forms use the same file name, so the program has to tell them apart by content, and the
  // listing must not differ.
  for (const std::string& bytes : {gzip_compress(text), text}) {
    const CommandResult result = fixture.scan("Edit.prproj", bytes);
    SKIP_WITHOUT_PRIVATE_ROOT(result);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, EXPECTED_LISTING);
    EXPECT_EQ(result.err, "");
  }
}

TEST(CliScan, IncludeSystemTakesSystemAreasButNeverCaches) {
  ScanFixture fixture;
  // The fixture leaves this file out, since the default run excludes it by its path. Here it must
  // exist, or the option would turn it from excluded into missing.
  write_file(fixture.volume / "Library" / "Application Support" / "Adobe" / "x.png", "png");
  const CommandResult result = fixture.scan("Edit.prproj", fixture.project_text(), {"--scan-only", "--include-system"});
  SKIP_WITHOUT_PRIVATE_ROOT(result);
  EXPECT_NE(result.out.find("  ○ [OK] /Volumes/Cut/Library/Application Support/Adobe/x.png\n"), std::string::npos);
  EXPECT_NE(result.out.find("  － [対象外] /Volumes/Cut/Cache/na & ra 48000.pek\n"), std::string::npos);
  // The fourth file adds 3 bytes, and 2563 bytes still print as 2.5 KB, so the count is what shows
  // the change.
  EXPECT_NE(result.out.find("(コピー対象 4 件 / 合計 2.5 KB)"), std::string::npos);
}

TEST(CliScan, EmptyProjectListsNothing) {
  ScanFixture fixture;
  // A project of zero bytes is not an error: it gives an ordinary summary of zeros and status 0.
  const CommandResult result = fixture.scan("Edit.prproj", "");
  SKIP_WITHOUT_PRIVATE_ROOT(result);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out,
            "Reelhaul v1.1.5(KILNWORTH)\n解析中: /Volumes/Cut/Projects/Edit.prproj\n"
            "参照ファイル: 0 件 (コピー対象 0 件 / 合計 0 B)\n");
}

TEST(CliScan, ProjectThatIsNoFileGivesTheErrorLine) {
  TempDir dir;
  // A folder with a project's name exists but is no file, and it must give the same message as a
  // name that does not exist.
  std::filesystem::create_directories(dir / "folder.prproj");
  for (const std::string name : {"missing.prproj", "folder.prproj"}) {
    const CommandResult result = run_command({reelhaul_binary(), name, "--scan-only"}, dir.path());
    EXPECT_EQ(result.exit_status, 1);
    // The name is passed relative to the working directory, but the message shows the full path.
    // This error goes to standard output, whereas the unreadable projects in the next test report
    // on standard error.
    EXPECT_EQ(result.out, "エラー: ファイルが見つかりません: " + (dir / name).string() + "\n");
    EXPECT_EQ(result.err, "");
  }
}

TEST(CliScan, UnreadableProjectEndsWithOneLineNamingFileAndCause) {
  TempDir dir;
  const std::string packed = gzip_compress(std::string(50000, 'x'));
  // The first 40 bytes keep the gzip header but lose the end of the data, as an interrupted copy
  // would.
  write_file(dir / "cut.prproj", packed.substr(0, 40));
  write_file(dir / "tail.prproj", packed + "trailing");
  // 64 MiB of zeros per member, and 80 members make 5120 MiB. Concatenated members form a valid
  // gzip file, so it is the inflated size that must stop the run here, not a format error.
  std::string bomb_member = gzip_compress(std::string(64 << 20, '\0'));
  std::string bomb;
  for (int i = 0; i < 80; ++i) bomb += bomb_member;  // about 5 GiB once inflated
  write_file(dir / "bomb.prproj", bomb);
  for (const std::string name : {"cut.prproj", "tail.prproj", "bomb.prproj"}) {
    const CommandResult result = run_command({reelhaul_binary(), name, "--scan-only"}, dir.path());
    EXPECT_EQ(result.exit_status, 1) << name;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    // Searching backwards from position 0 can match at the very start alone, so this checks that
    // the line begins with the error prefix.
    EXPECT_EQ(result.err.rfind("エラー: ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find((dir / name).string()), std::string::npos) << result.err;
  }
}

TEST(CliOptions, HelpUsageErrorsAndTheWindowlessBuild) {
  const CommandResult help = run_command({reelhaul_binary(), "-h"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_NE(help.out.find("Premiere Pro プロジェクトの参照メディアを 1 フォルダに集める"), std::string::npos);
  EXPECT_NE(help.out.find("-o OUTPUT, --output OUTPUT"), std::string::npos);

  // In order: two options that contradict each other, a shortened option that fits several
  // (--scan-only, --same-folder, --sidecars), two projects, an unknown option, and an option
  // without its value.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"p.prproj", "-o", "D:\\out", "--same-folder"},
                                             {"p.prproj", "--s"},
                                             {"a.prproj", "b.prproj"},
                                             {"p.prproj", "--bogus"},
                                             {"p.prproj", "-o"}}) {
    std::vector<std::string> argv = {reelhaul_binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    const CommandResult result = run_command(argv);
    EXPECT_EQ(result.exit_status, 2) << args.back();
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("Reelhaul"), std::string::npos);
  }

  // Without a window (a windowless build, or no display to open one on), the window's paths say
  // so and fail instead of pretending or waiting.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{}, {""}, {"--scan-only"}}) {
    // The env command removes the display variables for this one process. QT_QPA_PLATFORM goes
    // too, because a value inherited from the test machine could let Qt start without a display
    // and leave the program waiting in its window.
    std::vector<std::string> argv = {"/usr/bin/env",    "-u", "DISPLAY",         "-u",
                                     "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", reelhaul_binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    const CommandResult result = run_command(argv);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_NE(result.err.find("ウィンドウ"), std::string::npos);
    // With a window, the answer comes from the window's own code: the window module was found
    // and every symbol it needs from the program was there.
    if (REELHAUL_HAS_WINDOW) {
      EXPECT_NE(result.err.find("ディスプレイがありません"), std::string::npos) << result.err;
    }
  }
}

}  // namespace
}  // namespace reelhaul
