#pragma once
#include <memory>

class QWidget;

namespace reelhaul {

// The copy's progress on the window's taskbar button (Windows' ITaskbarList3); nothing elsewhere.
class TaskbarProgress {
 public:
  explicit TaskbarProgress(QWidget* window);
  ~TaskbarProgress();
  TaskbarProgress(const TaskbarProgress&) = delete;
  TaskbarProgress& operator=(const TaskbarProgress&) = delete;

  // A run is going: `value` of `maximum` done. A maximum of 0 shows work of unknown length.
  void show_progress(int value, int maximum);
  // No run: the button shows no progress.
  void clear();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace reelhaul
