// Sorting the reference list by a click on a column heading.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QTest>
#include <QTreeView>

#include <algorithm>
#include <numeric>

#include "core/messages.h"
#include "core/util/case_map.h"
#include "core/util/paths.h"
#include "gui/ref_rows.h"
#include "gui/ref_table_model.h"
#include "gui_support.h"
#include "support/test_support.h"

namespace reelhaul {
namespace {

using testing::Volume;
using testing::WindowHarness;

// Checks that clicks on the list's headings order the rows by the clicked column, flip direction
// on a repeat click and mark that column with an arrow. The fixture tests scan a four-row project,
// click through the real header widget, then read back cells and headings as displayed, so each
// expectation depends on the clicks before it. The other tests need no scan: one compares
// sort_rows directly with a std::stable_sort reference, the other sorts an empty window.
struct SortFixture : ::testing::Test {
  Volume volume;
  WindowHarness h;
  // A.mov is only named, never created, which makes it the missing row. The two clip files need
  // separate folders, since on a case-insensitive file system they would be one file.
  void SetUp() override {
    // Sizes 2048, 900, missing, 900, and names that differ only in case.
    h.scan(volume.project("Work/Edit.prproj", {volume.file("M/b.mov", 2048), volume.file("M/clip.MOV", 900),
                                               volume.path("M/A.mov"), volume.file("N/clip.mov", 900)}));
    ASSERT_EQ(h.model().list.rows.size(), 4u);
  }
  void click_heading(int col) {
    // The section position is relative to the header's viewport, so the click must go to that
    // viewport and not to the header itself.
    QHeaderView* header = h.window->tree()->header();
    const int x = header->sectionViewportPosition(col) + header->sectionSize(col) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
  }
  // Relies on the four rows asserted in SetUp. An empty cell leaves nothing between the bars, so a
  // leading "|" means the first row's cell is blank.
  std::string column(int col) const {
    std::string out;
    for (int row = 0; row < 4; ++row) out += (row ? "|" : "") + h.cell(row, col);
    return out;
  }
  std::string heading(int col) const {
    return h.window->table()->headerData(col, Qt::Horizontal, Qt::DisplayRole).toString().toStdString();
  }
};

TEST_F(SortFixture, SizeSortsByBytesStablyInBothDirections) {
  click_heading(COL_SIZE);
  EXPECT_EQ(column(COL_NAME), "A.mov|clip.MOV|clip.mov|b.mov");
  EXPECT_EQ(heading(COL_SIZE), "サイズ ▲");
  click_heading(COL_SIZE);
  // Descending keeps equal keys in their current order (not the ascending result reversed).
  EXPECT_EQ(column(COL_NAME), "b.mov|clip.MOV|clip.mov|A.mov");
  EXPECT_EQ(heading(COL_SIZE), "サイズ ▼");
  // A space separates title and arrow, so a heading without a space carries no arrow.
  for (int col : {COL_CHECK, COL_STATUS, COL_NAME, COL_PATH}) EXPECT_EQ(heading(col).find(" "), std::string::npos);
  click_heading(COL_SIZE);
  EXPECT_EQ(heading(COL_SIZE), "サイズ ▲");
}

TEST_F(SortFixture, TextColumnsCompareByCodePointIgnoringCase) {
  click_heading(COL_NAME);
  EXPECT_EQ(column(COL_NAME), "A.mov|b.mov|clip.MOV|clip.mov");
  EXPECT_EQ(heading(COL_NAME), "ファイル名 ▲");
  click_heading(COL_STATUS);
  const std::string ok(to_text(RefStatus::ok));
  EXPECT_EQ(column(COL_STATUS), ok + "|" + ok + "|" + ok + "|" + std::string(to_text(RefStatus::missing)));
  EXPECT_EQ(heading(COL_NAME), "ファイル名");
  h.window->tick_selected(false);  // nothing selected: no change
  h.window->select_rows({1});
  h.window->tick_selected(false);
  click_heading(COL_CHECK);
  // The blank mark of the missing row sorts first, then ☐ (U+2610) before ☑ (U+2611).
  EXPECT_EQ(column(COL_CHECK), "|☐|☑|☑");
}

TEST_F(SortFixture, RowsKeepIdsCellsAndSelectionAndAScanResets) {
  h.window->select_rows({0, 3});
  click_heading(COL_PATH);
  click_heading(COL_PATH);
  EXPECT_EQ(h.window->selected_rows().size(), 2u);
  std::vector<RowId> selected = h.window->selected_rows();
  // Sorted by id so that the comparison does not depend on the order in which the selection is
  // returned.
  std::sort(selected.begin(), selected.end());
  EXPECT_EQ(selected, (std::vector<RowId>{0, 3}));
  // Checks both directions of the mapping: position to id to reference, and reference back to the
  // same id.
  for (int position = 0; position < 4; ++position) {
    const RowId id = h.window->table()->row_id(position);
    EXPECT_EQ(h.cell(position, COL_PATH), h.model().list.rows.ref_of(id)->path);
    EXPECT_EQ(h.model().list.rows.row_of_ref.at(h.model().list.rows.ref_of(id)), id);
  }
  h.scan(h.model().project.scanned);
  EXPECT_EQ(heading(COL_PATH), "元の場所");
  EXPECT_EQ(column(COL_NAME), "b.mov|clip.MOV|A.mov|clip.mov");
  click_heading(COL_PATH);
  EXPECT_EQ(heading(COL_PATH), "元の場所 ▲");
}

// Keys that share long beginnings, are beginnings of one another, differ in case or only far
// along, or are equal: the order is that of a plain stable sort of the lower-cased keys.
TEST(GuiSort, TextOrderEqualsAPlainStableSortOfTheLowerCasedKeys) {
  // A path's index here serves as its row id below. By path, the ascending order is 11, 1, 3, 2,
  // 5, 0, 9, 10, 4, 8, 6, 7: "a" and "A" tie and stay 1 before 3, and "ä" follows "z".
  const std::vector<std::string> paths = {"/Volumes/Media/Project/abcdefgh0.mov",
                                          "/Volumes/Media/Project/a",
                                          "/Volumes/Media/Project/a/b.mov",
                                          "/Volumes/Media/Project/A",
                                          "/Volumes/Media/Project/abcdefgh1.mov",
                                          "/Volumes/Media/Project/abcdefgh",
                                          "/Volumes/Media/Project/Ä.mov",
                                          "/Volumes/Media/Project/ä.mov",
                                          "/Volumes/Media/Project/z",
                                          "/Volumes/Media/Project/abcdefgh0.mov",
                                          "/Volumes/Media/Project/abcdefgh0.movX",
                                          "/Volumes/Media/Other/a"};
  MediaRefList refs;
  for (const std::string& path : paths) refs.push_back(testing::media_ref(path, path));
  for (const int col : {COL_PATH, COL_NAME}) {
    // Fresh rows and sort state for each column make the first sort_rows call ascending.
    RefRows rows;
    fill_rows(rows, refs);
    SortState sort;
    const auto key = [&](RowId id) {
      return lower_full(col == COL_PATH ? paths[id] : std::string(base_name(paths[id])));
    };
    std::vector<RowId> expected(paths.size());
    std::iota(expected.begin(), expected.end(), RowId{0});
    std::stable_sort(expected.begin(), expected.end(), [&](RowId a, RowId b) { return key(a) < key(b); });
    ASSERT_TRUE(sort_rows(rows, sort, col));
    EXPECT_EQ(rows.order, expected) << "column " << col;
    // Descending: equal keys keep the order they had.
    std::stable_sort(expected.begin(), expected.end(), [&](RowId a, RowId b) { return key(b) < key(a); });
    // The same column again, with the state kept in sort, flips to descending. Rows 1 and 3 still
    // come out as 1, 3, which reversing the ascending result would break.
    ASSERT_TRUE(sort_rows(rows, sort, col));
    EXPECT_EQ(rows.order, expected) << "column " << col << ", descending";
  }
}

TEST(GuiSort, EmptyListShowsNoArrow) {
  WindowHarness h;
  h.window->sort_column(COL_SIZE);
  EXPECT_EQ(h.window->table()->headerData(COL_SIZE, Qt::Horizontal, Qt::DisplayRole).toString().toStdString(),
            "サイズ");
  // Sorting with no rows must leave the sort column unset, not merely hide the arrow.
  EXPECT_FALSE(h.model().list.sort.column.has_value());
}

}  // namespace
}  // namespace reelhaul
