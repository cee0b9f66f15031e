// The window's proxy choice: which rows it unticks, and that the user can change any afterwards.
#include <gtest/gtest.h>

#include <QComboBox>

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

// Main plays A001, which has a proxy attached, and B002.
std::string proxied_project(const Volume& volume) {
  gen::StructuredProject p;
  p.media = {{volume.path("A001.mov")}, {volume.path("Proxies/A001_Proxy.mov")}, {volume.path("B002.mov")}};
  p.media[1].proxy_of = 0;
  gen::GenItem a001;
  a001.media = 0;
  gen::GenItem b002;
  b002.media = 2;
  p.sequences = {{"Main", {a001, b002}, {}}};
  const std::string project = volume.path("Projects/Edit.prproj");
  testing::write_file(project, gen::structured_project_text(p));
  return project;
}

TEST(GuiProxyChoice, UnticksWhatTheChoiceLeavesOut) {
  Volume volume;
  volume.file("A001.mov", 100);
  volume.file("Proxies/A001_Proxy.mov", 10);
  volume.file("B002.mov", 200);
  WindowHarness h;
  h.scan(proxied_project(volume));
  ASSERT_EQ(h.model().list.rows.size(), 3U) << h.model().summary;
  const auto checks = [&] { return h.cell(0, COL_CHECK) + h.cell(1, COL_CHECK) + h.cell(2, COL_CHECK); };
  const auto choose = [&](ProxyChoice choice) { emit h.window->proxy_box()->activated(static_cast<int>(choice)); };
  const auto tip = [&](int position) {
    return h.window->table()->index(position, COL_CHECK).data(Qt::ToolTipRole).toString().toStdString();
  };
  EXPECT_EQ(checks(), "☑☑☑");
  EXPECT_EQ(h.window->proxy_box()->count(), 3);

  choose(ProxyChoice::none);
  EXPECT_EQ(checks(), "☑☐☑");
  EXPECT_EQ(tip(1), PROXY_CHOICE_TIP);
  EXPECT_NE(h.model().summary.find("コピー対象 2/3 件"), std::string::npos) << h.model().summary;

  // A tick by hand stands until the choice changes again.
  toggle_row(h.model(), h.model().list.rows.order[1]);
  EXPECT_EQ(checks(), "☑☑☑");
  choose(ProxyChoice::only);
  EXPECT_EQ(checks(), "☐☑☐");
  EXPECT_EQ(h.window->proxy_box()->currentIndex(), 2);
  choose(ProxyChoice::all);
  EXPECT_EQ(checks(), "☑☑☑");

  // A choice made before the scan holds for the new list.
  choose(ProxyChoice::none);
  h.scan(proxied_project(volume));
  EXPECT_EQ(checks(), "☑☐☑");
}

}  // namespace
}  // namespace reelhaul
