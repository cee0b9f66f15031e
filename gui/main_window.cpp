#include "gui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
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
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "core/app_info.h"
#include "core/paths.h"
#include "gui/qt_text.h"
#include "gui/ref_table_model.h"
#include "gui/search_dialog.h"
#include "gui/window_icon.h"

namespace reelhaul {

namespace {

constexpr int COPY_POLL_MS = 100;
constexpr int DROP_POLL_MS = 150;
constexpr int STARTUP_PROJECT_MS = 200;

// The reference list asks for 14 rows of height but may shrink with the window.
class RefTreeView : public QTreeView {
 public:
  using QTreeView::QTreeView;
  QSize sizeHint() const override {
    QSize hint = QTreeView::sizeHint();
    const int row = std::max(fontMetrics().height() + 4, 18);
    hint.setHeight(header()->sizeHint().height() + 14 * row + 2 * frameWidth());
    return hint;
  }
};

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
  build();
}

MainWindow::~MainWindow() {
  stop_and_wait(*model_);
  // The list and its adapter read the model; let them go before it does.
  delete tree_;
  delete table_;
}

void MainWindow::build() {
  setWindowTitle(qt_text(std::string(APP_NAME) + " v" + std::string(VERSION) + " — 散らばった素材をひとつに集める"));
  resize(860, 560);
  setMinimumSize(720, 460);
  set_window_icon(*this);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(10, 10, 10, 10);
  outer->setSpacing(0);
  const int label_width = fontMetrics().horizontalAdvance(QLatin1Char('0')) * 20;

  // Project row.
  auto* frm_in = bare_row();
  auto* lbl_in = new QLabel(qt_text("プロジェクト (.prproj):"));
  lbl_in->setMinimumWidth(label_width);
  ent_prproj_ = new QLineEdit;
  auto* btn_in = new QPushButton(qt_text("参照..."));
  frm_in->addWidget(lbl_in);
  frm_in->addSpacing(4);
  frm_in->addWidget(ent_prproj_, 1);
  frm_in->addSpacing(4);
  frm_in->addWidget(btn_in);
  outer->addLayout(frm_in);

  // Destination row.
  outer->addSpacing(6);
  auto* frm_out = bare_row();
  auto* lbl_out = new QLabel(qt_text("コピー先フォルダ:"));
  lbl_out->setMinimumWidth(label_width);
  ent_dest_ = new QLineEdit;
  btn_dest_ = new QPushButton(qt_text("参照..."));
  frm_out->addWidget(lbl_out);
  frm_out->addSpacing(4);
  frm_out->addWidget(ent_dest_, 1);
  frm_out->addSpacing(4);
  frm_out->addWidget(btn_dest_);
  outer->addLayout(frm_out);

  // Options row.
  outer->addSpacing(8);
  auto* frm_opt = bare_row();
  chk_samefolder_ = new QCheckBox(qt_text("prproj と同じフォルダに集める"));
  chk_bytype_ = new QCheckBox(qt_text("種類別フォルダ (Video/Audio/Images/Other)"));
  chk_relink_ = new QCheckBox(qt_text("リンク済み prproj コピーを作成"));
  chk_system_ = new QCheckBox(qt_text("システム/キャッシュ領域も含める"));
  // A short label: the row is full already; the tip says what the box does.
  chk_verify_ = new QCheckBox(qt_text("検証 (MHL)"));
  chk_verify_->setToolTip(qt_text("コピーを検証し、ASC MHL を書き出す"));
  frm_opt->addWidget(chk_samefolder_);
  frm_opt->addSpacing(12);
  frm_opt->addWidget(chk_bytype_);
  frm_opt->addSpacing(12);
  frm_opt->addWidget(chk_relink_);
  frm_opt->addSpacing(12);
  frm_opt->addWidget(chk_system_);
  frm_opt->addSpacing(12);
  frm_opt->addWidget(chk_verify_);
  frm_opt->addSpacing(12);
  frm_opt->addStretch(1);
  outer->addLayout(frm_opt);
  outer->addSpacing(8);

  // The reference list.
  table_ = new RefTableModel(*model_, this);
  tree_ = new RefTreeView;
  tree_->setModel(table_);
  tree_->setRootIsDecorated(false);
  tree_->setItemsExpandable(false);
  tree_->setExpandsOnDoubleClick(false);
  tree_->setUniformRowHeights(true);
  tree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
  tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tree_->setSortingEnabled(false);
  tree_->setAllColumnsShowFocus(true);
  tree_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  tree_->setContextMenuPolicy(Qt::CustomContextMenu);
  QHeaderView* header = tree_->header();
  header->setSectionsMovable(false);
  header->setSectionsClickable(true);
  header->setStretchLastSection(true);
  header->setMinimumSectionSize(20);
  for (int col = 0; col < COLUMN_COUNT; ++col) {
    header->resizeSection(col, COLUMN_WIDTHS[static_cast<std::size_t>(col)]);
    if (col != COL_PATH) header->setSectionResizeMode(col, QHeaderView::Fixed);
  }
  header->setDefaultAlignment(Qt::AlignCenter);
  tree_->viewport()->installEventFilter(this);
  tree_->installEventFilter(this);
  connect(header, &QHeaderView::sectionClicked, this, [this](int col) { sort_column(col); });
  connect(tree_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) { on_right_click(pos); });
  outer->addWidget(tree_, 1);

  // Pop-up menu of the list.
  menu_ = new QMenu(tree_);
  menu_->addAction(qt_text("選択行をチェック"), this, [this] { tick_selected(true); });
  menu_->addAction(qt_text("選択行のチェックを外す"), this, [this] { tick_selected(false); });
  menu_->addSeparator();
  act_search_ = menu_->addAction(qt_text(SEARCH_LABEL), this, [this] { open_search_for_selection(); });

  // Summary row.
  outer->addSpacing(6);
  auto* frm_sum = bare_row();
  lbl_summary_ = new QLabel;
  lbl_summary_->setMinimumWidth(10);
  auto* btn_tick = new QPushButton(qt_text("選択行を✔"));
  auto* btn_untick = new QPushButton(qt_text("選択行を解除"));
  auto* btn_all = new QPushButton(qt_text("全選択"));
  auto* btn_none = new QPushButton(qt_text("全解除"));
  frm_sum->addWidget(lbl_summary_, 1);
  frm_sum->addSpacing(4);
  frm_sum->addWidget(btn_tick);
  frm_sum->addSpacing(4);
  frm_sum->addWidget(btn_untick);
  frm_sum->addSpacing(4);
  frm_sum->addWidget(btn_all);
  frm_sum->addSpacing(4);
  frm_sum->addWidget(btn_none);
  outer->addLayout(frm_sum);
  outer->addSpacing(2);

  // Run row.
  outer->addSpacing(4);
  auto* frm_run = bare_row();
  progress_ = new QProgressBar;
  progress_->setTextVisible(false);
  progress_->setRange(0, 100);
  progress_->setValue(0);
  btn_scan_ = new QPushButton(qt_text("スキャン"));
  btn_collect_ = new QPushButton(qt_text("コピー開始"));
  btn_stop_ = new QPushButton(qt_text("停止"));
  frm_run->addWidget(progress_, 1);
  frm_run->addSpacing(8);
  frm_run->addWidget(btn_scan_);
  frm_run->addSpacing(6);
  frm_run->addWidget(btn_collect_);
  frm_run->addSpacing(6);
  frm_run->addWidget(btn_stop_);
  outer->addLayout(frm_run);

  // Controls forward to the model, then the window shows the model again.
  connect(ent_prproj_, &QLineEdit::textEdited, this, [this](const QString& text) { model_->var_prproj = text.toStdString(); });
  connect(ent_dest_, &QLineEdit::textEdited, this, [this](const QString& text) { model_->var_dest = text.toStdString(); });
  connect(btn_in, &QPushButton::clicked, this, [this] { browse_prproj(); });
  connect(btn_dest_, &QPushButton::clicked, this, [this] { browse_dest(); });
  connect(chk_samefolder_, &QCheckBox::clicked, this, [this](bool on) {
    model_->var_samefolder = on;
    on_samefolder_toggle(*model_);
    refresh();
  });
  connect(chk_bytype_, &QCheckBox::clicked, this, [this](bool on) { model_->var_bytype = on; });
  connect(chk_relink_, &QCheckBox::clicked, this, [this](bool on) { model_->var_relink = on; });
  connect(chk_system_, &QCheckBox::clicked, this, [this](bool on) { model_->var_system = on; });
  connect(chk_verify_, &QCheckBox::clicked, this, [this](bool on) { model_->var_verify = on; });
  connect(btn_tick, &QPushButton::clicked, this, [this] { tick_selected(true); });
  connect(btn_untick, &QPushButton::clicked, this, [this] { tick_selected(false); });
  connect(btn_all, &QPushButton::clicked, this, [this] { tick_all(true); });
  connect(btn_none, &QPushButton::clicked, this, [this] { tick_all(false); });
  connect(btn_scan_, &QPushButton::clicked, this, [this] { scan(); });
  connect(btn_collect_, &QPushButton::clicked, this, [this] { collect(); });
  connect(btn_stop_, &QPushButton::clicked, this, [this] { stop(); });

  on_samefolder_toggle(*model_);
  refresh();
}

void MainWindow::refresh() {
  WindowModel& m = *model_;
  const auto set_field = [](QLineEdit* field, const std::string& value) {
    const QString text = qt_text(value);
    if (field->text() != text) field->setText(text);
  };
  set_field(ent_prproj_, m.var_prproj);
  set_field(ent_dest_, m.var_dest);
  ent_dest_->setEnabled(m.dest_enabled);
  btn_dest_->setEnabled(m.dest_enabled);
  chk_samefolder_->setChecked(m.var_samefolder);
  chk_bytype_->setChecked(m.var_bytype);
  chk_relink_->setChecked(m.var_relink);
  chk_system_->setChecked(m.var_system);
  chk_verify_->setChecked(m.var_verify);
  lbl_summary_->setText(qt_text(m.var_summary));
  btn_scan_->setEnabled(m.btn_scan);
  btn_collect_->setEnabled(m.btn_collect);
  btn_stop_->setEnabled(m.btn_stop);
  if (progress_->maximum() != m.progress_max) progress_->setMaximum(m.progress_max);
  progress_->setValue(m.progress_value);
  if (shown_generation_ != m.rows_generation) {
    shown_generation_ = m.rows_generation;
    table_->rows_replaced();
  } else {
    table_->cells_changed();
    emit table_->headerDataChanged(Qt::Horizontal, 0, COLUMN_COUNT - 1);
  }
  if (m.scroll_to) {
    tree_->scrollTo(table_->index(table_->position_of(*m.scroll_to), 0));
    m.scroll_to.reset();
  }
}

std::vector<RowId> MainWindow::selected_rows() const {
  std::vector<int> positions;
  for (const QModelIndex& index : tree_->selectionModel()->selectedRows(0)) positions.push_back(index.row());
  std::sort(positions.begin(), positions.end());
  std::vector<RowId> rows;
  rows.reserve(positions.size());
  for (const int position : positions) rows.push_back(table_->row_id(position));
  return rows;
}

void MainWindow::select_rows(const std::vector<RowId>& rows) {
  QItemSelection selection;
  for (const RowId id : rows) {
    const int position = table_->position_of(id);
    selection.select(table_->index(position, 0), table_->index(position, COLUMN_COUNT - 1));
  }
  tree_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

void MainWindow::scan() {
  do_scan(*model_);
  refresh();
}

void MainWindow::collect() {
  do_collect(*model_);
  refresh();
  if (model_->state.busy) QTimer::singleShot(COPY_POLL_MS, this, [this] { poll_copy(); });
}

void MainWindow::poll_copy() {
  const bool running = poll_queue(*model_);
  refresh();
  if (running) QTimer::singleShot(COPY_POLL_MS, this, [this] { poll_copy(); });
}

void MainWindow::stop() {
  do_stop(*model_);
  refresh();
}

void MainWindow::sort_column(int col) {
  table_->sort_column(col);
  if (model_->state.busy) {
    // Keep the row being copied in view wherever it now stands.
    for (const RowId id : model_->rows.order) {
      if (model_->rows.rows[id].tag == TAG_COPYING) {
        tree_->scrollTo(table_->index(table_->position_of(id), 0));
        break;
      }
    }
  }
}

void MainWindow::tick_selected(bool checked) {
  set_checked(*model_, selected_rows(), checked);
  refresh();
}

void MainWindow::tick_all(bool checked) {
  set_all(*model_, checked);
  refresh();
}

void MainWindow::browse_prproj() {
  QString selected_filter = qt_text("Premiere Pro プロジェクト (*.prproj)");
  const QString file = QFileDialog::getOpenFileName(
      this, qt_text("Premiere プロジェクトを選択"), QString(),
      qt_text("Premiere Pro プロジェクト (*.prproj);;すべて (*.*)"), &selected_filter);
  if (file.isEmpty()) return;
  model_->var_prproj = native_path(file);
  update_dest_for_prproj(*model_);
  refresh();
}

void MainWindow::browse_dest() {
  const QString folder = QFileDialog::getExistingDirectory(this, qt_text("コピー先フォルダを選択"));
  if (folder.isEmpty()) return;
  model_->var_dest = native_path(folder);
  refresh();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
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
      if (watched == tree_ && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
        on_space(*model_, selected_rows());
        refresh();
        return true;
      }
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

bool MainWindow::handle_tree_mouse(QEvent* event) {
  auto* mouse = static_cast<QMouseEvent*>(event);
  if (mouse->button() != Qt::LeftButton) return false;
  if (event->type() == QEvent::MouseButtonRelease) {
    return std::exchange(eat_release_, false);
  }
  const QModelIndex index = tree_->indexAt(mouse->position().toPoint());
  const std::optional<RowId> row = index.isValid() ? std::optional<RowId>(table_->row_id(index.row())) : std::nullopt;
  bool suppress = false;
  if (event->type() == QEvent::MouseButtonPress) {
    // The toolkit delivers the second press of a double-click as a press and then a double-click;
    // only the double-click counts, as the same rule as the toolkit's own detection tells.
    const bool second_press = mouse->timestamp() - last_press_time_ < static_cast<quint64>(QApplication::doubleClickInterval()) &&
                              (mouse->position().toPoint() - last_press_pos_).manhattanLength() <= QApplication::startDragDistance();
    last_press_time_ = second_press ? 0 : mouse->timestamp();
    last_press_pos_ = mouse->position().toPoint();
    if (second_press) return false;
    suppress = on_tree_click(*model_, row, index.isValid() ? index.column() : -1, selected_rows());
    eat_release_ = suppress;
  } else {
    suppress = on_tree_double(*model_, row);
  }
  refresh();
  return suppress;
}

bool MainWindow::prepare_context_menu(const QPoint& viewport_pos) {
  const QModelIndex index = tree_->indexAt(viewport_pos);
  if (index.isValid() && !tree_->selectionModel()->isRowSelected(index.row(), QModelIndex())) {
    select_rows({table_->row_id(index.row())});
  }
  const std::vector<RowId> selected = selected_rows();
  if (selected.empty()) return false;
  const bool any_missing = std::any_of(selected.begin(), selected.end(), [this](RowId id) {
    const MediaRef* ref = model_->rows.ref_of_item(id);
    return ref != nullptr && ref->status == STATUS_MISSING;
  });
  act_search_->setEnabled(any_missing);
  return true;
}

void MainWindow::on_right_click(const QPoint& viewport_pos) {
  if (!prepare_context_menu(viewport_pos)) return;
  menu_->exec(tree_->viewport()->mapToGlobal(viewport_pos));
}

void MainWindow::open_search_for_selection() {
  std::vector<MediaRef*> targets;
  for (const RowId id : selected_rows()) {
    MediaRef* ref = model_->rows.ref_of_item(id);
    if (ref != nullptr && ref->status == STATUS_MISSING) targets.push_back(ref);
  }
  if (targets.empty()) {
    model_->prompts.info("選択行に「見つからない」ファイルがありません。");
    return;
  }
  open_search_dialog(std::move(targets));
}

void MainWindow::open_search_dialog(std::vector<MediaRef*> targets) {
  if (model_->state.busy) return;
  auto* dialog = new SearchDialog(*this, model_->state.refs, std::move(targets));
  dialog->show();
}

void MainWindow::accept_drops_recursive(QWidget* widget) {
  widget->setAcceptDrops(true);
  widget->installEventFilter(this);
  for (QObject* child : widget->children()) {
    if (auto* child_widget = qobject_cast<QWidget*>(child); child_widget != nullptr && !child_widget->isWindow()) {
      accept_drops_recursive(child_widget);
    }
  }
}

bool MainWindow::handle_drop_event(QEvent* event) {
  auto* drop = static_cast<QDropEvent*>(event);
  const QMimeData* data = drop->mimeData();
  if (data == nullptr || !data->hasUrls()) return false;
  if (event->type() != QEvent::Drop) {
    drop->acceptProposedAction();
    return true;
  }
  std::vector<std::string> files;
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile()) files.push_back(native_path(url.toLocalFile()));
  }
  drop->acceptProposedAction();
  // Only queued here; the poll does the work outside the toolkit's drop handling.
  model_->drop_q.put(std::move(files));
  return true;
}

void MainWindow::poll_drop_queue() {
  poll_drops(*model_);
  refresh();
  QTimer::singleShot(DROP_POLL_MS, this, [this] { poll_drop_queue(); });
}

void MainWindow::start(const std::string& initial_prproj) {
  QApplication::processEvents();
  accept_drops_recursive(this);
  model_->var_summary = DROP_SUMMARY;
  refresh();
  QTimer::singleShot(DROP_POLL_MS, this, [this] { poll_drop_queue(); });
  if (!initial_prproj.empty()) {
    const std::string absolute = absolute_local(initial_prproj);
    QTimer::singleShot(STARTUP_PROJECT_MS, this, [this, absolute] {
      on_drop(*model_, {absolute});
      refresh();
    });
  }
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (model_->state.busy) {
    do_stop(*model_);
    refresh();
    stop_and_wait(*model_);
  }
  event->accept();
}

}  // namespace reelhaul
