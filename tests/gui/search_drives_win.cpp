// Windows: the missing-file search offers this computer's drives as the system lists them.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <algorithm>

#include "gui/search_dialog.h"
#include "gui_support.h"
#include "search/search_roots.h"

namespace reelhaul {
namespace {

TEST(GuiSearchDrives, TheDialogOffersEveryDriveOfTheSystemTickedAsListed) {
  testing::Volume volume;
  testing::WindowHarness h;
  h.scan(volume.project("Work/Edit.prproj", {volume.path("Old/gone.mov")}));
  ASSERT_EQ(h.model().list.rows.size(), 1u);
  h.window->select_rows({0});
  h.window->open_search_for_selection();
  const QList<SearchDialog*> dialogs = h.window->findChildren<SearchDialog*>();
  ASSERT_EQ(dialogs.size(), 1);

  const std::vector<SearchRoot> roots = list_search_roots();
  const std::vector<QCheckBox*> boxes = dialogs.back()->drive_boxes();
  ASSERT_EQ(boxes.size(), roots.size());
  for (std::size_t i = 0; i < roots.size(); ++i) {
    EXPECT_EQ(boxes[i]->text().toStdString().substr(0, roots[i].root.size()), roots[i].root);
    EXPECT_EQ(boxes[i]->isChecked(), roots[i].ticked) << roots[i].root;
  }
  // Every Windows system has its system drive, a fixed one, ticked.
  const auto system_drive =
      std::find_if(roots.begin(), roots.end(), [](const SearchRoot& r) { return r.root == "C:\\"; });
  ASSERT_NE(system_drive, roots.end());
  EXPECT_TRUE(system_drive->ticked);
}

}  // namespace
}  // namespace reelhaul
