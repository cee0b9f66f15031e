/*
 * Takes the shortfall of the last column out of the columns before it, in shrinking passes that
 * share one running excess, then gives the last column whatever width is left.
 */
#include "gui/column_fit.h"

#include <algorithm>
#include <numeric>

namespace reelhaul {

ColumnWidths fit_columns(ColumnWidths widths, int available, std::optional<int> resized) {
  constexpr int LAST = COLUMN_COUNT - 1;
  const auto others = [&] { return std::accumulate(widths.begin(), widths.begin() + LAST, 0); };
  int excess = others() + MIN_LAST_COLUMN_WIDTH - available;
  const auto give = [&](int col, int most) {
    // A column already below the minimum gives nothing; the inner max keeps the clamp's upper
    // bound from going negative.
    const int given = std::clamp(std::min(excess, most), 0, std::max(widths[col] - MIN_COLUMN_WIDTH, 0));
    widths[col] -= given;
    excess -= given;
  };
  if (excess > 0 && resized && *resized >= 0 && *resized < LAST) give(*resized, excess);
  while (excess > 0) {
    // The widest give way, evenly, down to the next widest: wide columns shrink first.
    const int widest = *std::max_element(widths.begin(), widths.begin() + LAST);
    // No column can shrink further, so the total stays wider than `available`.
    if (widest <= MIN_COLUMN_WIDTH) break;
    int next = MIN_COLUMN_WIDTH;
    int count = 0;
    for (int col = 0; col < LAST; ++col) {
      if (widths[col] < widest) next = std::max(next, widths[col]);
      if (widths[col] == widest) ++count;
    }
    // Rounded up so the pass covers the excess: two columns at 200, next 100, excess 101 give step
    // 51, and the second gives only the remaining 50.
    const int step = std::max(1, std::min(widest - next, (excess + count - 1) / count));
    for (int col = 0; col < LAST && excess > 0; ++col) {
      if (widths[col] == widest) give(col, step);
    }
  }
  widths[LAST] = std::max(available - others(), MIN_LAST_COLUMN_WIDTH);
  return widths;
}

}  // namespace reelhaul
