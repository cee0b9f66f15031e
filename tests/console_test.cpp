#include "platform/console.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace reelhaul {
namespace {

// What a reader of `fd` receives within `wait_ms` while the writer is still running, up to the
// first line feed (carriage returns a terminal adds are dropped).
std::string read_while_running(int fd, int wait_ms) {
  std::string got;
  char buffer[256];
  while (got.find('\n') == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0) break;
    const ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  got.erase(std::remove(got.begin(), got.end(), '\r'), got.end());
  return got;
}

enum class Reader { Pipe, Terminal };

// Runs `write` in a child whose standard output and error both go to a fresh pipe or terminal,
// after setup_console_streams; the child stays alive without flushing (_exit leaves any buffered
// text unwritten) until the reader has looked. Returns what the reader got meanwhile.
std::string received_while_running(Reader reader, const std::function<void()>& write, int wait_ms) {
  int read_end = -1;
  int write_end = -1;
  if (reader == Reader::Pipe) {
    int data[2];
    if (pipe(data) != 0) return "(no pipe)";
    read_end = data[0];
    write_end = data[1];
  } else {
    read_end = posix_openpt(O_RDWR | O_NOCTTY);
    if (read_end < 0 || grantpt(read_end) != 0 || unlockpt(read_end) != 0) return "(no terminal)";
    write_end = open(ptsname(read_end), O_RDWR | O_NOCTTY);
    if (write_end < 0) return "(no terminal)";
  }
  int hold[2];
  if (pipe(hold) != 0) return "(no pipe)";
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return "(no child)";
  if (child == 0) {
    dup2(write_end, STDOUT_FILENO);
    dup2(write_end, STDERR_FILENO);
    close(read_end);
    close(write_end);
    close(hold[1]);
    // Fresh streams, as a program starts with: the inherited ones were used by the test
    // already, and a stream's buffering may only be set before its first use.
    stdout = fdopen(STDOUT_FILENO, "w");
    stderr = fdopen(STDERR_FILENO, "w");
    setup_console_streams();
    write();
    char c;
    while (read(hold[0], &c, 1) > 0) {
    }
    _exit(0);
  }
  close(write_end);
  close(hold[0]);
  std::string got = read_while_running(read_end, wait_ms);
  while (std::count(got.begin(), got.end(), '\n') < 2) {  // a second line, if one comes
    const std::string more = read_while_running(read_end, 200);
    if (more.empty()) break;
    got += more;
  }
  close(hold[1]);
  close(read_end);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return got;
}

const std::string LINE = "  ○ [OK] /Volumes/素材/クリップ 01.mov";

TEST(ConsoleStreams, LinesReachTheReaderWhenTheyShould) {
  struct Case {
    const char* name;
    Reader reader;
    std::function<void()> write;
    std::string live;  // what the reader has while the program still runs
  };
  const Case cases[] = {
      {"standard output into a pipe waits for a block", Reader::Pipe, [] { out_line(LINE); }, ""},
      {"flush_output sends it on", Reader::Pipe,
       [] {
         out_line(LINE);
         flush_output();
       },
       LINE + "\n"},
      {"standard error shows each line", Reader::Pipe, [] { err_line(LINE); }, LINE + "\n"},
      {"an error line keeps its place after output", Reader::Pipe,
       [] {
         out_line("a");
         err_line("b");
       },
       "a\nb\n"},
      {"a terminal shows each line", Reader::Terminal, [] { out_line(LINE); }, LINE + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A line that is held back is waited for a little; one that should come, up to ten seconds.
    EXPECT_EQ(received_while_running(c.reader, c.write, c.live.empty() ? 300 : 10000), c.live);
  }
}

}  // namespace
}  // namespace reelhaul
#endif
