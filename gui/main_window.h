#pragma once
#include <QElapsedTimer>
#include <QPoint>
#include <QWidget>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/column_fit.h"
#include "gui/window_model.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLayout;
class QLineEdit;
class QMenu;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QTimer;
class QTreeView;

namespace reelhaul {

class LayoutOptions;
class RefTableModel;
class TaskbarProgress;

// The main window. Every control forwards its event to the plain handlers of WindowModel and
// then shows the model again (refresh); the window itself decides nothing.
class MainWindow : public QWidget {
  Q_OBJECT

 public:
  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  WindowModel& model() { return *model_; }
  const WindowModel& model() const { return *model_; }
  // Replaces the boxes and the folder opener (tests).
  // The window's own showing before a box and closing of its question stay, unless the
  // replacement brings its own.
  void set_prompts(Prompts prompts);

  // The last steps of construction: drops, and the project given at start.
  void start(const std::string& initial_prproj);
  // Shows the model's current values in every control.
  void refresh();

  // The list's selection, in display order.
  std::vector<RowId> selected_rows() const;
  void select_rows(const std::vector<RowId>& rows);

  // Commands, as the buttons call them.
  void scan();
  void collect();
  void stop();
  void sort_column(int col);
  void tick_selected(bool checked);
  void tick_all(bool checked);
  void open_search_for_selection();
  void open_search_dialog(std::vector<MediaRef*> targets);

  QTreeView* tree() const { return tree_; }
  // The columns' widths as wanted (the defaults, or as set by hand and remembered); those shown
  // give way where the list is too narrow for them (gui/column_fit.h).
  const ColumnWidths& column_widths() const { return wanted_widths_; }
  void set_column_widths(const ColumnWidths& widths);
  RefTableModel* table() const { return table_; }
  QLineEdit* project_field() const { return project_field_; }
  QLineEdit* dest_field() const { return dest_field_; }
  QPushButton* dest_button() const { return dest_button_; }
  QCheckBox* same_folder_box() const { return same_folder_box_; }
  QCheckBox* by_type_box() const { return by_type_box_; }
  QCheckBox* verify_box() const { return verify_box_; }
  QCheckBox* used_only_box() const { return used_only_box_; }
  LayoutOptions* layout_options() const { return layout_options_; }
  QComboBox* proxy_box() const { return proxy_box_; }
  QLabel* summary_label() const { return summary_label_; }
  QProgressBar* progress_bar() const { return progress_bar_; }
  QPushButton* scan_button() const { return scan_button_; }
  QPushButton* collect_button() const { return collect_button_; }
  QPushButton* stop_button() const { return stop_button_; }
  QMenu* context_menu() const { return context_menu_; }
  QAction* search_action() const { return search_action_; }
  // Runs the pop-up menu's enabling rules for a right click at a point of the list's viewport,
  // without showing the menu; returns false when no menu would be shown.
  bool prepare_context_menu(const QPoint& viewport_pos);

 signals:
  // Emitted on a worker's thread when its queue receives a message; connected queued, so the
  // window takes the messages on its own thread. A signal (not a posted functor) keeps every
  // allocation that crosses threads inside Qt.
  void copy_events_arrived();
  void scan_events_arrived();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void build();
  // One builder per row of the window; each makes its controls and connects them.
  QLayout* build_project_row(int label_width);
  QLayout* build_dest_row(int label_width);
  QLayout* build_option_row();
  QWidget* build_list();  // the reference list and its pop-up menu
  QLayout* build_summary_row();
  QLayout* build_run_row();
  void browse_project();
  void browse_dest();
  void show_copy_events();
  void show_scan_events();
  void accept_drops_in(QWidget* widget);
  bool handle_drop_event(QEvent* event);
  bool handle_tree_mouse(QEvent* event);
  void show_context_menu(const QPoint& viewport_pos);
  // The columns fill the list's width, the path column always in view (gui/column_fit.h);
  // `resized`: the column the user has just resized.
  void fit_columns_to_view(std::optional<int> resized);

  std::unique_ptr<WindowModel> model_;
  RefTableModel* table_ = nullptr;
  QLineEdit* project_field_ = nullptr;
  QLineEdit* dest_field_ = nullptr;
  QPushButton* dest_button_ = nullptr;
  QCheckBox* same_folder_box_ = nullptr;
  QCheckBox* by_type_box_ = nullptr;
  QCheckBox* relink_box_ = nullptr;
  QCheckBox* system_box_ = nullptr;
  QCheckBox* verify_box_ = nullptr;
  QCheckBox* used_only_box_ = nullptr;
  LayoutOptions* layout_options_ = nullptr;
  QComboBox* proxy_box_ = nullptr;  // items in the order of ProxyChoice
  QTreeView* tree_ = nullptr;
  QLabel* summary_label_ = nullptr;
  QProgressBar* progress_bar_ = nullptr;
  QPushButton* scan_button_ = nullptr;
  QPushButton* collect_button_ = nullptr;
  QPushButton* stop_button_ = nullptr;
  QMenu* context_menu_ = nullptr;
  QAction* search_action_ = nullptr;
  bool eat_release_ = false;
  bool fitting_columns_ = false;
  ColumnWidths wanted_widths_ = COLUMN_WIDTHS;  // the defaults, or as set by hand
  QMessageBox* open_question_ = nullptr;        // the question on screen, if any
  quint64 last_press_time_ = 0;
  QPoint last_press_pos_;
  std::uint64_t shown_generation_ = 0;
  std::array<std::string, COLUMN_COUNT> shown_headings_;  // as the header last showed them
  QTimer* refresh_timer_ = nullptr;                       // a refresh held back during a copy
  std::unique_ptr<TaskbarProgress> taskbar_;              // the run's progress on the taskbar button
  QElapsedTimer shown_at_;                                // since the last refresh during a copy
};

}  // namespace reelhaul
