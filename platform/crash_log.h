#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace reelhaul {

inline constexpr const char* CRASH_LOG_NAME = "Reelhaul_crash.log";

// The folders tried for the crash log, in order: the program's folder, then the per-user
// state folder ("Reelhaul" under LOCALAPPDATA on Windows; under $XDG_STATE_HOME, else
// ~/.local/state, on Linux; under ~/Library/Logs on macOS unless XDG_STATE_HOME is set). A packaged build on Linux and
// macOS leaves the program's folder out: an installed program's folder is a system folder, not a place for logs.
std::vector<std::filesystem::path> crash_log_candidates();

// Chooses where a crash log goes and installs the fatal-fault handler that writes the call
// stacks of all threads into it. The file is made only by a crash (replacing the log of an
// earlier one), so a program that never crashed leaves none beside it. Never fails visibly.
// Returns the log's path, or empty when the program runs without one.
std::filesystem::path setup_crash_log();

// setup_crash_log over the given folders instead of crash_log_candidates(): the log goes into the
// first folder that is one, or can be made, and where no folder or other non-file takes the log's
// name; a crash that cannot write there tries the next such folder. The handler is installed
// once; a later successful call moves the log to the new place.
std::filesystem::path setup_crash_log_in(const std::vector<std::filesystem::path>& candidates);

// A place for the log, prepared at set-up so that the fault handler only makes folders and opens
// a file: the log's path and the folders missing on the way to it, outermost first.
struct CrashLogPlace {
  std::filesystem::path log;
  std::vector<std::filesystem::path> folders_to_make;
};

// The places setup_crash_log_in may use, in the order of `candidates` (shared by the twins).
std::vector<CrashLogPlace> crash_log_places(const std::vector<std::filesystem::path>& candidates);

}  // namespace reelhaul
