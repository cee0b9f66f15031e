#pragma once

// What the program and its window module (Linux, macOS) agree on: the module's file name and the
// two C functions it exports. The module's code calls the program's own copy of the core, which
// the program exports.
namespace reelhaul {

inline constexpr const char* WINDOW_MODULE_FILE = "reelhaul-window.so";
// const char* () — the version the module was built as; the program loads only its own.
inline constexpr const char* WINDOW_MODULE_VERSION_SYMBOL = "reelhaul_window_version";
// int (const char* initial_prproj) — runs the window until it closes; the exit status.
inline constexpr const char* WINDOW_MODULE_ENTRY_SYMBOL = "reelhaul_window_main";
using WindowModuleEntry = int (*)(const char*);

}  // namespace reelhaul
