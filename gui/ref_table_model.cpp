/*
 * Presents the window model's list to a Qt view as a flat table. A view row is a display position,
 * which row_id turns into the id that finds the row, so sorting needs no data moved here. The row
 * count told to the view is a stored number that changes only inside the reset in rows_replaced,
 * which must be called once the list has been refilled. Ticks and sorts are handed to the window
 * model's functions and then announced by signals.
 */
#include "gui/ref_table_model.h"

#include <QBrush>
#include <QColor>
#include <QSize>
#include <algorithm>

#include "core/messages.h"
#include "gui/qt_text.h"

namespace reelhaul {

namespace {

// A cell never shows more of a path than this; the rest is elided anyway and would only cost
// time on every paint (a "path" can be a quarter of a million characters).
constexpr std::size_t MAX_SHOWN_PATH = 2'000;

QString shown_path(const std::string& path) {
  if (path.size() <= MAX_SHOWN_PATH) return qt_text(path);
  // The limit is in bytes and may fall inside a character. If a three-byte character starts at
  // byte 1998, byte 2000 is its last one, and the cut moves back to 1998.
  std::size_t cut = MAX_SHOWN_PATH;
  while (cut > 0 && (static_cast<unsigned char>(path[cut]) & 0xC0) == 0x80) --cut;  // a whole character
  return qt_text(std::string_view(path).substr(0, cut)) + QStringLiteral("…");
}

}  // namespace

RefTableModel::RefTableModel(WindowModel& model, QObject* parent)
    : QAbstractTableModel(parent), model_(model), shown_rows_(static_cast<int>(model.list.rows.size())) {}

int RefTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shown_rows_; }

int RefTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : COLUMN_COUNT; }

QVariant RefTableModel::data(const QModelIndex& index, int role) const {
  // Checked against the live list, not the stored count, because the list may have shrunk before
  // rows_replaced tells the view.
  if (!index.isValid() || index.row() >= static_cast<int>(model_.list.rows.size())) return {};
  const Row& row = model_.list.rows.rows[row_id(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      switch (index.column()) {
        case COL_STATUS: return qt_text(status_text(row));
        case COL_NAME:
          // Footage of an After Effects project stands under the .aep that names it.
          if (row.ref->kind == MediaKind::aep_footage) return qt_text(std::string(AEP_FOOTAGE_MARK) += name_text(row));
          return qt_text(name_text(row));
        case COL_SIZE: return qt_text(size_text(row));
        case COL_USED: return qt_text(used_text(row));
        case COL_PATH: return shown_path(row.ref->path);
        default: return {};
      }
    case Qt::ToolTipRole: {
      // A row the program unticked says why on every cell, its check box first of all.
      const std::string_view reason = skip_tip(row);
      // These two cells have no tip of their own, so without a reason they return an empty value
      // and no tip appears.
      if (index.column() == COL_CHECK || index.column() == COL_SIZE) {
        return reason.empty() ? QVariant() : QVariant(qt_text(reason));
      }
      if (index.column() == COL_USED) {
        const std::string tip = used_tip(row);
        return tip.empty() ? QVariant() : QVariant(qt_text(tip));
      }
      if (!reason.empty()) return qt_text(reason) + QStringLiteral("\n") + shown_path(row.ref->path);
      if (row.ref->earlier_project_path)
        return qt_text(EARLIER_PROJECT_TIP) + QStringLiteral("\n") + qt_text(row.ref->path);
      if (row.not_a_path) {
        return qt_text(NOT_A_PATH_TIP) + QStringLiteral("\n") + shown_path(row.ref->path).left(300) +
               (row.ref->path.size() > 300 ? QStringLiteral("…") : QString());
      }
      return qt_text(row.ref->path);
    }
    case Qt::SizeHintRole:
      // With no height set, the empty answer leaves measuring to the view's delegate.
      if (row_height_ <= 0) return {};
      return QSize(-1, row_height_);
    case Qt::CheckStateRole: {
      if (index.column() != COL_CHECK) return {};
      const std::optional<bool> tick = ticked(row);
      // An empty value, unlike Qt::Unchecked, makes the view draw no check box at all.
      if (!tick) return {};
      return static_cast<int>(*tick ? Qt::Checked : Qt::Unchecked);
    }
    case Qt::ForegroundRole: {
      const std::string_view colour = tag_colour(row_tag(row));
      if (colour.empty()) return {};
      return QBrush(QColor(qt_text(colour)));
    }
    case Qt::TextAlignmentRole:
      if (index.column() == COL_CHECK || index.column() == COL_STATUS) return int(Qt::AlignCenter);
      if (index.column() == COL_SIZE) return int(Qt::AlignRight | Qt::AlignVCenter);
      return int(Qt::AlignLeft | Qt::AlignVCenter);
    default: return {};
  }
}

Qt::ItemFlags RefTableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
  if (index.column() == COL_CHECK && index.row() < static_cast<int>(model_.list.rows.size()) &&
      ticked(model_.list.rows.rows[row_id(index.row())])) {
    flags |= Qt::ItemIsUserCheckable;
  }
  return flags;
}

bool RefTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::CheckStateRole || index.column() != COL_CHECK ||
      index.row() >= static_cast<int>(model_.list.rows.size())) {
    return false;
  }
  const RowId id = row_id(index.row());
  const std::optional<bool> before = ticked(model_.list.rows.rows[id]);
  tick_rows(model_, {id}, static_cast<Qt::CheckState>(value.toInt()) == Qt::Checked);
  // Success is judged by the tick itself: if tick_rows left it as it was, the edit is refused and
  // nothing is announced.
  if (ticked(model_.list.rows.rows[id]) == before) return false;
  // The whole row is announced, since the tick also decides the row's colour and tips in the other
  // columns.
  emit dataChanged(index.siblingAtColumn(0), index.siblingAtColumn(COLUMN_COUNT - 1));
  emit ticks_changed();
  return true;
}

QVariant RefTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= COLUMN_COUNT) return {};
  if (role == Qt::DisplayRole) return qt_text(model_.list.headings[static_cast<std::size_t>(section)]);
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
  return {};
}

void RefTableModel::rows_replaced() {
  beginResetModel();
  shown_rows_ = static_cast<int>(model_.list.rows.size());
  endResetModel();
  emit headerDataChanged(Qt::Horizontal, 0, COLUMN_COUNT - 1);
}

void RefTableModel::cells_changed(int first, int last) {
  // Ends outside the list are cut off: with 10 rows, -3 to 20 becomes 0 to 9. With no rows `last`
  // becomes -1 and no signal goes out.
  first = std::max(first, 0);
  last = std::min(last, shown_rows_ - 1);
  if (first <= last) emit dataChanged(index(first, 0), index(last, COLUMN_COUNT - 1));
}

void RefTableModel::sort_column(int col) {
  if (model_.list.rows.order.empty()) return;
  // Has to come before the persistent indexes are read, because views may save their selection as
  // such indexes in response.
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  const QModelIndexList before = persistentIndexList();
  std::vector<RowId> ids;
  ids.reserve(static_cast<std::size_t>(before.size()));
  // Persistent indexes name display rows, which the sort changes, so each is remembered by its row
  // id, which the sort leaves alone.
  for (const QModelIndex& index : before) ids.push_back(row_id(index.row()));
  sort_by_column(model_, col);
  QModelIndexList after;
  after.reserve(before.size());
  for (qsizetype i = 0; i < before.size(); ++i) {
    after.push_back(index(position_of(ids[static_cast<std::size_t>(i)]), before[i].column()));
  }
  // Selection and current cell follow their rows: an index on row 2 whose id now stands at
  // position 5 is moved to row 5, in the same column. Both lists must match entry by entry.
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
  // The layout signal covers the cells only; the sort mark in the headings needs its own.
  emit headerDataChanged(Qt::Horizontal, 0, COLUMN_COUNT - 1);
}

}  // namespace reelhaul
