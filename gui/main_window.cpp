/*
 * Builds the main window and ties its widgets to one WindowModel. Handlers change the model
 * through free functions and then, where anything else on screen may differ, call refresh, which
 * copies the model into the widgets. Messages from the copy and the scan arrive as queued signals
 * and take the same path, with copy progress throttled. The list is addressed in two ways, by the
 * model's RowId and by the position on screen, which sorting changes; selected_rows and
 * select_rows translate between them. Column widths are kept as the wanted ones and fitted to the
 * view from there.
 */
#include "gui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColor>
#include <QComboBox>
#include <QDesktopServices>
#include <QDropEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "core/util/app_info.h"
#include "core/util/paths.h"
#include "gui/check_delegate.h"
#include "gui/column_fit.h"
#include "gui/flow_layout.h"
#include "gui/layout_options.h"
#include "gui/qt_text.h"
#include "gui/ref_table_model.h"
#include "gui/search_dialog.h"
#include "gui/taskbar_progress.h"
#include "gui/window_icon.h"

namespace reelhaul {

namespace {

constexpr int STARTUP_PROJECT_MS = 200;
constexpr qint64 REFRESH_MS = 100;

// The reference list asks for 14 rows of height but may shrink with the window.
class RefTreeView : public QTreeView {
 public:
  using QTreeView::QTreeView;
  // A font 14 pixels high gives rows of 20 and so 280 for the rows, to which the header and both
  // frame edges are added. The floor of 18 takes effect for fonts lower than 12.
  QSize sizeHint() const override {
    QSize hint = QTreeView::sizeHint();
    const int row = std::max(fontMetrics().height() + 6, 18);
    hint.setHeight(header()->sizeHint().height() + 14 * row + 2 * frameWidth());
    return hint;
  }
};

// The taller of the text and the check box decides, plus 6 pixels of air: text of 17 and a box of
// 13 give a row of 23.
int list_row_height(const QTreeView& view) {
  const QFontMetrics metrics(view.font());
  // Fallback fonts (Japanese names in a Latin font) can reach further than the font itself.
  const int text = std::max(metrics.height(), metrics.boundingRect(QStringLiteral("Ag_|夕景あ")).height());
  const int check = view.style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, &view);
  return std::max(text, check) + 6;
}

QHBoxLayout* bare_row() {
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  return row;
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QWidget(parent), model_(std::make_unique<WindowModel>()) {
  model_->prompts.warning = [this](const std::string& text) {
    QMessageBox::warning(this, qt_text(APP_NAME), qt_text(text));
  };
  model_->prompts.error = [this](const std::string& text) {
    QMessageBox::critical(this, qt_text(APP_NAME), qt_text(text));
  };
  model_->prompts.info = [this](const std::string& text) {
    QMessageBox::information(this, qt_text(APP_NAME), qt_text(text));
  };
  model_->prompts.open_folder = [](const std::string& folder) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(qt_text(absolute_local(folder))));
  };
  model_->prompts.question = [this](const std::string& text) {
    QMessageBox box(QMessageBox::Question, qt_text(APP_NAME), qt_text(text), QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::No);
    // exec runs its own event loop, so close_question, or even another question, can come in while
    // this box is open. The pointer therefore names the innermost open box, and putting the outer
    // one back afterwards keeps it from pointing at a box that has left the stack.
    QMessageBox* outer = std::exchange(open_question_, &box);
    const int answer = box.exec();
    open_question_ = outer;
    return answer == QMessageBox::Yes;
  };
  model_->prompts.close_question = [this] {
    // Ends the box's exec with No, so the caller waiting in question gets false, as if the user
    // had declined.
    if (open_question_ != nullptr) open_question_->done(QMessageBox::No);
  };
  // Unlike question, this one has Yes as its default button, so Enter accepts.
  model_->prompts.offer = [this](const std::string& text) {
    return QMessageBox::warning(this, qt_text(APP_NAME), qt_text(text), QMessageBox::Yes | QMessageBox::No,
                                QMessageBox::Yes) == QMessageBox::Yes;
  };
  model_->prompts.show_state = [this] { refresh(); };
  // The copy worker's first message after the window has taken the others wakes the event loop.
  connect(this, &MainWindow::copy_events_arrived, this, &MainWindow::show_copy_events, Qt::QueuedConnection);
  connect(this, &MainWindow::scan_events_arrived, this, &MainWindow::show_scan_events, Qt::QueuedConnection);
  // The notifiers do nothing but emit. The queued connections above turn that into a call from the
  // window's own event loop, so the model and the widgets are not touched from the sender's
  // thread.
  model_->copy.events.notify_with([this] { emit copy_events_arrived(); });
  model_->project.scan_events.notify_with([this] { emit scan_events_arrived(); });
  build();
}

// The order matters. The notifiers emit through this window and the handlers use the model, so
// stop_and_wait comes while both are whole. QWidget's own destructor deletes the remaining
// children only after this class's members, the model among them, are gone, which is why the list
// cannot be left to it.
MainWindow::~MainWindow() {
  stop_and_wait(*model_);
  // The list and its adapter read the model; let them go before it does.
  delete tree_;
  delete table_;
}

// Replaces the prompts as a set, but keeps the window's own show_state and close_question where
// the new set leaves them empty. The others are taken as given, so an empty one replaces a working
// one.
void MainWindow::set_prompts(Prompts prompts) {
  if (!prompts.show_state) prompts.show_state = std::move(model_->prompts.show_state);
  if (!prompts.close_question) prompts.close_question = std::move(model_->prompts.close_question);
  model_->prompts = std::move(prompts);
}

// Every widget that refresh touches, and taskbar_ as well, must exist before the first refresh at
// the end. A control added to refresh has to be created in one of the rows built here.
void MainWindow::build() {
  setWindowTitle(qt_text(std::string(APP_NAME) + " v" + std::string(VERSION) + " — 散らばった素材をひとつに集める"));
  resize(860, 560);
  setMinimumSize(720, 460);
  set_window_icon(*this);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(10, 10, 10, 10);
  outer->setSpacing(0);
  // Both path rows get this minimum label width, the width of 20 digits, so that their fields
  // start at the same place as long as neither label needs more.
  const int label_width = fontMetrics().horizontalAdvance(QLatin1Char('0')) * 20;
  outer->addLayout(build_project_row(label_width));
  outer->addSpacing(6);
  outer->addLayout(build_dest_row(label_width));
  outer->addSpacing(8);
  outer->addLayout(build_option_row());
  outer->addSpacing(4);
  outer->addWidget(layout_options_ = new LayoutOptions(*model_, [this] { refresh(); }));
  outer->addSpacing(8);
  outer->addWidget(build_list(), 1);
  outer->addSpacing(6);
  outer->addLayout(build_summary_row());
  outer->addSpacing(6);
  outer->addLayout(build_run_row());

  taskbar_ = std::make_unique<TaskbarProgress>(this);
  // Holds back the one refresh that show_copy_events may owe. The clock is restarted before
  // refreshing, so the next interval counts from this showing.
  refresh_timer_ = new QTimer(this);
  refresh_timer_->setSingleShot(true);
  connect(refresh_timer_, &QTimer::timeout, this, [this] {
    shown_at_.start();
    refresh();
  });

  set_same_folder(*model_, model_->destination.same_folder);
  refresh();
}

QLayout* MainWindow::build_project_row(int label_width) {
  auto* row = bare_row();
  auto* label = new QLabel(qt_text("プロジェクト (.prproj):"));
  label->setMinimumWidth(label_width);
  project_field_ = new QLineEdit;
  auto* browse = new QPushButton(qt_text("参照..."));
  row->addWidget(label);
  row->addSpacing(4);
  row->addWidget(project_field_, 1);
  row->addSpacing(4);
  row->addWidget(browse);
  // Controls forward to the model, then the window shows the model again.
  connect(project_field_, &QLineEdit::textEdited, this, [this](const QString& text) {
    edit_project_field(*model_, text.toStdString());
    refresh();
  });
  connect(project_field_, &QLineEdit::returnPressed, this, [this] {
    // Enter in the field starts a scan under the same condition that enables the scan button.
    if (model_->enabled.scan) scan();
  });
  connect(browse, &QPushButton::clicked, this, [this] { browse_project(); });
  return row;
}

QLayout* MainWindow::build_dest_row(int label_width) {
  auto* row = bare_row();
  auto* label = new QLabel(qt_text("コピー先フォルダ:"));
  label->setMinimumWidth(label_width);
  dest_field_ = new QLineEdit;
  dest_button_ = new QPushButton(qt_text("参照..."));
  row->addWidget(label);
  row->addSpacing(4);
  row->addWidget(dest_field_, 1);
  row->addSpacing(4);
  row->addWidget(dest_button_);
  connect(dest_field_, &QLineEdit::textEdited, this, [this](const QString& text) {
    edit_dest_field(*model_, text.toStdString());
    refresh();
  });
  connect(dest_button_, &QPushButton::clicked, this, [this] { browse_dest(); });
  return row;
}

QLayout* MainWindow::build_option_row() {
  // The row wraps where the window is too narrow for all its boxes.
  auto* row = new FlowLayout(12, 4);
  same_folder_box_ = new QCheckBox(qt_text("prproj と同じフォルダに集める"));
  by_type_box_ = new QCheckBox(qt_text("種類別フォルダ (Video/Audio/Images/Other)"));
  relink_box_ = new QCheckBox(qt_text("リンク済み prproj コピーを作成"));
  system_box_ = new QCheckBox(qt_text("システム/キャッシュ領域も含める"));
  // A short label: the row is full already; the tip says what the box does.
  verify_box_ = new QCheckBox(qt_text("検証 (MHL)"));
  verify_box_->setToolTip(qt_text("コピーを検証し、ASC MHL を書き出す"));
  used_only_box_ = new QCheckBox(qt_text("使用中のクリップのみ"));
  used_only_box_->setToolTip(qt_text("シーケンスで使われていない参照のチェックを外す(後から付け直せます)"));
  for (QCheckBox* box : {same_folder_box_, by_type_box_, relink_box_, system_box_, verify_box_, used_only_box_}) {
    row->addWidget(box);
  }
  proxy_box_ = new QComboBox;
  // The position in the box is the value of ProxyChoice: the handler below casts the index to it
  // and refresh casts it back. These texts must stay in the order of the enumerators.
  for (const char* text : {"プロキシも集める", "プロキシを除く", "プロキシのみ"}) proxy_box_->addItem(qt_text(text));
  proxy_box_->setToolTip(qt_text("元のメディアに添付されたプロキシを集めるかどうか(チェックは後から変えられます)"));
  row->addWidget(proxy_box_);
  connect(same_folder_box_, &QCheckBox::clicked, this, [this](bool on) {
    set_same_folder(*model_, on);
    refresh();
  });
  // The next handlers and the one for verification only store the value: the box already shows it,
  // so no refresh follows.
  connect(by_type_box_, &QCheckBox::clicked, this, [this](bool on) { model_->copy.options.by_type = on; });
  connect(relink_box_, &QCheckBox::clicked, this, [this](bool on) { model_->copy.options.make_relinked_copy = on; });
  connect(system_box_, &QCheckBox::clicked, this, [this](bool on) { model_->project.include_system = on; });
  connect(verify_box_, &QCheckBox::clicked, this, [this](bool on) { model_->copy.options.verify = on; });
  connect(used_only_box_, &QCheckBox::clicked, this, [this](bool on) {
    set_used_only(*model_, on);
    refresh();
  });
  // activated is emitted for a choice by the user, not for setCurrentIndex, so refresh can set the
  // box without running set_proxy_choice again.
  connect(proxy_box_, &QComboBox::activated, this, [this](int index) {
    set_proxy_choice(*model_, static_cast<ProxyChoice>(index));
    refresh();
  });
  return row;
}

QWidget* MainWindow::build_list() {
  table_ = new RefTableModel(*model_, this);
  tree_ = new RefTreeView;
  tree_->setModel(table_);
  tree_->setItemDelegateForColumn(COL_CHECK, new CheckDelegate(tree_));
  // Every row as high as the font's full line (descenders and underscores included), whatever
  // the first row holds and however the rows are sorted.
  table_->set_row_height(list_row_height(*tree_));
  // Long paths lose their middle, so that the drive and the file name stay in view.
  tree_->setTextElideMode(Qt::ElideMiddle);
  connect(table_, &RefTableModel::ticks_changed, this, [this] { refresh(); });
  tree_->setRootIsDecorated(false);
  tree_->setItemsExpandable(false);
  tree_->setExpandsOnDoubleClick(false);
  tree_->setUniformRowHeights(true);
  tree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
  tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Clicks on a heading go to sort_column through sectionClicked below; with the view's own
  // sorting on, the view would ask the table to sort as well.
  tree_->setSortingEnabled(false);
  tree_->setAllColumnsShowFocus(true);
  // With the bar there from the start, the viewport keeps its width when the rows outgrow the
  // view, and the columns need no new fit for that.
  tree_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  tree_->setContextMenuPolicy(Qt::CustomContextMenu);
  QHeaderView* header = tree_->header();
  header->setSectionsMovable(false);
  header->setSectionsClickable(true);
  // Every column can be widened by hand; the path column (the last) takes what the window gains
  // and gives way first, and the others give way for it when it would leave the view.
  header->setStretchLastSection(false);
  header->setMinimumSectionSize(20);
  // Runs before the sectionResized handler is connected, so these first widths are not taken for
  // ones set by hand.
  for (int col = 0; col < COLUMN_COUNT; ++col) {
    header->resizeSection(col, wanted_widths_[static_cast<std::size_t>(col)]);
    header->setSectionResizeMode(col, QHeaderView::Interactive);
  }
  connect(header, &QHeaderView::sectionResized, this, [this](int col, int, int width) {
    // fit_columns_to_view resizes sections itself, and each resize emits this signal. Without the
    // test a width squeezed to fit would be stored as the wanted one, and the column would not
    // grow back.
    if (fitting_columns_) return;
    // A width set by hand is the one wanted from now on; the path column's follows the others.
    if (col < COL_PATH) wanted_widths_[static_cast<std::size_t>(col)] = width;
    fit_columns_to_view(col);
  });
  header->setDefaultAlignment(Qt::AlignCenter);
  // Mouse events arrive at the viewport and key presses at the tree itself, so the filter has to
  // sit on both.
  tree_->viewport()->installEventFilter(this);
  tree_->installEventFilter(this);
  connect(header, &QHeaderView::sectionClicked, this, [this](int col) { sort_column(col); });
  connect(tree_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) { show_context_menu(pos); });

  // Pop-up menu of the list.
  context_menu_ = new QMenu(tree_);
  context_menu_->addAction(qt_text("選択行をチェック"), this, [this] { tick_selected(true); });
  context_menu_->addAction(qt_text("選択行のチェックを外す"), this, [this] { tick_selected(false); });
  context_menu_->addSeparator();
  // Kept in a member because prepare_context_menu switches it on or off for the current selection
  // before the menu opens.
  search_action_ = context_menu_->addAction(qt_text(SEARCH_LABEL), this, [this] { open_search_for_selection(); });
  return tree_;
}

QLayout* MainWindow::build_summary_row() {
  auto* row = bare_row();
  summary_label_ = new QLabel;
  summary_label_->setMinimumWidth(10);
  // The summary grows long (counts, the sequences, a failure's cause): it wraps onto a second line,
  // kept free at all times and never more, so that the list does not jump as the text changes
  // during a run; its tip holds the whole text for whatever still does not fit.
  summary_label_->setWordWrap(true);
  summary_label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  summary_label_->setText(QStringLiteral("夕景 Ag_|\n夕景 Ag_|"));  // two lines, Japanese in a fallback font
  // Measured at a width of 1000 pixels so that the short sample breaks only at its newline and the
  // height is that of two lines. The sample must be set before measuring and is cleared right
  // after.
  summary_label_->setFixedHeight(summary_label_->heightForWidth(1000));
  summary_label_->clear();
  auto* tick = new QPushButton(qt_text("選択行を✔"));
  auto* untick = new QPushButton(qt_text("選択行を解除"));
  auto* tick_every = new QPushButton(qt_text("全選択"));
  auto* untick_every = new QPushButton(qt_text("全解除"));
  row->addWidget(summary_label_, 1);
  for (QPushButton* button : {tick, untick, tick_every, untick_every}) {
    row->addSpacing(4);
    row->addWidget(button);
  }
  connect(tick, &QPushButton::clicked, this, [this] { tick_selected(true); });
  connect(untick, &QPushButton::clicked, this, [this] { tick_selected(false); });
  connect(tick_every, &QPushButton::clicked, this, [this] { tick_all(true); });
  connect(untick_every, &QPushButton::clicked, this, [this] { tick_all(false); });
  return row;
}

QLayout* MainWindow::build_run_row() {
  auto* row = bare_row();
  progress_bar_ = new QProgressBar;
  progress_bar_->setTextVisible(false);
  progress_bar_->setRange(0, 100);
  progress_bar_->setValue(0);
  scan_button_ = new QPushButton(qt_text("スキャン"));
  collect_button_ = new QPushButton(qt_text("コピー開始"));
  stop_button_ = new QPushButton(qt_text("停止"));
  row->addWidget(progress_bar_, 1);
  row->addSpacing(8);
  row->addWidget(scan_button_);
  row->addSpacing(6);
  row->addWidget(collect_button_);
  row->addSpacing(6);
  row->addWidget(stop_button_);
  connect(scan_button_, &QPushButton::clicked, this, [this] { scan(); });
  connect(collect_button_, &QPushButton::clicked, this, [this] { collect(); });
  connect(stop_button_, &QPushButton::clicked, this, [this] { stop(); });
  return row;
}

// Can be called after any change, since the setters used here do not set off the handlers that
// change the model. The one thing it takes out of the model is scroll_to.
void MainWindow::refresh() {
  WindowModel& m = *model_;
  // An equal text is not set again, because setText moves the cursor to the end, which would
  // disturb typing in the middle of a path. textEdited is not emitted for setText, so a path set
  // by the model does not come back as an edit.
  const auto set_field = [](QLineEdit* field, const std::string& value) {
    const QString text = qt_text(value);
    if (field->text() != text) field->setText(text);
  };
  set_field(project_field_, m.project.path);
  set_field(dest_field_, m.destination.path);
  dest_field_->setEnabled(m.enabled.destination);
  dest_button_->setEnabled(m.enabled.destination);
  same_folder_box_->setChecked(m.destination.same_folder);
  by_type_box_->setChecked(m.copy.options.by_type);
  relink_box_->setChecked(m.copy.options.make_relinked_copy);
  system_box_->setChecked(m.project.include_system);
  verify_box_->setChecked(m.copy.options.verify);
  used_only_box_->setChecked(m.list.used_only);
  layout_options_->show_model();
  proxy_box_->setCurrentIndex(static_cast<int>(m.list.proxies));
  const QString summary = qt_text(m.summary);
  // Setting a text again would lay the label out anew, and refresh runs many times during a copy.
  if (summary_label_->text() != summary) {
    summary_label_->setText(summary);
    summary_label_->setToolTip(summary);
  }
  scan_button_->setEnabled(m.enabled.scan);
  collect_button_->setEnabled(m.enabled.collect);
  stop_button_->setEnabled(m.enabled.stop);
  // While a scan runs the bar moves on its own: its length is unknown.
  const int bar_max = m.project.scanning ? 0 : m.copy.progress_max;
  // A range of 0 to 0 puts the bar into its busy animation. When the scan ends, the range goes
  // back to progress_max first, so that the value set next falls within it.
  if (progress_bar_->maximum() != bar_max) progress_bar_->setRange(0, bar_max);
  if (!m.project.scanning) progress_bar_->setValue(m.copy.progress_value);
  const QString bar_text = m.project.scanning ? QString() : qt_text(m.copy.progress_text);
  progress_bar_->setTextVisible(!bar_text.isEmpty());
  progress_bar_->setFormat(bar_text);
  // A failed run's bar in the colour of the failed rows.
  QPalette bar_palette = QApplication::palette(progress_bar_);
  // bar_palette starts from the application's palette on every call, so the error colour goes away
  // by itself once copy.failed is cleared.
  if (m.copy.failed) bar_palette.setColor(QPalette::Highlight, QColor(qt_text(tag_colour(RowTag::error))));
  if (progress_bar_->palette() != bar_palette) progress_bar_->setPalette(bar_palette);
  if (m.project.scanning || m.copy.running) {
    taskbar_->show_progress(m.project.scanning ? 0 : m.copy.progress_value, bar_max);
  } else {
    taskbar_->clear();
  }
  // A new generation means that the rows themselves were replaced, and the table has to tell the
  // view to start over. Otherwise the rows are the same and repainting the visible cells is
  // enough.
  if (shown_generation_ != m.list.generation) {
    shown_generation_ = m.list.generation;
    table_->rows_replaced();
  } else {
    // Cells are computed when shown: the rows in view are all that can show a change.
    const QRect view = tree_->viewport()->rect();
    const QModelIndex top = tree_->indexAt(view.topLeft());
    const QModelIndex bottom = tree_->indexAt(QPoint(0, view.bottom()));
    // No row at the lower edge means that the list ends above it, so the last row closes the
    // range: 5 rows in a view with room for 14 give 0 to 4. An empty list gives 0 to -1, which
    // cells_changed has to accept.
    table_->cells_changed(top.isValid() ? top.row() : 0, bottom.isValid() ? bottom.row() : table_->rowCount() - 1);
  }
  // A heading changes with the sort alone; telling the header otherwise makes it lay out again.
  if (shown_headings_ != m.list.headings) {
    shown_headings_ = m.list.headings;
    emit table_->headerDataChanged(Qt::Horizontal, 0, COLUMN_COUNT - 1);
  }
  // Done after the rows were announced above, so that the position belongs to the list now shown.
  // The request is cleared once served; otherwise each later refresh would pull the view back
  // while the user scrolls.
  if (m.list.scroll_to) {
    tree_->scrollTo(table_->index(table_->position_of(*m.list.scroll_to), 0));
    m.list.scroll_to.reset();
  }
}

// Returns the selected rows in the order on screen, each once, even if the ranges overlap or come
// unsorted. Ranges 4 to 6 and 1 to 2 mark positions 1, 2, 4, 5 and 6, which are then read from the
// top and turned into ids.
std::vector<RowId> MainWindow::selected_rows() const {
  // From the selection's ranges, in one pass: asking row by row takes quadratic time once
  // thousands of rows are selected apart from each other.
  std::vector<char> chosen(static_cast<std::size_t>(table_->rowCount()), 0);
  for (const QItemSelectionRange& range : tree_->selectionModel()->selection()) {
    if (!range.isValid() || range.parent().isValid()) continue;
    for (int position = range.top(); position <= range.bottom(); ++position) {
      if (position >= 0 && position < static_cast<int>(chosen.size())) chosen[static_cast<std::size_t>(position)] = 1;
    }
  }
  std::vector<RowId> rows;
  for (std::size_t position = 0; position < chosen.size(); ++position) {
    if (chosen[position]) rows.push_back(table_->row_id(static_cast<int>(position)));
  }
  return rows;
}

// Replaces the whole selection; an empty list leaves nothing selected. The ids are turned into
// positions first, because only positions tell which rows are neighbours under the present sort.
void MainWindow::select_rows(const std::vector<RowId>& rows) {
  // Neighbouring rows as one range: a view asks every range whether a cell is selected.
  std::vector<int> positions;
  positions.reserve(rows.size());
  for (const RowId id : rows) positions.push_back(table_->position_of(id));
  std::sort(positions.begin(), positions.end());
  QItemSelection selection;
  // Each round takes the longest run without a gap. Sorted positions 2, 3, 3, 7 give the ranges 2
  // to 3 and 7 to 7; the comparison with <= lets a duplicate join its run.
  for (std::size_t i = 0; i < positions.size();) {
    std::size_t end = i;
    while (end + 1 < positions.size() && positions[end + 1] <= positions[end] + 1) ++end;
    selection.select(table_->index(positions[i], 0), table_->index(positions[end], COLUMN_COUNT - 1));
    i = end + 1;
  }
  tree_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

void MainWindow::scan() {
  scan_project(*model_);
  refresh();
}

void MainWindow::collect() {
  start_collection(*model_);
  refresh();
}

void MainWindow::show_copy_events() {
  // Comes before the throttle, so that copy.running below is the state after these messages. The
  // model is thus current even when the showing is put off.
  handle_copy_events(*model_);
  // The run's end shows at once; progress at most every 100 ms, however fast it comes.
  if (!model_->copy.running || !shown_at_.isValid() || shown_at_.elapsed() >= REFRESH_MS) {
    // Drops a refresh still waiting, as this one already shows everything it would have shown.
    refresh_timer_->stop();
    shown_at_.start();
    refresh();
  } else if (!refresh_timer_->isActive()) {
    // With 40 ms gone since the last showing the timer gets the remaining 60. Messages arriving in
    // that time find it active and only update the model, so the last of them is still shown
    // without another message having to follow.
    refresh_timer_->start(static_cast<int>(REFRESH_MS - shown_at_.elapsed()));
  }
}

void MainWindow::show_scan_events() {
  handle_scan_events(*model_);
  refresh();
}

void MainWindow::stop() {
  stop_collection(*model_);
  refresh();
}

// During a copy the first row tagged as copying is looked for in the new order. Its position is
// asked for after the sort, since the id stays the same while the position moves.
void MainWindow::sort_column(int col) {
  table_->sort_column(col);
  if (model_->copy.running) {
    // Keep the row being copied in view wherever it now stands.
    for (const RowId id : model_->list.rows.order) {
      if (row_tag(model_->list.rows.rows[id]) == RowTag::copying) {
        tree_->scrollTo(table_->index(table_->position_of(id), 0));
        break;
      }
    }
  }
}

void MainWindow::tick_selected(bool checked) {
  tick_rows(*model_, selected_rows(), checked);
  refresh();
}

void MainWindow::tick_all(bool checked) {
  tick_all_rows(*model_, checked);
  refresh();
}

void MainWindow::browse_project() {
  // Must be the same text as one of the filters passed below, or the dialog would not preselect
  // it.
  QString selected_filter = qt_text("Premiere Pro プロジェクト (*.prproj)");
  const QString file =
      QFileDialog::getOpenFileName(this, qt_text("Premiere プロジェクトを選択"), QString(),
                                   qt_text("Premiere Pro プロジェクト (*.prproj);;すべて (*.*)"), &selected_filter);
  if (file.isEmpty()) return;
  model_->project.path = native_path(file);
  update_dest_for_project(*model_);
  refresh();
  // Choosing a file starts the scan at once, if the model allows one; refresh has by then shown
  // the new path and destination.
  if (model_->enabled.scan) scan();
}

void MainWindow::browse_dest() {
  const QString folder = QFileDialog::getExistingDirectory(this, qt_text("コピー先フォルダを選択"));
  if (folder.isEmpty()) return;
  edit_dest_field(*model_, native_path(folder));
  refresh();
}

// The given widths become the wanted ones, and those on screen may be narrower. An empty column
// number means that no column is being dragged.
void MainWindow::set_column_widths(const ColumnWidths& widths) {
  wanted_widths_ = widths;
  fit_columns_to_view(std::nullopt);
}

void MainWindow::fit_columns_to_view(std::optional<int> resized) {
  if (fitting_columns_) return;
  fitting_columns_ = true;
  // From the wanted widths each time: a column that gave way while the list was narrow gets its
  // width back as the list widens again.
  QHeaderView* header = tree_->header();
  // resized names the column under the user's hand and is empty when the view itself changed, so
  // that fit_columns can tell the two cases apart.
  const ColumnWidths fitted = fit_columns(wanted_widths_, tree_->viewport()->width(), resized);
  for (int col = 0; col < COLUMN_COUNT; ++col) {
    const int width = fitted[static_cast<std::size_t>(col)];
    if (header->sectionSize(col) != width) header->resizeSection(col, width);
  }
  fitting_columns_ = false;
}

// Returning true swallows the event before the watched widget sees it. accept_drops_in puts this
// filter on the window and its child widgets, so the cases meant for the list compare watched,
// while drops are handled wherever they land.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Resize:
      if (watched == tree_->viewport()) fit_columns_to_view(std::nullopt);
      break;
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      if (handle_drop_event(event)) return true;
      break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
      if (watched == tree_->viewport() && handle_tree_mouse(event)) return true;
      break;
    case QEvent::KeyPress:
      // The key is swallowed, since the tree would otherwise use Space for its own selection.
      if (watched == tree_ && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
        handle_space_key(*model_, selected_rows());
        refresh();
        return true;
      }
      break;
    default: break;
  }
  return QWidget::eventFilter(watched, event);
}

bool MainWindow::handle_tree_mouse(QEvent* event) {
  auto* mouse = static_cast<QMouseEvent*>(event);
  if (mouse->button() != Qt::LeftButton) return false;
  // The release that belongs to a swallowed press is swallowed too, and the flag is cleared by the
  // same step. The tree would otherwise get a release for a press it never saw.
  if (event->type() == QEvent::MouseButtonRelease) {
    return std::exchange(eat_release_, false);
  }
  const QModelIndex index = tree_->indexAt(mouse->position().toPoint());
  const std::optional<RowId> row = index.isValid() ? std::optional<RowId>(table_->row_id(index.row())) : std::nullopt;
  bool suppress = false;
  if (event->type() == QEvent::MouseButtonPress) {
    // The toolkit delivers the second press of a double-click as a press and then a double-click;
    // only the double-click counts, as the same rule as the toolkit's own detection tells.
    const bool second_press =
        mouse->timestamp() - last_press_time_ < static_cast<quint64>(QApplication::doubleClickInterval()) &&
        (mouse->position().toPoint() - last_press_pos_).manhattanLength() <= QApplication::startDragDistance();
    // A time of 0 closes the pair, so that a third quick press counts as a new one. With an
    // interval of 400 ms, presses at 1000, 1200 and 1400 are a first, a second and again a first
    // press; without the reset the third would be dropped as another second.
    last_press_time_ = second_press ? 0 : mouse->timestamp();
    last_press_pos_ = mouse->position().toPoint();
    if (second_press) return false;
    // The filter runs before the tree handles the press, so selected_rows still gives the
    // selection from before this click. That lets a press act on several selected rows before the
    // tree reduces them to one. A press beside the rows passes no row and column -1.
    suppress = handle_list_press(*model_, row, index.isValid() ? index.column() : -1, selected_rows());
    eat_release_ = suppress;
  } else {
    suppress = handle_list_double_click(*model_, row);
  }
  refresh();
  return suppress;
}

// A row outside the selection becomes the only one selected, while a click on a selected row keeps
// them all. A click below the rows works on whatever is selected; with nothing selected the result
// is false and no menu opens.
bool MainWindow::prepare_context_menu(const QPoint& viewport_pos) {
  const QModelIndex index = tree_->indexAt(viewport_pos);
  if (index.isValid() && !tree_->selectionModel()->isRowSelected(index.row(), QModelIndex())) {
    select_rows({table_->row_id(index.row())});
  }
  const std::vector<RowId> selected = selected_rows();
  if (selected.empty()) return false;
  // One missing row is enough to enable the search: open_search_for_selection filters the
  // selection by the same test and leaves the other rows out.
  const bool any_missing = std::any_of(selected.begin(), selected.end(), [this](RowId id) {
    return id < model_->list.rows.size() && is_missing_footage(model_->list.rows.rows[id]);
  });
  search_action_->setEnabled(any_missing);
  return true;
}

void MainWindow::show_context_menu(const QPoint& viewport_pos) {
  if (!prepare_context_menu(viewport_pos)) return;
  context_menu_->exec(tree_->viewport()->mapToGlobal(viewport_pos));
}

void MainWindow::open_search_for_selection() {
  std::vector<MediaRef*> targets;
  for (const RowId id : selected_rows()) {
    if (id < model_->list.rows.size() && is_missing_footage(model_->list.rows.rows[id])) {
      targets.push_back(model_->list.rows.rows[id].ref);
    }
  }
  if (targets.empty()) {
    model_->prompts.info("選択行に「見つからない」ファイルがありません。");
    return;
  }
  open_search_dialog(std::move(targets));
}

void MainWindow::open_search_dialog(std::vector<MediaRef*> targets) {
  if (model_->copy.running) return;
  // show does not block, so the dialog lives on after this function has returned and the window
  // stays in use beside it.
  auto* dialog = new SearchDialog(*this, model_->project.refs, std::move(targets));
  dialog->show();
}

// A drag goes to the innermost widget that accepts drops, and a line edit would insert the dropped
// address as text. Hence the filter sits on every child, down through the tree, except those that
// are windows of their own. Widgets created later are not covered, so this runs once the window is
// built.
void MainWindow::accept_drops_in(QWidget* widget) {
  widget->setAcceptDrops(true);
  // The list has this filter already; Qt does not run one twice when it is installed again.
  widget->installEventFilter(this);
  for (QObject* child : widget->children()) {
    if (auto* child_widget = qobject_cast<QWidget*>(child); child_widget != nullptr && !child_widget->isWindow()) {
      accept_drops_in(child_widget);
    }
  }
}

bool MainWindow::handle_drop_event(QEvent* event) {
  auto* drop = static_cast<QDropEvent*>(event);
  const QMimeData* data = drop->mimeData();
  // Data without addresses, such as dragged text, is left to the widget's own handling.
  if (data == nullptr || !data->hasUrls()) return false;
  // Entering and moving must be accepted as well, or the drop itself would not be delivered.
  if (event->type() != QEvent::Drop) {
    drop->acceptProposedAction();
    return true;
  }
  std::vector<std::string> files;
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile()) files.push_back(native_path(url.toLocalFile()));
  }
  drop->acceptProposedAction();
  // The scan runs once the drop has been answered, so that the drag's source is not kept waiting.
  QMetaObject::invokeMethod(
      this,
      [this, files = std::move(files)] {
        open_dropped_project(*model_, files);
        refresh();
      },
      Qt::QueuedConnection);
  return true;
}

void MainWindow::start(const std::string& initial_prproj) {
  QApplication::processEvents();
  accept_drops_in(this);
  model_->summary = DROP_SUMMARY;
  refresh();
  if (!initial_prproj.empty()) {
    const std::string absolute = absolute_local(initial_prproj);
    // The path is made absolute before the wait and captured by value, as the caller's string may
    // be gone when the timer fires. With this window as the context, the call is dropped if the
    // window is destroyed first.
    QTimer::singleShot(STARTUP_PROJECT_MS, this, [this, absolute] {
      open_dropped_project(*model_, {absolute});
      refresh();
    });
  }
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // A refused close leaves the window open; nothing has been hidden by then.
  if (!confirm_close(*model_)) {
    event->ignore();
    return;
  }
  // A scan cannot be stopped; the window goes now and its end waits for the scan.
  if (model_->project.scanning) hide();
  event->accept();
}

}  // namespace reelhaul
