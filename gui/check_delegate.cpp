#include "gui/check_delegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

namespace reelhaul {

void CheckDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem cell = option;
  initStyleOption(&cell, index);
  if (!(cell.features & QStyleOptionViewItem::HasCheckIndicator)) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  const QWidget* widget = option.widget;
  const QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
  const QSize box = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &cell, widget).size();

  // Background, selection and focus as in any cell, then the check box in the middle, drawn as the
  // style draws the check box of an item view.
  QStyleOptionViewItem check = cell;
  cell.features &= ~QStyleOptionViewItem::HasCheckIndicator;
  style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
  check.rect = QStyle::alignedRect(check.direction, Qt::AlignCenter, box, check.rect);
  check.state &= ~QStyle::State_HasFocus;
  check.state |= check.checkState == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
  style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &check, painter, widget);
}

bool CheckDelegate::editorEvent(QEvent*, QAbstractItemModel*, const QStyleOptionViewItem&, const QModelIndex&) {
  return false;
}

}  // namespace reelhaul
