#pragma once
#include <QCoreApplication>
#include <QElapsedTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/main_window.h"

namespace reelhaul {

void PrintTo(RowTag tag, std::ostream* out);

}  // namespace reelhaul

namespace reelhaul::testing {

// A volume under /Volumes (inside the private root the test runs in), removed at the end.
class Volume {
 public:
  Volume();
  ~Volume();
  Volume(const Volume&) = delete;
  Volume& operator=(const Volume&) = delete;

  // "/Volumes/<unique>/" + relative
  std::string path(const std::string& relative) const;
  // Writes a file of `size` bytes (a repeated pattern) and returns its path.
  std::string file(const std::string& relative, std::size_t size);
  // A plain project text naming `media` paths, written at `relative`; returns its path.
  std::string project(const std::string& relative, const std::vector<std::string>& media);

 private:
  std::filesystem::path root_;
};

// Records every box instead of showing it.
struct PromptLog {
  std::vector<std::string> warnings, errors, infos, opened, questions, offers;
  bool answer = true;            // to every question
  bool take_offers = false;      // the answer to every offer
  std::function<void()> on_box;  // called as each box would show (tests look at the window then)
  Prompts prompts();
};

// A main window whose boxes go to `log`.
struct WindowHarness {
  PromptLog log;
  std::unique_ptr<MainWindow> window = std::make_unique<MainWindow>();
  WindowHarness();
  WindowModel& model() { return window->model(); }
  // The cell text of the row shown at `position`; for the check column its check state as
  // "☑" (checked), "☐" (unchecked) or "" (no check box).
  std::string cell(int position, int column) const;
  // Scans `project` through the project field and the scan button, and waits for the list.
  void scan(const std::string& project);
};

// Processes events until `done` holds or `timeout_ms` passes; returns whether it holds.
bool wait_until(const std::function<bool()>& done, int timeout_ms = 20000);

}  // namespace reelhaul::testing
