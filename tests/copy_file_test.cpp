#include "core/collect/copy_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/collect/atomic_write.h"
#include "core/util/errors.h"
#include "support/held_file.h"
#include "support/test_support.h"

namespace reelhaul {
namespace {

namespace fs = std::filesystem;
using testing::list_tree;
using testing::pattern_bytes;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The system's calls with the kernel copy switched off, so that reads and writes are seen.
CopyIo read_write_io() {
  CopyIo io = system_copy_io();
  // ENOSYS means the call does not exist on this system, which sends the copy to its read and
  // write calls. Tests that replace io.read or io.write start from this set so that their lambdas
  // are reached.
  io.copy_range = [](int, int, std::size_t) -> std::int64_t {
    errno = ENOSYS;
    return -1;
  };
  return io;
}

// The source lies beside "out" and the destination inside it, so a listing of out_dir() shows just
// what the copy left there.
class CopyFile : public ::testing::Test {
 protected:
  std::string src_path() const { return (dir / "src.mov").string(); }
  fs::path out_dir() const { return dir / "out"; }
  std::string dst_path() const { return (out_dir() / "clip.mov").string(); }

  void SetUp() override { fs::create_directory(out_dir()); }

  TempDir dir;
};

TEST_F(CopyFile, CopiesDataInBothWays) {
  for (const bool kernel : {true, false}) {
    SCOPED_TRACE(kernel ? "kernel copy" : "read and write");
    // One full chunk and a rest of 12345 bytes, so the copy has to go round its loop and handle a
    // short last piece.
    const std::string data = pattern_bytes(COPY_CHUNK_BYTES + 12345);
    write_file(src_path(), data);
    const CopyIo io = kernel ? system_copy_io() : read_write_io();
    ASSERT_TRUE(copy_file(src_path(), dst_path(), nullptr, io));
    EXPECT_EQ(read_file(dst_path()), data);
    EXPECT_EQ(list_tree(out_dir()), std::vector<std::string>{"clip.mov"});
    // Without this the second pass would start with the first pass's result in place, and a copy
    // that did nothing would still compare equal.
    fs::remove(dst_path());
  }
}

TEST_F(CopyFile, EmptySourceGivesEmptyCopy) {
  // No byte is written for this source, so the copy has to come into being without help from a
  // write.
  write_file(src_path(), "");
  ASSERT_TRUE(copy_file(src_path(), dst_path(), nullptr));
  EXPECT_TRUE(fs::is_regular_file(dst_path()));
  EXPECT_EQ(fs::file_size(dst_path()), 0U);
}

TEST_F(CopyFile, ReadOnlySourceGivesReadOnlyCopyWithItsModificationTime) {
  write_file(src_path(), "frames");
  const auto stamp =
      fs::file_time_type::clock::now() - std::chrono::hours(24 * 400) + std::chrono::nanoseconds(123'456'789);
  fs::last_write_time(src_path(), stamp);
  fs::permissions(src_path(), fs::perms::owner_read | fs::perms::group_read);

  ASSERT_TRUE(copy_file(src_path(), dst_path(), nullptr));

  EXPECT_EQ(fs::last_write_time(dst_path()), stamp);
  EXPECT_EQ(fs::status(dst_path()).permissions() &
                (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write),
            fs::perms::none);
  EXPECT_EQ(read_file(dst_path()), "frames");

  // A writable source gives a writable copy.
  fs::permissions(src_path(), fs::perms::owner_write, fs::perm_options::add);
  const std::string second = (out_dir() / "second.mov").string();
  ASSERT_TRUE(copy_file(src_path(), second, nullptr));
  EXPECT_NE(fs::status(second).permissions() & fs::perms::owner_write, fs::perms::none);
}

// A stop is seen before every read: after a full chunk, and before the read that would find the
// end of a file whose data is all written. Either way nothing is left behind.
TEST_F(CopyFile, StopBeforeAnyReadRemovesTheCopy) {
  struct Row {
    const char* name;
    std::size_t size;
    bool kernel;
  };
  // With COPY_CHUNK_BYTES + 10, the first call moves one chunk and the 10 bytes left must not be
  // fetched. With 100, the first call takes all the data, and the stop must still win over the
  // read that would return 0.
  const std::vector<Row> rows = {
      {"after the first of two chunks, kernel copy", COPY_CHUNK_BYTES + 10, true},
      {"after the first of two chunks, read and write", COPY_CHUNK_BYTES + 10, false},
      {"before the final empty read, kernel copy", 100, true},
      {"before the final empty read, read and write", 100, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    write_file(src_path(), pattern_bytes(row.size));
    CancelFlag cancel;
    int calls = 0;
    CopyIo io = row.kernel ? system_copy_io() : read_write_io();
    if (row.kernel) {
      // The capture `real` takes the original function before the member is overwritten. Calling
      // io.copy_range from inside the lambda would call the lambda itself without end.
      io.copy_range = [&, real = io.copy_range](int in, int out, std::size_t size) {
        ++calls;
        const std::int64_t n = real(in, out, size);
        // Set after the real call, so that the copy already holds data when the stop is noticed
        // and there is something to remove.
        cancel.set();
        return n;
      };
    } else {
      io.read = [&, real = io.read](int fd, char* buffer, std::size_t size) {
        ++calls;
        const std::int64_t n = real(fd, buffer, size);
        cancel.set();
        return n;
      };
    }
    EXPECT_FALSE(copy_file(src_path(), dst_path(), &cancel, io));
    // A second call would mean that the flag was not looked at between reads.
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(list_tree(out_dir()).empty());
  }
}

TEST_F(CopyFile, StopBeforeTheFirstReadCreatesNothing) {
  write_file(src_path(), "data");
  CancelFlag cancel;
  cancel.set();
  EXPECT_FALSE(copy_file(src_path(), dst_path(), &cancel));
  EXPECT_TRUE(list_tree(out_dir()).empty());
}

// One row of the failure table: `inject` changes a CopyIo in place, so a row can replace a member
// outright or wrap the one it finds.
struct Fault {
  const char* name;
  std::function<void(CopyIo&)> inject;
  const char* named_file;  // "src" or "dst": the file the message names
};

TEST_F(CopyFile, FailuresLeaveNoFileAndNameTheFile) {
  const auto fail_after = [](std::size_t limit, int error) {
    return [limit, error](CopyIo& io) {
      auto written = std::make_shared<std::size_t>(0);
      io.write = [=, real = io.write](int fd, const char* buffer, std::size_t size) -> std::int64_t {
        if (*written >= limit) {
          errno = error;
          return -1;
        }
        const std::int64_t n = real(fd, buffer, std::min(size, limit - *written));
        if (n > 0) *written += static_cast<std::size_t>(n);
        return n;
      };
    };
  };
  const std::vector<Fault> faults = {
      {"vanished source",
       [](CopyIo& io) {
         io.open_source = [](const std::string&) {
           errno = ENOENT;
           return -1;
         };
       },
       "src"},
      {"disk full after 1000 bytes", fail_after(1000, ENOSPC), "dst"},
      {"disk full in the kernel copy",
       [](CopyIo& io) {
         io.copy_range = [](int, int, std::size_t) -> std::int64_t {
           errno = ENOSPC;
           return -1;
         };
       },
       "dst"},
      {"read error",
       [](CopyIo& io) {
         io.read = [](int, char*, std::size_t) -> std::int64_t {
           errno = EIO;
           return -1;
         };
       },
       "src"},
      {"cannot create",
       [](CopyIo& io) {
         io.create_new = io.create_unnamed = [](const std::string&) {
           errno = EACCES;
           return -1;
         };
       },
       "dst"},
      {"cannot create without a name, nor with one",
       [](CopyIo& io) {
         io.create_unnamed = [](const std::string&) {
           errno = EOPNOTSUPP;
           return -1;
         };
         io.create_new = [](const std::string&) {
           errno = EACCES;
           return -1;
         };
       },
       "dst"},
      {"cannot set times",
       [](CopyIo& io) {
         io.copy_times_and_mode = [](int, int) {
           errno = EPERM;
           return -1;
         };
       },
       "dst"},
      {"close reports a late write error",
       [](CopyIo& io) {
         io.close = [real = io.close](int fd) {
           real(fd);
           errno = EIO;
           return -1;
         };
       },
       "dst"},
      {"cannot rename",
       [](CopyIo& io) {
         io.create_unnamed = {};
         io.rename = io.rename_new = [](const std::string&, const std::string&) {
           errno = EACCES;
           return -1;
         };
       },
       "dst"},
      {"cannot name the file without a name",
       [](CopyIo& io) {
         io.link_new = [](int, const std::string&) {
           errno = EACCES;
           return -1;
         };
       },
       "dst"},
  };
  write_file(src_path(), pattern_bytes(5000));
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    CopyIo io = read_write_io();
    // Where the platform has no files without a name, nothing is there to fail naming.
    if (!io.link_new && std::string_view(fault.name) == "cannot name the file without a name") continue;
    fault.inject(io);
    try {
      copy_file(src_path(), dst_path(), nullptr, io);
      ADD_FAILURE() << "no failure";
    } catch (const ReelhaulError& error) {
      const std::string expected_prefix = std::string(fault.named_file) == "src" ? src_path() : dst_path();
      EXPECT_EQ(std::string(error.what()).rfind(expected_prefix + ": ", 0), 0U) << error.what();
    }
    EXPECT_TRUE(list_tree(out_dir()).empty());
    EXPECT_EQ(read_file(src_path()), pattern_bytes(5000));
  }
}

// Whatever stands at the name when the copy is complete stays: a link (never written through),
// or a file another program put there while the copy was written, with or without a file system
// that can rename without replacing.
TEST_F(CopyFile, NeverReplacesWhatStandsAtTheName) {
  const fs::path outside = dir / "outside.bin";
  write_file(outside, "keep me");
  write_file(src_path(), "new data");
  fs::create_directories(out_dir());
  if (testing::make_symlink(outside, dst_path())) {  // not where the system makes no links (Wine)
    EXPECT_THROW(copy_file(src_path(), dst_path(), nullptr), ReelhaulError);
    EXPECT_TRUE(fs::is_symlink(dst_path()));
    EXPECT_EQ(read_file(outside), "keep me");
    EXPECT_EQ(list_tree(out_dir()), std::vector<std::string>{"clip.mov"});
    fs::remove(dst_path());
  }

  for (const bool one_step : {true, false}) {
    SCOPED_TRACE(one_step ? "rename without replacing" : "look, then rename");
    CopyIo io = system_copy_io();
    if (!one_step) {
      io.rename_new = [](const std::string&, const std::string&) {
        errno = EINVAL;
        return -1;
      };
    }
    // The other program writes its file while our data is being finished.
    io.copy_times_and_mode = [real = io.copy_times_and_mode, this](int in, int out) {
      write_file(dst_path(), "theirs");
      return real(in, out);
    };
    CopyInProgress copy(io);
    ASSERT_TRUE(copy_data(src_path(), dst_path(), nullptr, copy));
    const std::string other = (out_dir() / "clip_1.mov").string();
    EXPECT_EQ(finish_copy(copy, dst_path(), {}, [&] { return other; }), other);
    EXPECT_EQ(read_file(dst_path()), "theirs");
    EXPECT_EQ(read_file(other), "new data");
    EXPECT_EQ(list_tree(out_dir()), (std::vector<std::string>{"clip.mov", "clip_1.mov"}));
    fs::remove_all(out_dir());
    fs::create_directories(out_dir());
  }
}

// A source written to while it is read fails its copy, whichever way it changed, and leaves
// nothing behind: a file cut short, one that grew, one rewritten in place at the same size.
TEST_F(CopyFile, ASourceThatChangesDuringItsCopyFails) {
  struct Change {
    std::string what;
    std::function<void(const std::string& path)> apply;
  };
  const std::vector<Change> changes = {
      {"cut short", [](const std::string& path) { fs::resize_file(path, 1000); }},
      {"grown", [](const std::string& path) { std::ofstream(path, std::ios::binary | std::ios::app) << "more"; }},
      {"rewritten in place",
       [](const std::string& path) {
         std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
         file.seekp(10);
         file << "XX";
       }},
  };
  for (const bool kernel : {true, false}) {
    for (const Change& change : changes) {
      SCOPED_TRACE(change.what + (kernel ? ", kernel copy" : ", read and write"));
      write_file(src_path(), pattern_bytes(3 * COPY_CHUNK_BYTES / 2));
      CopyIo io = kernel ? system_copy_io() : read_write_io();
      // The change comes after the first chunk, deterministically: through the copy's own calls.
      bool changed = false;
      const auto change_once = [&] {
        if (changed) return;
        changed = true;
        // A change within the same clock tick would leave the times as they were.
        const auto before = fs::last_write_time(src_path());
        change.apply(src_path());
        fs::last_write_time(src_path(), before + std::chrono::seconds(1));
      };
      io.write = [real = io.write, &change_once](int fd, const char* buffer, std::size_t size) {
        const std::int64_t written = real(fd, buffer, size);
        change_once();
        return written;
      };
      io.copy_range = [real = io.copy_range, &change_once](int in, int out, std::size_t size) {
        const std::int64_t moved = real(in, out, size);
        if (moved > 0) change_once();
        return moved;
      };
      try {
        copy_file(src_path(), dst_path(), nullptr, io);
        ADD_FAILURE() << "no failure";
      } catch (const ReelhaulError& error) {
        EXPECT_EQ(std::string(error.what()), src_path() + ": " + std::string(SOURCE_CHANGED_TEXT));
      }
      EXPECT_TRUE(changed);
      EXPECT_TRUE(list_tree(out_dir()).empty());
    }
  }
}

TEST_F(CopyFile, NeverReplacesTheProjectFile) {
  const fs::path project = out_dir() / "clip.mov";
  write_file(project, "project");
  write_file(src_path(), "media");
  EXPECT_THROW(copy_file(src_path(), dst_path(), nullptr, system_copy_io(), project.string()), ReelhaulError);
  EXPECT_EQ(read_file(project), "project");
  EXPECT_EQ(list_tree(out_dir()), std::vector<std::string>{"clip.mov"});
}

TEST(EnsureNotProjectFile, RefusesOnlyTheProjectItself) {
  TempDir dir;
  const fs::path project = dir / "Edit.prproj";
  write_file(project, "p");
  write_file(dir / "other.txt", "o");
  fs::create_hard_link(project, dir / "hard.txt");
  fs::create_symlink(project, dir / "link.txt");
  // "sub" has to exist, or the path "sub/../Edit.prproj" would not resolve in the file system.
  fs::create_directory(dir / "sub");

  EXPECT_THROW(ensure_not_project_file(project.string(), project.string()), ReelhaulError);
  // The same file spelled differently: comparing the two strings would let this one through.
  EXPECT_THROW(ensure_not_project_file((dir / "sub/../Edit.prproj").string(), project.string()), ReelhaulError);
  // A second hard link is only a name: renaming onto it leaves the project's data as it is.
  EXPECT_NO_THROW(ensure_not_project_file((dir / "hard.txt").string(), project.string()));
  // Renaming onto a link replaces the link, not the project it points at.
  EXPECT_NO_THROW(ensure_not_project_file((dir / "link.txt").string(), project.string()));
  // A project path that is itself a link: its own name is protected, and so is its target.
  EXPECT_THROW(ensure_not_project_file((dir / "link.txt").string(), (dir / "link.txt").string()), ReelhaulError);
  EXPECT_THROW(ensure_not_project_file(project.string(), (dir / "link.txt").string()), ReelhaulError);
  EXPECT_NO_THROW(ensure_not_project_file((dir / "other.txt").string(), project.string()));
  // A destination that does not exist yet is the usual case for a copy, so failing to find it must
  // not count as an error.
  EXPECT_NO_THROW(ensure_not_project_file((dir / "absent.txt").string(), project.string()));
  EXPECT_NO_THROW(ensure_not_project_file(project.string(), ""));
}

// Only a regular file of exactly our temporary form, that no running process holds and that the
// project does not reference, is ours to remove. Everything else beside a run stays.
TEST(StaleTempFiles, OnlyOurOwnUnusedFilesAreRemoved) {
  TempDir dir;
  const std::string prefix(TEMP_PREFIX);
  const std::string stale = prefix + "0123456789abcdef-clip.mov";
  const std::string referenced = prefix + "fedcba9876543210-source.mov";
  const std::string in_use = prefix + "00112233445566ff-being written.mov";
  const std::vector<std::string> kept = {
      prefix + "notes.txt",                   // a user's file that only shares the prefix
      prefix + "0123456789abcde-clip.mov",    // one digit short
      prefix + "0123456789abcdef0-clip.mov",  // one digit long
      prefix + "0123456789ABCDEF-photo.mov",  // not our alphabet (another name: some systems ignore case)
      prefix + "0123456789abcdeg-clip.mov",
      prefix + "0123456789abcdef_clip.mov",  // not our separator
      prefix + "0123456789abcdef-",          // no name after it
      referenced,
      in_use,
  };
  write_file(dir / stale, "partial");
  for (const std::string& name : kept) write_file(dir / name, "user data");
  write_file(dir / "target.mov", "t");
  // We never make links (where the system makes none, that row is left out).
  const bool linked = testing::make_symlink(dir / "target.mov", dir / (prefix + "aaaaaaaaaaaaaaaa-link.mov"));
  fs::create_directory(dir / (prefix + "bbbbbbbbbbbbbbbb-folder"));

  {
    // Another run, still writing its temporary file, holds it.
    const testing::HeldFile writer(dir / in_use);
    remove_stale_temp_files(dir.path().string(), {(dir / referenced).string()});
  }

  std::vector<std::string> expected = kept;
  expected.insert(expected.end(), {"target.mov", prefix + "bbbbbbbbbbbbbbbb-folder"});
  if (linked) expected.push_back(prefix + "aaaaaaaaaaaaaaaa-link.mov");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(list_tree(dir.path()), expected);
  for (const std::string& name : kept) EXPECT_EQ(read_file(dir / name), "user data") << name;

  // The writer is gone (killed): the system released its lock, and its file is stale now.
  remove_stale_temp_files(dir.path().string(), {(dir / referenced).string()});
  EXPECT_FALSE(fs::exists(dir / in_use));
  EXPECT_TRUE(fs::exists(dir / referenced));
  remove_stale_temp_files((dir / "absent").string());  // a missing folder is no failure
}

TEST(StaleTempFiles, OurNamesHaveExactlyTheRecognisedForm) {
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(is_temp_name(temp_name_for("clip " + std::to_string(i) + ".mov")));
  EXPECT_FALSE(is_temp_name(std::string(TEMP_PREFIX) + "notes.txt"));
}

TEST(TempName, KeepsThePrefixAndCutsLongNamesOnACharacterBoundary) {
  const std::string short_name = temp_name_for("clip.mov");
  EXPECT_EQ(short_name.rfind(TEMP_PREFIX, 0), 0U);
  // Prefix, 16 digits, one hyphen and the 8 bytes of "clip.mov".
  EXPECT_EQ(short_name.size(), TEMP_PREFIX.size() + 16 + 1 + 8);
  EXPECT_NE(temp_name_for("clip.mov"), short_name);

  std::string long_name;
  // 180 bytes in all. A cut at exactly 100 bytes would keep 33 characters (99 bytes) and one stray
  // byte of the 34th.
  for (int i = 0; i < 60; ++i) long_name += "映";  // three bytes each
  const std::string cut = temp_name_for(long_name);
  // Skips the prefix, the 16 digits and the hyphen, leaving what was kept of the name.
  const std::string kept = cut.substr(TEMP_PREFIX.size() + 17);
  EXPECT_LE(kept.size(), 100U);
  EXPECT_EQ(kept.size() % 3, 0U);
  EXPECT_EQ(long_name.rfind(kept, 0), 0U);
}

TEST(AtomicWrite, ReplacesWholeFilesAndLeavesNothingOnFailure) {
  TempDir dir;
  const std::string path = (dir / "Reelhaul_report.txt").string();
  atomic_write_file(path, "first");
  atomic_write_file(path, "second");
  EXPECT_EQ(read_file(path), "second");

  CopyIo io = system_copy_io();
  // Fails on the first write, before any new byte is stored. The old content must survive, and the
  // message must name `path`, not the temporary file.
  io.write = [](int, const char*, std::size_t) -> std::int64_t {
    errno = ENOSPC;
    return -1;
  };
  try {
    atomic_write_file(path, "third", {}, io);
    ADD_FAILURE() << "no failure";
  } catch (const ReelhaulError& error) {
    EXPECT_EQ(std::string(error.what()), system_message(path, ENOSPC));
  }
  EXPECT_EQ(read_file(path), "second");
  EXPECT_EQ(list_tree(dir.path()), std::vector<std::string>{"Reelhaul_report.txt"});

  // Pieces small and large come out in order, whatever way they are gathered into writes.
  const std::string big(3 << 20, 'b');
  // "head-" and this piece together pass 1 MiB by 2 bytes (5 - 3), `big` is 3 MiB on its own, and
  // an empty piece stands between it and "tail". The pieces are views, so these strings must live
  // until the write is done.
  const std::string medium((1 << 20) - 3, 'm');
  const std::vector<std::string_view> pieces = {"head-", medium, "x", big, "", "tail"};
  atomic_write_file(path, pieces);
  EXPECT_EQ(read_file(path), "head-" + medium + "x" + big + "tail");

  // A file cannot be renamed onto a folder, so this failure comes from the system itself and not
  // from a replaced call.
  fs::create_directory(dir / "taken");
  EXPECT_THROW(atomic_write_file((dir / "taken").string(), "x"), ReelhaulError);
  EXPECT_EQ(list_tree(dir.path()), (std::vector<std::string>{"Reelhaul_report.txt", "taken"}));
}

}  // namespace
}  // namespace reelhaul
