/*
 * Checks where a crash log may be placed and, outside Windows, what a real crash writes into it.
 * The set-up tests pass candidate folders in order and expect the first usable one to win, with
 * nothing created in advance. The candidate tests change environment variables under a guard that
 * restores them. The crash tests fork a child that sets up the log, parks its threads, records
 * their ids in a file and faults. The parent then reads the log and the id file from the folder
 * both share and compares them.
 */
#include "platform/crash_log.h"
#include "platform/program_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>
#include <csignal>
#include <cstdint>
#if defined(__linux__)
#include <sys/syscall.h>
#endif
#endif

namespace reelhaul {
namespace {

namespace fs = std::filesystem;

// The stream is a temporary, so the file is closed, with its text written out, when the statement
// ends. Text from an earlier call is replaced, not added to.
void write_text(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// A new folder of this process's own: several test runs may share the temporary folder.
fs::path make_temp_dir(const std::string& tag) {
  static std::atomic<int> counter{0};
  // The random number separates processes, the counter separates calls within one process.
  static const std::string run = std::to_string(std::random_device{}());
  for (;;) {
    const fs::path dir = fs::temp_directory_path() / ("reelhaul_" + tag + "_" + run + "_" + std::to_string(counter++));
    // create_directories returns false when the folder already exists, so a name in use leads to
    // another turn with the next counter value.
    if (fs::create_directories(dir)) return dir;
  }
}

class CrashLogSetup : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir("crash_setup"); }
  void TearDown() override {
    std::error_code ec;
    // The error code overload keeps a failed clean-up from throwing out of the teardown.
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

TEST_F(CrashLogSetup, MakesNoFileBeforeACrashAndKeepsTheLogOfAnEarlierOne) {
  // The returned path is where a log would go, though neither the file nor its folder exists yet.
  EXPECT_EQ(setup_crash_log_in({dir_ / "fresh"}), dir_ / "fresh" / CRASH_LOG_NAME);
  EXPECT_FALSE(fs::exists(dir_ / "fresh"));

  const std::string earlier = "--- thread 1 (faulting) ---\nold stack\n";
  write_text(dir_ / CRASH_LOG_NAME, earlier);
  EXPECT_EQ(setup_crash_log_in({dir_}), dir_ / CRASH_LOG_NAME);
  // An unchanged size shows that set-up did not truncate the earlier log; only a crash replaces
  // it.
  EXPECT_EQ(fs::file_size(dir_ / CRASH_LOG_NAME), earlier.size());
}

TEST_F(CrashLogSetup, FallsBackPastFoldersThatCannotHoldTheLog) {
  // A folder under a regular file cannot be created, even by an administrator; nor can a log
  // be opened where a folder of its name stands.
  write_text(dir_ / "plain_file", "x");
  fs::create_directories(dir_ / "taken" / CRASH_LOG_NAME);
  const fs::path good = dir_ / "state" / "nested" / "Reelhaul";

  // Three candidates are passed over before the last is taken: one below a regular file, an empty
  // path, and one where a folder occupies the log's name.
  EXPECT_EQ(setup_crash_log_in({dir_ / "plain_file" / "sub", fs::path(), dir_ / "taken", good}), good / CRASH_LOG_NAME);
  const std::vector<CrashLogPlace> places = crash_log_places({dir_ / "plain_file" / "sub", dir_ / "taken", good});
  ASSERT_EQ(places.size(), 1u);
  // Only the missing folders are listed, outermost first, so they can be made in that order. The
  // test's own folder exists already and is therefore not among them.
  EXPECT_EQ(places[0].folders_to_make, (std::vector<fs::path>{dir_ / "state", dir_ / "state" / "nested", good}));
  EXPECT_FALSE(fs::exists(dir_ / "state"));
}

TEST_F(CrashLogSetup, RunsWithoutALogWhenNoFolderWorks) {
  write_text(dir_ / "plain_file", "x");
  // An empty path is the answer for "no log"; the crash child below relies on it to notice a
  // failed set-up.
  EXPECT_EQ(setup_crash_log_in({dir_ / "plain_file" / "a", dir_ / "plain_file" / "b"}), fs::path());
  EXPECT_EQ(setup_crash_log_in({}), fs::path());
}

TEST(AppDir, IsTheFolderOfTheRunningExecutableWhateverTheCurrentFolder) {
  const fs::path before = program_folder();
  const fs::path cwd = fs::current_path();
  const fs::path elsewhere = make_temp_dir("app_dir");
  fs::current_path(elsewhere);
  const fs::path after = program_folder();
  // The current folder belongs to the whole process, so it is put back before later tests run, and
  // before the removal, which some systems refuse for a folder in use.
  fs::current_path(cwd);
  fs::remove_all(elsewhere);

  EXPECT_TRUE(before.is_absolute()) << before;
  EXPECT_EQ(before, after);
#if defined(_WIN32)
  EXPECT_TRUE(fs::is_regular_file(before / "reelhaul_tests.exe")) << before;
#else
  EXPECT_TRUE(fs::is_regular_file(before / "reelhaul_tests")) << before;
#endif
}

// Sets environment variables for one test and puts the old values back afterwards.
class EnvGuard {
 public:
  explicit EnvGuard(std::vector<std::string> names) {
    for (auto& name : names) {
      const char* value = std::getenv(name.c_str());
      // An unset variable is saved as nullopt, apart from one set to an empty string, so that the
      // destructor can unset it again.
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  ~EnvGuard() {
    for (auto& [name, value] : saved_) set(name, value ? value->c_str() : nullptr);
  }
  static void set(const std::string& name, const char* value) {
#if defined(_WIN32)
    // On Windows an empty value removes the variable, so null and "" have the same effect here.
    _putenv_s(name.c_str(), value ? value : "");
#else
    if (value) {
      setenv(name.c_str(), value, 1);
    } else {
      unsetenv(name.c_str());
    }
#endif
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Builds the expected list: the program folder, where it counts, goes ahead of the state folders.
std::vector<fs::path> with_program_folder(std::vector<fs::path> state, bool program_folder_first) {
  if (program_folder_first) state.insert(state.begin(), program_folder());
  return state;
}

#if defined(_WIN32)

TEST(CrashLogCandidates, ProgramFolderThenReelhaulUnderLocalAppData) {
  EnvGuard guard({"LOCALAPPDATA"});
  EnvGuard::set("LOCALAPPDATA", "C:\\Users\\u\\AppData\\Local");
  EXPECT_EQ(crash_log_candidates(), with_program_folder({fs::path("C:\\Users\\u\\AppData\\Local") / "Reelhaul"}, true));
  EnvGuard::set("LOCALAPPDATA", nullptr);
  EXPECT_EQ(crash_log_candidates(), with_program_folder({}, true));
}

#else

TEST(CrashLogCandidates, ProgramFolderThenTheUserStateFolder) {
  EnvGuard guard({"XDG_STATE_HOME", "HOME"});
#if defined(__APPLE__)
  const fs::path home_state = "/home/u/Library/Logs/Reelhaul";
#else
  const fs::path home_state = "/home/u/.local/state/Reelhaul";
#endif
  struct Case {
    const char* xdg;
    const char* home;
    std::vector<fs::path> state;
  };
  const Case cases[] = {
      {"/srv/state", "/home/u", {"/srv/state/Reelhaul"}},
      {"", "/home/u", {home_state}},
      {"relative/state", "/home/u", {home_state}},  // only an absolute path counts
      {nullptr, "/home/u", {home_state}},
      {nullptr, nullptr, {}},
      {nullptr, "", {}},
      {"/srv/state", nullptr, {"/srv/state/Reelhaul"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("XDG_STATE_HOME=") + (c.xdg ? c.xdg : "(unset)") +
                 " HOME=" + (c.home ? c.home : "(unset)"));
    // Each row sets or unsets both variables, so nothing carries over from the row before.
    EnvGuard::set("XDG_STATE_HOME", c.xdg);
    EnvGuard::set("HOME", c.home);
    // A packaged build is installed into a system folder, which is no place for a log.
    EXPECT_EQ(crash_log_candidates(), with_program_folder(c.state, !IS_PACKAGED));
  }
}

// ---------------------------------------------------------------------------------------------
// A fault in a child process: the child sets up the log, starts two threads that block, and
// faults; the parent checks how it died and what the log holds.

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The kernel's number for the calling thread on Linux and the system-wide id on macOS, to be
// matched against the ids in the log. Other systems get 0.
long thread_id() {
#if defined(__linux__)
  return static_cast<long>(syscall(SYS_gettid));
#elif defined(__APPLE__)
  std::uint64_t id = 0;
  pthread_threadid_np(nullptr, &id);
  return static_cast<long>(id);
#else
  return 0;
#endif
}

enum class Fault { NullWrite, Abort, StackOverflow };

// Never set to true. Being volatile, it must be read on each call, so the compiler cannot assume
// that the recursion has no end.
volatile bool g_stop_recursion = false;

// Each call takes at least 4096 bytes of stack. The volatile read added after the inner call
// returns keeps that call from becoming a jump that reuses the frame.
int overflow_stack(int depth) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  if (g_stop_recursion) return 0;
  return overflow_stack(depth + 1) + frame[0];
}

void cause(Fault fault) {
  switch (fault) {
    case Fault::NullWrite: {
      // Both volatile: the optimiser may drop a plain store through a null pointer.
      volatile int* volatile target = nullptr;
      *target = 1;
      break;
    }
    case Fault::Abort: std::abort();
    case Fault::StackOverflow: overflow_stack(0); break;
  }
}

// Runs in the child; never returns. The thread ids go to "threads.txt", the faulting one first.
[[noreturn]] void crash_with_blocked_threads(const fs::path& dir, Fault fault, bool in_worker) {
  // The crash is intended, so the child leaves no core file behind.
  rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  if (setup_crash_log_in({dir}).empty()) _exit(3);

  // Zero means "not started yet". The detached threads use these locals by reference, which holds
  // only because this function never returns.
  std::atomic<long> worker_tid[2] = {0, 0};
  std::atomic<bool> go{false};
  for (int i = 0; i < 2; ++i) {
    std::thread([&, i] {
      worker_tid[i] = thread_id();
      while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (in_worker && i == 0) cause(fault);
      // Parks the thread for good, so that it is still alive with a stack to record when the fault
      // comes.
      for (;;) pause();
    }).detach();
  }
  while (worker_tid[0] == 0 || worker_tid[1] == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const long main_tid = thread_id();
  std::ofstream ids(dir / "threads.txt");
  if (in_worker) {
    ids << worker_tid[0] << ' ' << main_tid << ' ' << worker_tid[1] << '\n';
  } else {
    ids << main_tid << ' ' << worker_tid[0] << ' ' << worker_tid[1] << '\n';
  }
  // Must come before the threads are released: death by a signal runs no destructors, and buffered
  // ids would be lost.
  ids.close();
  go = true;
  if (!in_worker) {
    cause(fault);
    _exit(4);  // the fault did not happen
  }
  // Keeps the main thread alive while the worker faults. If no fault comes within 60 seconds, the
  // plain exit code fails the parent's check for a signal.
  std::this_thread::sleep_for(std::chrono::seconds(60));
  _exit(5);
}

struct CrashCase {
  const char* name;
  Fault fault;
  bool in_worker;
  int signal;
  const char* signal_name;
};

// GoogleTest calls this to show the parameter by its name instead of as raw bytes.
void PrintTo(const CrashCase& c, std::ostream* out) { *out << c.name; }

class CrashLogDeathTest : public ::testing::TestWithParam<CrashCase> {
 protected:
  void SetUp() override {
    // The child must see the folder made here, so it is forked, not started afresh.
    GTEST_FLAG_SET(death_test_style, "fast");
    dir_ = make_temp_dir("crash");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

// The log's thread sections: thread id and label → number of stack-frame lines below it.
struct Section {
  std::string label;
  int frames = 0;
};

// A "--- thread " line opens a section, any other line starting with "---" closes it, and lines
// containing "[0x" count as frames of the open one. Frame lines outside a section are ignored.
std::map<long, Section> sections_of(const std::string& log) {
  std::map<long, Section> sections;
  std::istringstream lines(log);
  std::string line;
  Section* current = nullptr;
  const std::string marker = "--- thread ";
  while (std::getline(lines, line)) {
    if (line.rfind(marker, 0) == 0) {
      std::size_t end = 0;
      // stol stops at the first character that is no digit: "--- thread 12 (faulting) ---" gives
      // 12.
      const long tid = std::stol(line.substr(marker.size()), &end);
      // The pointer stays valid as sections are added, since a std::map does not move its
      // elements.
      current = &sections[tid];
      current->label = line;
    } else if (line.rfind("---", 0) == 0) {
      current = nullptr;
    } else if (current != nullptr && line.find("[0x") != std::string::npos) {
      ++current->frames;
    }
  }
  return sections;
}

TEST_P(CrashLogDeathTest, WritesTheStacksOfAllThreadsAndDiesByTheSignal) {
  const CrashCase& c = GetParam();
  // The log of an earlier crash, which this one replaces.
  write_text(dir_ / CRASH_LOG_NAME, "Reelhaul crash: an earlier one\n--- end ---\n");
  // The first argument runs in the forked child only; the parent waits and sees what it left in
  // the folder.
  EXPECT_EXIT(crash_with_blocked_threads(dir_, c.fault, c.in_worker), ::testing::KilledBySignal(c.signal), "");

  const std::string log = read_text(dir_ / CRASH_LOG_NAME);
  std::istringstream ids(read_text(dir_ / "threads.txt"));
  long faulting = 0, other1 = 0, other2 = 0;
  ASSERT_TRUE(ids >> faulting >> other1 >> other2) << "the child did not get to the fault";

  const std::string header = std::string("Reelhaul crash: ") + c.signal_name + " (" + std::to_string(c.signal) +
                             ") in thread " + std::to_string(faulting);
  // A match at position 0 also proves the replacement, because the earlier log began with other
  // words after "Reelhaul crash: ".
  EXPECT_EQ(log.rfind(header, 0), 0u) << log;
  EXPECT_NE(log.find("\n--- end ---\n"), std::string::npos) << log;

  const std::map<long, Section> sections = sections_of(log);
#if defined(__linux__)
  // On Linux all three threads must appear, each with at least one frame and only the faulting one
  // so labelled.
  ASSERT_EQ(sections.size(), 3u) << log;
  for (long tid : {faulting, other1, other2}) {
    ASSERT_EQ(sections.count(tid), 1u) << "no stack of thread " << tid << "\n" << log;
    EXPECT_GT(sections.at(tid).frames, 0) << sections.at(tid).label;
  }
  EXPECT_EQ(sections.at(faulting).label, "--- thread " + std::to_string(faulting) + " (faulting) ---");
  EXPECT_EQ(sections.at(other1).label, "--- thread " + std::to_string(other1) + " ---");
#else
  // Elsewhere the log is expected to hold a single thread's section.
  ASSERT_EQ(sections.size(), 1u) << log;
  EXPECT_GT(sections.begin()->second.frames, 0) << log;
#endif
}

INSTANTIATE_TEST_SUITE_P(Faults, CrashLogDeathTest,
                         ::testing::Values(CrashCase{"NullWrite", Fault::NullWrite, false, SIGSEGV, "SIGSEGV"},
                                           CrashCase{"Abort", Fault::Abort, false, SIGABRT, "SIGABRT"},
                                           // Caught only because the handler runs on its own stack.
                                           CrashCase{"StackOverflow", Fault::StackOverflow, false, SIGSEGV, "SIGSEGV"},
                                           CrashCase{"NullWriteInWorker", Fault::NullWrite, true, SIGSEGV, "SIGSEGV"}),
                         [](const ::testing::TestParamInfo<CrashCase>& info) { return std::string(info.param.name); });

#endif

}  // namespace
}  // namespace reelhaul
