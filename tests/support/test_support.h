#pragma once
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/collect/collect.h"
#include "core/media_ref.h"

namespace reelhaul::testing {

// The enumerator's own name ("start", "copied", ...), for logs of a run's callbacks.
inline std::string_view name_of(FileOutcome outcome) {
  switch (outcome) {
    case FileOutcome::start: return "start";
    case FileOutcome::copied: return "copied";
    case FileOutcome::skipped: return "skipped";
    case FileOutcome::error: return "error";
    case FileOutcome::cancelled: return "cancelled";
  }
  return "?";
}

inline std::string_view name_of(RefStatus status) {
  switch (status) {
    case RefStatus::ok: return "ok";
    case RefStatus::missing: return "missing";
    case RefStatus::excluded: return "excluded";
  }
  return "?";
}

}  // namespace reelhaul::testing

namespace reelhaul {

// How GoogleTest prints the domain's enums in a failure message.
inline void PrintTo(RefStatus status, std::ostream* out) { *out << "RefStatus::" << testing::name_of(status); }
inline void PrintTo(FileOutcome outcome, std::ostream* out) { *out << "FileOutcome::" << testing::name_of(outcome); }

}  // namespace reelhaul

namespace reelhaul::testing {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

void write_file(const std::filesystem::path& path, const std::string& bytes);

// Makes a symbolic link; false where the system makes none (Wine, Windows without the right).
inline bool make_symlink(const std::filesystem::path& target, const std::filesystem::path& link) {
  std::error_code error;
  std::filesystem::create_symlink(target, link, error);
  return !error;
}

// A record as a scan makes it, before classification: its raw text and its path.
inline MediaRef media_ref(std::string raw, std::string path) {
  MediaRef ref;
  ref.raw = std::move(raw);
  ref.path = std::move(path);
  return ref;
}

// `size` bytes of a pattern that differs from byte to byte and, with another seed, from file to file.
inline std::string pattern_bytes(std::size_t size, unsigned seed = 0) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7 + seed) & 0xFF);
  return bytes;
}

// Every entry below `folder`, as sorted relative paths with "/" separators; empty when it is missing.
std::vector<std::string> list_tree(const std::filesystem::path& folder);
std::string read_file(const std::filesystem::path& path);

struct CommandResult {
  int exit_status = -1;  // the exit code, or 128 + signal number when killed by a signal
  std::string out;
  std::string err;
};

// Runs a program (no shell) and captures its output.
CommandResult run_command(const std::vector<std::string>& argv, const std::filesystem::path& cwd = {});

// A program started in the background, with its output captured through pipes.
struct Spawned {
  int pid = -1;
  int out_fd = -1;
  int err_fd = -1;
};
Spawned spawn_command(const std::vector<std::string>& argv, const std::filesystem::path& cwd = {});

// Reads standard output until `text` appears in it (or the program ends); returns what was read.
std::string read_output_until(Spawned& spawned, const std::string& text);

// Reads the rest of the output and waits for the program's end. `already_read` is prepended.
CommandResult finish_command(Spawned& spawned, std::string already_read = {});

// The argument vector that runs argv inside the private root (see run_in_private_root).
std::vector<std::string> private_root_argv(const std::vector<std::pair<std::filesystem::path, std::string>>& binds,
                                           const std::vector<std::string>& argv);

// The reelhaul program and the repository, as built.
std::string reelhaul_binary();
std::filesystem::path source_dir();

// Exit status of the private-root script when no mount namespace can be made here.
inline constexpr int PRIVATE_ROOT_UNAVAILABLE = 77;

// Ends a test as skipped (never as passed) when its private root could not be made.
#define SKIP_WITHOUT_PRIVATE_ROOT(result)                                      \
  if ((result).exit_status == ::reelhaul::testing::PRIVATE_ROOT_UNAVAILABLE) { \
    GTEST_SKIP() << "no mount namespace on this machine: " << (result).err;    \
  }

// Runs argv inside a private root whose /Volumes and /Users are empty and writable, with each
// (host folder, path under /Volumes or /Users) pair of `binds` made visible there.
CommandResult run_in_private_root(const std::vector<std::pair<std::filesystem::path, std::string>>& binds,
                                  const std::vector<std::string>& argv, const std::filesystem::path& cwd = {});

}  // namespace reelhaul::testing
