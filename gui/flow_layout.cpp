/*
 * Places items from left to right and wraps before one that would pass the right edge. arrange
 * does this walk both for heightForWidth, which only measures, and for setGeometry, which also
 * moves the items, so the height asked for matches the layout made. items_ and gaps_ run in
 * parallel and must change together.
 */
#include "gui/flow_layout.h"

#include <QWidget>
#include <algorithm>

namespace reelhaul {

FlowLayout::FlowLayout(int spacing, int line_spacing) : spacing_(spacing), line_spacing_(line_spacing) {
  setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

// The gap gathered by addSpacing goes to this item alone and is then cleared.
void FlowLayout::addItem(QLayoutItem* item) {
  items_.append(item);
  gaps_.append(pending_gap_);
  pending_gap_ = 0;
}

int FlowLayout::count() const { return static_cast<int>(items_.size()); }

QLayoutItem* FlowLayout::itemAt(int index) const {
  return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

// The caller owns the returned item. The null for a bad index is also what ends the destructor's
// loop.
QLayoutItem* FlowLayout::takeAt(int index) {
  if (index < 0 || index >= items_.size()) return nullptr;
  gaps_.removeAt(index);
  return items_.takeAt(index);
}

Qt::Orientations FlowLayout::expandingDirections() const { return {}; }

bool FlowLayout::hasHeightForWidth() const { return true; }

int FlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize FlowLayout::minimumSize() const {
  // As narrow as the widest single widget, as high as the lines then need.
  QSize size;
  for (const QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
  const QMargins margins = contentsMargins();
  return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize FlowLayout::sizeHint() const {
  // Everything on one line.
  int width = 0;
  int height = 0;
  for (qsizetype i = 0; i < items_.size(); ++i) {
    if (items_[i]->isEmpty()) continue;
    if (width > 0) width += spacing_ + gaps_[i];
    width += items_[i]->sizeHint().width();
    height = std::max(height, items_[i]->sizeHint().height());
  }
  const QMargins margins = contentsMargins();
  return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

// In an area 100 wide with spacing 12, two items of width 50 need two lines: the second would
// start at 62 and end at 112. The 1 is added because QRect::right() is the last column inside. The
// first item stays on the first line even if it is too wide.
int FlowLayout::arrange(const QRect& rect, bool apply) const {
  const QRect area = rect.marginsRemoved(contentsMargins());
  int x = area.x();
  int y = area.y();
  int line_height = 0;
  bool line_empty = true;
  for (qsizetype i = 0; i < items_.size(); ++i) {
    QLayoutItem* item = items_[i];
    if (item->isEmpty()) continue;
    const QSize hint = item->sizeHint();
    int left = line_empty ? x : x + spacing_ + gaps_[i];
    if (!line_empty && left + hint.width() > area.right() + 1) {
      x = area.x();
      y += line_height + line_spacing_;
      line_height = 0;
      left = x;
    }
    if (apply) item->setGeometry(QRect(QPoint(left, y), hint));
    x = left + hint.width();
    line_height = std::max(line_height, hint.height());
    line_empty = false;
  }
  // The height is measured from the top of `rect`, so the top margin is already in `y`.
  const QMargins margins = contentsMargins();
  return y + line_height - rect.y() + margins.bottom();
}

}  // namespace reelhaul
