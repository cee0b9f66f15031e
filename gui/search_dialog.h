#pragma once
#include <QWidget>
#include <memory>
#include <vector>

#include "gui/search_model.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTreeWidget;

namespace reelhaul {

class MainWindow;

// The missing-file search dialog: a non-modal window owned by the main window. Its controls
// forward to the handlers of SearchModel; the worker reaches it only through its queue.
class SearchDialog : public QWidget {
  Q_OBJECT

 public:
  SearchDialog(MainWindow& main, std::shared_ptr<MediaRefList> owner, std::vector<MediaRef*> targets);
  ~SearchDialog() override;

  SearchModel& model() { return *model_; }
  void set_warning(std::function<void(const std::string&)> warning) { warning_ = std::move(warning); }

  void search();
  void stop_search();
  void apply();
  void close_dialog();
  void refresh();

  QTreeWidget* results() const { return res_tree_; }
  std::vector<QCheckBox*> drive_boxes() const { return drive_boxes_; }
  QLabel* status_label() const { return lbl_status_; }
  QLabel* names_label() const { return lbl_names_; }
  QPushButton* search_button() const { return btn_search_; }
  QPushButton* stop_button() const { return btn_sstop_; }
  bool polling() const { return polling_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void build();
  void poll();

  MainWindow& main_;
  std::unique_ptr<SearchModel> model_;
  std::function<void(const std::string&)> warning_;
  QLabel* lbl_names_ = nullptr;
  std::vector<QCheckBox*> drive_boxes_;
  QTreeWidget* res_tree_ = nullptr;
  QLabel* lbl_status_ = nullptr;
  QPushButton* btn_search_ = nullptr;
  QPushButton* btn_sstop_ = nullptr;
  std::size_t shown_hits_ = 0;
  bool polling_ = false;
};

}  // namespace reelhaul
