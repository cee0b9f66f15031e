#pragma once

namespace reelhaul {

// How a console run ends. A usage error and a run in which some files could not be copied both
// end with 2 (scripts rely on it); they are two names so that the code says which it means. An
// interrupted run ends with the signal's status (platform/interrupt.h).
enum class ExitStatus : int {
  success = 0,       // a run without errors, a listing, the help
  failed = 1,        // the project is no file or cannot be read, or an output cannot be written
  usage_error = 2,   // the command line cannot be understood (or names an unknown sequence)
  files_failed = 2,  // the run went on, but some files could not be copied (see the report)
};

constexpr int code(ExitStatus status) { return static_cast<int>(status); }

}  // namespace reelhaul
