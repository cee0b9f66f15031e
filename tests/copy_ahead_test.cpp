// Collections with small files copied ahead by workers, compared with the same collections made one
// file at a time: callbacks, counts, errors, records, the destination's tree, the report and the
// relinked copy must all be the same, after a stop and after the run that resumes from it too.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/collect/collect.h"
#include "core/collect/copy_ahead.h"
#include "core/collect/copy_file.h"
#include "core/collect/unique_dest.h"
#include "core/messages.h"
#include "support/test_support.h"

namespace reelhaul {
namespace {

namespace fs = std::filesystem;
using testing::list_tree;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

constexpr unsigned WORKERS = 4;

std::string bytes_of(std::size_t size, char seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 13 + i / 251);
  return bytes;
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// What one run reported and left, with its destination written as "<dest>".
struct Observed {
  std::vector<std::string> events;
  std::vector<std::string> counts;  // copied, skipped, missing, excluded, cancelled
  std::vector<std::string> errors;
  std::vector<std::string> records;         // dest and note of every record
  std::map<std::string, std::string> tree;  // relative path: contents, "<folder>" or the link's target
  std::string thrown;
};

void expect_same(const Observed& one_at_a_time, const Observed& ahead, const std::string& label) {
  SCOPED_TRACE(label);
  EXPECT_EQ(one_at_a_time.events, ahead.events);
  EXPECT_EQ(one_at_a_time.counts, ahead.counts);
  EXPECT_EQ(one_at_a_time.errors, ahead.errors);
  EXPECT_EQ(one_at_a_time.records, ahead.records);
  // The entries that differ, rather than both trees whole.
  std::vector<std::string> differences;
  for (const auto& [name, contents] : one_at_a_time.tree) {
    const auto other = ahead.tree.find(name);
    if (other == ahead.tree.end()) {
      differences.push_back(name + ": only one at a time");
    } else if (other->second != contents) {
      differences.push_back(name + ": " + contents + " / " + other->second);
    }
  }
  for (const auto& [name, contents] : ahead.tree) {
    if (!one_at_a_time.tree.contains(name)) differences.push_back(name + ": only ahead");
  }
  EXPECT_EQ(differences, std::vector<std::string>{});
  EXPECT_EQ(one_at_a_time.thrown, ahead.thrown);
  for (const auto& [name, contents] : ahead.tree) {
    EXPECT_FALSE(fs::path(name).filename().string().starts_with(TEMP_PREFIX)) << name;
  }
}

class CollectThreads : public ::testing::Test {
 protected:
  CollectThreads() { refs.reserve(256); }

  MediaRef& add_file(const std::string& relative, const std::string& bytes) {
    const fs::path file = dir / "src" / relative;
    fs::create_directories(file.parent_path());
    write_file(file, bytes);
    MediaRef& ref = refs.emplace_back();
    ref.raw = ref.path = file.string();
    ref.size = bytes.size();
    xml += "<p>" + ref.raw + "</p>";
    return ref;
  }

  // Runs a collection on a fresh copy of the records into dest-NAME, after `prepare` has had the
  // destination. `hook` sees every callback after it has been recorded.
  Observed collect(const std::string& name, unsigned workers, CollectOptions options,
                   const std::function<void(std::size_t target, FileOutcome outcome)>& hook = {}) {
    const fs::path root = dir / ("dest-" + name);
    if (prepare && !fs::exists(root)) prepare(root);
    MediaRefList run_refs = refs;
    const std::string root_text = root.string();
    const auto relative = [&](const std::string& text) { return replace_all(text, root_text, "<dest>"); };

    Observed seen;
    options.copy_workers = workers;
    options.on_file = [&](MediaRef& ref, FileOutcome outcome) {
      seen.events.push_back(std::string(testing::name_of(outcome)) + " " + relative(ref.path) + " -> " +
                            relative(ref.dest) + " (" + relative(ref.note) + ")");
      if (hook) hook(static_cast<std::size_t>(&ref - run_refs.data()), outcome);
    };
    options.progress = [&](std::uint64_t done, std::uint64_t total, std::string_view file) {
      seen.events.push_back("progress " + std::to_string(done) + "/" + std::to_string(total) + " " + std::string(file));
    };
    CollectResult result;
    try {
      result = collect_files((dir / "Edit.prproj").string(), root_text, run_refs, xml, false, options);
    } catch (const std::exception& error) {
      seen.thrown = relative(error.what());
    }
    seen.counts = {std::to_string(result.copied), std::to_string(result.skipped), std::to_string(result.missing),
                   std::to_string(result.excluded), result.cancelled ? "cancelled" : "complete"};
    for (const std::string& error : result.errors) seen.errors.push_back(relative(error));
    for (const MediaRef& ref : run_refs) seen.records.push_back(relative(ref.dest) + " | " + relative(ref.note));
    for (const std::string& entry : list_tree(root)) {
      const fs::path path = root / entry;
      if (fs::is_symlink(path)) {
        seen.tree[entry] = "link to " + fs::read_symlink(path).string();
      } else if (fs::is_directory(path)) {
        seen.tree[entry] = "<folder>";
      } else {
        const fs::perms perms = fs::status(path).permissions();
        const std::string contents = read_file(path);
        const bool output = entry == REPORT_FILE_NAME || entry.ends_with(".prproj");
        seen.tree[entry] = (output ? relative(contents)
                                   : std::to_string(contents.size()) + " bytes #" +
                                         std::to_string(std::hash<std::string>{}(contents))) +
                           ((perms & fs::perms::owner_write) == fs::perms::none ? " ro" : "");
        // The copies carry their sources' times, so both runs' files agree on them too.
        if (entry != REPORT_FILE_NAME && !entry.ends_with(".prproj")) {
          seen.tree[entry] += " @" + std::to_string(fs::last_write_time(path).time_since_epoch().count());
        }
      }
    }
    return seen;
  }

  TempDir dir;
  std::string xml;
  MediaRefList refs;
  std::function<void(const fs::path& root)> prepare;  // what each destination holds before its first run
};

// Small files in four folders with names that meet: equal names of different and equal sizes,
// a source whose name is another's numbered form, names that differ only in case, a name met again
// long after its first target, a file already in the destination, a name taken there by a
// different file and by a link, one file too large to be copied ahead, sources that are missing,
// unreadable, read-only, or fill the disk; into a destination holding some of that, and into a
// fresh one whose folders are all the run's.
TEST_F(CollectThreads, CopiesAheadReportAndLeaveWhatARunOneFileAtATimeDoes) {
  for (int i = 0; i < 40; ++i) {
    const std::string frame = "frame_" + std::to_string(i) + ".png";
    add_file("a/" + frame, bytes_of(1000 + i * 37, 'a'));
    // b's frames: every third the same size as a's, all other files: numbered beside a's
    add_file("b/" + frame, bytes_of(i % 3 == 0 ? 1000 + i * 37 : 2000 + i, 'b'));
    if (i == 20) {
      add_file("a/big.mov", bytes_of(CopyAhead::MAX_FILE_BYTES + 1, 'g'));
      add_file("a/clip.mov", bytes_of(500, 'c'));
      add_file("b/clip.mov", bytes_of(600, 'c'));
      add_file("c/clip_1.mov", bytes_of(700, 'c'));
      add_file("c/Clip.MOV", bytes_of(800, 'c'));
      add_file("c/take.wav", bytes_of(900, 'w'));
      add_file("c/notes", bytes_of(10, 'n'));
      add_file("c/locked.mov", bytes_of(11, 'l'));
      add_file("c/full.mov", bytes_of(77777, 'f'));
      MediaRef& gone = add_file("c/gone.mov", "gone");
      fs::remove(gone.path);
      gone.dest = "/earlier/run/gone.mov";
      MediaRef& read_only = add_file("c/still.tif", bytes_of(321, 'r'));
      fs::permissions(read_only.path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove);
      add_file("c/linked.wav", bytes_of(4, 'k'));
    }
    // A name taken many targets earlier: copied ahead, it must not try that name again.
    if (i == 39) add_file("d/clip.mov", bytes_of(650, 'd'));
  }
  refs[7].user_skip = true;
  refs[9].status = RefStatus::missing;
  write_file(dir / "outside.wav", "keep");
  const fs::file_time_type frame_5_time = fs::last_write_time(dir / "src" / "a" / "frame_5.png");
  prepare = [&](const fs::path& root) {
    const auto put = [](const fs::path& file, const std::string& bytes, fs::file_time_type time) {
      write_file(file, bytes);
      fs::last_write_time(file, time);  // the same in every destination
    };
    // An earlier copy: the source's name, size and time.
    put(root / "Images" / "frame_5.png", bytes_of(1000 + 5 * 37, 'a'), frame_5_time);
    put(root / "Images" / "frame_6.png", "another file", fs::file_time_type{});  // a name taken
    put(root / "frame_5.png", bytes_of(1000 + 5 * 37, 'a'), frame_5_time);
    // The same name and size, but another time: not the source's copy.
    put(root / "Images" / "frame_8.png", bytes_of(1000 + 8 * 37, 'a'), fs::file_time_type{});
    fs::create_directories(root / "Audio");
    fs::create_symlink(dir / "outside.wav", root / "Audio" / "linked.wav");
    fs::create_symlink(dir / "outside.wav", root / "linked.wav");
  };

  // The disk is full for one file and one source cannot be opened; every worker calls these.
  std::mutex mutex;
  std::set<std::thread::id> openers;  // threads that opened a source
  std::atomic<std::size_t> temp_files_made{0};
  CopyIo io = system_copy_io();
  io.create_new = [&, real = io.create_new](const std::string& path) {
    ++temp_files_made;
    return real(path);
  };
  io.open_source = [&, real = io.open_source](const std::string& path) {
    {
      std::lock_guard lock(mutex);
      openers.insert(std::this_thread::get_id());
    }
    if (path.ends_with("locked.mov")) {
      errno = EACCES;
      return -1;
    }
    return real(path);
  };
  io.copy_range = [real = io.copy_range](int in, int out, std::size_t size) -> std::int64_t {
    struct stat info {};
    if (::fstat(in, &info) == 0 && info.st_size == 77777) {
      errno = ENOSPC;
      return -1;
    }
    return real(in, out, size);
  };

  // Copies made ahead take their names in one step where the file system can promise not to
  // replace anything; elsewhere (`no_replace` false) the run looks first.
  // (Named temporary files: copies into files without a name take their names in one step anyway.)
  std::atomic<std::size_t> taken_in_one_step{0};
  io.create_unnamed = {};
  io.rename_new = [&, real = io.rename_new](const std::string& from, const std::string& to) {
    const int renamed = real(from, to);
    if (renamed == 0) ++taken_in_one_step;
    return renamed;
  };
  CopyIo replacing_io = io;
  replacing_io.rename_new = [](const std::string&, const std::string&) {
    errno = EINVAL;
    return -1;
  };

  fs::path root;  // the destination of the run under way
  struct Case {
    std::string name;
    bool by_type;
    std::function<void(CancelFlag&, std::size_t, FileOutcome)> hook;
    bool no_replace = true;
    bool fresh = false;  // into a destination that does not exist yet: every folder is the run's
  };
  const auto take_frame_30 = [&](CancelFlag&, std::size_t target, FileOutcome outcome) {
    if (target == 60 && outcome == FileOutcome::start) {  // a/frame_30.png is 72
      write_file(root / "Images" / "frame_30.png", "not ours");
      fs::last_write_time(root / "Images" / "frame_30.png", fs::file_time_type{});
    }
  };
  const std::size_t middle = 45;
  const std::vector<Case> cases = {
      {"whole run", true, {}},
      {"flat", false, {}},
      {"stop during a copy", true,
       [&](CancelFlag& cancel, std::size_t target, FileOutcome outcome) {
         if (target == middle && outcome == FileOutcome::start) cancel.set();
       }},
      {"stop between files", true,
       [&](CancelFlag& cancel, std::size_t target, FileOutcome outcome) {
         if (target == middle && outcome != FileOutcome::start) cancel.set();
       }},
      {"stop at a skipped file", true,
       [&](CancelFlag& cancel, std::size_t target, FileOutcome outcome) {
         if (target == 2 * 5 && outcome == FileOutcome::start) cancel.set();  // a/frame_5.png
       }},
      {"another program takes a name during the run", true, take_frame_30},
      {"another program takes a name, no renames without replacing", true, take_frame_30, false},
      {"fresh destination", true, {}, true, true},
      {"fresh destination, flat", false, {}, true, true},
      {"another program takes a name in a folder the run made", true, take_frame_30, true, true},
      {"another program takes a name in a folder the run made, no renames without replacing", true, take_frame_30,
       false, true},
      {"callback fails", true,
       [&](CancelFlag&, std::size_t target, FileOutcome outcome) {
         if (target == middle && outcome == FileOutcome::copied) throw std::runtime_error("window gone");
       }},
  };
  const auto prepare_destination = prepare;
  for (const Case& run : cases) {
    prepare = run.fresh ? nullptr : prepare_destination;
    Observed runs[2];
    Observed resumed[2];
    std::size_t created[2] = {0, 0};
    for (int ahead = 0; ahead < 2; ++ahead) {
      const std::string name = run.name + (ahead != 0 ? " ahead" : "");
      const std::size_t before = temp_files_made;
      root = dir / ("dest-" + name);
      CancelFlag cancel;
      CollectOptions options;
      options.by_type = run.by_type;
      options.io = run.no_replace ? &io : &replacing_io;
      options.cancel = &cancel;
      const auto hook = [&](std::size_t target, FileOutcome outcome) {
        if (run.hook) run.hook(cancel, target, outcome);
      };
      runs[ahead] = collect(name, ahead != 0 ? WORKERS : 1, options, hook);
      created[ahead] = temp_files_made - before;
      CollectOptions again;
      again.by_type = run.by_type;
      resumed[ahead] = collect(name, ahead != 0 ? WORKERS : 1, again);
    }
    expect_same(runs[0], runs[1], run.name);
    expect_same(resumed[0], resumed[1], run.name + ", then resumed");
    // No copy is made ahead under a name that an earlier target takes: the only copy made twice
    // is full.mov's when its first try was made ahead.
    if (run.hook == nullptr) {
      EXPECT_LE(created[1], created[0] + 1) << run.name;
    }
  }
  // The cases did what they are named for.
  prepare = prepare_destination;
  CollectOptions plain;
  plain.io = &io;
  const Observed whole = collect("check", 1, plain);
  EXPECT_EQ(whole.errors.size(), 3U);
  EXPECT_EQ(whole.counts[1], "1");  // a/frame_5 already there; b's frames are other files
  EXPECT_GE(openers.size(), 2U);    // copies were made ahead
  EXPECT_GT(taken_in_one_step, 0U);
}

// A stop that reaches the workers in the middle of their copies: the run ends at one target with
// "cancelled", every earlier one done, nothing of the later ones left; exactly what a run one file
// at a time leaves when stopped during that target.
TEST_F(CollectThreads, StopWhileWorkersCopyLeavesWhatAStopAtOneTargetLeaves) {
  for (int i = 0; i < 60; ++i) add_file("a/frame_" + std::to_string(i) + ".dpx", bytes_of(4096 + i, 'd'));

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
  io.read = [&, real = io.read](int fd, char* buffer, std::size_t size) {
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_size == 4096 + 30) {  // frame_30, copied ahead
      std::unique_lock lock(mutex);
      reading = true;
      changed.notify_all();
      changed.wait(lock, [&] { return stopped; });
    }
    return real(fd, buffer, size);
  };

  Observed ahead;
  std::thread run([&] {
    CollectOptions options;
    options.io = &io;
    options.cancel = &cancel;
    ahead = collect("ahead", WORKERS, options);
  });
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return reading; });
    cancel.set();
    stopped = true;
    changed.notify_all();
  }
  run.join();

  // The target the stop met: the last one the run reported, stopped during its copy or after it.
  std::size_t stopped_at = 0;
  for (const std::string& event : ahead.events) {
    if (event.starts_with("start ")) ++stopped_at;
  }
  ASSERT_GE(stopped_at, 1U);
  --stopped_at;
  ASSERT_LE(stopped_at, 30U);
  EXPECT_EQ(ahead.counts.back(), "cancelled");
  const bool during = ahead.events[ahead.events.size() - 2].starts_with("cancelled ");

  CollectOptions options;
  CancelFlag stop;
  options.cancel = &stop;
  const Observed one_at_a_time = collect("one", 1, options, [&](std::size_t target, FileOutcome outcome) {
    if (target == stopped_at && (outcome == FileOutcome::start) == during) stop.set();
  });
  expect_same(one_at_a_time, ahead, "stopped at target " + std::to_string(stopped_at));
}

}  // namespace
}  // namespace reelhaul
