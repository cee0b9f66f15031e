// The "使用中のクリップのみ" box and the used/unused counts of the summary.
#include <gtest/gtest.h>

#include <QCheckBox>

#include <string>

#include "gui/main_window.h"
#include "gui/ref_rows.h"
#include "gui/ref_table_model.h"
#include "gui_support.h"
#include "support/test_support.h"
#include "tests/project_gen/structure_gen.h"

namespace reelhaul {
namespace {

using testing::Volume;
using testing::WindowHarness;

// Main uses A001 and nests Titles, which uses the logo; B002 is imported only.
std::string edit_project(const Volume& volume) {
  gen::StructuredProject p;
  p.media = {{volume.path("A001.mov")}, {volume.path("B002.mov")}, {volume.path("Logo.png"), gen::GenKind::still}};
  gen::GenItem a001;
  a001.media = 0;
  gen::GenItem logo;
  logo.media = 2;
  gen::GenItem titles;
  titles.nest = 1;
  p.sequences = {{"Main", {a001, titles}, {}}, {"Titles", {logo}, {}}};
  const std::string project = volume.path("Projects/Edit.prproj");
  testing::write_file(project, gen::structured_project_text(p));
  return project;
}

TEST(GuiUsedOnly, UnticksWhatNoSequenceUsesAndTheUserCanTickItBack) {
  Volume volume;
  volume.file("A001.mov", 100);
  volume.file("B002.mov", 200);
  volume.file("Logo.png", 30);
  WindowHarness h;
  h.scan(edit_project(volume));
  ASSERT_EQ(h.model().list.rows.size(), 3U) << h.model().summary;
  EXPECT_NE(h.model().summary.find(" / 使用中 2 件 / 未使用 1 件"), std::string::npos) << h.model().summary;
  EXPECT_EQ(h.cell(1, COL_CHECK), "☑");  // B002, in the project's order

  h.window->used_only_box()->click();
  EXPECT_EQ(h.cell(0, COL_CHECK), "☑");
  EXPECT_EQ(h.cell(1, COL_CHECK), "☐");
  EXPECT_EQ(h.cell(2, COL_CHECK), "☑");  // used through the nest
  EXPECT_NE(h.model().summary.find("コピー対象 2/3 件"), std::string::npos) << h.model().summary;
  const auto tip = [&](int position) {
    return h.window->table()->index(position, COL_CHECK).data(Qt::ToolTipRole).toString().toStdString();
  };
  EXPECT_EQ(tip(1), UNUSED_TIP);  // the row says why
  EXPECT_EQ(tip(0), "");

  // The user ticks it back by hand; the box leaves that alone until it is used again.
  toggle_row(h.model(), h.model().list.rows.order[1]);
  EXPECT_EQ(h.cell(1, COL_CHECK), "☑");
  EXPECT_EQ(tip(1), "");
  h.window->used_only_box()->click();  // off: everything unused is ticked again
  EXPECT_EQ(h.cell(1, COL_CHECK), "☑");

  // With the box on before the scan, the list comes with the unused file unticked.
  h.window->used_only_box()->click();
  h.scan(edit_project(volume));
  EXPECT_EQ(h.cell(1, COL_CHECK), "☐");
}

}  // namespace
}  // namespace reelhaul
