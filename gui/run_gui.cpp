/*
 * Runs the windowed program from start to close. It makes sure a display exists before creating
 * any Qt object, restores the settings before the window shows, and saves them once the event loop
 * has ended.
 */
#include "gui/run_gui.h"

#include <QApplication>
#include <QSettings>

#include "core/messages.h"
#include "gui/display.h"
#include "gui/main_window.h"
#include "gui/qt_translations.h"
#include "gui/window_settings.h"
#include "platform/console.h"

namespace reelhaul {

int run_gui(const std::string& initial_prproj) {
  if (!display_available()) {
    err_line("Reelhaul: ウィンドウを開けません (ディスプレイがありません)。");
    err_line(CONSOLE_RUN_HINT);
    return 2;
  }
  // QApplication keeps references to argc and argv for its whole life, so they must outlive it.
  static int argc = 1;
  static char name[] = "reelhaul";
  static char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Reelhaul"));
  QApplication::setApplicationName(QStringLiteral("Reelhaul"));
  QApplication::setDesktopFileName(QStringLiteral("reelhaul"));
  install_qt_translations();
  // The window remembers its size, columns and options in the user's settings (the console run
  // keeps none).
  QSettings settings;
  MainWindow window;
  restore_window_settings(window, settings);
  window.show();
  window.start(initial_prproj);
  QApplication::exec();
  save_window_settings(window, settings);
  return 0;
}

}  // namespace reelhaul
