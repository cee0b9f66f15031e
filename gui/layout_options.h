#pragma once
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QSpinBox;
class QTimer;

namespace reelhaul {

struct WindowModel;

// The row of layout choices (folder levels kept, clip names, sidecars, whole camera clips) and the
// estimate of the bytes to copy beside the free space. The controls forward to the model
// (gui/layout_model.h); `changed` then shows the window again. The estimate, which looks at the
// disk, is made a moment after the last change, not on every key typed into the destination.
class LayoutOptions : public QWidget {
 public:
  LayoutOptions(WindowModel& model, std::function<void()> changed, QWidget* parent = nullptr);

  // Shows the model; starts the estimate when one is due.
  void show_model();

  QSpinBox* levels_box() const { return levels_; }
  QCheckBox* clip_names_box() const { return clip_names_; }
  QCheckBox* sidecars_box() const { return sidecars_; }
  QCheckBox* whole_clips_box() const { return whole_clips_; }
  QLabel* space_label() const { return space_; }
  QTimer* estimate_timer() const { return estimate_timer_; }

 private:
  void choose_clip_files();

  WindowModel& model_;
  std::function<void()> changed_;
  QSpinBox* levels_ = nullptr;
  QCheckBox* clip_names_ = nullptr;
  QCheckBox* sidecars_ = nullptr;
  QCheckBox* whole_clips_ = nullptr;
  QLabel* space_ = nullptr;
  QTimer* estimate_timer_ = nullptr;
};

}  // namespace reelhaul
