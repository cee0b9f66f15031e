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

  // The used column names the sequences, or says that none uses the file.
  EXPECT_EQ(h.cell(0, COL_USED), "Main");
  EXPECT_EQ(h.cell(1, COL_USED), UNUSED_TEXT);
  EXPECT_EQ(h.cell(2, COL_USED), "Main, Titles");
  EXPECT_EQ(h.window->table()->index(2, COL_USED).data(Qt::ToolTipRole).toString().toStdString(),
            std::string(USED_BY_TIP) + "\nMain\nTitles");

  // The user ticks it back by hand; the box leaves that alone until it is used again.
  toggle_row(h.model(), h.model().list.rows.order[1]);
  EXPECT_EQ(h.cell(1, COL_CHECK), "☑");
  EXPECT_EQ(tip(1), "");
  h.window->used_only_box()->click();  // off: everything unused is ticked again
  EXPECT_EQ(h.cell(1, COL_CHECK), "☑");

  // A tick the user took off by hand comes back as the user left it once the box is off again.
  toggle_row(h.model(), h.model().list.rows.order[1]);
  ASSERT_EQ(h.cell(1, COL_CHECK), "☐");
  h.window->tick_all(true);  // by hand, every row
  h.window->used_only_box()->click();
  EXPECT_EQ(h.cell(1, COL_CHECK), "☐");
  EXPECT_EQ(tip(1), UNUSED_TIP);
  h.window->used_only_box()->click();
  EXPECT_EQ(h.cell(1, COL_CHECK), "☑");  // ticked by hand before the box
  toggle_row(h.model(), h.model().list.rows.order[1]);
  h.window->used_only_box()->click();
  h.window->used_only_box()->click();
  EXPECT_EQ(h.cell(1, COL_CHECK), "☐");  // unticked by hand before the box
  EXPECT_EQ(tip(1), "");
  EXPECT_TRUE(h.log.warnings.empty());

  // With the box on before the scan, the list comes with the unused file unticked.
  h.window->used_only_box()->click();
  h.scan(edit_project(volume));
  EXPECT_EQ(h.cell(1, COL_CHECK), "☐");
}

// Where the box cannot tell used from unused, or finds nothing used, it says so.
TEST(GuiUsedOnly, WarnsWhereTheStructureCannotHelp) {
  Volume volume;
  const std::string clip = volume.file("A001.mov", 100);
  WindowHarness h;
  struct Case {
    const char* what;
    std::string text;
    std::string_view warning;
    const char* tick;
  };
  gen::StructuredProject no_sequence;
  no_sequence.media = {{clip}};
  gen::StructuredProject empty_sequence = no_sequence;
  empty_sequence.sequences = {{"Main", {}, {}}};
  const Case cases[] = {
      {"no structure",
       "<?xml version=\"1.0\"?>\n<PremiereData Version=\"3\"><Media><FilePath>" + clip + "</FilePath></Media><Broken",
       USED_ONLY_UNAVAILABLE_TEXT, "☑"},
      {"no sequence", gen::structured_project_text(no_sequence), USED_ONLY_NO_SEQUENCE_TEXT, "☐"},
      {"an empty sequence", gen::structured_project_text(empty_sequence), USED_ONLY_NOTHING_USED_TEXT, "☐"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string project = volume.path("Projects/Edit.prproj");
    testing::write_file(project, c.text);
    h.scan(project);
    ASSERT_EQ(h.model().list.rows.size(), 1U) << h.model().summary;
    h.log.warnings.clear();
    h.window->used_only_box()->click();
    EXPECT_EQ(h.log.warnings, std::vector<std::string>{std::string(c.warning)});
    EXPECT_EQ(h.cell(0, COL_CHECK), c.tick);
    EXPECT_EQ(h.cell(0, COL_USED), c.tick == std::string("☑") ? "" : UNUSED_TEXT);
    h.window->used_only_box()->click();
  }
}

}  // namespace
}  // namespace reelhaul
