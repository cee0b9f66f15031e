#include "app/open_window.h"
#include "platform/console.h"

namespace reelhaul {

// This build has no window: say so instead of pretending, and point to the console run.
int open_window(const std::string& initial_prproj) {
  err_line("Reelhaul: このビルドにはウィンドウがありません。");
  if (initial_prproj.empty()) {
    err_line("コンソールで使うには .prproj ファイルを指定してください (例: reelhaul PROJECT.prproj --scan-only)。");
  } else {
    err_line("コンソールで実行するにはオプションを付けてください (例: reelhaul \"" + initial_prproj +
             "\" --scan-only)。");
  }
  err_line("使い方: reelhaul --help");
  return 2;
}

}  // namespace reelhaul
