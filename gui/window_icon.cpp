#include "gui/window_icon.h"

#include <QIcon>
#include <QWidget>
#include <system_error>

#include "core/util/paths.h"
#include "gui/qt_text.h"
#include "platform/program_folder.h"

namespace reelhaul {

std::filesystem::path window_icon_path() {
  const std::filesystem::path dir = program_folder();
  // A program in /usr/bin looks in /usr/share/reelhaul.
  if (IS_PACKAGED) {
    // Installed layout: bin/reelhaul beside share/reelhaul/.
    return dir.parent_path() / "share" / "reelhaul" / ICON_FILE_NAME;
  }
  return dir / ICON_FILE_NAME;
}

void set_window_icon(QWidget& window) {
#ifdef _WIN32
  // Windows: Qt gives every window the icon embedded in the executable (resource IDI_ICON1).
  if (IS_PACKAGED) return;
#endif
  std::error_code error;
  const std::filesystem::path path = window_icon_path();
  if (!std::filesystem::is_regular_file(path, error)) return;
  const QIcon icon(qt_text(from_fs_path(path)));
  if (!icon.isNull()) window.setWindowIcon(icon);
}

}  // namespace reelhaul
