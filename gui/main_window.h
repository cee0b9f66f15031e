#pragma once
#include <QPoint>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/window_model.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QTreeView;

namespace reelhaul {

class RefTableModel;

// The main window. Every control forwards its event to the plain handlers of WindowModel and
// then shows the model again (refresh); the window itself decides nothing.
class MainWindow : public QWidget {
  Q_OBJECT

 public:
  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  WindowModel& model() { return *model_; }
  // Replaces the boxes and the folder opener (tests).
  void set_prompts(Prompts prompts) { model_->prompts = std::move(prompts); }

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
  RefTableModel* table() const { return table_; }
  QLineEdit* project_field() const { return ent_prproj_; }
  QLineEdit* dest_field() const { return ent_dest_; }
  QPushButton* dest_button() const { return btn_dest_; }
  QCheckBox* samefolder_box() const { return chk_samefolder_; }
  QCheckBox* verify_box() const { return chk_verify_; }
  QLabel* summary_label() const { return lbl_summary_; }
  QProgressBar* progress_bar() const { return progress_; }
  QPushButton* scan_button() const { return btn_scan_; }
  QPushButton* collect_button() const { return btn_collect_; }
  QPushButton* stop_button() const { return btn_stop_; }
  QMenu* context_menu() const { return menu_; }
  QAction* search_action() const { return act_search_; }
  // Runs the pop-up menu's enabling rules for a right click at a point of the list's viewport,
  // without showing the menu; returns false when no menu would be shown.
  bool prepare_context_menu(const QPoint& viewport_pos);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void build();
  void browse_prproj();
  void browse_dest();
  void poll_copy();
  void poll_drop_queue();
  void accept_drops_recursive(QWidget* widget);
  bool handle_drop_event(QEvent* event);
  bool handle_tree_mouse(QEvent* event);
  void on_right_click(const QPoint& viewport_pos);

  std::unique_ptr<WindowModel> model_;
  RefTableModel* table_ = nullptr;
  QLineEdit* ent_prproj_ = nullptr;
  QLineEdit* ent_dest_ = nullptr;
  QPushButton* btn_dest_ = nullptr;
  QCheckBox* chk_samefolder_ = nullptr;
  QCheckBox* chk_bytype_ = nullptr;
  QCheckBox* chk_relink_ = nullptr;
  QCheckBox* chk_system_ = nullptr;
  QCheckBox* chk_verify_ = nullptr;
  QTreeView* tree_ = nullptr;
  QLabel* lbl_summary_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QPushButton* btn_scan_ = nullptr;
  QPushButton* btn_collect_ = nullptr;
  QPushButton* btn_stop_ = nullptr;
  QMenu* menu_ = nullptr;
  QAction* act_search_ = nullptr;
  bool eat_release_ = false;
  quint64 last_press_time_ = 0;
  QPoint last_press_pos_;
  std::uint64_t shown_generation_ = 0;
};

}  // namespace reelhaul
