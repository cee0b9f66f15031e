/*
 * Forks a child that takes an exclusive flock on the file and then sleeps until the destructor
 * kills and reaps it, which releases the lock.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "support/held_file.h"

namespace reelhaul::testing {

HeldFile::HeldFile(const std::filesystem::path& path) {
  int ready[2];
  if (::pipe(ready) != 0) throw std::runtime_error("pipe");
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::open(path.c_str(), O_WRONLY);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) _exit(1);
    (void)!::write(ready[1], "x", 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char byte = 0;
  // Waits until the child has the lock; a child that exits first closes the pipe, so the read
  // gives 0.
  const bool held = ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  holder_ = child;
  if (!held) throw std::runtime_error("cannot hold " + path.string());
}

HeldFile::~HeldFile() {
  ::kill(static_cast<pid_t>(holder_), SIGKILL);
  ::waitpid(static_cast<pid_t>(holder_), nullptr, 0);
}

}  // namespace reelhaul::testing
