// An After Effects project in the window: its footage listed under it, and collected with it.
#include <gtest/gtest.h>

#include <QPushButton>
#include <filesystem>

#include "core/messages.h"
#include "core/scan/aep_project.h"
#include "core/util/paths.h"
#include "gui/ref_table_model.h"
#include "gui_support.h"
#include "support/test_support.h"
#include "tests/project_gen/aep_gen.h"

namespace reelhaul {
namespace {

using testing::Volume;
using testing::wait_until;
using testing::WindowHarness;

// The project names only the AEP, so both footage rows must come from reading that AEP during the
// scan. After the collection the copied AEP is parsed again to see which paths it holds.
TEST(GuiAep, FootageStandsUnderItsAepAndTheCollectedAepNamesItsCollectedCopies) {
  Volume volume;
  const std::string clip = volume.file("AE/Footage/a.mov", 3000);
  // Only a path, with no file behind it, so the scan has to report this footage as missing.
  const std::string gone = volume.path("AE/Footage/gone.wav");
  const std::string aep = volume.path("AE/comp.aep");
  testing::write_file(aep, gen::generate_aep({{clip, false, false}, {gone, false, true}}));
  WindowHarness h;
  h.scan(volume.project("Work/Edit.prproj", {aep}));
  // One row for the AEP and two for its footage; the cells read below depend on all three.
  ASSERT_EQ(h.window->table()->rowCount(), 3);
  EXPECT_EQ(h.cell(0, COL_NAME), "comp.aep");
  EXPECT_EQ(h.cell(1, COL_NAME), std::string(AEP_FOOTAGE_MARK) + "a.mov");
  EXPECT_EQ(h.cell(1, COL_PATH), clip);
  EXPECT_EQ(h.cell(1, COL_CHECK), "☑");
  EXPECT_EQ(h.cell(2, COL_NAME), std::string(AEP_FOOTAGE_MARK) + "gone.wav");
  EXPECT_EQ(h.cell(2, COL_STATUS), to_text(RefStatus::missing));

  const std::string dest = volume.path("Out");
  h.model().destination.path = dest;
  h.window->refresh();
  h.window->collect();
  // The copy runs on a worker, so results are read only once it has ended.
  ASSERT_TRUE(wait_until([&] { return !h.model().copy.running; }));
  EXPECT_EQ(h.cell(0, COL_STATUS), to_text(FileOutcome::copied));
  EXPECT_EQ(h.cell(1, COL_STATUS), to_text(FileOutcome::copied));
  std::vector<std::string> named;
  for (const AepFootage& footage :
       read_aep_footage(testing::read_file(join_local(join_local(dest, "Other"), "comp.aep")))) {
    named.push_back(footage.path);
  }
  // The clip now points at its copy under Video; the missing footage has no copy and keeps its
  // original path.
  EXPECT_EQ(named, (std::vector<std::string>{join_local(join_local(dest, "Video"), "a.mov"), gone}));
}

}  // namespace
}  // namespace reelhaul
