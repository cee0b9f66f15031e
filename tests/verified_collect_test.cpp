// Verified collection: hashes while copying, a read-back before the rename, the check of files
// already collected, and the ASC MHL generations that seal the destination.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "core/collect/collect.h"
#include "core/collect/copy_file.h"
#include "core/util/errors.h"
#include "core/util/paths.h"
#include "core/verify/c4_id.h"
#include "core/verify/mhl_chain.h"
#include "core/verify/mhl_manifest.h"
#include "core/verify/verified_collection.h"
#include "core/verify/verify_copy.h"
#include "core/verify/xxh64.h"
#include "support/test_support.h"

namespace reelhaul {
namespace {

namespace fs = std::filesystem;
using testing::list_tree;
using testing::pattern_bytes;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// A writer that flips one bit of the first byte it writes to the file whose name contains `name`.
// Copies are written on several threads.
CopyIo flipping_io(const std::string& name) {
  CopyIo io = system_copy_io();
  io.create_unnamed = {};  // named temporary files, so that the file is told by its name
  auto flipped = std::make_shared<std::atomic<bool>>(false);
  auto target_fd = std::make_shared<std::atomic<int>>(-1);
  io.create_new = [real = io.create_new, name, target_fd](const std::string& path) {
    const int fd = real(path);
    if (path.find(name) != std::string::npos) *target_fd = fd;
    return fd;
  };
  io.write = [real = io.write, flipped, target_fd](int fd, const char* buffer, std::size_t size) -> std::int64_t {
    if (fd != *target_fd || size == 0 || flipped->exchange(true)) return real(fd, buffer, size);
    std::string copy(buffer, size);
    copy[0] = static_cast<char>(copy[0] ^ 0x01);
    return real(fd, copy.data(), copy.size());
  };
  return io;
}

// A device that gives back, for the file whose name contains `name`, other bytes than it was
// given: the read-back's read of byte `offset` has one bit flipped. With no name, every copy's,
// files without a name included.
CopyIo device_flipping_io(const std::string& name, std::uint64_t offset) {
  struct State {
    std::mutex mutex;
    std::map<int, std::uint64_t> read_back;  // the read-back's descriptors, at their offsets
  };
  auto state = std::make_shared<State>();
  CopyIo io = system_copy_io();
  if (!name.empty()) io.create_unnamed = {};  // named temporary files: the read-back's open tells the file
  io.reopen_uncached = [real = io.reopen_uncached, state](int fd) {
    const int opened = real(fd);
    std::lock_guard lock(state->mutex);
    if (opened >= 0) state->read_back[opened] = 0;
    return opened;
  };
  io.open_uncached = [real = io.open_uncached, name, state](const std::string& path) {
    const int fd = real(path);
    std::lock_guard lock(state->mutex);
    if (fd >= 0 && path.find(name) != std::string::npos) state->read_back[fd] = 0;
    return fd;
  };
  io.close = [real = io.close, state](int fd) {
    {
      std::lock_guard lock(state->mutex);
      state->read_back.erase(fd);
    }
    return real(fd);
  };
  io.read = [real = io.read, offset, state](int fd, char* buffer, std::size_t size) -> std::int64_t {
    const std::int64_t got = real(fd, buffer, size);
    std::lock_guard lock(state->mutex);
    const auto found = state->read_back.find(fd);
    if (got <= 0 || found == state->read_back.end()) return got;
    const std::uint64_t at = found->second;
    if (offset >= at && offset < at + static_cast<std::uint64_t>(got)) buffer[offset - at] ^= 0x10;
    found->second += static_cast<std::uint64_t>(got);
    return got;
  };
  return io;
}

// Builds source files together with the reference list and project text that name them, then
// collects them into Edit_collected with verification on. A test adds its files first and calls
// run() once for each generation it wants; the events of successive runs pile up in one list.
class VerifiedCollect : public ::testing::Test {
 protected:
  // Tests keep the references that add_file returns, and growth of the list would invalidate them.
  // A test that adds more than 32 files must index refs instead.
  VerifiedCollect() { refs.reserve(32); }

  MediaRef& add_file(const std::string& relative, const std::string& bytes) {
    const fs::path file = dir.path() / to_fs_path("src/" + relative);  // names are UTF-8
    fs::create_directories(file.parent_path());
    write_file(file, bytes);
    MediaRef& ref = refs.emplace_back();
    ref.raw = ref.path = from_fs_path(file);
    ref.size = bytes.size();
    xml += "<p>" + ref.raw + "</p>";
    return ref;
  }

  // Sets verify and on_file whatever the caller passed; io, cancel and progress go through as
  // given. The project path names a file the fixture never creates, since its text is handed over
  // as xml.
  CollectResult run(CollectOptions options = {}) {
    options.verify = true;
    options.on_file = [this](MediaRef& ref, FileOutcome outcome) {
      events.push_back(std::string(testing::name_of(outcome)) + " " + fs::path(ref.path).filename().string());
    };
    return collect_files(project, root().string(), refs, xml, false, options);
  }

  fs::path root() const { return dir / "Edit_collected"; }
  fs::path mhl_dir() const { return root() / "ascmhl"; }
  // list_tree sorts, and manifest names start with a zero-padded generation number, so index 0 is
  // generation 1. A missing folder gives an empty list.
  std::vector<std::string> manifests() const {
    std::vector<std::string> names;
    for (const std::string& name : list_tree(mhl_dir())) {
      if (name.ends_with(".mhl")) names.push_back(name);
    }
    return names;
  }
  std::vector<MhlRecordedHash> manifest(std::size_t index) const {
    // at() throws when that generation does not exist, which fails the test instead of reading
    // past the end.
    return read_mhl_hashes(read_file(mhl_dir() / manifests().at(index)));
  }
  // The result points into records. A temporary list may be passed only when the pointer is used
  // within the same expression, as in the comparisons with nullptr.
  static const MhlRecordedHash* find(const std::vector<MhlRecordedHash>& records, const std::string& path) {
    for (const MhlRecordedHash& record : records) {
      if (record.path == path) return &record;
    }
    return nullptr;
  }

  // Must stay the first member: project is initialised from it, and members are initialised in
  // order of declaration.
  TempDir dir;
  std::string project = (dir / "Edit.prproj").string();
  std::string xml;
  MediaRefList refs;
  std::vector<std::string> events;
};

TEST_F(VerifiedCollect, TwoRunsAddTwoGenerationsAndAChain) {
  // One file longer than a copy chunk with a partial chunk at its end, one short file and one
  // empty file, whose hash is that of no bytes at all.
  add_file("a/clip.mov", pattern_bytes(COPY_CHUNK_BYTES + 777, 1));
  add_file("a/take.wav", pattern_bytes(1000, 2));
  add_file("b/empty.png", "");

  CollectResult first = run();
  ASSERT_TRUE(first.errors.empty()) << first.errors.front();
  EXPECT_EQ(first.copied, 3U);
  ASSERT_TRUE(first.verification.has_value());
  EXPECT_EQ(first.verification->verified, 3U);
  EXPECT_EQ(first.verification->mismatches, 0U);
  ASSERT_EQ(manifests().size(), 1U);
  const std::string first_name = manifests()[0];
  EXPECT_TRUE(first_name.starts_with("0001_Edit_collected_")) << first_name;
  EXPECT_TRUE(first_name.ends_with("Z.mhl")) << first_name;
  EXPECT_EQ(first.verification->manifest_path, (mhl_dir() / first_name).string());
  // Kept for two later checks: the second run must not alter this manifest, and the chain's C4 ID
  // must be that of exactly these bytes.
  const std::string first_bytes = read_file(mhl_dir() / first_name);

  // Everything collected, the relinked copy and the report, each with the hash of its bytes.
  const std::vector<MhlRecordedHash> listed = manifest(0);
  std::vector<std::string> paths;
  for (const MhlRecordedHash& record : listed) paths.push_back(record.path);
  // The order is part of the check: collected files in the order they were added, then the
  // relinked copy and the report.
  EXPECT_EQ(paths, (std::vector<std::string>{"Video/clip.mov", "Audio/take.wav", "Images/empty.png",
                                             "Edit_collected.prproj", "Reelhaul_report.txt"}));
  for (const MhlRecordedHash& record : listed) {
    const std::string bytes = read_file(root() / record.path);
    EXPECT_EQ(record.xxh64, xxh64(bytes)) << record.path;
    EXPECT_EQ(record.size, bytes.size()) << record.path;
  }
  EXPECT_NE(first_bytes.find("action=\"original\""), std::string::npos);
  EXPECT_EQ(first_bytes.find("action=\"verified\""), std::string::npos);

  const std::string report = read_file(root() / "Reelhaul_report.txt");
  // ends_with pins this section as the last thing in the report. The count is 3, not 5, because
  // the relinked copy and the report are in the manifest but not among the verified media.
  EXPECT_TRUE(report.ends_with("\r\n\r\n--- 検証 (ASC MHL) ---\r\n検証 3 / 不一致 0\r\nマニフェスト: " +
                               first.verification->manifest_path + "\r\n"))
      << report;

  // The second run verifies what the first left (from the manifest: sizes and times are unchanged)
  // and adds generation 2; generation 1 stays as it was.
  CollectResult second = run();
  ASSERT_TRUE(second.errors.empty()) << second.errors.front();
  EXPECT_EQ(second.skipped, 3U);
  // Skipped files still count as verified, although nothing was copied in this run.
  EXPECT_EQ(second.verification->verified, 3U);
  ASSERT_EQ(manifests().size(), 2U);
  EXPECT_EQ(manifests()[0], first_name);
  EXPECT_TRUE(manifests()[1].starts_with("0002_Edit_collected_")) << manifests()[1];
  EXPECT_EQ(read_file(mhl_dir() / first_name), first_bytes);
  const std::string second_bytes = read_file(mhl_dir() / manifests()[1]);
  EXPECT_NE(second_bytes.find("<path size=\"1000\""), std::string::npos);
  EXPECT_NE(second_bytes.find("action=\"verified\""), std::string::npos);

  const std::vector<MhlChainEntry> chain = read_mhl_chain(read_file(mhl_dir() / "ascmhl_chain.xml"));
  ASSERT_EQ(chain.size(), 2U);
  EXPECT_EQ(chain[0].sequence, 1U);
  EXPECT_EQ(chain[0].path, first_name);
  // The chain identifies a manifest by its whole content, so a later change to even one byte of it
  // would no longer match.
  EXPECT_EQ(chain[0].c4, c4_id(first_bytes));
  EXPECT_EQ(chain[1].sequence, 2U);
  EXPECT_EQ(chain[1].path, manifests()[1]);
  EXPECT_EQ(chain[1].c4, c4_id(second_bytes));
  // Nothing but the generations and the chain in ascmhl/.
  EXPECT_EQ(list_tree(mhl_dir()).size(), 3U);
}

// Copies waiting for their read-back have no final names yet; names are still chosen as a plain
// run chooses them.
TEST_F(VerifiedCollect, NamesAreChosenAsInAPlainRun) {
  add_file("a/clip.mov", "0123456789");
  add_file("b/clip.mov", "01234567890123456789");
  add_file("c/clip_1.mov", "x");
  add_file("d/clip.mov", "0123456789");  // the same bytes in another file: a file of its own
  add_file("e/CLIP.mov", "0123456789");  // the same name where case does not count
  const CollectResult plain = collect_files(project, (dir / "plain").string(), refs, xml, false, {});
  std::vector<std::string> plain_dests;
  for (const MediaRef& ref : refs) plain_dests.push_back(fs::path(ref.dest).filename().string());

  const CollectResult verified = run();
  ASSERT_TRUE(verified.errors.empty()) << verified.errors.front();
  EXPECT_EQ(verified.copied, plain.copied);
  EXPECT_EQ(verified.skipped, plain.skipped);
  for (std::size_t i = 0; i < refs.size(); ++i) {
    EXPECT_EQ(fs::path(refs[i].dest).filename().string(), plain_dests[i]) << refs[i].path;
    EXPECT_EQ(read_file(refs[i].dest).size(), refs[i].size) << refs[i].path;
  }
  EXPECT_EQ(list_tree(root() / "Video"), list_tree(dir / "plain" / "Video"));
}

TEST_F(VerifiedCollect, AFlippedByteIsCaughtRemovedAndReported) {
  MediaRef& good = add_file("a/good.mov", pattern_bytes(5000, 3));
  // Two full chunks and one byte more, with the damage in the very first byte: the fault has to
  // survive into the final comparison over the whole file.
  MediaRef& bad = add_file("a/bad.mov", pattern_bytes(COPY_CHUNK_BYTES * 2 + 1, 4));
  const CopyIo io = flipping_io("bad.mov");
  CollectOptions options;
  // options holds only a pointer, so io has to outlive the run.
  options.io = &io;
  const CollectResult result = run(options);

  EXPECT_EQ(result.copied, 1U);
  ASSERT_EQ(result.errors.size(), 1U);
  EXPECT_EQ(result.errors[0], bad.path + " -> 検証エラー: ハッシュが一致しません");
  EXPECT_EQ(bad.note, "検証エラー: ハッシュが一致しません");
  // An empty dest means that no collected file stands for this reference.
  EXPECT_EQ(bad.dest, "");
  EXPECT_EQ(result.verification->verified, 1U);
  EXPECT_EQ(result.verification->mismatches, 1U);
  // The damaged file goes from start straight to error: copied is reported only after the
  // read-back has succeeded, never taken back.
  EXPECT_EQ(events, (std::vector<std::string>{"start good.mov", "copied good.mov", "start bad.mov", "error bad.mov"}));
  // No copy and no temporary file of it remains.
  for (const std::string& entry : list_tree(root() / "Video")) EXPECT_EQ(entry, "good.mov");
  EXPECT_EQ(read_file(good.dest), pattern_bytes(5000, 3));
  EXPECT_EQ(find(manifest(0), "Video/bad.mov"), nullptr);
  EXPECT_NE(find(manifest(0), "Video/good.mov"), nullptr);

  const std::string report = read_file(root() / "Reelhaul_report.txt");
  EXPECT_NE(report.find("     (検証エラー: ハッシュが一致しません)\r\n"), std::string::npos) << report;
  EXPECT_NE(report.find("--- エラー ---\r\n" + bad.path + " -> 検証エラー: ハッシュが一致しません\r\n"),
            std::string::npos);
  EXPECT_NE(report.find("検証 1 / 不一致 1\r\n"), std::string::npos);
}

// On the next run, a collected file that no longer holds its source's bytes is another file: the
// run copies the source beside it under a numbered name and leaves it as it is. Either it was
// written to (its time changed), or its source was rewritten keeping size and time, which only
// the hashes tell: the manifest's record says another hash than the source has now.
TEST_F(VerifiedCollect, ACollectedFileThatNoLongerHoldsItsSourceIsNumberedAround) {
  for (const bool source_rewritten : {false, true}) {
    SCOPED_TRACE(source_rewritten ? "source rewritten, same size and time" : "copy written to");
    refs.clear();
    fs::remove_all(root());
    add_file("a/kept.mov", pattern_bytes(3000, 5));
    MediaRef& changed = add_file("a/changed.mov", pattern_bytes(3000, 6));
    ASSERT_TRUE(run().errors.empty());

    const fs::path file = source_rewritten ? fs::path(changed.path) : root() / "Video" / "changed.mov";
    const fs::file_time_type time = fs::last_write_time(file);
    std::string bytes = read_file(file);
    bytes[1234] = static_cast<char>(bytes[1234] ^ 0x40);
    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
    write_file(file, bytes);
    if (source_rewritten) fs::last_write_time(file, time);
    const std::string held = read_file(root() / "Video" / "changed.mov");

    const CollectResult result = run();
    ASSERT_TRUE(result.errors.empty()) << result.errors.front();
    EXPECT_EQ(result.skipped, 1U);
    EXPECT_EQ(result.copied, 1U);
    EXPECT_EQ(changed.dest, (root() / "Video" / "changed_1.mov").string());
    EXPECT_EQ(read_file(changed.dest), read_file(changed.path));
    EXPECT_EQ(read_file(root() / "Video" / "changed.mov"), held);
    EXPECT_EQ(result.verification->verified, 2U);
    EXPECT_EQ(result.verification->mismatches, 0U);
  }
}

TEST_F(VerifiedCollect, TheManifestStandsForAnUnchangedCopyAndOnlyForIt) {
  add_file("a/one.mov", pattern_bytes(4000, 7));
  add_file("a/two.mov", pattern_bytes(4000, 8));
  ASSERT_TRUE(run().errors.empty());
  // two.mov and its copy get another modification time: still the source's copy by name, size and
  // time, but the manifest's record no longer stands for it, so the copy must be read again.
  const fs::file_time_type other_time = fs::file_time_type::clock::now() - std::chrono::hours(50);
  fs::last_write_time(root() / "Video" / "two.mov", other_time);
  fs::last_write_time(dir.path() / "src" / "a" / "two.mov", other_time);

  std::vector<std::string> opened;
  CopyIo io = system_copy_io();
  io.open_source = [real = io.open_source, &opened](const std::string& path) {
    opened.push_back(fs::path(path).parent_path().filename().string() + "/" + fs::path(path).filename().string());
    return real(path);
  };
  CollectOptions options;
  options.io = &io;
  const CollectResult result = run(options);
  ASSERT_TRUE(result.errors.empty());
  EXPECT_EQ(result.verification->verified, 2U);
  // Both sources are read; of the copies only two.mov (then the relinked copy and the report, each
  // once to see whether it holds its text already and once for its hash).
  EXPECT_EQ(opened,
            (std::vector<std::string>{"a/one.mov", "a/two.mov", "Video/two.mov", "Edit_collected/Edit_collected.prproj",
                                      "Edit_collected/Edit_collected.prproj", "Edit_collected/Reelhaul_report.txt",
                                      "Edit_collected/Reelhaul_report.txt"}));
}

// Copies wait for their read-back while the next ones are written. A stop during the read-back
// (here the first read-back waits until every copy is written, then stops the run) stops every
// copy not yet read back, each reported in order, one at a time and with workers alike.
TEST_F(VerifiedCollect, AStopDuringTheReadBackIsAStopDuringTheCopy) {
  add_file("a/first.mov", pattern_bytes(2000, 9));
  add_file("a/second.mov", pattern_bytes(COPY_CHUNK_BYTES + 3000, 10));
  add_file("a/third.mov", pattern_bytes(10, 11));
  for (const unsigned workers : {1U, 4U}) {
    SCOPED_TRACE(workers);
    fs::remove_all(root());
    events.clear();
    for (MediaRef& ref : refs) ref.dest.clear();
    CancelFlag cancel;
    std::mutex mutex;
    std::condition_variable all_written;
    std::size_t written = 0;
    CopyIo io = system_copy_io();
    io.write_back = [real = io.write_back, &mutex, &all_written, &written](int fd, bool wait) {
      if (!wait) {
        std::lock_guard lock(mutex);
        ++written;  // once per copy, when its data is complete
        all_written.notify_all();
      }
      return real(fd, wait);
    };
    const auto first_read_back = [&cancel, &mutex, &all_written, &written] {
      std::unique_lock lock(mutex);
      all_written.wait_for(lock, std::chrono::seconds(20), [&written] { return written == 3; });
      cancel.set();
    };
    io.open_uncached = [real = io.open_uncached, first_read_back](const std::string& path) {
      first_read_back();
      return real(path);
    };
    io.reopen_uncached = [real = io.reopen_uncached, first_read_back](int fd) {
      first_read_back();
      return real(fd);
    };
    std::vector<std::string> progress;
    CollectOptions options;
    options.io = &io;
    options.cancel = &cancel;
    options.copy_workers = workers;
    options.progress = [&](std::uint64_t done, std::uint64_t total, std::string_view name) {
      progress.push_back(std::to_string(done) + "/" + std::to_string(total) + " " + std::string(name));
    };
    const CollectResult result = run(options);

    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.copied, 0U);
    EXPECT_TRUE(result.errors.empty());
    for (const MediaRef& ref : refs) EXPECT_EQ(ref.dest, "") << ref.path;
    EXPECT_EQ(events, (std::vector<std::string>{"start first.mov", "cancelled first.mov", "start second.mov",
                                                "cancelled second.mov", "start third.mov", "cancelled third.mov"}));
    EXPECT_EQ(progress, (std::vector<std::string>{"1/3 first.mov", "2/3 second.mov", "3/3 third.mov"}));
    EXPECT_EQ(list_tree(root() / "Video"), std::vector<std::string>{});
    // The seal is written all the same, listing only the report.
    ASSERT_EQ(manifests().size(), 1U);
    EXPECT_EQ(manifest(0).size(), 1U);
    EXPECT_NE(read_file(root() / "Reelhaul_report.txt").find("※ ユーザー操作により中断されました"), std::string::npos);
  }
}

// The device gives back other bytes than it was given: the copy read back behind its writer (a
// range in the middle, the last range) and the small copies read back together (one written on the
// run's thread, one by a worker) are caught alike, and only they.
TEST_F(VerifiedCollect, ABytePastTheDeviceThatComesBackOtherIsCaught) {
  const std::uint64_t chunk = COPY_CHUNK_BYTES;
  struct Case {
    const char* name;
    std::uint64_t size;
    std::uint64_t offset;  // of the flipped byte
    unsigned workers;
  };
  const Case cases[] = {
      {"second range of three", chunk * 2 + 100, chunk + 5, 1},
      {"last, short range", chunk * 2 + 100, chunk * 2 + 99, 4},
      {"small file, run's thread", 5000, 4999, 1},
      {"small file, a worker's", 5000, 0, 4},
  };
  add_file("a/good.mov", pattern_bytes(3000, 20));
  add_file("a/after.mov", pattern_bytes(chunk + 1, 21));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root());
    events.clear();
    if (refs.size() == 3) {
      refs.pop_back();
      xml.clear();
    }
    MediaRef& bad = add_file("b/bad.mov", pattern_bytes(c.size, 22));
    const CopyIo io = device_flipping_io("bad.mov", c.offset);
    CollectOptions options;
    options.io = &io;
    options.copy_workers = c.workers;
    const CollectResult result = run(options);

    EXPECT_EQ(result.copied, 2U);
    ASSERT_EQ(result.errors.size(), 1U);
    EXPECT_EQ(result.errors[0], bad.path + " -> 検証エラー: ハッシュが一致しません");
    EXPECT_EQ(bad.dest, "");
    EXPECT_EQ(result.verification->verified, 2U);
    EXPECT_EQ(result.verification->mismatches, 1U);
    EXPECT_EQ(list_tree(root() / "Video"), (std::vector<std::string>{"after.mov", "good.mov"}));
    EXPECT_EQ(find(manifest(0), "Video/bad.mov"), nullptr);
  }
}

// A copy in a file without a name is read back from the device through its descriptor, behind its
// writer and with the small ones alike.
TEST_F(VerifiedCollect, AFileWithoutANameIsReadBackFromTheDeviceToo) {
  if (!system_copy_io().create_unnamed) GTEST_SKIP() << "no files without a name here";
  add_file("a/long.mov", pattern_bytes(COPY_CHUNK_BYTES * 2 + 7, 27));
  add_file("a/short.mov", pattern_bytes(700, 28));
  const CopyIo io = device_flipping_io("", 3);
  CollectOptions options;
  options.io = &io;
  const CollectResult result = run(options);
  EXPECT_EQ(result.copied, 0U);
  EXPECT_EQ(result.errors.size(), 2U);
  EXPECT_EQ(result.verification->mismatches, 2U);
  EXPECT_EQ(list_tree(root() / "Video"), std::vector<std::string>{});
}

// A copy read back behind its writer: every byte the read-back reads has been written out to the
// device and waited for, then dropped from the cache, before it is read; the writer starts the
// device's writes of every chunk as soon as it is written.
TEST_F(VerifiedCollect, EveryRangeIsWrittenOutAndDroppedBeforeItIsRead) {
  if (!system_copy_io().write_back_range) GTEST_SKIP() << "no part of a file is written out alone here";
  const std::uint64_t size = COPY_CHUNK_BYTES * 3 + 12345;
  add_file("a/long.mov", pattern_bytes(size, 23));
  struct Range {
    std::uint64_t begin;
    std::uint64_t end;  // 0: to the file's end
    bool covers(std::uint64_t from, std::uint64_t to) const { return begin <= from && (end == 0 || to <= end); }
  };
  struct Log {
    std::mutex mutex;
    std::vector<Range> started, waited, dropped;
    std::map<int, std::uint64_t> read_back;  // descriptor -> offset
    std::vector<std::string> faults;
  } log;
  CopyIo io = system_copy_io();
  io.write_back_range = [real = io.write_back_range, &log](int fd, std::uint64_t offset, std::uint64_t length,
                                                           bool wait) {
    {
      std::lock_guard lock(log.mutex);
      (wait ? log.waited : log.started).push_back({offset, length == 0 ? 0 : offset + length});
    }
    return real(fd, offset, length, wait);
  };
  io.drop_cached = [real = io.drop_cached, &log](int fd, std::uint64_t offset, std::uint64_t length) {
    {
      std::lock_guard lock(log.mutex);
      log.dropped.push_back({offset, length == 0 ? 0 : offset + length});
    }
    return real(fd, offset, length);
  };
  const auto opened = [&log](int fd) {
    std::lock_guard lock(log.mutex);
    log.read_back[fd] = 0;
    return fd;
  };
  io.open_uncached = [real = io.open_uncached, opened](const std::string& path) { return opened(real(path)); };
  io.reopen_uncached = [real = io.reopen_uncached, opened](int fd) { return opened(real(fd)); };
  io.read = [real = io.read, &log](int fd, char* buffer, std::size_t want) -> std::int64_t {
    const std::int64_t got = real(fd, buffer, want);
    std::lock_guard lock(log.mutex);
    const auto found = log.read_back.find(fd);
    if (got <= 0 || found == log.read_back.end()) return got;
    const std::uint64_t from = found->second;
    const std::uint64_t to = from + static_cast<std::uint64_t>(got);
    const auto any_covers = [from, to](const std::vector<Range>& ranges) {
      for (const Range& range : ranges) {
        if (range.covers(from, to)) return true;
      }
      return false;
    };
    if (!any_covers(log.waited) || !any_covers(log.dropped)) {
      log.faults.push_back(std::to_string(from) + "-" + std::to_string(to));
    }
    found->second = to;
    return got;
  };
  CollectOptions options;
  options.io = &io;
  const CollectResult result = run(options);
  ASSERT_TRUE(result.errors.empty()) << result.errors.front();
  EXPECT_EQ(result.verification->verified, 1U);
  EXPECT_EQ(log.faults, std::vector<std::string>{});
  // Read back in ranges, not whole: more than one wait.
  EXPECT_GT(log.waited.size(), 1U);
  // The writer started every chunk's writes, in order, from the start to the end.
  ASSERT_FALSE(log.started.empty());
  EXPECT_EQ(log.started.front().begin, 0U);
  for (std::size_t i = 1; i < log.started.size(); ++i) EXPECT_EQ(log.started[i].begin, log.started[i - 1].end);
  EXPECT_EQ(log.started.back().end, size);
}

// The ways a copy is read back (behind its writer one at a time, small files by workers, from a
// file without a name or a named one, and whole once complete where the platform cannot write out
// part of a file) give the same outcomes, report and manifest, apart from times.
TEST_F(VerifiedCollect, EveryWayOfReadingBackWritesTheSameOutputs) {
  add_file("a/long.mov", pattern_bytes(COPY_CHUNK_BYTES * 2 + 10, 24));
  for (int i = 0; i < 10; ++i) add_file("b/still_" + std::to_string(i) + ".png", pattern_bytes(1000 + i * 700, 25));
  add_file("c/empty.wav", "");
  add_file("c/take.wav", pattern_bytes(COPY_CHUNK_BYTES + 1, 26));
  const CopyIo strict = [] {
    CopyIo io = system_copy_io();
    io.write_back_range = {};
    io.drop_cached = {};
    return io;
  }();
  const std::regex times(
      R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?(Z|[+-]\d\d:\d\d)?|\d{4}-\d\d-\d\d_\d{6}Z|\d{4}/\d\d/\d\d \d\d:\d\d(:\d\d)?)");
  struct Outputs {
    std::vector<std::string> events;
    std::string report;
    std::string manifest;
  };
  const auto collect = [&](unsigned workers, const CopyIo* io) {
    fs::remove_all(root());
    events.clear();
    for (MediaRef& ref : refs) ref.dest.clear();
    CollectOptions options;
    options.copy_workers = workers;
    options.io = io;
    const CollectResult result = run(options);
    EXPECT_TRUE(result.errors.empty());
    EXPECT_EQ(result.verification->verified, refs.size());
    // The report names the manifest, whose name holds the time: its hash is left out too.
    const std::regex report_hash(R"((Reelhaul_report\.txt</path>\s*<xxh64[^>]*>)[0-9a-f]+)");
    const std::string manifest = std::regex_replace(read_file(mhl_dir() / manifests().at(0)), times, "T");
    return Outputs{events, std::regex_replace(read_file(root() / "Reelhaul_report.txt"), times, "T"),
                   std::regex_replace(manifest, report_hash, "$1H")};
  };
  const CopyIo named = [] {
    CopyIo io = system_copy_io();
    io.create_unnamed = {};
    return io;
  }();
  const Outputs one_at_a_time = collect(1, nullptr);
  for (const auto& [name, outputs] :
       {std::pair{"workers", collect(4, nullptr)}, std::pair{"named temporary files", collect(4, &named)},
        std::pair{"whole", collect(4, &strict)}, std::pair{"whole, one at a time", collect(1, &strict)}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(outputs.events, one_at_a_time.events);
    EXPECT_EQ(outputs.report, one_at_a_time.report);
    EXPECT_EQ(outputs.manifest, one_at_a_time.manifest);
  }
  EXPECT_NE(one_at_a_time.manifest.find("Video/long.mov"), std::string::npos);
}

TEST_F(VerifiedCollect, ABatchReadBackSettlesEachCopyInOrder) {
  // Enough small files for two batches and a bit; the third of them is corrupted on its way.
  const std::size_t count = CollectVerifier::BATCH_FILES * 2 + 5;
  for (std::size_t i = 0; i < count; ++i)
    add_file("a/f" + std::to_string(1000 + i) + ".mov", pattern_bytes(100 + i, 13));
  const CopyIo io = flipping_io("f1002.mov");
  std::vector<std::string> progress;
  CollectOptions options;
  options.io = &io;
  options.progress = [&](std::uint64_t done, std::uint64_t, std::string_view) {
    progress.push_back(std::to_string(done));
  };
  const CollectResult result = run(options);
  EXPECT_EQ(result.copied, count - 1);
  EXPECT_EQ(result.verification->verified, count - 1);
  ASSERT_EQ(result.errors.size(), 1U);
  EXPECT_EQ(result.errors[0], refs[2].path + " -> 検証エラー: ハッシュが一致しません");
  ASSERT_EQ(progress.size(), count);
  ASSERT_EQ(events.size(), count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    EXPECT_EQ(progress[i], std::to_string(i + 1));
    const std::string name = "f" + std::to_string(1000 + i) + ".mov";
    EXPECT_EQ(events[2 * i], "start " + name);
    EXPECT_EQ(events[2 * i + 1], (i == 2 ? "error " : "copied ") + name);
  }
  EXPECT_EQ(refs[2].dest, "");
  EXPECT_EQ(list_tree(root() / "Video").size(), count - 1);
  EXPECT_EQ(manifest(0).size(), count - 1 + 2);
}

TEST_F(VerifiedCollect, ANameXmlCannotCarryIsVerifiedButNotListed) {
  // U+FFFF: a valid name on every file system here, and no character of XML.
  MediaRef& odd = add_file("a/odd\xEF\xBF\xBFname.mov", pattern_bytes(100, 12));
  add_file("a/plain.mov", pattern_bytes(100, 13));
  const CollectResult result = run();
  ASSERT_TRUE(result.errors.empty());
  EXPECT_EQ(result.verification->verified, 2U);
  // A name that cannot be written to the manifest is no error. The file is collected and verified,
  // then named here by its destination, and the report ends with a warning that the seal is
  // incomplete.
  EXPECT_EQ(result.verification->unrecorded, std::vector<std::string>{odd.dest});
  const std::vector<MhlRecordedHash> listed = manifest(0);
  EXPECT_EQ(listed.size(), 3U);  // plain.mov, the relinked copy, the report
  EXPECT_NE(find(listed, "Video/plain.mov"), nullptr);
  const std::string report = read_file(root() / "Reelhaul_report.txt");
  EXPECT_TRUE(report.ends_with("マニフェストに記録できない名前: " + odd.dest +
                               "\r\n※ 記録できないファイルがあるため、封印は不完全です\r\n"))
      << report;
}

TEST_F(VerifiedCollect, AnUnreadableSealStopsTheRunBeforeAnythingIsCopied) {
  add_file("a/clip.mov", "data");
  // The elements are never closed, so the chain left by an earlier run cannot be parsed.
  write_file(mhl_dir() / "ascmhl_chain.xml", "<ascmhldirectory><hashlist>");
  EXPECT_THROW(run(), ReelhaulError);
  // Neither a media folder nor a report may appear, and the broken chain must keep its bytes, so
  // the failure comes before the first write.
  EXPECT_EQ(list_tree(root()), (std::vector<std::string>{"ascmhl", "ascmhl/ascmhl_chain.xml"}));
  EXPECT_EQ(read_file(mhl_dir() / "ascmhl_chain.xml"), "<ascmhldirectory><hashlist>");
}

TEST_F(VerifiedCollect, WithoutVerifyNothingOfItAppears) {
  add_file("a/clip.mov", "data");
  // Calls collect_files directly, because run() would turn verification on.
  const CollectResult result = collect_files(project, root().string(), refs, xml, false, {});
  EXPECT_FALSE(result.verification.has_value());
  EXPECT_FALSE(fs::exists(mhl_dir()));
  EXPECT_EQ(read_file(root() / "Reelhaul_report.txt").find("検証"), std::string::npos);
}

TEST(VerifyCopy, MismatchAndStopLeaveNoFile) {
  TempDir dir;
  const std::string src = (dir / "src.mov").string();
  const std::string dst = (dir / "out.mov").string();
  // Slightly more than one chunk, so the file cannot be read in a single chunk and a stop can fall
  // between two reads.
  write_file(src, pattern_bytes(COPY_CHUNK_BYTES + 3, 14));

  // A mismatch is thrown, a stop returns no value and success returns the hash, so a caller can
  // tell the three endings apart.
  EXPECT_THROW(copy_file_verified(src, dst, nullptr, flipping_io("out.mov")), VerifyMismatch);
  EXPECT_EQ(list_tree(dir.path()), std::vector<std::string>{"src.mov"});

  // The read-back writes the data out first, then reads around the cache; a stop between its
  // reads ends the copy.
  CancelFlag cancel;
  std::vector<std::string> calls;
  CopyIo io = system_copy_io();
  io.write_back = [real = io.write_back, &calls](int fd, bool wait) {
    calls.push_back(wait ? "write_back wait" : "write_back start");
    return real(fd, wait);
  };
  io.open_uncached = [real = io.open_uncached, &calls](const std::string& path) {
    calls.push_back("open_uncached");
    return real(path);
  };
  io.read = [real = io.read, &calls, &cancel](int fd, char* buffer, std::size_t size) -> std::int64_t {
    // Reads of the source come before open_uncached and pass untouched. The flag is set by the
    // first read of the read-back, so the stop has to be noticed after the copy itself is
    // complete.
    if (!calls.empty() && calls.back() == "open_uncached") cancel.set();
    return real(fd, buffer, size);
  };
  EXPECT_EQ(copy_file_verified(src, dst, &cancel, io), std::nullopt);
  // The order matters: a read around the cache sees only what has reached the disk, so the wait
  // for the write-back must come before the file is opened.
  EXPECT_EQ(calls, (std::vector<std::string>{"write_back start", "write_back wait", "open_uncached"}));
  EXPECT_EQ(list_tree(dir.path()), std::vector<std::string>{"src.mov"});

  // Passes no cancel flag, since the one above is still set. The same destination can be used
  // because the two failed attempts left nothing there.
  const std::optional<std::uint64_t> hash = copy_file_verified(src, dst, nullptr);
  ASSERT_TRUE(hash.has_value());
  EXPECT_EQ(*hash, xxh64(read_file(src)));
  EXPECT_EQ(read_file(dst), read_file(src));
}

}  // namespace
}  // namespace reelhaul
