// The window's construction, destination controls and the reference list's tick handling.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <QTreeView>
#include <filesystem>

#include "core/collect/collect.h"
#include "core/messages.h"
#include "core/scan/gzip.h"
#include "gui/qt_translations.h"
#include "gui/ref_table_model.h"
#include "gui/window_settings.h"
#include "gui_support.h"
#include "support/test_support.h"

namespace reelhaul {
namespace {

using testing::Volume;
using testing::WindowHarness;

QString text_of(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Clicks a cell of the row shown at `position`.
QPoint cell_point(MainWindow& window, int position, int column) {
  return window.tree()->visualRect(window.table()->index(position, column)).center();
}

TEST(GuiWindow, OpensWithTitleFieldsButtonsHeadingsAndColumnWidths) {
  WindowHarness h;
  MainWindow& w = *h.window;
  EXPECT_EQ(w.windowTitle(), text_of("Reelhaul v1.1.5 — 散らばった素材をひとつに集める"));
  EXPECT_EQ(w.size(), QSize(860, 560));
  EXPECT_EQ(w.minimumSize(), QSize(720, 460));
  EXPECT_EQ(w.summary_label()->text(), text_of("プロジェクトを選んで「スキャン」を押してください。"));
  EXPECT_FALSE(w.dest_field()->isEnabled());
  EXPECT_FALSE(w.dest_button()->isEnabled());
  EXPECT_TRUE(w.scan_button()->isEnabled());
  EXPECT_FALSE(w.collect_button()->isEnabled());
  EXPECT_FALSE(w.stop_button()->isEnabled());
  EXPECT_EQ(w.progress_bar()->value(), 0);
  const QHeaderView* header = w.tree()->header();
  const char* heads[] = {"✔", "状態", "ファイル名", "サイズ", "使用", "元の場所"};
  const int widths[] = {36, 110, 200, 80, 110};
  for (int col = 0; col < COLUMN_COUNT; ++col) {
    EXPECT_EQ(w.table()->headerData(col, Qt::Horizontal, Qt::DisplayRole).toString(), QString::fromUtf8(heads[col]));
    if (col < COL_PATH) {
      EXPECT_EQ(header->sectionSize(col), widths[col]) << col;
    }
  }
  // Widening the window widens only the path column.
  const int path_width = header->sectionSize(COL_PATH);
  w.resize(1060, 560);
  QCoreApplication::processEvents();
  EXPECT_GT(header->sectionSize(COL_PATH), path_width);
  for (int col = 0; col < COL_PATH; ++col) EXPECT_EQ(header->sectionSize(col), widths[col]);

  // Before the first scan the tick buttons and the space key change nothing.
  w.tick_all(true);
  QTest::keyClick(w.tree(), Qt::Key_Space);
  EXPECT_EQ(w.summary_label()->text(), text_of(PROMPT_SUMMARY));
}

TEST(GuiWindow, StartShowsTheDropPromptAndOpensTheGivenProject) {
  Volume volume;
  const std::string clip = volume.file("Media/a.mov", 10);
  const std::string project = volume.project("Work/Edit.prproj", {clip});
  const std::filesystem::path started_in = std::filesystem::current_path();
  std::filesystem::current_path(volume.path("Work"));
  struct Back {
    std::filesystem::path to;
    ~Back() { std::filesystem::current_path(to); }
  } back{started_in};
  WindowHarness h;
  h.window->start("Edit.prproj");  // relative to the starting folder
  EXPECT_EQ(h.window->summary_label()->text(), text_of(DROP_SUMMARY));
  ASSERT_TRUE(testing::wait_until([&] { return h.model().list.rows.size() == 1; }));
  EXPECT_EQ(h.model().project.path, project);

  WindowHarness missing;
  missing.window->start("nothing-here.prproj");
  // "Open with" a project that is not there names it.
  const std::string not_there = "ファイルが見つかりません: " + volume.path("Work/nothing-here.prproj");
  ASSERT_TRUE(testing::wait_until([&] { return missing.model().summary == not_there; })) << missing.model().summary;
  EXPECT_EQ(missing.window->project_field()->text(), "");
  EXPECT_EQ(missing.window->dest_field()->text(), "");
}

// At the default width a long summary wraps within the two lines kept for it, and its tip has it
// all; a text longer still moves nothing either.
TEST(GuiWindow, ALongSummaryWrapsAndShowsInFullAsATip) {
  WindowHarness h;
  QLabel& label = *h.window->summary_label();
  const int height_before = h.window->tree()->height();
  const std::string two_lines =
      "コピー対象 1234/5678 件 (123.4 GB) / 見つからない 12 件 / 対象外 34 件 / 使用中 1000 件 / 未使用 4678 件";
  for (const std::string& text : {two_lines, two_lines + " / " + two_lines + " / " + two_lines}) {
    h.model().summary = text;
    h.window->refresh();
    QCoreApplication::processEvents();
    EXPECT_TRUE(label.wordWrap());
    EXPECT_EQ(label.toolTip().toStdString(), text);
    EXPECT_EQ(h.window->tree()->height(), height_before);  // the room was kept: nothing moved
  }
  h.model().summary = two_lines;
  h.window->refresh();
  EXPECT_GT(label.fontMetrics().horizontalAdvance(label.text()), label.width());  // it needs two lines
  EXPECT_LE(label.heightForWidth(label.width()), label.height());                 // and has them
}

// The size, the column widths and the option boxes come back in the next window; values that do
// not fit are left out.
TEST(GuiWindow, SettingsKeepSizeColumnsAndOptions) {
  QTemporaryDir folder;
  const QString file = folder.filePath(QStringLiteral("settings.ini"));
  {
    WindowHarness h;
    MainWindow& w = *h.window;
    w.resize(1200, 700);
    w.tree()->header()->resizeSection(COL_NAME, 333);
    for (QCheckBox* box : {w.same_folder_box(), w.by_type_box(), w.verify_box(), w.used_only_box()}) box->click();
    QSettings settings(file, QSettings::IniFormat);
    save_window_settings(w, settings);
  }
  {
    WindowHarness h;
    MainWindow& w = *h.window;
    QSettings settings(file, QSettings::IniFormat);
    restore_window_settings(w, settings);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.size(), QSize(1200, 700));
    EXPECT_EQ(w.tree()->header()->sectionSize(COL_NAME), 333);
    EXPECT_FALSE(w.same_folder_box()->isChecked());
    EXPECT_TRUE(w.dest_field()->isEnabled());
    EXPECT_FALSE(w.by_type_box()->isChecked());
    EXPECT_TRUE(w.verify_box()->isChecked());
    EXPECT_TRUE(w.used_only_box()->isChecked());
    const OptionChoices choices = option_choices(w.model());
    EXPECT_FALSE(choices.by_type);
    EXPECT_TRUE(choices.verify && choices.used_only && choices.make_relinked_copy && !choices.include_system);
  }
  {
    // Another number of columns, a size below the least, a value that is no number: defaults.
    QSettings settings(file, QSettings::IniFormat);
    settings.setValue(QStringLiteral("list/columnWidths"), QVariantList{100, 200});
    settings.setValue(QStringLiteral("window/size"), QSize(200, 100));
    settings.setValue(QStringLiteral("options/byType"), QStringLiteral("true"));
    WindowHarness h;
    restore_window_settings(*h.window, settings);
    EXPECT_EQ(h.window->size(), QSize(860, 560));
    EXPECT_EQ(h.window->tree()->header()->sectionSize(COL_NAME), COLUMN_WIDTHS[COL_NAME]);
    EXPECT_TRUE(h.window->by_type_box()->isChecked());
  }
}

// Qt's own buttons and dialogs speak Japanese, as the window does.
TEST(GuiWindow, QtsOwnTextsAreJapanese) {
  const auto yes = [] { return QCoreApplication::translate("QPlatformTheme", "&Yes"); };
  ASSERT_EQ(yes(), QStringLiteral("&Yes"));
  QTranslator* translator = install_qt_translations();
  ASSERT_NE(translator, nullptr) << "qtbase_ja not found (Debian: qt6-translations-l10n)";
#ifdef _WIN32
  // The Windows program has no Qt translations folder: the texts come from its own resources.
  EXPECT_EQ(translator->filePath().toStdString(), ":/translations/qtbase_ja.qm");
#endif
  EXPECT_EQ(yes().toStdString(), "はい(&Y)");
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&No").toStdString(), "いいえ(&N)");
  QCoreApplication::removeTranslator(translator);
  delete translator;
}

TEST(GuiWindow, TrimmingRemovesBlanksThenQuotes) {
  const std::pair<std::string, std::string> cases[] = {
      {"  \"/Volumes/A/Edit.prproj\"  ", "/Volumes/A/Edit.prproj"},
      {"\u3000\"\"C:\\Edit.prproj\"\t\n", "C:\\Edit.prproj"},
      {"\" a b \"", " a b "},  // blanks inside the quotes stay
      {"   ", ""},
      {"x\"y", "x\"y"},
  };
  for (const auto& [field, trimmed] : cases) EXPECT_EQ(trim_field(field), trimmed) << field;
}

TEST(GuiWindow, SameFolderBoxDrivesTheDestination) {
  WindowHarness h;
  MainWindow& w = *h.window;
  // Without a project, unticking enables an empty field.
  w.same_folder_box()->click();
  EXPECT_TRUE(w.dest_field()->isEnabled());
  EXPECT_TRUE(w.dest_button()->isEnabled());
  EXPECT_EQ(w.dest_field()->text(), "");
  w.same_folder_box()->click();

  w.project_field()->setText("  \"/Volumes/Cut/Projects/Edit.prproj\" ");
  emit w.project_field()->textEdited(w.project_field()->text());
  w.dest_field()->setText("/somewhere/else");
  emit w.dest_field()->textEdited(w.dest_field()->text());
  w.same_folder_box()->click();  // off: the default destination overwrites what was typed
  EXPECT_EQ(w.dest_field()->text(), "/Volumes/Cut/Projects/Edit_collected");
  w.same_folder_box()->click();  // on: the project's own folder
  EXPECT_EQ(w.dest_field()->text(), "/Volumes/Cut/Projects");
  EXPECT_FALSE(w.dest_field()->isEnabled());

  // A relative project: the same-folder destination is absolute, the default one stays relative.
  w.project_field()->setText("Edit.prproj");
  emit w.project_field()->textEdited(w.project_field()->text());
  w.same_folder_box()->click();
  EXPECT_EQ(w.dest_field()->text(), "Edit_collected");
  w.same_folder_box()->click();
  EXPECT_EQ(w.dest_field()->text().toStdString(), std::filesystem::current_path().string());
}

TEST(GuiScan, FillsTheListWithMarksColoursAndSummary) {
  Volume volume;
  const std::string outside = volume.file("Media/clip.mov", 2048);
  const std::string empty = volume.file("Media/empty.wav", 0);
  const std::string inside = volume.file("Work/sub/deep/still.png", 900);
  const std::string gone = volume.path("Media/gone.mov");
  const std::string cache = volume.file("Media/x.cfa", 10);
  const std::string project = volume.project("Work/Edit.prproj", {outside, empty, inside, gone, cache});
  WindowHarness h;
  h.scan(project);
  ASSERT_TRUE(h.log.warnings.empty() && h.log.errors.empty());
  ASSERT_EQ(h.window->table()->rowCount(), 5);
  // sel, status, name, size, path
  EXPECT_EQ(h.cell(0, COL_CHECK), "☑");
  EXPECT_EQ(h.cell(0, COL_NAME), "clip.mov");
  EXPECT_EQ(h.cell(0, COL_SIZE), "2.0 KB");
  EXPECT_EQ(h.cell(0, COL_PATH), outside);
  EXPECT_EQ(h.cell(1, COL_SIZE), "");  // zero bytes: present, ticked, no size text
  EXPECT_EQ(h.cell(1, COL_CHECK), "☑");
  EXPECT_EQ(h.cell(2, COL_CHECK), "☐");  // inside the project's folder tree: unticked, grey
  EXPECT_EQ(h.window->table()->index(2, 0).data(Qt::ForegroundRole).value<QBrush>().color(), QColor("#9e9e9e"));
  EXPECT_EQ(h.cell(3, COL_STATUS), to_text(RefStatus::missing));
  EXPECT_EQ(h.cell(3, COL_CHECK), "");
  EXPECT_EQ(h.window->table()->index(3, 0).data(Qt::ForegroundRole).value<QBrush>().color(), QColor("#c62828"));
  EXPECT_EQ(h.cell(4, COL_STATUS), to_text(RefStatus::excluded));
  // The check column is a check box of the item model, on present references only.
  const RefTableModel& table = *h.window->table();
  EXPECT_EQ(table.index(0, COL_CHECK).data(Qt::DisplayRole), QVariant());
  EXPECT_TRUE(table.flags(table.index(0, COL_CHECK)) & Qt::ItemIsUserCheckable);
  EXPECT_FALSE(table.flags(table.index(3, COL_CHECK)) & Qt::ItemIsUserCheckable);
  EXPECT_FALSE(table.flags(table.index(0, COL_NAME)) & Qt::ItemIsUserCheckable);
  EXPECT_EQ(h.model().summary, "コピー対象 2/3 件 (2.0 KB) / 見つからない 1 件 / 対象外 1 件");
  EXPECT_TRUE(h.window->collect_button()->isEnabled());
  EXPECT_EQ(h.window->dest_field()->text().toStdString(), volume.path("Work"));
  EXPECT_EQ(h.window->table()->index(0, COL_SIZE).data(Qt::TextAlignmentRole).toInt(),
            int(Qt::AlignRight | Qt::AlignVCenter));
}

TEST(GuiScan, FailuresClearTheList) {
  Volume volume;
  const std::string clip = volume.file("Media/clip.mov", 10);
  const std::string good = volume.project("Work/Edit.prproj", {clip});
  const std::string bad = volume.path("Other/Broken.prproj");
  std::filesystem::create_directories(volume.path("Other"));
  const std::string packed = gzip_compress("<Project>" + clip + "</Project>");
  testing::write_file(bad, packed.substr(0, packed.size() / 2));  // truncated gzip
  WindowHarness h;
  // Each failure shows its message and leaves nothing that a copy could take by mistake.
  const auto expect_cleared = [&](const char* what) {
    EXPECT_EQ(h.model().list.rows.size(), 0u) << what;
    EXPECT_EQ(h.window->table()->rowCount(), 0) << what;
    EXPECT_TRUE(h.model().project.scanned.empty()) << what;
    EXPECT_FALSE(h.window->collect_button()->isEnabled()) << what;
    EXPECT_EQ(h.model().summary, FAILED_SUMMARY) << what;
  };
  h.scan("");
  EXPECT_EQ(h.log.warnings, std::vector<std::string>{".prproj ファイルを指定してください。"});
  h.scan(good);
  ASSERT_EQ(h.model().list.rows.size(), 1u);
  h.scan(volume.path("Media"));  // a folder is not a project file
  EXPECT_EQ(h.log.warnings.size(), 2u);
  expect_cleared("folder");
  h.scan(good);
  h.scan(volume.path("Media/none.prproj"));
  EXPECT_EQ(h.log.warnings.size(), 3u);
  expect_cleared("nonexistent");
  h.scan(good);
  h.scan(bad);
  ASSERT_EQ(h.log.errors.size(), 1u);
  EXPECT_TRUE(h.log.errors[0].starts_with("読み込みに失敗しました:\n")) << h.log.errors[0];
  expect_cleared("damaged");
  EXPECT_EQ(h.window->dest_field()->text().toStdString(), volume.path("Other"));  // already moved on

  // With the same-folder box off, a filled destination is kept by a scan.
  h.window->same_folder_box()->click();
  h.scan(good);
  h.window->dest_field()->setText("/mine");
  emit h.window->dest_field()->textEdited("/mine");
  h.window->scan();
  ASSERT_TRUE(testing::wait_until([&] { return !h.model().project.scanning; }));
  EXPECT_EQ(h.window->dest_field()->text(), "/mine");
  // A project without media paths: the summary and the copy button follow the empty list.
  const std::string none = volume.project("Work/None.prproj", {});
  h.scan(none);
  EXPECT_EQ(h.model().list.rows.size(), 0u);
  EXPECT_EQ(h.model().summary, EMPTY_SUMMARY);
  EXPECT_FALSE(h.window->collect_button()->isEnabled());
}

// The window never collects a project other than the one its field shows.
TEST(GuiScan, AnEditedProjectFieldMakesTheListStale) {
  Volume volume;
  const std::string clip = volume.file("Media/clip.mov", 10);
  const std::string first = volume.project("One/Edit.prproj", {clip});
  const std::string second = volume.project("Two/Other.prproj", {clip});
  WindowHarness h;
  h.scan(first);
  ASSERT_TRUE(h.window->collect_button()->isEnabled());
  const std::string counts = h.model().summary;
  QLineEdit* field = h.window->project_field();
  // Typing: the destination follows at once, as after 「参照…」; the list needs a new scan.
  QTest::keyClicks(field, "x");
  EXPECT_EQ(h.model().summary, STALE_SUMMARY);
  EXPECT_FALSE(h.window->collect_button()->isEnabled());
  field->setText(QString::fromStdString(second));
  emit field->textEdited(field->text());
  EXPECT_EQ(h.window->dest_field()->text().toStdString(), volume.path("Two"));
  h.window->collect();  // refused, even when called
  EXPECT_FALSE(h.model().copy.running);
  EXPECT_EQ(h.log.warnings.size(), 1u);
  // Back to the scanned project: the list is current again.
  field->setText(QString::fromStdString(first));
  emit field->textEdited(field->text());
  EXPECT_EQ(h.model().summary, counts);
  EXPECT_TRUE(h.window->collect_button()->isEnabled());
  // With the same-folder box off, typing gives the default destination, as the browse button does.
  h.window->same_folder_box()->click();
  field->setText(QString::fromStdString(second));
  emit field->textEdited(field->text());
  EXPECT_EQ(h.window->dest_field()->text().toStdString(), volume.path("Two/Other_collected"));
  // Enter in the field starts the scan.
  QTest::keyClick(field, Qt::Key_Return);
  ASSERT_TRUE(testing::wait_until([&] { return !h.model().project.scanning; }));
  EXPECT_EQ(h.model().project.scanned, second);
  EXPECT_TRUE(h.window->collect_button()->isEnabled());
}

struct TickFixture : ::testing::Test {
  Volume volume;
  WindowHarness h;
  std::vector<std::string> media;
  void SetUp() override {
    media = {volume.file("M/a.mov", 10), volume.file("M/b.mov", 20), volume.path("M/gone.mov"),
             volume.file("M/c.mov", 30)};
    h.scan(volume.project("Work/Edit.prproj", media));
    ASSERT_EQ(h.model().list.rows.size(), 4u);
  }
  std::string marks() const { return h.cell(0, 0) + h.cell(1, 0) + h.cell(2, 0) + h.cell(3, 0); }
  void press(int position, int column, Qt::KeyboardModifiers modifiers = {}) {
    QTest::mouseClick(h.window->tree()->viewport(), Qt::LeftButton, modifiers, cell_point(*h.window, position, column));
  }
  // A double-click as the platform delivers it: press, release, press, double-click, release.
  void double_click(int position, int column) {
    static quint64 clock = 100'000'000;
    clock += 10'000;
    QWidget* viewport = h.window->tree()->viewport();
    const QPointF at = cell_point(*h.window, position, column);
    const QPointF global = viewport->mapToGlobal(at);
    const std::pair<QEvent::Type, int> steps[] = {{QEvent::MouseButtonPress, 0},
                                                  {QEvent::MouseButtonRelease, 30},
                                                  {QEvent::MouseButtonPress, 120},
                                                  {QEvent::MouseButtonDblClick, 120},
                                                  {QEvent::MouseButtonRelease, 150}};
    for (const auto& [type, offset] : steps) {
      const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
      QMouseEvent event(type, at, global, Qt::LeftButton, held, Qt::NoModifier);
      event.setTimestamp(clock + static_cast<quint64>(offset));
      QCoreApplication::sendEvent(viewport, &event);
    }
  }
};

TEST_F(TickFixture, PressesInTheCheckCellToggleOnlyThere) {
  press(0, COL_NAME);
  EXPECT_EQ(marks(), "☑☑☑");
  EXPECT_EQ(h.window->selected_rows(), std::vector<RowId>{0});
  press(1, COL_CHECK);
  EXPECT_EQ(marks(), "☑☐☑");
  EXPECT_EQ(h.window->selected_rows(), std::vector<RowId>{1});  // the press also selects
  EXPECT_EQ(h.model().summary, "コピー対象 2/3 件 (40 B) / 見つからない 1 件 / 対象外 0 件");
  press(2, COL_CHECK);  // missing: no mark changes, the row becomes selected
  EXPECT_EQ(marks(), "☑☐☑");
  EXPECT_EQ(h.window->selected_rows(), std::vector<RowId>{2});
  // Double-click on the check cell toggles twice; elsewhere once.
  double_click(0, COL_CHECK);
  EXPECT_EQ(marks(), "☑☐☑");
  double_click(0, COL_PATH);
  EXPECT_EQ(marks(), "☐☐☑");
}

TEST_F(TickFixture, PressInsideASelectionSetsTheWholeSelectionAndKeepsIt) {
  h.window->select_rows({0, 1, 2});
  press(1, COL_CHECK);  // b is ticked: every selected present row gets unticked
  EXPECT_EQ(marks(), "☐☐☑");
  EXPECT_EQ(h.window->selected_rows(), (std::vector<RowId>{0, 1, 2}));
  press(2, COL_CHECK);  // the missing row: nothing changes, the selection stays
  EXPECT_EQ(marks(), "☐☐☑");
  EXPECT_EQ(h.window->selected_rows(), (std::vector<RowId>{0, 1, 2}));
  press(3, COL_CHECK);  // outside the selection: only that row, which becomes the selection
  EXPECT_EQ(marks(), "☐☐☐");
  EXPECT_EQ(h.window->selected_rows(), std::vector<RowId>{3});
}

// What a check box set through the item model does (as assistive technology may set it): the
// row is ticked or unticked as by the tick buttons, and the summary follows.
TEST_F(TickFixture, CheckStateSetThroughTheModelTicksTheRow) {
  RefTableModel& table = *h.window->table();
  EXPECT_TRUE(table.setData(table.index(1, COL_CHECK), Qt::Unchecked, Qt::CheckStateRole));
  EXPECT_EQ(marks(), "☑☐☑");
  EXPECT_EQ(h.window->summary_label()->text().toStdString(),
            "コピー対象 2/3 件 (40 B) / 見つからない 1 件 / 対象外 0 件");
  EXPECT_FALSE(table.setData(table.index(2, COL_CHECK), Qt::Checked, Qt::CheckStateRole));  // missing
  EXPECT_FALSE(table.setData(table.index(1, COL_NAME), Qt::Checked, Qt::CheckStateRole));
  h.model().copy.running = true;
  EXPECT_FALSE(table.setData(table.index(1, COL_CHECK), Qt::Checked, Qt::CheckStateRole));
  EXPECT_EQ(marks(), "☑☐☑");
}

TEST_F(TickFixture, SpaceKeyAndTickButtonsSetTheSelection) {
  QTest::keyClick(h.window->tree(), Qt::Key_Space);  // no selection: nothing
  EXPECT_EQ(marks(), "☑☑☑");
  h.window->select_rows({2});
  h.model().summary = "x";
  QTest::keyClick(h.window->tree(), Qt::Key_Space);  // only a missing row: summary recomputed
  EXPECT_EQ(marks(), "☑☑☑");
  EXPECT_NE(h.model().summary, "x");
  press(0, COL_CHECK);
  EXPECT_EQ(marks(), "☐☑☑");
  h.window->select_rows({0, 1});
  QTest::keyClick(h.window->tree(), Qt::Key_Space);  // a mix: all unticked
  EXPECT_EQ(marks(), "☐☐☑");
  QTest::keyClick(h.window->tree(), Qt::Key_Space);  // none ticked: all ticked
  EXPECT_EQ(marks(), "☑☑☑");
  EXPECT_EQ(h.window->selected_rows(), (std::vector<RowId>{0, 1}));
  h.window->tick_all(false);
  EXPECT_EQ(marks(), "☐☐☐");
  EXPECT_TRUE(h.window->collect_button()->isEnabled());  // for the report alone
  h.window->tick_selected(true);
  EXPECT_EQ(marks(), "☑☑☐");
  // While a copy runs every tick action is refused.
  h.model().copy.running = true;
  h.window->tick_all(true);
  press(3, COL_CHECK);
  h.window->select_rows({3});
  QTest::keyClick(h.window->tree(), Qt::Key_Space);
  EXPECT_EQ(marks(), "☑☑☐");
  h.model().copy.running = false;
  // A new scan discards the marks set by hand.
  h.scan(h.model().project.scanned);
  EXPECT_EQ(marks(), "☑☑☑");
}

}  // namespace
}  // namespace reelhaul
