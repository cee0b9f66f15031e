/*
 * Runs copy_file, atomic_write_file, the project-file guard and the temporary-name helpers on real
 * files in a TempDir. The tests then check the folder listing as well as the bytes, so a leftover
 * temporary file fails them too. Faults and stops enter through CopyIo, a set of replaceable
 * system calls: a test takes the real set, swaps one member for a lambda that fails through errno
 * or wraps the real call, and passes the set in. A copy ends in one of three ways here: true when
 * finished, false when stopped, and a ReelhaulError when a call failed.
 */
#include "core/copy_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/atomic_write.h"
#include "core/errors.h"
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
  // A time 400 days back cannot be met by chance by a file created now, and the odd nanoseconds
  // would expose a time copied only in whole seconds.
  const auto stamp =
      fs::file_time_type::clock::now() - std::chrono::hours(24 * 400) + std::chrono::nanoseconds(123'456'789);
  fs::last_write_time(src_path(), stamp);
  // Without an option argument fs::permissions replaces the whole mode, so these two read bits are
  // all that remain.
  fs::permissions(src_path(), fs::perms::owner_read | fs::perms::group_read);

  ASSERT_TRUE(copy_file(src_path(), dst_path(), nullptr));

  EXPECT_EQ(fs::last_write_time(dst_path()), stamp);
  EXPECT_EQ(fs::status(dst_path()).permissions() & (fs::perms::owner_write | fs::perms::group_write |
                                                    fs::perms::others_write),
            fs::perms::none);
  EXPECT_EQ(read_file(dst_path()), "frames");

  // A writable source gives a writable copy.
  fs::permissions(src_path(), fs::perms::owner_write, fs::perm_options::add);
  // A new name keeps this check apart from replacing the read-only copy made above.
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
  // Builds an injector for a disk that takes `limit` bytes and then fails. With 5000 bytes of
  // source and a limit of 1000, writes are shortened until 1000 bytes are taken, and the next one
  // gets the error. The copy therefore also has to carry on after a short write.
  const auto fail_after = [](std::size_t limit, int error) {
    return [limit, error](CopyIo& io) {
      // std::function copies its lambda, and so does every copy of the CopyIo. A shared counter
      // keeps one total for all these copies, and the lambda can change it without being mutable.
      auto written = std::make_shared<std::size_t>(0);
      io.write = [=, real = io.write](int fd, const char* buffer, std::size_t size) -> std::int64_t {
        if (*written >= limit) {
          errno = error;
          return -1;
        }
        // `*written` is below `limit` here, so the unsigned subtraction cannot wrap round.
        const std::int64_t n = real(fd, buffer, std::min(size, limit - *written));
        // A result of -1 cast to std::size_t would become a huge count, so only real progress is
        // added.
        if (n > 0) *written += static_cast<std::size_t>(n);
        return n;
      };
    };
  };
  const std::vector<Fault> faults = {
      {"vanished source", [](CopyIo& io) {
         io.open_source = [](const std::string&) {
           errno = ENOENT;
           return -1;
         };
       }, "src"},
      {"disk full after 1000 bytes", fail_after(1000, ENOSPC), "dst"},
      {"disk full in the kernel copy", [](CopyIo& io) {
         // Replaces the ENOSYS lambda of read_write_io. Unlike ENOSYS, a full disk must end the
         // copy and not lead to a second try with reads and writes.
         io.copy_range = [](int, int, std::size_t) -> std::int64_t {
           errno = ENOSPC;
           return -1;
         };
       }, "dst"},
      {"read error", [](CopyIo& io) {
         io.read = [](int, char*, std::size_t) -> std::int64_t {
           errno = EIO;
           return -1;
         };
       }, "src"},
      {"cannot create", [](CopyIo& io) {
         io.create_new = [](const std::string&) {
           errno = EACCES;
           return -1;
         };
       }, "dst"},
      {"cannot set times", [](CopyIo& io) {
         io.copy_times_and_mode = [](int, int) {
           errno = EPERM;
           return -1;
         };
       }, "dst"},
      {"close reports a late write error", [](CopyIo& io) {
         // The real close still runs, so the descriptor is released, and only then is the error
         // reported. A copy that ignored this result would put a possibly incomplete file in
         // place.
         io.close = [real = io.close](int fd) {
           real(fd);
           errno = EIO;
           return -1;
         };
       }, "dst"},
      {"cannot rename", [](CopyIo& io) {
         // The data is complete by the time of the rename, so this row checks that even a finished
         // temporary file is removed.
         io.rename = [](const std::string&, const std::string&) {
           errno = EACCES;
           return -1;
         };
       }, "dst"},
  };
  write_file(src_path(), pattern_bytes(5000));
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    // A fresh set for each row keeps one row's fault out of the next.
    CopyIo io = read_write_io();
    fault.inject(io);
    try {
      copy_file(src_path(), dst_path(), nullptr, io);
      ADD_FAILURE() << "no failure";
    } catch (const ReelhaulError& error) {
      // The comparison goes through std::string because two `const char*` would be compared by
      // address.
      const std::string expected_prefix = std::string(fault.named_file) == "src" ? src_path() : dst_path();
      // rfind with position 0 looks only at the start, so the message must begin with the full
      // path and ": ". For the "dst" rows that is the destination asked for, not the temporary
      // name.
      EXPECT_EQ(std::string(error.what()).rfind(expected_prefix + ": ", 0), 0U) << error.what();
    }
    EXPECT_TRUE(list_tree(out_dir()).empty());
    EXPECT_EQ(read_file(src_path()), pattern_bytes(5000));
  }
}

TEST_F(CopyFile, ReplacesASymbolicLinkInsteadOfWritingThroughIt) {
  const fs::path outside = dir / "outside.bin";
  write_file(outside, "keep me");
  fs::create_symlink(outside, dst_path());
  write_file(src_path(), "new data");

  ASSERT_TRUE(copy_file(src_path(), dst_path(), nullptr));

  // is_symlink looks at the name itself, while read_file below would follow a link and could not
  // tell the two outcomes apart.
  EXPECT_FALSE(fs::is_symlink(dst_path()));
  EXPECT_EQ(read_file(dst_path()), "new data");
  EXPECT_EQ(read_file(outside), "keep me");
}

TEST_F(CopyFile, NeverReplacesTheProjectFile) {
  const fs::path project = out_dir() / "clip.mov";
  write_file(project, "project");
  write_file(src_path(), "media");
  // The last argument is the project's path, here equal to the destination. The refusal must leave
  // both the project's bytes and the folder as they were.
  EXPECT_THROW(copy_file(src_path(), dst_path(), nullptr, system_copy_io(), project.string()),
               ReelhaulError);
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
  // The recognised form is the prefix, 16 lower-case hexadecimal digits, a hyphen and a name of at
  // least one character.
  const std::string stale = prefix + "0123456789abcdef-clip.mov";
  const std::string referenced = prefix + "fedcba9876543210-source.mov";
  const std::string in_use = prefix + "00112233445566ff-being written.mov";
  // The first seven names each break the form in one way. The last two have the right form and
  // stay for another reason: one is referenced by the project, the other is held by a writer.
  const std::vector<std::string> kept = {
      prefix + "notes.txt",                   // a user's file that only shares the prefix
      prefix + "0123456789abcde-clip.mov",    // one digit short
      prefix + "0123456789abcdef0-clip.mov",  // one digit long
      prefix + "0123456789ABCDEF-photo.mov",  // not our alphabet (another name: some systems ignore case)
      prefix + "0123456789abcdeg-clip.mov",
      prefix + "0123456789abcdef_clip.mov",   // not our separator
      prefix + "0123456789abcdef-",           // no name after it
      referenced,
      in_use,
  };
  write_file(dir / stale, "partial");
  for (const std::string& name : kept) write_file(dir / name, "user data");
  write_file(dir / "target.mov", "t");
  // We never make links (where the system makes none, that row is left out).
  const bool linked = testing::make_symlink(dir / "target.mov", dir / (prefix + "aaaaaaaaaaaaaaaa-link.mov"));
  // The name fits the form, but it belongs to a folder, so the check of the file type alone keeps
  // it.
  fs::create_directory(dir / (prefix + "bbbbbbbbbbbbbbbb-folder"));

  {
    // Another run, still writing its temporary file, holds it.
    const testing::HeldFile writer(dir / in_use);
    remove_stale_temp_files(dir.path().string(), {(dir / referenced).string()});
  }

  std::vector<std::string> expected = kept;
  expected.insert(expected.end(), {"target.mov", prefix + "bbbbbbbbbbbbbbbb-folder"});
  if (linked) expected.push_back(prefix + "aaaaaaaaaaaaaaaa-link.mov");
  // The listing is compared element by element, so the expected names need the same sorted order.
  // `stale` is the one name left out.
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
