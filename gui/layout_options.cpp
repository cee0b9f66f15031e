/*
 * Builds the row of layout controls and binds it to the window model. A control's handler writes
 * to the model and calls changed_, through which the owner is expected to call show_model; that
 * copies the model back into the controls and starts a single-shot timer when an estimate is due.
 * The timer makes the estimate and calls changed_ once more to show its text.
 */
#include "gui/layout_options.h"

#include <QCheckBox>
#include <QLabel>
#include <QSpinBox>
#include <QTimer>

#include "gui/flow_layout.h"
#include "gui/qt_text.h"
#include "gui/window_model.h"

namespace reelhaul {
namespace {

constexpr int ESTIMATE_DELAY_MS = 300;

}  // namespace

LayoutOptions::LayoutOptions(WindowModel& model, std::function<void()> changed, QWidget* parent)
    : QWidget(parent), model_(model), changed_(std::move(changed)) {
  auto* row = new FlowLayout(12, 4);
  row->setContentsMargins(0, 0, 0, 0);
  setLayout(row);
  auto* levels_label = new QLabel(qt_text("フォルダ階層を保つ:"));
  levels_ = new QSpinBox;
  levels_->setRange(0, 99);
  levels_->setToolTip(qt_text("元のパスの末尾 N 階層のフォルダを保ってコピー(0: 保たない)"));
  clip_names_ = new QCheckBox(qt_text("クリップ名で保存"));
  clip_names_->setToolTip(qt_text("ファイル名をビンのクリップ名にしてコピー"));
  sidecars_ = new QCheckBox(qt_text("サイドカーも集める"));
  sidecars_->setToolTip(qt_text("サイドカー (.RMD/.sidecar/.XMP/M01.XML) をクリップの隣に集める"));
  whole_clips_ = new QCheckBox(qt_text("分割クリップ・カードを丸ごと"));
  whole_clips_->setToolTip(qt_text("分割されたクリップ (RED の _NNN.R3D、XDCAM/AVCHD カード) を丸ごと集める"));
  space_ = new QLabel;
  for (QWidget* widget :
       std::initializer_list<QWidget*>{levels_label, levels_, clip_names_, sidecars_, whole_clips_, space_}) {
    row->addWidget(widget);
  }
  estimate_timer_ = new QTimer(this);
  estimate_timer_->setSingleShot(true);
  // estimate_space_now tests again whether the estimate is due, so a copy or scan begun during the
  // delay makes this a plain redraw.
  connect(estimate_timer_, &QTimer::timeout, this, [this] {
    estimate_space_now(model_);
    changed_();
  });
  connect(levels_, qOverload<int>(&QSpinBox::valueChanged), this, [this](int levels) {
    // show_model's setValue also emits valueChanged; the model already holds that number, so
    // returning here keeps a redraw from starting another.
    if (levels == static_cast<int>(model_.copy.options.keep_folders)) return;
    set_keep_folders(model_, levels);
    changed_();
  });
  // clicked comes from the user alone, not from setChecked, so show_model can set the boxes
  // without coming back here.
  connect(clip_names_, &QCheckBox::clicked, this, [this](bool on) {
    set_clip_names(model_, on);
    changed_();
  });
  connect(sidecars_, &QCheckBox::clicked, this, [this] { choose_clip_files(); });
  connect(whole_clips_, &QCheckBox::clicked, this, [this] { choose_clip_files(); });
}

void LayoutOptions::choose_clip_files() {
  set_clip_file_choice(model_, {.sidecars = sidecars_->isChecked(), .whole_clips = whole_clips_->isChecked()});
  changed_();
}

void LayoutOptions::show_model() {
  const WindowModel& m = model_;
  const int levels = static_cast<int>(m.copy.options.keep_folders);
  if (levels_->value() != levels) levels_->setValue(levels);
  clip_names_->setChecked(m.copy.options.clip_names);
  sidecars_->setChecked(m.layout.clip_files.sidecars);
  whole_clips_->setChecked(m.layout.clip_files.whole_clips);
  const bool idle = !m.copy.running && !m.project.scanning;
  for (QWidget* control : std::initializer_list<QWidget*>{levels_, clip_names_, sidecars_, whole_clips_}) {
    control->setEnabled(idle);
  }
  space_->setText(qt_text(m.layout.space_summary));
  // A running timer is not restarted: the estimate comes 300 ms after the first call that found it
  // due, and covers whatever else changed in between.
  if (space_estimate_due(m) && !estimate_timer_->isActive()) estimate_timer_->start(ESTIMATE_DELAY_MS);
}

}  // namespace reelhaul
