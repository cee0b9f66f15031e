#pragma once
#include <filesystem>

class QWidget;

namespace reelhaul {

inline constexpr const char* ICON_FILE_NAME = "Reelhaul.ico";

// Where the window's icon is looked for: the resource folder of an installed program, else the
// program's own folder.
std::filesystem::path window_icon_path();

// Sets the icon when the file exists and can be read; says nothing otherwise.
void set_window_icon(QWidget& window);

}  // namespace reelhaul
