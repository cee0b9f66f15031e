// How the window shows what it holds: row height, columns, long paths, the option row, and the
// search dialog with many names.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QTreeView>
#include <QTreeWidget>

#include "gui/column_fit.h"
#include "gui/ref_table_model.h"
#include "gui/search_dialog.h"
#include "gui/search_model.h"
#include "gui_support.h"
#include "search/search_roots.h"
#include "support/test_support.h"

namespace reelhaul {
namespace {

using testing::Volume;
using testing::WindowHarness;

// Covers both limits from each side: the length of a single name, and the length of a whole
// Windows path. Japanese text shows that a name is measured in characters and not in bytes.
TEST(GuiList, ATextThatCannotBeAPathIsTold) {
  const std::string component(255, 'a');
  const std::string japanese_component = [] {
    std::string text;
    for (int i = 0; i < 255; ++i) text += "夕";  // 765 bytes, 255 characters: a valid name
    return text;
  }();
  // `count` times "\\" and nine letters.
  const auto short_parts = [](int count) {
    // Each part adds 10 units. With the drive's 2 units and 3,276 parts that makes 32,762, so a
    // tail of 5 reaches 32,767, which is still allowed, and a tail of 6 goes one over.
    std::string text;
    for (int i = 0; i < count; ++i) text += "\\abcdefghi";
    return text;
  };
  struct Case {
    std::string path;
    bool impossible;
  };
  const Case cases[] = {
      {"C:\\Media\\" + component + ".mov", true},  // 259 characters in one name
      {"C:\\Media\\" + component, false},
      {"/Volumes/A/" + japanese_component, false},
      {"/Volumes/A/" + japanese_component + "夕", true},
      {"C:" + short_parts(3'276) + "\\abcd", false},  // 32,767 units
      {"C:" + short_parts(3'276) + "\\abcde", true},
      {std::string(250'000, 'x') + "/prop.map", true},
  };
  // A failure prints the length rather than the path, which can be 250,000 characters long.
  for (const Case& c : cases) EXPECT_EQ(cannot_be_a_path(c.path), c.impossible) << c.path.size();
  // A character outside the Basic Multilingual Plane takes two units.
  std::string wide = "C:";
  for (int i = 0; i < 16'383; ++i) wide += "\\\U0001F3AC";  // 2 + 16,383 * 3 units
  EXPECT_TRUE(cannot_be_a_path(wide));
}

struct ListFixture : ::testing::Test {
  Volume volume;
  WindowHarness h;
  std::string long_path;
  std::string not_a_path;
  void SetUp() override {
    long_path = volume.file(std::string(20, 'D') + "/" + std::string(40, 'E') + "/A001_C002 夕景.mov", 10);
    not_a_path = volume.path("M/" + std::string(300, 'q') + "/prop.map");
    h.scan(volume.project("Work/Edit.prproj",
                          {volume.path("M/gone.mov"), long_path, not_a_path, volume.file("M/b_g.wav", 5)}));
    ASSERT_EQ(h.model().list.rows.size(), 4u);
  }
  int row_height(int position) const {
    return h.window->tree()->visualRect(h.window->table()->index(position, COL_NAME)).height();
  }
};

TEST_F(ListFixture, RowsTakeTheFontsFullLineHeightAlways) {
  QTreeView& tree = *h.window->tree();
  const QFontMetrics metrics(tree.font());
  // The height of the first row is the reference for all the others, before and after sorting.
  const int first = row_height(0);
  // Tall enough for descenders and underscores, and for Japanese in a fallback font.
  EXPECT_GE(first, metrics.height() + 2);
  EXPECT_GE(first, metrics.boundingRect(QStringLiteral("A001_C002 夕景")).height());
  for (int position = 1; position < 4; ++position) EXPECT_EQ(row_height(position), first);
  h.window->sort_column(COL_SIZE);
  // Lets the layout that follows the sort finish, so that the heights measured next are the new
  // ones.
  QCoreApplication::processEvents();
  for (int position = 0; position < 4; ++position) EXPECT_EQ(row_height(position), first) << position;
}

TEST_F(ListFixture, ColumnsResizeByHandAndThePathColumnTakesTheRestAndStaysInView) {
  QHeaderView& header = *h.window->tree()->header();
  const QWidget& viewport = *h.window->tree()->viewport();
  for (int col = 0; col < COLUMN_COUNT; ++col) {
    EXPECT_EQ(header.sectionResizeMode(col), QHeaderView::Interactive) << col;
  }
  EXPECT_EQ(header.logicalIndex(header.count() - 1), COL_PATH);
  QCoreApplication::processEvents();
  // The path column reaches the list's right edge, no further.
  const auto path_end = [&] { return header.sectionPosition(COL_PATH) + header.sectionSize(COL_PATH); };
  EXPECT_EQ(path_end(), viewport.width());
  const int path_before = header.sectionSize(COL_PATH);
  header.resizeSection(COL_NAME, 300);
  EXPECT_EQ(header.sectionSize(COL_NAME), 300);
  QCoreApplication::processEvents();
  EXPECT_EQ(header.sectionSize(COL_PATH), path_before - 100);  // the name took it from the path
  h.window->resize(1600, 700);
  QCoreApplication::processEvents();
  EXPECT_EQ(header.sectionSize(COL_NAME), 300);
  EXPECT_GT(header.sectionSize(COL_PATH), path_before + 500);
  EXPECT_EQ(path_end(), viewport.width());

  // Widened so far that the path would leave the view: the widened column stops short.
  header.resizeSection(COL_NAME, 3000);
  QCoreApplication::processEvents();
  EXPECT_EQ(header.sectionSize(COL_PATH), MIN_LAST_COLUMN_WIDTH);
  EXPECT_EQ(path_end(), viewport.width());
  // Widened far at 1600 px, then the window shrunk: the wide column gives way, the path stays.
  header.resizeSection(COL_NAME, 1000);
  QCoreApplication::processEvents();
  EXPECT_EQ(header.sectionSize(COL_NAME), 1000);
  EXPECT_EQ(path_end(), viewport.width());
  h.window->resize(860, 560);
  QCoreApplication::processEvents();
  EXPECT_EQ(header.sectionSize(COL_PATH), MIN_LAST_COLUMN_WIDTH);
  EXPECT_EQ(path_end(), viewport.width());
  EXPECT_EQ(header.sectionSize(COL_STATUS), COLUMN_WIDTHS[COL_STATUS]);  // the others keep theirs
  // Wider again, the column that gave way gets back the width it was given.
  h.window->resize(1600, 700);
  QCoreApplication::processEvents();
  EXPECT_EQ(header.sectionSize(COL_NAME), 1000);
  EXPECT_EQ(h.window->column_widths()[COL_NAME], 1000);
  EXPECT_EQ(path_end(), viewport.width());
}

// The columns' widths for a width of the list: the path column fills it, and where it would be
// narrower than its least, the column just resized gives way first, then the widest.
TEST(GuiColumns, TheLastColumnFillsTheWidthAndTheOthersGiveWayForIt) {
  constexpr int L = MIN_LAST_COLUMN_WIDTH;
  struct Case {
    const char* what;
    ColumnWidths widths;
    int available;
    std::optional<int> resized;
    ColumnWidths fitted;
  };
  const Case cases[] = {
      {"room to spare", {36, 110, 200, 80, 110, 10}, 1000, {}, {36, 110, 200, 80, 110, 464}},
      {"just enough", {36, 110, 200, 80, 110, 10}, 536 + L, {}, {36, 110, 200, 80, 110, L}},
      {"widest first", {36, 110, 400, 80, 110, 300}, 736 + L - 50, {}, {36, 110, 350, 80, 110, L}},
      {"widest down to the next, then both", {36, 110, 200, 80, 190, 0}, 616 + L - 30, {}, {36, 110, 180, 80, 180, L}},
      {"the resized one first", {36, 300, 400, 80, 110, 300}, 926 + L - 100, COL_STATUS, {36, 200, 400, 80, 110, L}},
      {"none below the least", {36, 110, 200, 80, 110, 0}, 100, {}, {36, 36, 36, 36, 36, L}},
  };
  for (const Case& c : cases) EXPECT_EQ(fit_columns(c.widths, c.available, c.resized), c.fitted) << c.what;
}

TEST_F(ListFixture, LongPathsLoseTheirMiddleAndShowInFullAsTips) {
  QTreeView& tree = *h.window->tree();
  EXPECT_EQ(tree.textElideMode(), Qt::ElideMiddle);
  const RefTableModel& table = *h.window->table();
  EXPECT_EQ(table.index(1, COL_PATH).data(Qt::ToolTipRole).toString().toStdString(), long_path);
  EXPECT_EQ(table.index(1, COL_NAME).data(Qt::ToolTipRole).toString().toStdString(), long_path);
  EXPECT_EQ(table.index(1, COL_NAME).data().toString().toStdString(), "A001_C002 夕景.mov");
  EXPECT_EQ(table.index(0, COL_STATUS).data().toString().toStdString(), "見つからない");
  // The text that cannot be a path is marked as such, in the cell and the tip.
  EXPECT_EQ(table.index(2, COL_STATUS).data().toString().toStdString(), NOT_A_PATH_TEXT);
  EXPECT_TRUE(table.index(2, COL_PATH)
                  .data(Qt::ToolTipRole)
                  .toString()
                  .startsWith(QString::fromUtf8(NOT_A_PATH_TIP.data(), static_cast<qsizetype>(NOT_A_PATH_TIP.size()))));
  // Counted apart from the missing files, grey, and not offered to the search.
  EXPECT_EQ(table.index(0, 0).data(Qt::ForegroundRole).value<QBrush>().color(), QColor("#c62828"));
  EXPECT_EQ(table.index(2, 0).data(Qt::ForegroundRole).value<QBrush>().color(), QColor("#9e9e9e"));
  EXPECT_EQ(h.model().summary, "コピー対象 2/2 件 (15 B) / 見つからない 1 件 / 対象外 0 件 / パスではない 1 件");
  h.window->select_rows({h.model().list.rows.order[2]});
  ASSERT_TRUE(h.window->prepare_context_menu(tree.visualRect(table.index(2, COL_NAME)).center()));
  EXPECT_FALSE(h.window->search_action()->isEnabled());
}

// A project that was moved names its earlier place in its settings: that row says so, is counted
// apart from the missing files and is not offered to the search; the collection's counts agree.
TEST(GuiList, TheProjectsEarlierPlaceIsNoMissingFootage) {
  Volume volume;
  const std::string clip = volume.file("M/a.mov", 10);
  const std::string earlier = "\\\\?\\E:\\Old\\Edit.prproj";
  const std::string project = volume.path("Work/Edit.prproj");
  testing::write_file(project,
                      "<?xml version=\"1.0\"?>\n<PremiereData Version=\"3\"><Project ObjectID=\"1\"><Node><Properties>"
                      "<project.settings.lastknowngoodprojectpath>" +
                          earlier +
                          "</project.settings.lastknowngoodprojectpath></Properties></Node></Project>"
                          "<Media ObjectUID=\"m\"><FilePath>" +
                          clip + "</FilePath></Media></PremiereData>\n");
  WindowHarness h;
  h.scan(project);
  ASSERT_EQ(h.model().list.rows.size(), 2u) << h.model().summary;
  EXPECT_EQ(h.cell(0, COL_PATH), earlier);
  EXPECT_EQ(h.cell(0, COL_STATUS), EARLIER_PROJECT_TEXT);
  const RefTableModel& table = *h.window->table();
  EXPECT_EQ(table.index(0, 0).data(Qt::ForegroundRole).value<QBrush>().color(), QColor("#9e9e9e"));
  EXPECT_TRUE(table.index(0, COL_NAME).data(Qt::ToolTipRole).toString().toStdString().starts_with(EARLIER_PROJECT_TIP));
  EXPECT_EQ(h.model().summary.substr(0, h.model().summary.find(" / 使用中")),
            "コピー対象 1/1 件 (10 B) / 見つからない 0 件 / 対象外 0 件 / 元のプロジェクト 1 件");
  h.window->select_rows({0});
  ASSERT_TRUE(h.window->prepare_context_menu(h.window->tree()->visualRect(table.index(0, COL_NAME)).center()));
  EXPECT_FALSE(h.window->search_action()->isEnabled());

  h.window->same_folder_box()->click();
  h.model().destination.path = volume.path("Out");
  h.window->collect();
  ASSERT_TRUE(testing::wait_until([&] { return !h.model().copy.running; }));
  EXPECT_EQ(h.model().summary, "完了 — コピー 1 / スキップ 0 / 見つからない 0 / 対象外 0 / 元のプロジェクト 1");
  ASSERT_EQ(h.log.infos.size(), 1u);
  EXPECT_TRUE(h.log.infos[0].starts_with("コピー完了: 1 件\nスキップ(コピー済み): 0 件\n見つからない: 0 件\n"));
}

TEST(GuiLayout, EveryOptionIsReadableAtTheDefaultSize) {
  WindowHarness h;
  h.window->resize(860, 560);
  QCoreApplication::processEvents();
  const QList<QCheckBox*> boxes = h.window->findChildren<QCheckBox*>();
  // Guards the loops below, which would pass without checking anything if no boxes were found.
  ASSERT_GE(boxes.size(), 5);
  for (const QCheckBox* box : boxes) {
    // The boxes may sit inside nested containers, so their corners are mapped to the window before
    // being compared with its edges.
    const QRect at(box->mapTo(h.window.get(), QPoint(0, 0)), box->size());
    // A box narrower than its size hint would cut off its text.
    EXPECT_GE(box->width(), box->sizeHint().width()) << box->text().toStdString();
    EXPECT_LE(at.right(), h.window->width() - 10) << box->text().toStdString();
    EXPECT_GE(at.left(), 10) << box->text().toStdString();
  }
  // Also in the smallest window.
  h.window->resize(h.window->minimumSize());
  QCoreApplication::processEvents();
  for (const QCheckBox* box : boxes) {
    const QRect at(box->mapTo(h.window.get(), QPoint(0, 0)), box->size());
    EXPECT_LE(at.right(), h.window->width() - 10) << box->text().toStdString();
    EXPECT_GT(box->height(), 0);
    EXPECT_GT(at.top(), 0);
  }
}

TEST(GuiSearchDialog, ManyNamesGiveACountAScrollingListAndRoomForResults) {
  // The source is shared by the whole process, so it is saved here and put back at the end of the
  // test.
  SearchRootsSource saved = search_roots_source();
  search_roots_source() = [] { return std::vector<SearchRoot>{{"/Volumes", "", true}}; };
  WindowHarness h;
  // Moved away from the default position, so that being centred on the window differs from being
  // placed at the screen's corner.
  h.window->move(200, 150);
  auto refs = std::make_shared<MediaRefList>(3000);
  std::vector<MediaRef*> targets;
  for (std::size_t i = 0; i < refs->size(); ++i) {
    (*refs)[i].path = "C:\\Footage\\Day" + std::to_string(i % 7) + "\\A" + std::to_string(i) + "_C001 夕景.mov";
    (*refs)[i].status = RefStatus::missing;
    // These pointers lead into the list's own elements, so refs must not grow or shrink once they
    // are taken.
    targets.push_back(&(*refs)[i]);
  }
  auto* dialog = new SearchDialog(*h.window, refs, targets);
  dialog->show();
  QCoreApplication::processEvents();
  const QSize size = dialog->size();
  EXPECT_EQ(size, QSize(780, 520));
  EXPECT_LE((dialog->frameGeometry().center() - h.window->frameGeometry().center()).manhattanLength(), 40);
  EXPECT_EQ(dialog->names_label()->text().toStdString(), "検索するファイル: 3000 件");
  ASSERT_NE(dialog->names_list(), nullptr);
  EXPECT_EQ(dialog->names_list()->model()->rowCount(), 3000);
  // The limit on height is what makes 3000 names scroll instead of pushing the results out.
  EXPECT_LT(dialog->names_list()->height(), 150);
  // The results are the main area.
  EXPECT_GT(dialog->results()->height(), size.height() / 2);

  // Hits with long paths and a long status do not widen the dialog.
  SearchModel& model = dialog->model();
  // The hits and the status go straight into the model and are shown by refresh(), so no worker is
  // needed to test the layout.
  for (int i = 0; i < 50; ++i) {
    model.hits.push_back({"A" + std::to_string(i) + "_C001 夕景.mov", "/Volumes/" + std::string(400, 'p'), "1.0 KB",
                          "2024-01-01 10:00"});
  }
  model.status = "検索中… /Volumes/" + std::string(600, 'f');
  dialog->refresh();
  QCoreApplication::processEvents();
  EXPECT_EQ(dialog->size(), size);

  // Nothing found: a plain sentence, not "0 件見つかりました".
  model.search_events->put({SearchMessage::Kind::done, {}, {}, 0, false});
  model.searching = true;
  handle_search_events(model);
  EXPECT_EQ(model.status, "検索完了 — 見つかりませんでした。ほかのストレージを選んで、もう一度検索できます。");
  dialog->close();
  search_roots_source() = saved;
}

}  // namespace
}  // namespace reelhaul
