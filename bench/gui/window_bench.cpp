// The window's own costs on a large project, offscreen:
//   window_bench [REFS] [TEXT_MB]   (defaults 20000 and 16)
//   window_bench --project FILE     an existing project instead, such as make_project writes for the
//                                   same REFS and TEXT_MB: the process's peak memory (time -v) is then
//                                   the window's own, without the generator's
// 1. the scan on its worker: how long, and the longest the event loop went without running
//    (a 5 ms timer ticks throughout, as input would be handled),
// 2. filling the list once the scan's result is there (until the view has laid out its rows),
// 3. a heading sort by name, by path and by size,
// 4. opening the search dialog for up to 25,000 missing rows,
// 5. handling at once the messages of a copy of 5,000 small files (start, bytes, outcome, progress
//    each).
// Prints the median of 5 runs of each in milliseconds (of 3 for the scan).
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

#include "gui/main_window.h"
#include "gui/ref_table_model.h"
#include "gui/search_dialog.h"
#include "tests/project_gen/project_gen.h"

using namespace reelhaul;
using namespace reelhaul::gen;

namespace {

template <typename F>
double median_ms(F&& run, int reps = 5) {
  std::vector<double> times;
  for (int i = 0; i < reps; ++i) {
    QElapsedTimer timer;
    timer.start();
    run();
    times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const bool given = argc > 2 && std::string_view(argv[1]) == "--project";
  std::filesystem::path project;
  if (given) {
    project = argv[2];
  } else {
    GenOptions options;
    options.distinct_refs = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20000;
    options.target_bytes = (argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 16) << 20;
    project =
        std::filesystem::temp_directory_path() / ("reelhaul-window-bench-" + std::to_string(getpid()) + ".prproj");
    write_file(project.string(), compress_project(generate_project_text(options), 6));
  }
  std::printf("project: %.1f MB gzip\n", static_cast<double>(std::filesystem::file_size(project)) / 1e6);

  MainWindow window;
  window.set_prompts({.warning = [](const std::string&) {},
                      .error = [](const std::string& e) { std::fprintf(stderr, "%s\n", e.c_str()); },
                      .info = [](const std::string&) {},
                      .open_folder = [](const std::string&) {},
                      .question = [](const std::string&) { return true; },
                      .offer = [](const std::string&) { return false; },
                      .show_state = {},
                      .close_question = {}});
  window.show();
  window.model().project.path = project.string();
  window.refresh();

  // The scan runs on its worker while the event loop keeps turning. Its arrival is noted here
  // instead of handled by the window, so that the list's fill is timed on its own below.
  std::atomic<bool> arrived{false};
  window.model().project.scan_events.notify_with([&arrived] { arrived = true; });
  std::vector<double> scans, gaps, fills;
  for (int rep = 0; rep < 3; ++rep) {
    QElapsedTimer since_tick;
    double longest_gap = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      longest_gap = std::max(longest_gap, static_cast<double>(since_tick.nsecsElapsed()) / 1e6);
      since_tick.start();
    });
    QElapsedTimer timer;
    timer.start();
    arrived = false;
    window.scan();
    since_tick.start();
    ticker.start();
    while (!arrived) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    ticker.stop();
    scans.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    gaps.push_back(longest_gap);
    // The scan's result, then the list: measured as the window does it.
    if (window.model().project.scan_worker.joinable()) window.model().project.scan_worker.join();
    QElapsedTimer fill;
    fill.start();
    finish_scan(window.model());
    window.refresh();
    QCoreApplication::processEvents();
    fills.push_back(static_cast<double>(fill.nsecsElapsed()) / 1e6);
  }
  std::sort(scans.begin(), scans.end());
  std::sort(gaps.begin(), gaps.end());
  std::sort(fills.begin(), fills.end());
  std::printf("rows: %zu\n", window.model().list.rows.size());
  std::printf("scan on the worker: %.1f ms; longest event-loop gap meanwhile: %.1f ms (worst of 3: %.1f)\n", scans[1],
              gaps[1], gaps[2]);
  std::printf("fill the list after the scan: %.1f ms\n", fills[1]);
  if (std::getenv("WINDOW_BENCH_REFRESH_ONLY") != nullptr) {  // for profiling one refresh
    const double refresh = median_ms([&] {
      window.refresh();
      QCoreApplication::processEvents();
    });
    std::printf("one refresh: %.1f ms\n", refresh);
    window.model().copy.running = true;
    const double copying = median_ms([&] {
      window.refresh();
      QCoreApplication::processEvents();
    });
    std::printf("one refresh, copying: %.1f ms\n", copying);
    return 0;
  }
  for (const int col : {COL_NAME, COL_PATH, COL_SIZE}) {
    const double sort = median_ms([&] {
      window.sort_column(col);
      QCoreApplication::processEvents();
    });
    const double rows_only = median_ms([&] {
      SortState state;
      sort_rows(window.model().list.rows, state, col);
    });
    std::printf("sort by %s: %.1f ms (of which reordering the rows: %.1f ms)\n",
                std::string(COLUMN_NAMES[static_cast<std::size_t>(col)]).c_str(), sort, rows_only);
  }

  // The search dialog for up to 25,000 missing rows, selected as a user would: sorted by status,
  // then one Shift-click range.
  window.sort_column(COL_STATUS);
  std::vector<RowId> missing;
  for (const RowId id : window.model().list.rows.order) {
    if (window.model().list.rows.ref_of(id)->status == RefStatus::missing && missing.size() < 25000) {
      missing.push_back(id);
    }
  }
  window.select_rows(missing);
  const double selection = median_ms([&] { (void)window.selected_rows(); });
  std::printf("reading the selection of %zu rows: %.1f ms\n", missing.size(), selection);
  const double open = median_ms([&] {
    window.open_search_for_selection();
    QCoreApplication::processEvents();
  });
  std::printf("open the search dialog for %zu missing rows: %.1f ms\n", missing.size(), open);
  for (SearchDialog* dialog : window.findChildren<SearchDialog*>()) delete dialog;

  // The window finds a whole copy's worth of messages waiting.
  WindowModel& model = window.model();
  model.copy.running = true;
  const std::size_t files = std::min<std::size_t>(5000, model.project.refs->size());
  const double drain = median_ms([&] {
    for (std::size_t i = 0; i < files; ++i) {
      MediaRef& ref = (*model.project.refs)[i];
      model.copy.events.put({CopyMessage::Kind::file, 0, 0, {}, &ref, FileOutcome::start, {}, {}, 0});
      CopyMessage bytes;
      bytes.kind = CopyMessage::Kind::bytes;
      bytes.text = "clip.mov";
      bytes.at = {i + 1, files, {}, 0, 1000, i * 1000, files * 1000, i * 1000};
      bytes.elapsed_seconds = 2.0;
      model.copy.events.put(std::move(bytes));
      model.copy.events.put({CopyMessage::Kind::file, 0, 0, {}, &ref, FileOutcome::copied, {}, {}, 0});
      model.copy.events.put(
          {CopyMessage::Kind::progress, i + 1, files, "clip.mov", nullptr, FileOutcome::start, {}, {}, 0});
    }
    handle_copy_events(model);
    window.refresh();
    QCoreApplication::processEvents();
  });
  std::printf("handling %zu waiting messages: %.1f ms\n", files * 4, drain);
  // One refresh of the window during a copy (it happens at most every 100 ms).
  const double refresh = median_ms([&] {
    window.refresh();
    QCoreApplication::processEvents();
  });
  std::printf("one refresh during a copy: %.1f ms\n", refresh);
  model.copy.running = false;
  if (!given) std::filesystem::remove(project);
  return 0;
}
