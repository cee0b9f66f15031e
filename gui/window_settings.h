#pragma once

class QSettings;

namespace reelhaul {

class MainWindow;

// What the window remembers between runs of the program: its size, the list's column widths and
// the option boxes. Only the window keeps settings; a console run reads and writes none.
// Values that do not fit (another number of columns, a size below the window's least) are left
// out and the defaults stay.
void restore_window_settings(MainWindow& window, QSettings& settings);
void save_window_settings(const MainWindow& window, QSettings& settings);

}  // namespace reelhaul
