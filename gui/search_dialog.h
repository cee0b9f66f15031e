#pragma once
#include <QWidget>
#include <memory>
#include <vector>

#include "gui/search_model.h"

class QCheckBox;
class QLabel;
class QLayout;
class QListView;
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
  void adopt_selected();
  void close_dialog();
  void refresh();

  QTreeWidget* results() const { return results_; }
  std::vector<QCheckBox*> drive_boxes() const { return drive_boxes_; }
  QLabel* status_label() const { return status_label_; }
  QLabel* names_label() const { return names_label_; }
  QListView* names_list() const { return names_list_; }  // null for a single name
  QPushButton* search_button() const { return search_button_; }
  QPushButton* stop_button() const { return stop_button_; }
  // From the start of a search until the dialog has shown its end.
  bool searching() const { return model_->searching; }

 signals:
  // Emitted on the worker's thread when its queue receives a message; connected queued.
  void search_events_arrived();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void build();
  // One builder per row of the dialog; each makes its controls and connects them.
  QLayout* build_names();    // what is searched for: a count, and the names in a short list
  QLayout* build_storage();  // the drives to search
  QLayout* build_results();
  QLayout* build_status_row();
  QLayout* build_button_row();
  void show_search_events();

  MainWindow& main_;
  std::unique_ptr<SearchModel> model_;
  std::function<void(const std::string&)> warning_;
  QLabel* names_label_ = nullptr;
  QListView* names_list_ = nullptr;
  std::vector<QCheckBox*> drive_boxes_;
  QTreeWidget* results_ = nullptr;
  QLabel* status_label_ = nullptr;
  QPushButton* search_button_ = nullptr;
  QPushButton* stop_button_ = nullptr;
  std::size_t shown_hits_ = 0;
};

}  // namespace reelhaul
