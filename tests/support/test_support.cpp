/*
 * Helpers that give tests temporary folders, whole-file reads and writes, sorted folder listings
 * and child processes with captured output. A child passes through three steps: spawn_command
 * forks it and returns its pid with the read ends of two pipes, read_output_until may take the
 * first part of standard output, and finish_command drains both pipes, reaps the child and clears
 * the handle. Text taken early has to be handed to finish_command, or it is lacking in the result.
 * run_command joins the first and last step, and run_in_private_root puts a wrapper script's
 * arguments in front of the same path.
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace reelhaul::testing {

TempDir::TempDir() {
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = std::filesystem::temp_directory_path() / ("reelhaul-test-" + std::to_string(random()));
    // False means that the folder was already there, so another name is drawn and two objects
    // never share a folder. Other failures throw from this call.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code error;
  // Make read-only leftovers removable first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    // Changing permissions follows links, so without this test a link could alter a file outside
    // the folder.
    if (!it->is_symlink()) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                   error);
    }
  }
  std::filesystem::remove_all(path_, error);
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::string> list_tree(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  // The iterator below would throw on a missing folder.
  if (!std::filesystem::exists(folder)) return names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    names.push_back(entry.path().lexically_relative(folder).generic_string());
  }
  // Directory order is unspecified; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream buffer;
  // For an empty file this sets the fail bit on buffer, which is harmless: str() still gives the
  // empty string.
  buffer << in.rdbuf();
  return buffer.str();
}

Spawned spawn_command(const std::vector<std::string>& argv, const std::filesystem::path& cwd) {
  int out_pipe[2];
  int err_pipe[2];
  // The close-on-exec flag drops the original pipe ends at exec. The copies that dup2 makes on 1
  // and 2 lack the flag and survive.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    // A program that reads its input gets end of file at once instead of waiting on the terminal.
    const int null_in = open("/dev/null", O_RDONLY);
    if (null_in >= 0) dup2(null_in, 0);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when execvp fails. _exit leaves out the exit handlers and stream buffers that
    // the fork copied from the test process.
    _exit(127);
  }
  // While the parent holds a write end, reading that pipe can never reach its end.
  close(out_pipe[1]);
  close(err_pipe[1]);
  return Spawned{child, out_pipe[0], err_pipe[0]};
}

std::string read_output_until(Spawned& spawned, const std::string& text) {
  std::string out;
  char buffer[4096];
  // The search covers everything read so far, so a text split over two reads is still found. The
  // result may run on past it.
  while (out.find(text) == std::string::npos) {
    const ssize_t n = read(spawned.out_fd, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

CommandResult finish_command(Spawned& spawned, std::string already_read) {
  CommandResult result;
  result.out = std::move(already_read);
  // Both pipes are watched together, since a child blocked on one full pipe would never finish the
  // other.
  pollfd fds[2] = {{spawned.out_fd, POLLIN, 0}, {spawned.err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  char buffer[65536];
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        // poll ignores negative descriptors, so the other pipe can go on alone.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  int status = 0;
  waitpid(spawned.pid, &status, 0);
  // A child killed by signal 9 gives 128 + 9 = 137.
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  spawned = Spawned{};
  return result;
}

CommandResult run_command(const std::vector<std::string>& argv, const std::filesystem::path& cwd) {
  Spawned spawned = spawn_command(argv, cwd);
  return finish_command(spawned);
}

std::string reelhaul_binary() { return REELHAUL_BINARY; }

std::filesystem::path source_dir() { return REELHAUL_SOURCE_DIR; }

// One bind of /tmp/a to /Volumes/A gives: bash, the script, --bind, /tmp/a, /Volumes/A, --, and
// then argv.
std::vector<std::string> private_root_argv(const std::vector<std::pair<std::filesystem::path, std::string>>& binds,
                                           const std::vector<std::string>& argv) {
  std::vector<std::string> full = {"bash", (source_dir() / "scripts" / "with-private-root.sh").string()};
  for (const auto& [host, inside] : binds) {
    full.insert(full.end(), {"--bind", host.string(), inside});
  }
  full.push_back("--");
  full.insert(full.end(), argv.begin(), argv.end());
  return full;
}

CommandResult run_in_private_root(const std::vector<std::pair<std::filesystem::path, std::string>>& binds,
                                  const std::vector<std::string>& argv, const std::filesystem::path& cwd) {
  return run_command(private_root_argv(binds, argv), cwd);
}

}  // namespace reelhaul::testing
