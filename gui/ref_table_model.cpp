#include "gui/ref_table_model.h"

#include <QBrush>
#include <QColor>

#include "gui/qt_text.h"

namespace reelhaul {

RefTableModel::RefTableModel(WindowModel& model, QObject* parent)
    : QAbstractTableModel(parent), model_(model), shown_rows_(static_cast<int>(model.rows.size())) {}

int RefTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shown_rows_; }

int RefTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : COLUMN_COUNT; }

QVariant RefTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(model_.rows.size())) return {};
  const Row& row = model_.rows.rows[row_id(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      return qt_text(row.cells[static_cast<std::size_t>(index.column())]);
    case Qt::ForegroundRole: {
      const std::string_view colour = tag_colour(row.tag);
      if (colour.empty()) return {};
      return QBrush(QColor(qt_text(colour)));
    }
    case Qt::TextAlignmentRole:
      if (index.column() == COL_CHECK || index.column() == COL_STATUS) return int(Qt::AlignCenter);
      if (index.column() == COL_SIZE) return int(Qt::AlignRight | Qt::AlignVCenter);
      return int(Qt::AlignLeft | Qt::AlignVCenter);
    default:
      return {};
  }
}

QVariant RefTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= COLUMN_COUNT) return {};
  if (role == Qt::DisplayRole) return qt_text(model_.headings[static_cast<std::size_t>(section)]);
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
  return {};
}

void RefTableModel::rows_replaced() {
  beginResetModel();
  shown_rows_ = static_cast<int>(model_.rows.size());
  endResetModel();
  emit headerDataChanged(Qt::Horizontal, 0, COLUMN_COUNT - 1);
}

void RefTableModel::cells_changed() {
  if (shown_rows_ > 0) emit dataChanged(index(0, 0), index(shown_rows_ - 1, COLUMN_COUNT - 1));
}

void RefTableModel::sort_column(int col) {
  if (model_.rows.order.empty()) return;
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  const QModelIndexList before = persistentIndexList();
  std::vector<RowId> ids;
  ids.reserve(static_cast<std::size_t>(before.size()));
  for (const QModelIndex& index : before) ids.push_back(row_id(index.row()));
  sort_by_column(model_, col);
  QModelIndexList after;
  after.reserve(before.size());
  for (qsizetype i = 0; i < before.size(); ++i) {
    after.push_back(index(position_of(ids[static_cast<std::size_t>(i)]), before[i].column()));
  }
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
  emit headerDataChanged(Qt::Horizontal, 0, COLUMN_COUNT - 1);
}

}  // namespace reelhaul
