// Present files in the project's own folder: unticked only while the copy goes into that very
// folder, with the reason on the row; the program's ticks follow the destination, the user's stay.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/util/paths.h"
#include "gui/ref_table_model.h"
#include "gui_support.h"

namespace reelhaul {
namespace {

namespace fs = std::filesystem;
using testing::Volume;
using testing::wait_until;
using testing::WindowHarness;

struct ProjectFolderFixture : ::testing::Test {
  Volume volume;
  WindowHarness h;
  std::string project;
  void SetUp() override {
    // In the project's folder, deeper in it, and elsewhere.
    project = volume.project("Work/Edit.prproj",
                             {volume.file("Work/Footage/in.mov", 10), volume.file("Work/Footage/Day 2/deep.wav", 20),
                              volume.file("Media/out.mov", 30)});
  }
  std::string marks() const { return h.cell(0, COL_CHECK) + h.cell(1, COL_CHECK) + h.cell(2, COL_CHECK); }
  std::string tip(int position, int column) const {
    return h.window->table()->index(position, column).data(Qt::ToolTipRole).toString().toStdString();
  }
  void type_dest(const std::string& text) {
    h.window->dest_field()->setText(QString::fromStdString(text));
    emit h.window->dest_field()->textEdited(h.window->dest_field()->text());
  }
};

// The default destination is a new folder beside the project: the files of the project's folder
// are part of what it collects.
TEST_F(ProjectFolderFixture, ANewFolderBesideTheProjectCollectsTheFilesOfItsFolder) {
  h.window->same_folder_box()->click();  // off: the default destination
  h.scan(project);
  ASSERT_EQ(h.window->dest_field()->text().toStdString(), volume.path("Work/Edit_collected"));
  EXPECT_EQ(marks(), "☑☑☑");
  EXPECT_EQ(tip(0, COL_CHECK), "");
  EXPECT_NE(h.model().summary.find("コピー対象 3/3 件"), std::string::npos) << h.model().summary;
  h.window->collect();
  ASSERT_TRUE(wait_until([&] { return !h.model().copy.running; }));
  EXPECT_TRUE(fs::exists(volume.path("Work/Edit_collected/Video/in.mov")));
  EXPECT_TRUE(fs::exists(volume.path("Work/Edit_collected/Audio/deep.wav")));
  EXPECT_TRUE(fs::exists(volume.path("Work/Edit_collected/Video/out.mov")));
}

TEST_F(ProjectFolderFixture, TheProjectsOwnFolderAsDestinationUnticksThemAndSaysWhy) {
  h.scan(project);  // the same-folder box is on at start
  ASSERT_EQ(h.window->dest_field()->text().toStdString(), volume.path("Work"));
  EXPECT_EQ(marks(), "☐☐☑");
  EXPECT_EQ(tip(0, COL_CHECK), IN_PROJECT_FOLDER_TIP);
  EXPECT_EQ(tip(1, COL_STATUS), std::string(IN_PROJECT_FOLDER_TIP) + "\n" + volume.path("Work/Footage/Day 2/deep.wav"));
  EXPECT_EQ(tip(2, COL_CHECK), "");
  EXPECT_EQ(tip(2, COL_PATH), volume.path("Media/out.mov"));

  // The destination changes after the scan; the marks follow it.
  struct Step {
    std::string what;
    std::function<void()> act;
    std::string marks;
  };
  const std::vector<Step> steps = {
      {"box off: the default folder beside the project", [&] { h.window->same_folder_box()->click(); }, "☑☑☑"},
      {"the project's folder typed with a separator at its end", [&] { type_dest(volume.path("Work") + "/"); }, "☐☐☑"},
      {"another folder typed", [&] { type_dest(volume.path("Out")); }, "☑☑☑"},
      {"the project's folder typed through its subfolder", [&] { type_dest(volume.path("Work/Footage/..")); }, "☐☐☑"},
      {"a subfolder of the project's folder typed", [&] { type_dest(volume.path("Work/Footage")); }, "☑☑☑"},
      {"box on again", [&] { h.window->same_folder_box()->click(); }, "☐☐☑"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    EXPECT_EQ(marks(), step.marks);
    EXPECT_EQ(tip(0, COL_CHECK), step.marks.starts_with("☐") ? std::string(IN_PROJECT_FOLDER_TIP) : std::string());
  }
  EXPECT_NE(h.model().summary.find("コピー対象 1/3 件"), std::string::npos) << h.model().summary;
}

TEST_F(ProjectFolderFixture, TicksSetByHandOutliveADestinationChange) {
  h.scan(project);
  ASSERT_EQ(marks(), "☐☐☑");
  toggle_row(h.model(), h.model().list.rows.order[0]);  // the user wants it copied all the same
  toggle_row(h.model(), h.model().list.rows.order[2]);  // and this one not
  h.window->refresh();
  EXPECT_EQ(marks(), "☑☐☐");
  EXPECT_EQ(tip(2, COL_CHECK), "");  // unticked by the user: no reason of the program's
  h.window->same_folder_box()->click();
  EXPECT_EQ(marks(), "☑☑☐");
  h.window->same_folder_box()->click();
  EXPECT_EQ(marks(), "☑☐☐");
  // A new scan forgets the hand: the program sets every tick again.
  h.scan(project);
  EXPECT_EQ(marks(), "☐☐☑");
}

}  // namespace
}  // namespace reelhaul
