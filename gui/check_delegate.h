#pragma once
#include <QStyledItemDelegate>

namespace reelhaul {

// Draws a cell's check state (Qt::CheckStateRole) as the style's check box, centred in the cell.
// It never toggles a check box itself: a press in the check column goes to the window's handlers,
// which decide whether the row or the whole selection changes (handle_list_press).
class CheckDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 protected:
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};

}  // namespace reelhaul
