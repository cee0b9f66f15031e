/*
 * Shows the search for missing files and turns clicks into calls on a SearchModel, which holds the
 * state of the search. The worker's messages are handled only on the dialog's thread: an arrival
 * raises a signal, a queued slot drains the queue, and refresh then copies the model into the
 * controls. Hits are appended and the list is not sorted, so a row's position is also its index in
 * the model's hits, which adopting relies on. Closing cancels the search, and destroying the
 * dialog waits for its worker.
 */
#include "gui/search_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QStringListModel>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "core/util/app_info.h"
#include "gui/main_window.h"
#include "gui/qt_text.h"

namespace reelhaul {

namespace {

// The names' count; the names themselves stand in the list below it.
std::string names_heading(const std::vector<std::string>& names) {
  if (names.size() == 1) return "検索するファイル: " + names.front();
  return "検索するファイル: " + std::to_string(names.size()) + " 件";
}

// The name list shows at most this many rows; more scroll.
constexpr int NAME_ROWS = 4;

}  // namespace

SearchDialog::SearchDialog(MainWindow& main, std::shared_ptr<MediaRefList> owner, std::vector<MediaRef*> targets)
    : QWidget(&main, Qt::Window),
      main_(main),
      model_(std::make_unique<SearchModel>(std::move(owner), std::move(targets))) {
  // Closing deletes the dialog, and the model goes with it, so nothing may keep a pointer to the
  // dialog past that.
  setAttribute(Qt::WA_DeleteOnClose);
  warning_ = [this](const std::string& text) { QMessageBox::warning(this, qt_text(APP_NAME), qt_text(text)); };
  // The worker's first message after the dialog has taken the others wakes the event loop.
  connect(this, &SearchDialog::search_events_arrived, this, &SearchDialog::show_search_events, Qt::QueuedConnection);
  // The callback only emits. The queued connection above carries the call to the dialog's thread,
  // where widgets may be touched.
  model_->search_events->notify_with([this] { emit search_events_arrived(); });
  load_drives(*model_);
  build();
  refresh();
}

// Destroying model_ joins the worker while the QWidget part still exists, so a last message can
// still emit its signal on a live object.
SearchDialog::~SearchDialog() = default;

void SearchDialog::build() {
  setWindowTitle(qt_text(SEARCH_TITLE));
  resize(780, 520);
  // Centred over the main window.
  const QRect over = main_.frameGeometry();
  move(over.center() - QPoint(780 / 2, 520 / 2));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  outer->addSpacing(10);
  outer->addLayout(build_names());
  outer->addSpacing(8);
  outer->addLayout(build_storage());
  outer->addSpacing(8);
  outer->addLayout(build_results(), 1);
  outer->addSpacing(4);
  outer->addLayout(build_status_row());
  outer->addSpacing(4);
  outer->addLayout(build_button_row());
  outer->addSpacing(10);
}

namespace {

// A row of the dialog: its content with the dialog's side margins.
QVBoxLayout* padded_row() {
  auto* row = new QVBoxLayout;
  row->setContentsMargins(10, 0, 10, 0);
  row->setSpacing(0);
  return row;
}

}  // namespace

QLayout* SearchDialog::build_names() {
  auto* column = padded_row();
  names_label_ = new QLabel(qt_text(names_heading(model_->names)));
  names_label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // An ignored width lets a long file name be cut off instead of widening the dialog.
  names_label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  column->addWidget(names_label_);
  // Several names: a short list that scrolls, however many there are.
  if (model_->names.size() > 1) {
    QStringList names;
    names.reserve(static_cast<qsizetype>(model_->names.size()));
    for (const std::string& name : model_->names) names.push_back(qt_text(name));
    names_list_ = new QListView;
    // setModel takes no ownership, so the view is made the parent of the string model and deletes
    // it.
    names_list_->setModel(new QStringListModel(std::move(names), names_list_));
    names_list_->setUniformItemSizes(true);
    names_list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    names_list_->setSelectionMode(QAbstractItemView::NoSelection);
    names_list_->setFlow(QListView::TopToBottom);
    names_list_->setTextElideMode(Qt::ElideMiddle);
    const int rows = static_cast<int>(std::min<std::size_t>(model_->names.size(), NAME_ROWS));
    // Room for the visible rows, each with 4 pixels of spacing, plus the frame at top and bottom.
    // Seven names with a font height of 16 and a frame of 1 give 4 * 20 + 2 = 82 pixels, and the
    // other three names scroll.
    names_list_->setFixedHeight(rows * (names_list_->fontMetrics().height() + 4) + 2 * names_list_->frameWidth());
    column->addSpacing(2);
    column->addWidget(names_list_);
  }
  return column;
}

QLayout* SearchDialog::build_storage() {
  auto* storage = new QGroupBox(qt_text("検索するストレージ"));
  auto* grid = new QGridLayout(storage);
  grid->setHorizontalSpacing(0);
  grid->setVerticalSpacing(0);
  for (std::size_t i = 0; i < model_->drives.size(); ++i) {
    auto* box = new QCheckBox(qt_text(model_->drives[i].text));
    box->setContentsMargins(6, 2, 6, 2);
    // Five boxes to a row: drive 7 lands in row 1, column 2.
    const auto row = static_cast<int>(i / 5);
    const auto col = static_cast<int>(i % 5);
    auto* cell = new QHBoxLayout;
    cell->setContentsMargins(6, 2, 6, 2);
    cell->addWidget(box);
    grid->addLayout(cell, row, col, Qt::AlignLeft);
    // The box writes to its drive by index, so the drives must keep their number and order once
    // the boxes exist. refresh pairs boxes and drives the same way.
    connect(box, &QCheckBox::toggled, this, [this, i](bool on) { model_->drives[i].ticked = on; });
    drive_boxes_.push_back(box);
  }
  // Columns keep their natural widths at the left, as a grid of boxes does.
  grid->setColumnStretch(5, 1);
  auto* row = padded_row();
  row->addWidget(storage);
  return row;
}

QLayout* SearchDialog::build_results() {
  results_ = new QTreeWidget;
  results_->setColumnCount(4);
  results_->setHeaderLabels({qt_text("ファイル名"), qt_text("見つかった場所"), qt_text("サイズ"), qt_text("更新日時")});
  results_->setRootIsDecorated(false);
  results_->setUniformRowHeights(true);
  results_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  results_->setSelectionBehavior(QAbstractItemView::SelectRows);
  results_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QHeaderView* header = results_->header();
  header->setStretchLastSection(false);
  const int widths[] = {180, 330, 80, 120};
  for (int col = 0; col < 4; ++col) {
    header->resizeSection(col, widths[col]);
    header->setSectionResizeMode(col, col == 1 ? QHeaderView::Stretch : QHeaderView::Fixed);
  }
  auto* row = padded_row();
  row->addWidget(results_);
  // A double-click adopts that one hit.
  connect(results_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    // Rows selected earlier are dropped first, or adopt_selected would take them along with the
    // clicked one.
    results_->clearSelection();
    item->setSelected(true);
    adopt_selected();
  });
  return row;
}

QLayout* SearchDialog::build_status_row() {
  status_label_ = new QLabel;
  // A long folder name in the status must not widen the dialog.
  status_label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* row = padded_row();
  row->addWidget(status_label_);
  return row;
}

QLayout* SearchDialog::build_button_row() {
  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(10, 0, 10, 0);
  buttons->setSpacing(0);
  search_button_ = new QPushButton(qt_text("検索開始"));
  stop_button_ = new QPushButton(qt_text("停止"));
  auto* close_button = new QPushButton(qt_text("閉じる"));
  auto* adopt_button = new QPushButton(qt_text("選択した場所を採用"));
  buttons->addWidget(search_button_);
  buttons->addSpacing(6);
  buttons->addWidget(stop_button_);
  buttons->addStretch(1);
  buttons->addWidget(close_button);
  buttons->addSpacing(6);
  buttons->addWidget(adopt_button);
  connect(search_button_, &QPushButton::clicked, this, [this] { search(); });
  connect(stop_button_, &QPushButton::clicked, this, [this] { stop_search(); });
  connect(adopt_button, &QPushButton::clicked, this, [this] { adopt_selected(); });
  connect(close_button, &QPushButton::clicked, this, [this] { close_dialog(); });
  return buttons;
}

// Brings the controls in line with the model. It may be called at any time and adds only the hits
// not shown yet, so a long result list is not rebuilt for each message.
void SearchDialog::refresh() {
  SearchModel& s = *model_;
  for (std::size_t i = 0; i < drive_boxes_.size(); ++i) {
    if (drive_boxes_[i]->isChecked() != s.drives[i].ticked) drive_boxes_[i]->setChecked(s.drives[i].ticked);
  }
  // Fewer hits than rows means that a new search has emptied them. search() refreshes right after
  // the start, before any new hit is handled, so the drop is seen even if the new search finds
  // just as many.
  if (s.hits.size() < shown_hits_) {
    results_->clear();
    shown_hits_ = 0;
  }
  QList<QTreeWidgetItem*> added;
  for (; shown_hits_ < s.hits.size(); ++shown_hits_) {
    const SearchHit& hit = s.hits[shown_hits_];
    auto* item = new QTreeWidgetItem({qt_text(hit.name), qt_text(hit.path), qt_text(hit.size), qt_text(hit.mtime)});
    item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    item->setTextAlignment(3, Qt::AlignCenter);
    added.push_back(item);
  }
  if (!added.isEmpty()) results_->addTopLevelItems(added);
  status_label_->setText(qt_text(s.status));
  search_button_->setEnabled(!s.searching);
  stop_button_->setEnabled(s.searching);
}

void SearchDialog::search() {
  start_search(*model_, warning_);
  refresh();
}

void SearchDialog::show_search_events() {
  handle_search_events(*model_);
  refresh();
}

// Only asks the worker to stop. The buttons change when its last message has been handled, so the
// dialog counts as searching until then.
void SearchDialog::stop_search() { cancel_search(*model_); }

void SearchDialog::adopt_selected() {
  std::vector<std::size_t> chosen;
  for (const QModelIndex& index : results_->selectionModel()->selectedRows(0)) {
    chosen.push_back(static_cast<std::size_t>(index.row()));
  }
  // The selection model promises no order. Sorted, the hits are adopted from top to bottom, so of
  // two chosen hits with the same name the lower one decides the path.
  std::sort(chosen.begin(), chosen.end());
  // A running copy is using the main window's records, so they must not be relinked under it.
  if (main_.model().copy.running) return;
  adopt_hits(*model_, main_.model(), chosen, warning_);
  refresh();
  main_.refresh();
}

void SearchDialog::close_dialog() { close(); }

void SearchDialog::closeEvent(QCloseEvent* event) {
  // Only sets the flag, so that the wait for the worker in the model's destructor is short.
  cancel_search(*model_);
  event->accept();
}

}  // namespace reelhaul
