// The window's own costs on a large project, offscreen:
//   window_bench [REFS]   (default 20000)
// 1. scan plus filling the list (until the view has laid out its rows),
// 2. a heading sort by name, by path and by size,
// 3. handling at once the messages of a copy of 5,000 small files (start, outcome, progress each).
// Prints the median of 5 runs of each in milliseconds.
#include <QApplication>
#include <QElapsedTimer>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "bench/gen/project_gen.h"
#include "gui/main_window.h"
#include "gui/ref_table_model.h"

using namespace reelhaul;
using namespace reelhaul::gen;

namespace {

template <typename F>
double median_ms(F&& run) {
  std::vector<double> times;
  for (int i = 0; i < 5; ++i) {
    QElapsedTimer timer;
    timer.start();
    run();
    times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
  }
  std::sort(times.begin(), times.end());
  return times[2];
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const std::size_t refs = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20000;

  GenOptions options;
  options.distinct_refs = refs;
  options.target_bytes = std::uint64_t{16} << 20;
  const std::filesystem::path project =
      std::filesystem::temp_directory_path() / ("reelhaul-window-bench-" + std::to_string(getpid()) + ".prproj");
  write_file(project.string(), compress_project(generate_project_text(options), 6));

  MainWindow window;
  window.set_prompts({[](const std::string&) {}, [](const std::string& e) { std::fprintf(stderr, "%s\n", e.c_str()); },
                      [](const std::string&) {}, [](const std::string&) {}});
  window.show();
  window.model().project_path = project.string();
  window.refresh();

  const double scan = median_ms([&] {
    window.scan();
    finish_scan(window.model());
    window.refresh();
    QCoreApplication::processEvents();
  });
  std::printf("rows: %zu\n", window.model().rows.size());
  std::printf("scan + fill list: %.1f ms\n", scan);
  for (const int col : {COL_NAME, COL_PATH, COL_SIZE}) {
    const double sort = median_ms([&] {
      window.sort_column(col);
      QCoreApplication::processEvents();
    });
    std::printf("sort by %s: %.1f ms\n", std::string(COLUMN_NAMES[static_cast<std::size_t>(col)]).c_str(), sort);
  }

  // The window finds a whole copy's worth of messages waiting.
  WindowModel& model = window.model();
  model.state.copying = true;
  const std::size_t files = std::min<std::size_t>(5000, model.state.refs->size());
  const double drain = median_ms([&] {
    for (std::size_t i = 0; i < files; ++i) {
      MediaRef& ref = (*model.state.refs)[i];
      model.copy_events.put({CopyMessage::Kind::file, 0, 0, {}, &ref, FileOutcome::start, {}});
      model.copy_events.put({CopyMessage::Kind::file, 0, 0, {}, &ref, FileOutcome::copied, {}});
      model.copy_events.put({CopyMessage::Kind::progress, i + 1, files, "clip.mov", nullptr, FileOutcome::start, {}});
    }
    handle_copy_events(model);
    window.refresh();
    QCoreApplication::processEvents();
  });
  std::printf("handling %zu waiting messages: %.1f ms\n", files * 3, drain);
  model.state.copying = false;
  std::filesystem::remove(project);
  return 0;
}
