// Crash log on Linux and macOS: a handler for the fatal signals that writes the call stacks of
// all threads into the log file, which it makes then.
//
// Everything the handlers do is async-signal-safe (write, raw system calls, atomics), apart
// from backtrace(), whose first call loads the unwinder; it is called once at set-up so that
// later calls from a handler allocate nothing.
//
// On Linux the faulting thread asks every other thread for its stack with a real-time signal
// sent by tgkill; each of them writes its own backtrace in that signal's handler. Elsewhere
// only the faulting thread's stack is written.
#include "platform/crash_log.h"
#include "platform/program_folder.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <system_error>

#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/syscall.h>
#endif

namespace reelhaul {
namespace {

namespace fs = std::filesystem;

constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int FATAL_SIGNAL_COUNT = sizeof(FATAL_SIGNALS) / sizeof(FATAL_SIGNALS[0]);

constexpr int MAX_FRAMES = 64;
// The handlers run on this stack, so that a stack overflow can still be reported. Its pages
// are only touched when a handler runs.
constexpr std::size_t ALT_STACK_SIZE = 256 * 1024;
alignas(64) char g_alt_stack[ALT_STACK_SIZE];

// How long the faulting thread waits for another thread's stack, and for all of them.
constexpr int ANSWER_WAIT_MS = 1000;
constexpr int ALL_ANSWERS_WAIT_MS = 30000;
// A dump that hangs (a thread stuck in the unwinder's lock) ends by SIGALRM after this time.
constexpr unsigned DUMP_ALARM_SECONDS = 60;

std::atomic<int> g_log_fd{-1};
// Where the log may go, in order; the log is made there only when a fault is reported.
std::vector<CrashLogPlace> g_places;
bool g_installed = false;
struct sigaction g_previous[FATAL_SIGNAL_COUNT];

// The thread that is writing the dump (0: no dump in progress).
std::atomic<long> g_dumping_tid{0};
// Serialises the sections of the log that the threads write.
std::atomic<bool> g_write_lock{false};
#if defined(__linux__)
int g_stack_signal = 0;  // SIGRTMIN + 3, fixed at set-up
// The last thread that answered a stack request.
std::atomic<long> g_answered_tid{0};
#endif

long current_tid() {
#if defined(__linux__)
  return static_cast<long>(syscall(SYS_gettid));
#elif defined(__APPLE__)
  std::uint64_t id = 0;
  pthread_threadid_np(nullptr, &id);
  return static_cast<long>(id);
#else
  return static_cast<long>(getpid());
#endif
}

void sleep_ms(long ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// A fixed-size line assembled without allocation.
struct Line {
  char text[256];
  std::size_t size = 0;

  Line& add(const char* s) {
    while (*s != '\0' && size < sizeof(text)) text[size++] = *s++;
    return *this;
  }
  Line& add_number(unsigned long long value, unsigned base = 10) {
    char digits[32];
    int n = 0;
    do {
      digits[n++] = "0123456789abcdef"[value % base];
      value /= base;
    } while (value != 0);
    if (base == 16) add("0x");
    while (n > 0 && size < sizeof(text)) text[size++] = digits[--n];
    return *this;
  }
  Line& add_signed(long value) {
    if (value < 0) {
      add("-");
      return add_number(0ULL - static_cast<unsigned long long>(value));
    }
    return add_number(static_cast<unsigned long long>(value));
  }
  void write_to(int fd) const { write_all(fd, text, size); }
};

const char* signal_name(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

// Takes the write lock, waiting a bounded time: a thread that hangs while holding it must not
// keep the rest of the dump out of the log.
bool lock_writes() {
  for (int i = 0; i < 2000; ++i) {
    bool expected = false;
    if (g_write_lock.compare_exchange_strong(expected, true)) return true;
    sleep_ms(1);
  }
  return false;
}

void unlock_writes(bool locked) {
  if (locked) g_write_lock.store(false);
}

void write_backtrace(int fd) {
  void* frames[MAX_FRAMES];
  const int n = backtrace(frames, MAX_FRAMES);
  if (n > 0) backtrace_symbols_fd(frames, n, fd);
}

void write_thread_section(int fd, long tid, const char* note) {
  const bool locked = lock_writes();
  Line line;
  line.add("--- thread ").add_signed(tid).add(note).add(" ---\n").write_to(fd);
  write_backtrace(fd);
  unlock_writes(locked);
}

#if defined(__linux__)

// Handler of the stack request: the asked thread writes its own stack.
void on_stack_request(int, siginfo_t* info, void*) {
  const int saved_errno = errno;
  const int fd = g_log_fd.load();
  // Only requests from this process during a dump count; a stray signal is ignored.
  if (g_dumping_tid.load() != 0 && info != nullptr && info->si_pid == getpid() && fd >= 0) {
    const long self = current_tid();
    write_thread_section(fd, self, "");
    g_answered_tid.store(self);
  }
  errno = saved_errno;
}

long parse_tid(const char* name) {
  long value = 0;
  if (*name == '\0') return 0;
  for (; *name != '\0'; ++name) {
    if (*name < '0' || *name > '9') return 0;
    value = value * 10 + (*name - '0');
  }
  return value;
}

// Asks one thread for its stack and waits a bounded time for the answer.
void request_stack(int fd, long tid, int& waited_ms) {
  g_answered_tid.store(0);
  if (syscall(SYS_tgkill, static_cast<long>(getpid()), tid, g_stack_signal) != 0) return;  // gone
  for (int ms = 0; ms < ANSWER_WAIT_MS && waited_ms < ALL_ANSWERS_WAIT_MS; ++ms, ++waited_ms) {
    if (g_answered_tid.load() == tid) return;
    sleep_ms(1);
  }
  if (g_answered_tid.load() == tid) return;
  const bool locked = lock_writes();
  Line line;
  line.add("--- thread ").add_signed(tid).add(": no answer ---\n").write_to(fd);
  unlock_writes(locked);
}

// Walks /proc/self/task with raw system calls (opendir/readdir may allocate) and asks every
// thread but the caller for its stack.
void dump_other_threads(int fd, long self) {
  const int dir =
      static_cast<int>(syscall(SYS_openat, AT_FDCWD, "/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir < 0) {
    Line line;
    line.add("(the other threads could not be listed)\n").write_to(fd);
    return;
  }
  // Layout of a linux_dirent64 record: 8-byte inode, 8-byte offset, 2-byte record length,
  // 1-byte type, then the name ending in a NUL.
  constexpr std::size_t RECLEN_AT = 16;
  constexpr std::size_t NAME_AT = 19;
  alignas(8) char buffer[4096];
  int waited_ms = 0;
  for (;;) {
    const long n = syscall(SYS_getdents64, dir, buffer, sizeof(buffer));
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      unsigned short reclen = 0;
      std::memcpy(&reclen, buffer + at + RECLEN_AT, sizeof(reclen));
      if (reclen == 0) break;
      const long tid = parse_tid(buffer + at + NAME_AT);
      at += reclen;
      if (tid > 0 && tid != self) request_stack(fd, tid, waited_ms);
    }
  }
  ::close(dir);
}

#else

void dump_other_threads(int fd, long) {
  Line line;
  line.add("(the stacks of the other threads are not available on this system)\n").write_to(fd);
}

#endif

// Opens `log` for writing, emptied; -1 when that is not possible. Async-signal-safe.
int open_log_file(const char* log) {
  // O_NONBLOCK keeps a FIFO put in its place from blocking the dump; only a regular file is used.
  const int fd = ::open(log, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

// Makes the log in the first place that takes it (replacing an earlier crash's log).
int open_log() {
  for (const CrashLogPlace& place : g_places) {
    for (const fs::path& folder : place.folders_to_make) mkdir(folder.c_str(), 0755);
    const int fd = open_log_file(place.log.c_str());
    if (fd >= 0) return fd;
  }
  return -1;
}

// Puts back the action the signal had before set-up (the default one, unless some other
// handler was there) and sends the signal again: it is delivered when the handler returns, so
// the process ends as it would have without the crash log.
void end_with(int sig) {
  for (int i = 0; i < FATAL_SIGNAL_COUNT; ++i) {
    if (FATAL_SIGNALS[i] != sig) continue;
    struct sigaction action = g_previous[i];
    if (action.sa_handler == SIG_IGN) {
      sigemptyset(&action.sa_mask);
      action.sa_flags = 0;
      action.sa_handler = SIG_DFL;
    }
    sigaction(sig, &action, nullptr);
  }
  raise(sig);
}

void on_fatal_signal(int sig, siginfo_t* info, void*) {
  const long self = current_tid();
  long expected = 0;
  if (!g_dumping_tid.compare_exchange_strong(expected, self)) {
    // A fault inside the dump ends it at once. A fault in another thread while the dump runs
    // waits here (still answering the stack request) for the dumping thread to end the process.
    if (expected != self) {
      for (int ms = 0; ms < ALL_ANSWERS_WAIT_MS + 10000; ++ms) sleep_ms(1);
    }
    end_with(sig);
    return;
  }
  alarm(DUMP_ALARM_SECONDS);
  const int fd = open_log();
  g_log_fd.store(fd);
  if (fd >= 0) {
    Line header;
    header.add("Reelhaul crash: ")
        .add(signal_name(sig))
        .add(" (")
        .add_number(static_cast<unsigned>(sig))
        .add(") in thread ")
        .add_signed(self)
        .add(", process ")
        .add_signed(static_cast<long>(getpid()));
    if (info != nullptr && sig != SIGABRT) {
      header.add(", address ").add_number(reinterpret_cast<std::uintptr_t>(info->si_addr), 16);
    }
    header.add("\n").write_to(fd);
    write_thread_section(fd, self, " (faulting)");
    dump_other_threads(fd, self);
    Line end;
    end.add("--- end ---\n").write_to(fd);
  }
  end_with(sig);
}

// Gives the calling thread the alternate signal stack unless it has one already.
void use_alt_stack() {
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return;
  stack_t alt{};
  alt.ss_sp = g_alt_stack;
  alt.ss_size = ALT_STACK_SIZE;
  alt.ss_flags = 0;
  sigaltstack(&alt, nullptr);
}

bool install_handlers() {
  if (g_installed) return true;
  // Loads the unwinder now: its first use allocates, which a handler must not do.
  void* frames[4];
  backtrace(frames, 4);
  use_alt_stack();

#if defined(__linux__)
  g_stack_signal = SIGRTMIN + 3;
  if (g_stack_signal > SIGRTMAX) return false;
  struct sigaction request {};
  sigemptyset(&request.sa_mask);
  request.sa_sigaction = on_stack_request;
  request.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
  if (sigaction(g_stack_signal, &request, nullptr) != 0) return false;
#endif

  struct sigaction fatal {};
  sigemptyset(&fatal.sa_mask);
  fatal.sa_sigaction = on_fatal_signal;
  fatal.sa_flags = SA_SIGINFO | SA_ONSTACK;
  for (int i = 0; i < FATAL_SIGNAL_COUNT; ++i) {
    if (sigaction(FATAL_SIGNALS[i], &fatal, &g_previous[i]) != 0) {
      for (int j = 0; j < i; ++j) sigaction(FATAL_SIGNALS[j], &g_previous[j], nullptr);
      return false;
    }
  }
  g_installed = true;
  return true;
}

// The per-user folder for the log, or empty when the environment names none.
fs::path user_state_dir() {
  const char* xdg = std::getenv("XDG_STATE_HOME");
  if (xdg != nullptr && *xdg != '\0' && fs::path(xdg).is_absolute()) return fs::path(xdg) / "Reelhaul";
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0' || !fs::path(home).is_absolute()) return {};
#if defined(__APPLE__)
  return fs::path(home) / "Library" / "Logs" / "Reelhaul";
#else
  return fs::path(home) / ".local" / "state" / "Reelhaul";
#endif
}

}  // namespace

std::vector<fs::path> crash_log_candidates() {
  std::vector<fs::path> folders;
  if (!IS_PACKAGED) folders.push_back(program_folder());
  fs::path state = user_state_dir();
  if (!state.empty()) folders.push_back(std::move(state));
  return folders;
}

fs::path setup_crash_log_in(const std::vector<fs::path>& candidates) {
  std::vector<CrashLogPlace> places = crash_log_places(candidates);
  if (places.empty() || !install_handlers()) return {};
  g_places = std::move(places);
  return g_places.front().log;
}

}  // namespace reelhaul
