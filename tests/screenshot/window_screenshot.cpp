// Opens the window offscreen on a project, scans it, collects it, searches for its missing files,
// and saves pictures of the window and of the search dialog:
//   reelhaul_screenshot OUT_DIR PROJECT DEST SEARCH_ROOT
// Missing files get a stand-in of the same name under SEARCH_ROOT/Moved so that the search has hits.
#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QThread>
#include <QTreeWidget>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/util/paths.h"
#include "gui/main_window.h"
#include "gui/search_dialog.h"
#include "search/search_roots.h"

using namespace reelhaul;

namespace {

// Runs the event loop on this thread while polling, so that results queued for the window are
// delivered during the wait. Gives up after 60 seconds, a limit tested only between rounds. A
// condition that already holds returns at once, before any event is handled.
bool wait_until(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > 60000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

void settle() {
  for (int i = 0; i < 20; ++i) {
    QCoreApplication::processEvents();
    QThread::msleep(10);
  }
}

// Lets pending layout and paint events run for about 200 ms first, as the grab shows the widget as
// it is at that moment.
bool save(QWidget& widget, const std::string& path) {
  settle();
  const bool saved = widget.grab().save(QString::fromStdString(path));
  std::printf("%s %s\n", saved ? "saved" : "could not save", path.c_str());
  return saved;
}

}  // namespace

// Returns 2 for a wrong argument count, 1 when a wait times out, a picture is not saved or no
// dialog appears, and otherwise 0.
int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s OUT_DIR PROJECT DEST SEARCH_ROOT\n", argv[0]);
    return 2;
  }
  const std::string out_dir = argv[1], project = argv[2], dest = argv[3], search_root = argv[4];
  // Has to precede the QApplication, which picks its platform plugin while being constructed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);

  MainWindow window;
  const auto say = [](const std::string& text) { std::printf("[box] %s\n", text.c_str()); };
  // Answers in place of a user: messages are printed, questions get yes and offers no.
  window.set_prompts({.warning = say,
                      .error = say,
                      .info = say,
                      .open_folder = [](const std::string&) {},
                      .question = [](const std::string&) { return true; },
                      .offer = [](const std::string&) { return false; },
                      .show_state = {},
                      .close_question = {}});
  window.show();
  window.start({});
  window.model().project.path = project;
  set_same_folder(window.model(), false);
  window.model().destination.path = dest;
  window.refresh();
  window.scan();
  if (!wait_until([&] { return !window.model().project.scanning; })) return 1;
  window.collect();
  if (!wait_until([&] { return !window.model().copy.running; })) return 1;
  if (!save(window, out_dir + "/window.png")) return 1;

  std::vector<RowId> missing;
  for (const RowId id : window.model().list.rows.order) {
    const MediaRef* ref = window.model().list.rows.ref_of(id);
    if (ref->status != RefStatus::missing) continue;
    missing.push_back(id);
    // A missing /m/gone.wav gets SEARCH_ROOT/Moved/gone.wav. Missing files with equal names share
    // one file, and the temporary stream closes it before the search starts.
    const std::filesystem::path stand_in =
        std::filesystem::path(search_root) / "Moved" / std::string(base_name(ref->path));
    std::filesystem::create_directories(stand_in.parent_path());
    std::ofstream(stand_in) << "stand-in";
  }
  if (missing.empty()) return 0;
  // Replaced before the dialog opens. The lambda holds its own copy of search_root.
  search_roots_source() = [search_root] {
    return std::vector<SearchRoot>{{search_root, "Archive", true}, {"/", "", false}};
  };
  window.select_rows(missing);
  window.open_search_for_selection();
  const QList<SearchDialog*> dialogs = window.findChildren<SearchDialog*>();
  if (dialogs.isEmpty()) return 1;
  SearchDialog& dialog = *dialogs.back();
  dialog.search();
  if (!wait_until([&] { return !dialog.searching(); })) return 1;
  // Selects the first hit so that the picture shows a selected row; without hits the dialog is
  // saved as it is.
  if (dialog.results()->topLevelItemCount() > 0) dialog.results()->topLevelItem(0)->setSelected(true);
  return save(dialog, out_dir + "/search.png") ? 0 : 1;
}
