#include "gui/taskbar_progress.h"

namespace reelhaul {

// Desktop environments other than Windows' have no common taskbar progress: the bar in the window
// is the progress.
struct TaskbarProgress::Impl {};

TaskbarProgress::TaskbarProgress(QWidget*) {}
TaskbarProgress::~TaskbarProgress() = default;
void TaskbarProgress::show_progress(int, int) {}
void TaskbarProgress::clear() {}

}  // namespace reelhaul
