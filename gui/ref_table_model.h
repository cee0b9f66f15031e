#pragma once
#include <QAbstractTableModel>

#include "gui/window_model.h"

namespace reelhaul {

// Shows the rows of a WindowModel to a QTreeView: each cell is computed from its row when asked. It keeps its own row
// count so that the view never sees a half-replaced list; the window tells it what changed after each handler.
class RefTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit RefTableModel(WindowModel& model, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  // A present reference's check box is checkable; setting it ticks or unticks that row through
  // the window's handlers (refused while a copy runs).
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  RowId row_id(int position) const { return model_.list.rows.order[static_cast<std::size_t>(position)]; }
  int position_of(RowId id) const { return static_cast<int>(model_.list.rows.position[id]); }

  // After the rows were replaced (a scan).
  void rows_replaced();
  // After cells or tags changed in the rows shown at positions first to last (a tree view
  // re-measures every row of the range, so the window names only the rows in view).
  void cells_changed(int first, int last);
  // Sorts by a column, keeping every persistent index (and so the selection) on its row.
  void sort_column(int col);
  // The height of every row, from the list's font (0: the view's own choice).
  void set_row_height(int height) { row_height_ = height; }

 signals:
  // A check box was set through the model (setData); the window shows the new counts.
  void ticks_changed();

 private:
  WindowModel& model_;
  int shown_rows_ = 0;
  int row_height_ = 0;
};

}  // namespace reelhaul
