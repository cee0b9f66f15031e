// The window, loaded from its module only when the window is asked for. A console run then never
// loads Qt: on Linux, mapping and relocating Qt's libraries costs a console run more time than
// listing a small project does.
#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "app/open_window.h"
#include "core/messages.h"
#include "core/util/app_info.h"
#include "gui/window_module.h"
#include "platform/console.h"
#include "platform/program_folder.h"

namespace reelhaul {
namespace {

namespace fs = std::filesystem;

// Beside the program in a build tree; the installed folder relative to the installed program.
fs::path find_module() {
  const fs::path folder = program_folder();
  for (const fs::path& candidate :
       {folder / WINDOW_MODULE_FILE, folder / REELHAUL_WINDOW_MODULE_DIR / WINDOW_MODULE_FILE}) {
    std::error_code error;
    if (fs::is_regular_file(candidate, error)) return candidate;
  }
  return {};
}

int cannot_open(const std::string& cause) {
  err_line("Reelhaul: ウィンドウを開けません (" + cause + ")。");
  err_line(CONSOLE_RUN_HINT);
  return 2;
}

}  // namespace

int open_window(const std::string& initial_prproj) {
  const fs::path module = find_module();
  if (module.empty()) return cannot_open(std::string("ウィンドウのモジュールがありません: ") + WINDOW_MODULE_FILE);
  // Every symbol is bound now, so that a module that does not fit this program fails here, with
  // a message, rather than at some later call.
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return cannot_open(std::string("ウィンドウのモジュールを読み込めません: ") + dlerror());
  const auto version = reinterpret_cast<const char* (*)()>(dlsym(handle, WINDOW_MODULE_VERSION_SYMBOL));
  const auto entry = reinterpret_cast<WindowModuleEntry>(dlsym(handle, WINDOW_MODULE_ENTRY_SYMBOL));
  if (version == nullptr || entry == nullptr || std::string_view(version()) != VERSION) {
    return cannot_open("ウィンドウのモジュールがこのプログラムの版と合いません: " + module.string());
  }
  // The module stays loaded until the process ends: Qt's statics are torn down at exit.
  return entry(initial_prproj.c_str());
}

}  // namespace reelhaul
