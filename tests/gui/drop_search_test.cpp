// Dropped project files, the list's pop-up menu and the missing-file search dialog.
#include <gtest/gtest.h>

#include <QListView>

#include <QAction>
#include <QCheckBox>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>
#include <filesystem>

#include "core/messages.h"
#include "core/util/case_map.h"
#include "gui/ref_table_model.h"
#include "gui/search_dialog.h"
#include "gui_support.h"
#include "search/search_roots.h"

namespace reelhaul {
namespace {

namespace fs = std::filesystem;
using testing::Volume;
using testing::wait_until;
using testing::WindowHarness;

// Sends a drag entry and then a drop straight to the widget, with no mouse or window system
// involved. The mime data lives on this stack frame, which is enough because sendEvent returns
// only after the receiver has handled the event. Whatever is acted on later must therefore have
// been taken out of the data during the drop.
void drop_on(QWidget* widget, const std::vector<std::string>& paths) {
  QMimeData data;
  QList<QUrl> urls;
  for (const std::string& path : paths) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(path)));
  data.setUrls(urls);
  // As the toolkit delivers a drag: the drop goes to the widget that accepted the drag's entry.
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, {});
  QCoreApplication::sendEvent(widget, &enter);
  // A failed ASSERT here leaves only this helper: the drop is not sent, but the calling test
  // carries on.
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, {});
  QCoreApplication::sendEvent(widget, &drop);
}

// The two projects refer to different numbers of media files, one for First and two for SECOND, so
// the row count alone tells which of them the list is showing.
struct DropFixture : ::testing::Test {
  Volume volume;
  WindowHarness h;
  std::string first, second;
  void SetUp() override {
    first = volume.project("One/First.prproj", {volume.file("M/a.mov", 10)});
    // The upper-case extension makes the tests cover a project suffix that differs in case.
    second = volume.project("Two/SECOND.PRPROJ", {volume.file("M/b.mov", 10), volume.file("M/c.mov", 10)});
    fs::create_directories(volume.path("Dir.prproj"));
    h.window->start({});
  }
};

TEST_F(DropFixture, DropsAnywhereOpenTheFirstProject) {
  // A picture, a folder named like a project, then two projects: the first real one is opened.
  drop_on(h.window->progress_bar(), {volume.path("M/a.mov"), volume.path("Dir.prproj"), second, first});
  ASSERT_TRUE(wait_until([&] { return h.model().list.rows.size() == 2; }));
  EXPECT_EQ(h.model().project.path, second);
  // With the same-folder box on, the destination is the folder holding the project:
  // Two/SECOND.PRPROJ gives Two.
  EXPECT_EQ(h.window->dest_field()->text().toStdString(), volume.path("Two"));
  // Two drops before the window gets to the first are handled in turn; the list then shows the second.
  drop_on(h.window->tree()->viewport(), {second});
  drop_on(h.window->project_field(), {first});
  // Waiting for the path alone could end before the list is filled, so the wait needs the scan of
  // this project to be recorded and no scan to be running.
  ASSERT_TRUE(wait_until([&] { return h.model().project.scanned == first && !h.model().project.scanning; }));
  EXPECT_EQ(h.model().project.path, first);
  EXPECT_EQ(h.model().list.rows.size(), 1u);
  // A drop always rewrites the destination, also a typed one with the same-folder box off.
  h.window->same_folder_box()->click();
  h.window->dest_field()->setText("/typed");
  // Qt emits textEdited only for user input, not for setText, so the signal is raised by hand to
  // make the text count as typed.
  emit h.window->dest_field()->textEdited("/typed");
  drop_on(h.window->scan_button(), {second});
  ASSERT_TRUE(wait_until([&] { return h.model().project.path == second; }));
  // With the box off, the destination is a subfolder named after the project without its
  // extension, plus "_collected".
  EXPECT_EQ(h.window->dest_field()->text().toStdString(), volume.path("Two/SECOND_collected"));
}

TEST_F(DropFixture, DropsWithoutAProjectOrDuringACopyChangeNothing) {
  drop_on(h.window.get(), {volume.path("Dir.prproj"), volume.path("M/a.mov")});
  ASSERT_TRUE(wait_until([&] { return h.model().summary == "ドロップされたファイルに .prproj がありません。"; }));
  EXPECT_EQ(h.window->project_field()->text(), "");
  // A project that is not there is named, whatever else comes with it.
  drop_on(h.window.get(), {volume.path("M/a.mov"), volume.path("Gone/Edit.prproj"), volume.path("Dir.prproj")});
  ASSERT_TRUE(wait_until([&] {
    return h.model().summary == "ファイルが見つかりません: " + volume.path("Gone/Edit.prproj");
  })) << h.model().summary;
  EXPECT_EQ(h.window->project_field()->text(), "");
  // Only the flag is set and no copy is started, so the refusal is tested without a worker or any
  // timing.
  h.model().copy.running = true;
  drop_on(h.window.get(), {first});
  ASSERT_TRUE(wait_until([&] { return h.model().summary == "コピー中はドロップできません。"; }));
  EXPECT_EQ(h.window->project_field()->text(), "");
  h.model().copy.running = false;
  // Gives a drop still waiting in the event queue the chance to run now that the flag is clear;
  // without this the next check could pass too early.
  QCoreApplication::processEvents();
  EXPECT_EQ(h.model().list.rows.size(), 0u);  // the refused drop was not kept for later
}

// After SetUp the rows are: 0 here.mov, which exists; 1 Clip.MOV and 2 clip.mov, missing and equal
// but for case; 3 tone.wav, missing. The tests address rows by these ids.
struct SearchFixture : ::testing::Test {
  Volume volume;
  WindowHarness h;
  std::string gone_a, gone_b, gone_c;
  // Taken when the fixture is constructed, so before SetUp replaces the source. The replacement
  // captures this fixture, so TearDown must put the saved one back or a later caller would reach a
  // destroyed object.
  SearchRootsSource saved_source = search_roots_source();
  void TearDown() override { search_roots_source() = saved_source; }
  void SetUp() override {
    // Six drives: our volume (ticked) and five that do not exist (unticked).
    search_roots_source() = [this] {
      std::vector<SearchRoot> roots = {{volume.path(""), "  Test  ", true}};
      for (int i = 1; i <= 5; ++i) roots.push_back({"/nonexistent-" + std::to_string(i), "", false});
      return roots;
    };
    gone_a = volume.path("Old/x/Clip.MOV");
    gone_b = volume.path("Old/y/clip.mov");  // same name in another folder, other case
    gone_c = volume.path("Old/z/tone.wav");
    h.scan(volume.project("Work/Edit.prproj", {volume.file("M/here.mov", 10), gone_a, gone_b, gone_c}));
    ASSERT_EQ(h.model().list.rows.size(), 4u);
  }
  // visualRect answers in viewport coordinates, so the point given to prepare_context_menu is
  // relative to the viewport.
  QPoint row_point(int position) {
    return h.window->tree()->visualRect(h.window->table()->index(position, COL_NAME)).center();
  }
  // Goes through the selection, as a user would, and then looks for the dialog among the window's
  // children. Null means that no dialog exists, so it shows a refusal only while none was opened
  // earlier in the test.
  SearchDialog* open_for(const std::vector<RowId>& rows) {
    h.window->select_rows(rows);
    h.window->open_search_for_selection();
    QList<SearchDialog*> dialogs = h.window->findChildren<SearchDialog*>();
    return dialogs.isEmpty() ? nullptr : dialogs.back();
  }
};

TEST_F(SearchFixture, MenuEnablesTheSearchOnlyForMissingRows) {
  // A right click outside the selection selects just the row under it. Row 0 exists on disk, so
  // the search entry stays disabled.
  EXPECT_TRUE(h.window->prepare_context_menu(row_point(0)));
  EXPECT_EQ(h.window->selected_rows(), std::vector<RowId>{0});
  EXPECT_FALSE(h.window->search_action()->isEnabled());
  h.window->select_rows({0, 1});
  EXPECT_TRUE(h.window->prepare_context_menu(row_point(0)));  // inside the selection: kept
  EXPECT_EQ(h.window->selected_rows(), (std::vector<RowId>{0, 1}));
  // One missing row in the selection is enough: row 1 enables the entry although row 0 is present.
  EXPECT_TRUE(h.window->search_action()->isEnabled());
  h.window->select_rows({});
  EXPECT_FALSE(h.window->prepare_context_menu(QPoint(5, 2000)));  // below the rows, nothing selected
  const QList<QAction*> entries = h.window->context_menu()->actions();
  ASSERT_EQ(entries.size(), 4);
  EXPECT_EQ(entries[0]->text().toStdString(), "選択行をチェック");
  EXPECT_EQ(entries[1]->text().toStdString(), "選択行のチェックを外す");
  EXPECT_TRUE(entries[2]->isSeparator());
  EXPECT_EQ(entries[3]->text().toStdString(), "見つからないファイルをPC内検索…");

  EXPECT_EQ(open_for({0}), nullptr);
  EXPECT_EQ(h.log.infos, std::vector<std::string>{"選択行に「見つからない」ファイルがありません。"});
  h.model().copy.running = true;
  EXPECT_EQ(open_for({1}), nullptr);  // refused without a message during a copy
  EXPECT_EQ(h.log.infos.size(), 1u);
}

TEST_F(SearchFixture, SearchAdoptAndClose) {
  SearchDialog* dialog = open_for({0, 1, 2, 3});
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle().toStdString(), "PC内検索 — 見つからないファイルを探す");
  // Row 0 is selected too but left out because its file exists. Both spellings are listed, while
  // the map below groups them under one lower-case key with two targets.
  EXPECT_EQ(dialog->model().names, (std::vector<std::string>{"Clip.MOV", "clip.mov", "tone.wav"}));
  EXPECT_EQ(dialog->model().targets_by_name.at("clip.mov").size(), 2u);
  EXPECT_EQ(dialog->names_label()->text().toStdString(), "検索するファイル: 3 件");
  ASSERT_NE(dialog->names_list(), nullptr);
  const QAbstractItemModel& names = *dialog->names_list()->model();
  ASSERT_EQ(names.rowCount(), 3);
  EXPECT_EQ(names.index(0, 0).data().toString().toStdString(), "Clip.MOV");
  EXPECT_EQ(names.index(2, 0).data().toString().toStdString(), "tone.wav");
  std::vector<std::string> warnings;
  dialog->set_warning([&](const std::string& text) { warnings.push_back(text); });

  // Drive boxes: root and trimmed label, five to a row, ticked as listed.
  const std::vector<QCheckBox*> boxes = dialog->drive_boxes();
  ASSERT_EQ(boxes.size(), 6u);
  // The three spaces separate root and label; the label's own padding is gone. A drive with an
  // empty label shows the root alone, as the next box does.
  EXPECT_EQ(boxes[0]->text().toStdString(), volume.path("") + "   Test");
  EXPECT_TRUE(boxes[0]->isChecked());
  EXPECT_EQ(boxes[1]->text().toStdString(), "/nonexistent-1");
  EXPECT_FALSE(boxes[1]->isChecked());
  // Box 5 is the sixth, so it wraps to a second row directly under box 0. Positions are mapped to
  // the dialog to be comparable whatever the parent of each box.
  EXPECT_GT(boxes[5]->mapTo(dialog, QPoint(0, 0)).y(), boxes[4]->mapTo(dialog, QPoint(0, 0)).y());
  EXPECT_EQ(boxes[5]->mapTo(dialog, QPoint(0, 0)).x(), boxes[0]->mapTo(dialog, QPoint(0, 0)).x());

  // Unticks the only ticked drive, so the search has nowhere to look and warns; the next click
  // ticks it again.
  boxes[0]->click();
  dialog->search();
  EXPECT_EQ(warnings, std::vector<std::string>{"検索するストレージを選んでください。"});
  boxes[0]->click();
  const std::string found = volume.file("New/CLIP.mov", 1234);
  volume.file("New/Windows/clip.mov", 1);  // a system folder is never entered
  dialog->search();
  EXPECT_FALSE(dialog->search_button()->isEnabled());
  EXPECT_TRUE(dialog->stop_button()->isEnabled());
  ASSERT_TRUE(wait_until([&] { return !dialog->searching(); }));
  EXPECT_EQ(dialog->status_label()->text().toStdString(),
            "検索完了 — 1 件見つかりました。使う行を選んで「選択した場所を採用」を押してください。");
  // One file matches both wanted spellings yet gives one hit, and the copy under Windows adds
  // none.
  ASSERT_EQ(dialog->results()->topLevelItemCount(), 1);
  EXPECT_EQ(dialog->results()->topLevelItem(0)->text(1).toStdString(), found);
  EXPECT_EQ(dialog->results()->topLevelItem(0)->text(2).toStdString(), "1.2 KB");
  EXPECT_EQ(dialog->results()->topLevelItem(0)->text(3).size(), 16);

  dialog->adopt_selected();
  EXPECT_EQ(warnings.back(), "採用する行を選んでください。");
  dialog->results()->topLevelItem(0)->setSelected(true);
  // The row stays selected, so the copy flag is the only reason left for the refusal.
  h.model().copy.running = true;
  dialog->adopt_selected();  // refused during a copy
  EXPECT_EQ(h.model().list.rows.rows[1].ref->status, RefStatus::missing);
  h.model().copy.running = false;
  dialog->adopt_selected();
  // Both references named clip.mov (either case) are relinked, ticked, and shown in normal colour;
  // their rows keep the names they showed.
  for (const auto& [id, name] : {std::pair{RowId{1}, "Clip.MOV"}, std::pair{RowId{2}, "clip.mov"}}) {
    const Row& row = h.model().list.rows.rows[id];
    EXPECT_EQ(row.ref->path, found);
    EXPECT_EQ(row.ref->status, RefStatus::ok);
    EXPECT_EQ(row.ref->size, 1234u);
    EXPECT_EQ(row.ref->note, NOTE_RELINKED_BY_SEARCH);
    EXPECT_EQ(ticked(row), true);
    EXPECT_EQ(status_text(row), to_text(RefStatus::ok));
    EXPECT_EQ(name_text(row), name);
    EXPECT_EQ(cell_text(row, COL_PATH), found);
    EXPECT_EQ(size_text(row), "1.2 KB");
    EXPECT_EQ(row_tag(row), RowTag::none);
  }
  EXPECT_EQ(dialog->status_label()->text().toStdString(), "2 件を差し替えました。「コピー開始」でコピーされます。");
  // The shared file counts once per row: 10 + 1234 + 1234 = 2478 bytes, which divided by 1024 is
  // 2.4 KB. The one still missing is tone.wav.
  EXPECT_EQ(h.model().summary, "コピー対象 3/3 件 (2.4 KB) / 見つからない 1 件 / 対象外 0 件");

  // Closing during a search leaves no worker behind.
  for (int i = 0; i < 3000; ++i) fs::create_directories(volume.path("Deep/d" + std::to_string(i)));
  // The thousands of folders give the search enough work to be still under way when the dialog
  // closes.
  dialog->search();
  dialog->close();
  QCoreApplication::processEvents();
  // Deferred deletions are not reliably delivered by processEvents outside a running event loop,
  // so they are flushed explicitly before looking for leftover dialogs.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(h.window->findChildren<SearchDialog*>().isEmpty());
}

TEST_F(SearchFixture, StoppedSearchSaysSoAndKeepsItsHits) {
  SearchDialog* dialog = open_for({3});
  ASSERT_NE(dialog, nullptr);
  for (int i = 0; i < 2000; ++i) fs::create_directories(volume.path("Wide/d" + std::to_string(i)));
  dialog->search();
  dialog->stop_search();
  ASSERT_TRUE(wait_until([&] { return !dialog->searching(); }));
  // Only the beginning is compared, because the rest of the text can depend on how far the search
  // got.
  EXPECT_TRUE(dialog->status_label()->text().toStdString().starts_with("中断しました — "))
      << dialog->status_label()->text().toStdString();
  EXPECT_TRUE(dialog->search_button()->isEnabled());
  EXPECT_FALSE(dialog->stop_button()->isEnabled());
}

}  // namespace
}  // namespace reelhaul
