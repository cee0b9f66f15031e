#pragma once
#include <array>
#include <optional>

#include "gui/ref_rows.h"

namespace reelhaul {

using ColumnWidths = std::array<int, COLUMN_COUNT>;

// The narrowest the last (path) column becomes before the others give way, and the narrowest
// they become.
inline constexpr int MIN_LAST_COLUMN_WIDTH = 150;
inline constexpr int MIN_COLUMN_WIDTH = 36;

// The widths that fill `available` pixels: the last column takes what the others leave. Where
// that is less than MIN_LAST_COLUMN_WIDTH, the others give way: the column just resized by hand
// (`resized`) first, then the widest, none below MIN_COLUMN_WIDTH. So the last column always
// stays in view, however far a column was widened or the window shrunk.
ColumnWidths fit_columns(ColumnWidths widths, int available, std::optional<int> resized = std::nullopt);

}  // namespace reelhaul
