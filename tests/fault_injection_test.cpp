// Faults injected into whole collections: a disk that fills up, read-only and vanishing
// destinations, sources that change between the scan and the copy, links in the destination,
// and a stop from another thread. Whatever happens, nothing is lost, no partial file stands under
// a final name, the error names the file and the cause, and the report tells what happened.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/collect/collect.h"
#include "core/collect/copy_file.h"
#include "core/scan/gzip.h"
#include "core/util/errors.h"
#include "core/util/paths.h"
#include "support/test_support.h"

namespace reelhaul {
namespace {

namespace fs = std::filesystem;
using testing::CommandResult;
using testing::list_tree;
using testing::read_file;
using testing::reelhaul_binary;
using testing::run_command;
using testing::run_in_private_root;
using testing::TempDir;
using testing::write_file;

constexpr const char* PROJECT = "/Volumes/Cut/Projects/Edit.prproj";

// Names of our temporary files anywhere in a tree.
std::vector<std::string> temp_files_in(const fs::path& root) {
  std::vector<std::string> found;
  for (const std::string& name : list_tree(root)) {
    if (fs::path(name).filename().string().starts_with(TEMP_PREFIX)) found.push_back(name);
  }
  return found;
}

std::string bytes_of(std::size_t size, char seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 7 + i / 4093);
  return bytes;
}

// ---------------------------------------------------------------------------------------------
// The console program, run inside a private root whose mount namespace can also hold a small file
// system or a read-only mount. A shell script sets up the fault, runs the program once or more, and
// copies out what each run printed and left in the destination, since the namespace's mounts are
// gone once it ends.

struct ConsoleFaults : ::testing::Test {
  TempDir dir;
  fs::path volume = dir / "Cut";  // seen as /Volumes/Cut
  fs::path disk = dir / "disk";   // where the script mounts what it needs
  fs::path saved = dir / "saved";
  fs::path dest = disk / "out";

  void SetUp() override {
    fs::create_directories(disk);
    fs::create_directories(saved);
  }

  void add_media(const std::string& path_in_volume, const std::string& bytes) {
    write_file(volume / path_in_volume, bytes);
  }
  void write_project(const std::string& body, bool gzip) {
    const std::string text = "<?xml version=\"1.0\"?>\n<Project>\n" + body + "</Project>\n";
    write_file(volume / "Projects" / "Edit.prproj", gzip ? gzip_compress(text) : text);
  }

  // Runs `script` in the private root. In it, `collect NAME [OPTION...]` runs the program on the
  // project with the destination $dest and saves its output, status and destination as NAME;
  // `skip MESSAGE` ends the script as skipped when the namespace cannot do what the test needs.
  CommandResult run_script(const std::string& script) {
    const std::string prelude =
        "set -u\n"
        "bin=$1 disk=$2 dest=$3 saved=$4\n"
        "skip() { echo \"$1\" >&2; exit 77; }\n"
        "collect() {\n"
        "  name=$1; shift\n"
        "  \"$bin\" " +
        std::string(PROJECT) +
        " -o \"$dest\" \"$@\" >\"$saved/$name.out\" 2>\"$saved/$name.err\"\n"
        "  echo $? >\"$saved/$name.status\"\n"
        "  mkdir -p \"$saved/$name.tree\"\n"
        "  if [ -d \"$dest\" ]; then cp -a \"$dest/.\" \"$saved/$name.tree/\"; fi\n"
        "}\n";
    return run_in_private_root({{volume, "/Volumes/Cut"}}, {"/bin/sh", "-c", prelude + script, "sh", reelhaul_binary(),
                                                            disk.string(), dest.string(), saved.string()});
  }

  struct Saved {
    int status = -1;
    std::string out;
    std::string err;
    fs::path tree;
    std::string report;
  };
  Saved saved_run(const std::string& name) const {
    Saved run;
    run.status = std::stoi(read_file(saved / (name + ".status")));
    run.out = read_file(saved / (name + ".out"));
    run.err = read_file(saved / (name + ".err"));
    run.tree = saved / (name + ".tree");
    if (fs::exists(run.tree / REPORT_FILE_NAME)) run.report = read_file(run.tree / REPORT_FILE_NAME);
    return run;
  }
  // A path in the destination as the program composed it.
  std::string in_dest(const std::string& relative) const { return (dest / relative).string(); }
};

// The disk fills while a large file is written: that file fails and leaves nothing, the files
// around it are copied, the report names the file and the cause. With room again, a rerun copies
// the missing file and skips the rest.
TEST_F(ConsoleFaults, DiskFullMidFileThenARerunWithRoomCompletes) {
  const std::string small = bytes_of(256 << 10, 'a');
  const std::string big = bytes_of(2 << 20, 'b');
  const std::string sound = bytes_of(256 << 10, 'c');
  add_media("Footage/a.mov", small);
  add_media("Footage/big.mov", big);
  add_media("Sound/c.wav", sound);
  write_project(
      "<M>/Volumes/Cut/Footage/a.mov</M>\n<M>/Volumes/Cut/Footage/big.mov</M>\n<M>/Volumes/Cut/Sound/c.wav</M>\n",
      true);

  // 4 MiB with 2.5 MiB taken: room for the small files and the outputs, not for the big one. The
  // run is told to go on, so that the disk fills during a copy; without that it ends before one.
  const CommandResult script = run_script(
      "mount -t tmpfs -o size=4m reelhaul-full \"$disk\" || skip 'cannot mount a small file system here'\n"
      "head -c 2560k /dev/zero >\"$disk/filler\"\n"
      "collect refused\n"
      "collect full --ignore-free-space\n"
      "rm \"$disk/filler\"\n"
      "collect freed\n");
  SKIP_WITHOUT_PRIVATE_ROOT(script);
  ASSERT_EQ(script.exit_status, 0) << script.err;

  const Saved refused = saved_run("refused");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find(": コピー先の空き容量が足りません (必要 2.5 MB / 空き "), std::string::npos)
      << refused.err;

  const Saved full = saved_run("full");
  EXPECT_EQ(full.status, 2) << full.err;
  EXPECT_TRUE(full.out.ends_with("エラー 1 件 — レポートを確認してください\n")) << full.out;
  EXPECT_EQ(list_tree(full.tree), (std::vector<std::string>{"Audio", "Audio/c.wav", "Edit_collected.prproj",
                                                            "Reelhaul_report.txt", "Video", "Video/a.mov"}));
  EXPECT_EQ(read_file(full.tree / "Video/a.mov"), small);
  EXPECT_EQ(read_file(full.tree / "Audio/c.wav"), sound);
  const std::string cause = system_message(in_dest("Video/big.mov"), ENOSPC);
  EXPECT_NE(full.report.find("[OK] /Volumes/Cut/Footage/big.mov\r\n     (コピー失敗: " + cause + ")\r\n"),
            std::string::npos)
      << full.report;
  EXPECT_TRUE(full.report.ends_with("\r\n--- エラー ---\r\n/Volumes/Cut/Footage/big.mov -> " + cause + "\r\n"))
      << full.report;
  // The failed file keeps its old path in the relinked copy.
  const std::string relinked = gzip_decompress(read_file(full.tree / "Edit_collected.prproj"));
  EXPECT_NE(relinked.find("<M>/Volumes/Cut/Footage/big.mov</M>"), std::string::npos);
  EXPECT_NE(relinked.find("<M>" + in_dest("Video/a.mov") + "</M>"), std::string::npos);

  const Saved freed = saved_run("freed");
  EXPECT_EQ(freed.status, 0) << freed.err;
  EXPECT_NE(freed.out.find("完了: コピー 1 / スキップ 2 / 見つからない 0 / 対象外 0\n"), std::string::npos);
  EXPECT_EQ(read_file(freed.tree / "Video/big.mov"), big);
  EXPECT_EQ(freed.report.find("エラー"), std::string::npos);
  EXPECT_NE(
      gzip_decompress(read_file(freed.tree / "Edit_collected.prproj")).find("<M>" + in_dest("Video/big.mov") + "</M>"),
      std::string::npos);
  EXPECT_TRUE(temp_files_in(full.tree).empty());
  EXPECT_TRUE(temp_files_in(freed.tree).empty());
}

// The disk fills while the relinked copy is written: the run fails as a whole with the file and the
// cause, the copies stay, no half-written copy or report is left. With room again the rerun skips
// the media and writes both.
TEST_F(ConsoleFaults, DiskFullWhileWritingTheRelinkedCopyFailsTheRunAndKeepsTheCopies) {
  add_media("Footage/a.mov", bytes_of(64 << 10, 'a'));
  // A plain project of 2 MiB: its relinked copy needs as much room again.
  write_project("<M>/Volumes/Cut/Footage/a.mov</M>\n<Blob>" + std::string(2 << 20, 'x') + "</Blob>\n", false);

  const CommandResult script = run_script(
      "mount -t tmpfs -o size=4m reelhaul-full \"$disk\" || skip 'cannot mount a small file system here'\n"
      "head -c 2560k /dev/zero >\"$disk/filler\"\n"
      "collect full\n"
      "rm \"$disk/filler\"\n"
      "collect freed\n");
  SKIP_WITHOUT_PRIVATE_ROOT(script);
  ASSERT_EQ(script.exit_status, 0) << script.err;

  const Saved full = saved_run("full");
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, "エラー: " + system_message(in_dest("Edit_collected.prproj"), ENOSPC) + "\n");
  EXPECT_EQ(list_tree(full.tree), (std::vector<std::string>{"Video", "Video/a.mov"}));

  const Saved freed = saved_run("freed");
  EXPECT_EQ(freed.status, 0) << freed.err;
  EXPECT_NE(freed.out.find("完了: コピー 0 / スキップ 1 / 見つからない 0 / 対象外 0\n"), std::string::npos);
  EXPECT_EQ(list_tree(freed.tree),
            (std::vector<std::string>{"Edit_collected.prproj", "Reelhaul_report.txt", "Video", "Video/a.mov"}));
}

// A read-only category folder fails only the files bound for it; a read-only destination fails
// every file and then the run, when the relinked copy cannot be written. Neither changes anything.
TEST_F(ConsoleFaults, ReadOnlyDestinationsFailWithTheFileAndTheCause) {
  add_media("Footage/a.mov", "video");
  add_media("Sound/c.wav", "sound");
  write_project("<M>/Volumes/Cut/Footage/a.mov</M>\n<M>/Volumes/Cut/Sound/c.wav</M>\n", true);

  // A read-only bind mount refuses writes to root as well.
  const CommandResult script = run_script(
      "read_only() { mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" || skip 'no read-only mounts here'; "
      "}\n"
      "mkdir -p \"$dest/Video\"\n"
      "read_only \"$dest/Video\"\n"
      "collect folder\n"
      "umount \"$dest/Video\"\n"
      "rm -rf \"$dest\"; mkdir -p \"$dest\"\n"
      "read_only \"$dest\"\n"
      "collect root\n");
  SKIP_WITHOUT_PRIVATE_ROOT(script);
  ASSERT_EQ(script.exit_status, 0) << script.err;

  const Saved folder = saved_run("folder");
  EXPECT_EQ(folder.status, 2) << folder.err;
  const std::string cause = system_message(in_dest("Video/a.mov"), EROFS);
  EXPECT_NE(folder.report.find("[OK] /Volumes/Cut/Footage/a.mov\r\n     (コピー失敗: " + cause + ")\r\n"),
            std::string::npos)
      << folder.report;
  EXPECT_TRUE(folder.report.ends_with("--- エラー ---\r\n/Volumes/Cut/Footage/a.mov -> " + cause + "\r\n"));
  EXPECT_EQ(list_tree(folder.tree), (std::vector<std::string>{"Audio", "Audio/c.wav", "Edit_collected.prproj",
                                                              "Reelhaul_report.txt", "Video"}));

  const Saved root = saved_run("root");
  EXPECT_EQ(root.status, 1);
  EXPECT_EQ(root.err, "エラー: " + system_message(in_dest("Edit_collected.prproj"), EROFS) + "\n");
  EXPECT_NE(root.out.find("  [2/2] c.wav\n"), std::string::npos);
  EXPECT_TRUE(list_tree(root.tree).empty());
}

// Destinations that cannot be made at all: the run stops before any file with one line naming the
// destination and the cause, and leaves everything as it was.
TEST(ConsoleDestinations, ThatCannotBeMadeEndTheRunBeforeAnyFile) {
  TempDir dir;
  const fs::path project = dir / "Edit.prproj";
  write_file(project, gzip_compress("<Project><M>C:\\gone\\a.mov</M></Project>"));
  write_file(dir / "taken", "a file where the destination should be");
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  const struct {
    fs::path dest;
    fs::path named;
    int error;
  } cases[] = {
      {dir / "taken", dir / "taken", ENOTDIR},
      {dir / "taken" / "sub", dir / "taken" / "sub", ENOTDIR},
      {dir / "dangling", dir / "dangling", EEXIST},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dest.string());
    const CommandResult result = run_command({reelhaul_binary(), project.string(), "-o", c.dest.string()});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, "エラー: " + system_message(c.named.string(), c.error) + "\n");
    EXPECT_EQ(result.out.find("[1/"), std::string::npos);
    EXPECT_EQ(read_file(dir / "taken"), "a file where the destination should be");
    EXPECT_EQ(list_tree(dir.path()), (std::vector<std::string>{"Edit.prproj", "dangling", "taken"}));
  }
}

// ---------------------------------------------------------------------------------------------
// collect_files itself, with the file system changed behind its back from its callbacks.

struct CollectFaults : ::testing::Test {
  TempDir dir;
  std::string project = (dir / "Edit.prproj").string();
  std::string root = (dir / "dest").string();
  std::string xml;
  MediaRefList refs;
  std::vector<std::string> events;

  CollectFaults() { refs.reserve(16); }  // records are handed out by reference

  MediaRef& add_file(const std::string& relative, const std::string& bytes) {
    const fs::path file = dir / "src" / relative;
    write_file(file, bytes);
    MediaRef& ref = refs.emplace_back();
    ref.raw = ref.path = file.string();
    ref.size = bytes.size();
    xml += "<p>" + ref.raw + "</p>";
    return ref;
  }

  CollectResult run(CollectOptions options = {}) {
    options.on_file = [this, inner = options.on_file](MediaRef& ref, FileOutcome outcome) {
      if (inner) inner(ref, outcome);
      events.push_back(std::string(testing::name_of(outcome)) + " " + fs::path(ref.path).filename().string());
    };
    return collect_files(project, root, refs, xml, false, options);
  }

  std::string in_dest(const std::string& relative) const { return join_local(root, relative); }
};

// What a source can turn into after the scan. The change is made when its copy starts.
TEST_F(CollectFaults, SourcesChangedAfterTheScanAreCopiedAsTheyAreOrFailByName) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path, CopyIo& io)> change;
    std::string copied;  // the copy's content; empty: the file fails with `error`
    int error;
  };
  const Case cases[] = {
      {"truncated", [](const std::string& path, CopyIo&) { fs::resize_file(path, 3); }, "abc", 0},
      {"grown", [](const std::string& path, CopyIo&) { write_file(path, "abcdefgh-and-more"); }, "abcdefgh-and-more",
       0},
      {"replaced by a folder",
       [](const std::string& path, CopyIo&) {
         fs::remove(path);
         fs::create_directory(path);
       },
       "", EISDIR},
      // Opening a pipe for reading would wait for a writer forever.
      {"replaced by a pipe",
       [](const std::string& path, CopyIo&) {
         fs::remove(path);
         ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
       },
       "", ENOTSUP},
      {"unreadable",
       [](const std::string& path, CopyIo& io) {
         fs::permissions(path, fs::perms::none);
         if (geteuid() == 0) {  // root reads it all the same: the refusal comes from the calls
           io.open_source = [path, real = io.open_source](const std::string& source) {
             if (source != path) return real(source);
             errno = EACCES;
             return -1;
           };
         }
       },
       "", EACCES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir / "src");
    fs::remove_all(root);
    refs.clear();
    xml.clear();
    events.clear();
    MediaRef& changed = add_file("a/clip.mov", "abcdefgh");
    MediaRef& next = add_file("a/next.mov", "next");
    CopyIo io = system_copy_io();
    CollectOptions options;
    options.io = &io;
    options.on_file = [&](MediaRef& ref, FileOutcome outcome) {
      if (&ref == &changed && outcome == FileOutcome::start) c.change(ref.path, io);
    };

    const CollectResult result = run(options);

    EXPECT_EQ(read_file(next.dest), "next");
    EXPECT_TRUE(temp_files_in(root).empty());
    const std::string report = read_file(result.report_path);
    if (!c.copied.empty()) {
      EXPECT_EQ(result.copied, 2U);
      EXPECT_EQ(read_file(changed.dest), c.copied);
      EXPECT_EQ(events[1], "copied clip.mov");
      continue;
    }
    const std::string cause = system_message(changed.path, c.error);
    EXPECT_EQ(events[1], "error clip.mov");
    EXPECT_EQ(result.errors, std::vector<std::string>{changed.path + " -> " + cause});
    EXPECT_EQ(changed.note, "コピー失敗: " + cause);
    EXPECT_FALSE(fs::exists(in_dest("Video/clip.mov")));
    EXPECT_TRUE(report.ends_with("--- エラー ---\r\n" + changed.path + " -> " + cause + "\r\n")) << report;
  }
}

// A category folder removed during the run is made again for the next file bound for it; a
// destination removed after the last file fails the run when its files are made durable, by name
// and cause, before any output is written, and is not made again behind the user's back.
TEST_F(CollectFaults, FoldersThatVanishDuringTheRun) {
  MediaRef& first = add_file("a/one.mov", "1");
  MediaRef& second = add_file("a/two.mov", "22");
  CollectOptions options;
  options.progress = [&](std::uint64_t done, std::uint64_t, std::string_view) {
    if (done == 1) fs::remove_all(in_dest("Video"));
  };
  const CollectResult result = run(options);
  EXPECT_TRUE(result.errors.empty()) << result.errors[0];
  EXPECT_EQ(first.dest, in_dest("Video/one.mov"));  // what the run did, though the file is gone now
  EXPECT_EQ(read_file(second.dest), "22");

  options.progress = [&](std::uint64_t done, std::uint64_t total, std::string_view) {
    if (done == total) fs::remove_all(root);
  };
  try {
    run(options);
    ADD_FAILURE() << "no failure";
  } catch (const ReelhaulError& error) {
    EXPECT_EQ(std::string(error.what()), system_message(root, ENOENT));
  }
  EXPECT_FALSE(fs::exists(root));
}

// Links in the destination that point elsewhere, at the outputs' names or at a media file's own
// source: the outputs replace theirs, a media file takes a numbered name beside its, and nothing
// is written through a link.
TEST_F(CollectFaults, LinksAtOutputNamesAreReplacedNeverWrittenThrough) {
  MediaRef& clip = add_file("a/clip.mov", "new data");
  const fs::path outside = dir / "outside.txt";
  write_file(outside, "keep");
  fs::create_directories(in_dest("Video"));
  fs::create_symlink(outside, in_dest(std::string(REPORT_FILE_NAME)));
  fs::create_symlink(outside, in_dest("Edit_collected.prproj"));
  fs::create_symlink(clip.path, in_dest("Video/clip.mov"));  // a link to the source itself

  const CollectResult result = run();

  EXPECT_EQ(result.copied, 1U);
  EXPECT_EQ(clip.dest, in_dest("Video/clip_1.mov"));
  for (const std::string& name : {std::string(REPORT_FILE_NAME), std::string("Edit_collected.prproj")}) {
    EXPECT_FALSE(fs::is_symlink(in_dest(name))) << name;
  }
  EXPECT_TRUE(fs::is_symlink(in_dest("Video/clip.mov")));
  EXPECT_EQ(read_file(in_dest("Video/clip_1.mov")), "new data");
  EXPECT_EQ(read_file(clip.path), "new data");
  EXPECT_EQ(read_file(outside), "keep");
}

// ---------------------------------------------------------------------------------------------
// A stop from another thread, as the window's stop button gives it: the copy worker runs
// collect_files while the window's thread sets the flag in the middle of a file.

TEST(CollectThread, StopFromAnotherThreadLeavesOnlyWholeFiles) {
  TempDir dir;
  MediaRefList refs(3);
  std::string xml;
  for (std::size_t i = 0; i < refs.size(); ++i) {
    const fs::path file = dir / "src" / ("clip" + std::to_string(i) + ".mov");
    write_file(file, bytes_of((COPY_CHUNK_BYTES * 3) / 2, static_cast<char>('a' + i)));
    refs[i].raw = refs[i].path = file.string();
    xml += "<p>" + refs[i].raw + "</p>";
  }
  const std::string root = (dir / "dest").string();

  // The second file's first chunk waits until the stop has been given.
  std::mutex mutex;
  std::condition_variable changed;
  bool reading = false;
  bool stopped = false;
  CancelFlag cancel;
  CopyIo io = system_copy_io();
  io.copy_range = [](int, int, std::size_t) -> std::int64_t {
    errno = ENOSYS;
    return -1;
  };
  std::atomic<int> reads{0};
  io.read = [&, real = io.read](int fd, char* buffer, std::size_t size) {
    if (reads.fetch_add(1) == 3) {  // clip0 takes two reads and one that finds its end
      std::unique_lock lock(mutex);
      reading = true;
      changed.notify_all();
      changed.wait(lock, [&] { return stopped; });
    }
    return real(fd, buffer, size);
  };

  std::vector<std::string> outcomes;  // written by the worker, read after it has ended
  CollectResult result;
  std::thread worker([&] {
    CollectOptions options;
    options.io = &io;
    options.cancel = &cancel;
    options.on_file = [&](MediaRef& ref, FileOutcome outcome) {
      outcomes.push_back(std::string(testing::name_of(outcome)) + " " + fs::path(ref.path).filename().string());
    };
    result = collect_files((dir / "Edit.prproj").string(), root, refs, xml, false, options);
  });
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return reading; });
    cancel.set();
    stopped = true;
    changed.notify_all();
  }
  worker.join();

  EXPECT_TRUE(result.cancelled);
  EXPECT_EQ(result.copied, 1U);
  EXPECT_EQ(outcomes, (std::vector<std::string>{"start clip0.mov", "copied clip0.mov", "start clip1.mov",
                                                "cancelled clip1.mov"}));
  EXPECT_EQ(refs[1].dest, "");
  EXPECT_EQ(list_tree(root), (std::vector<std::string>{"Reelhaul_report.txt", "Video", "Video/clip0.mov"}));
  EXPECT_EQ(read_file(refs[0].dest), read_file(refs[0].path));
  EXPECT_NE(read_file(result.report_path).find("※ ユーザー操作により中断されました\r\n"), std::string::npos);
}

}  // namespace
}  // namespace reelhaul
