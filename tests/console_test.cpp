#include "platform/console.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <cstdio>
#include <string>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace reelhaul {
namespace {

// What a reader of the pipe behind standard output or error receives while the writer is still
// running, within `wait_ms`.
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
  return got;
}

TEST(ConsoleStreams, EachLineReachesAPipeWhileTheProgramRuns) {
  const std::string text = "  ○ [ok] /Volumes/素材/クリップ 01.mov";
  for (const bool to_stderr : {false, true}) {
    SCOPED_TRACE(to_stderr ? "err_line" : "out_line");
    int data[2];
    int hold[2];
    ASSERT_EQ(pipe(data), 0);
    ASSERT_EQ(pipe(hold), 0);
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::FILE* stream = to_stderr ? stderr : stdout;
      dup2(data[1], to_stderr ? STDERR_FILENO : STDOUT_FILENO);
      close(data[0]);
      close(data[1]);
      close(hold[1]);
      std::setvbuf(stream, nullptr, _IOFBF, BUFSIZ);  // what a pipe gets by default
      setup_console_streams();
      (to_stderr ? err_line : out_line)(text);
      // Stays alive without flushing: _exit leaves any buffered text unwritten.
      char c;
      while (read(hold[0], &c, 1) > 0) {
      }
      _exit(0);
    }
    close(data[1]);
    close(hold[0]);
    EXPECT_EQ(read_while_running(data[0], 10000), text + "\n");
    close(hold[1]);
    close(data[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
}

}  // namespace
}  // namespace reelhaul
#endif
