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

// Opens (emptying) the crash log in the first candidate folder that works and installs the
// fatal-fault handler that writes the call stacks of all threads into it. Never fails visibly.
// Returns the log's path, or empty when the program runs without one.
std::filesystem::path setup_crash_log();

// setup_crash_log over the given folders instead of crash_log_candidates(): the first folder
// that can be created and holds a writable, emptied log wins. The handler is installed once;
// a later successful call moves the log to the new file.
std::filesystem::path setup_crash_log_in(const std::vector<std::filesystem::path>& candidates);

}  // namespace reelhaul
