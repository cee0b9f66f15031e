// The window's layout choices (folder levels, clip names, camera files) and its estimate of the
// bytes to copy beside the free space.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QSpinBox>
#include <QTimer>
#include <filesystem>
#include <string>

#include "core/util/paths.h"
#include "gui/layout_options.h"
#include "gui_support.h"
#include "support/test_support.h"
#include "tests/project_gen/structure_gen.h"

namespace reelhaul {
namespace {

namespace fs = std::filesystem;
using testing::Volume;
using testing::wait_until;
using testing::WindowHarness;

struct LayoutFixture : ::testing::Test {
  Volume volume;
  WindowHarness h;
  std::string dest;
  LayoutOptions* row() const { return h.window->layout_options(); }

  void SetUp() override {
    volume.file("Day 1/CamA/A001.mov", 3000);
    volume.file("Day 1/CamA/A001.xmp", 10);
    volume.file("Day 2/CamB/B001.mov", 5000);
    gen::StructuredProject p;
    gen::GenMedia a001{volume.path("Day 1/CamA/A001.mov")};
    a001.clip_name = "Interview";
    p.media = {a001, {volume.path("Day 2/CamB/B001.mov")}};
    gen::GenItem item;
    item.media = 0;
    p.sequences = {{"Main", {item}, {}}};
    const std::string project = volume.path("Projects/Edit.prproj");
    testing::write_file(project, gen::structured_project_text(p));
    h.scan(project);
    h.window->same_folder_box()->click();
    dest = volume.path("Out");
    h.model().destination.path = dest;
    h.model().layout.space_stale = true;
    h.window->refresh();
  }
  std::string space_text() const { return row()->space_label()->text().toStdString(); }
  bool estimated() {
    return wait_until([&] { return !h.model().layout.space_stale && !row()->estimate_timer()->isActive(); });
  }
};

// The estimate comes a moment after the list, sums the ticked references only, and follows the
// camera files once they are chosen.
TEST_F(LayoutFixture, TheEstimateFollowsTheTicksAndTheChoices) {
  ASSERT_TRUE(estimated());
  EXPECT_TRUE(space_text().starts_with("コピーする容量: 7.8 KB (2 件、コピー先にある分を除く) / 空き容量: "))
      << space_text();
  toggle_row(h.model(), h.model().list.rows.order[1]);
  h.window->refresh();
  EXPECT_TRUE(space_text().starts_with("コピーする容量: 2.9 KB (1 件、")) << space_text();

  row()->sidecars_box()->click();
  ASSERT_TRUE(estimated());
  EXPECT_EQ(h.model().layout.space->per_target.at(&h.model().project.refs->at(0)), 3010U);  // with its XMP
  EXPECT_TRUE(h.model().project.refs->at(0).clip_files);
  row()->sidecars_box()->click();
  EXPECT_FALSE(h.model().project.refs->at(0).clip_files);
}

// The boxes reach the collection: the kept level, the clip's name, the sidecar following it.
TEST_F(LayoutFixture, TheChoicesReachTheCollection) {
  row()->levels_box()->setValue(1);
  row()->clip_names_box()->click();
  row()->sidecars_box()->click();
  EXPECT_EQ(h.model().copy.options.keep_folders, 1U);
  EXPECT_TRUE(h.model().copy.options.clip_names);
  h.window->collect();
  ASSERT_TRUE(wait_until([&] { return !h.model().copy.running; }));
  EXPECT_TRUE(h.log.errors.empty());
  for (const char* file : {"Video/CamA/Interview.mov", "Video/CamA/Interview.xmp", "Video/CamB/B001.mov"}) {
    EXPECT_TRUE(fs::exists(to_fs_path(join_local(dest, file)))) << file;
  }
}

// A collection that cannot fit is refused before its first copy, and the estimate says so first.
TEST_F(LayoutFixture, ACollectionThatCannotFitIsRefused) {
  const fs::path big = to_fs_path(volume.path("Day 2/CamB/B001.mov"));
  const std::uintmax_t free = fs::space(big.parent_path()).available;
  std::error_code grown;
  fs::resize_file(big, free + (std::uintmax_t{4} << 30), grown);
  // Windows grows no file past the free space, sparse or not.
  if (grown) GTEST_SKIP() << "no file larger than the free space can be made here: " << grown.message();
  h.scan(volume.path("Projects/Edit.prproj"));
  h.window->refresh();
  ASSERT_TRUE(estimated());
  EXPECT_TRUE(space_text().starts_with("⚠ コピーする容量: ")) << space_text();
  h.window->collect();
  ASSERT_TRUE(wait_until([&] { return !h.model().copy.running; }));
  ASSERT_EQ(h.log.errors.size(), 1U);
  EXPECT_NE(h.log.errors[0].find("コピー先の空き容量が足りません"), std::string::npos) << h.log.errors[0];
  EXPECT_FALSE(fs::exists(to_fs_path(dest)));
  fs::resize_file(big, 5000);
}

}  // namespace
}  // namespace reelhaul
