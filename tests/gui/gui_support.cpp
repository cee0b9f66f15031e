/*
 * Gives the window tests their support: a throwaway folder tree, a recorder in place of message
 * boxes, and a main window wired to it. A test writes media and a project text into a Volume, then
 * has WindowHarness scan that project. Scans finish through the event loop, so waiting means
 * pumping events in wait_until until a condition holds. What the window would have asked or told
 * the user ends up in PromptLog, whose preset answers it gets back.
 */
#include "gui_support.h"

#include <QLineEdit>
#include <QThread>
#include <fstream>
#include <random>

#include "core/util/paths.h"
#include "gui/ref_table_model.h"

namespace reelhaul {

// The tag's numeric value indexes NAMES, so the names must keep the order of the enumerators.
// GoogleTest finds this by argument-dependent lookup, hence the namespace of RowTag.
void PrintTo(RowTag tag, std::ostream* out) {
  static constexpr const char* NAMES[] = {"none", "missing", "excluded", "copying", "done", "error"};
  *out << "RowTag::" << NAMES[static_cast<int>(tag)];
}

}  // namespace reelhaul

namespace reelhaul::testing {

namespace fs = std::filesystem;

Volume::Volume() {
  std::random_device random;
  const std::string name = "gui-" + std::to_string(random()) + "-" + std::to_string(random());
#ifdef _WIN32
  // Windows and Wine: a folder of the current one (the test run's work folder).
  root_ = fs::current_path() / name;
#else
  root_ = fs::path("/Volumes") / name;
#endif
  fs::create_directories(root_);
}

Volume::~Volume() {
  std::error_code error;
  // A test may have taken rights away from the root; without them the removal could fail. The
  // error_code overloads keep a failed cleanup from throwing out of the destructor.
  fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, error);
  fs::remove_all(root_, error);
}

std::string Volume::path(const std::string& relative) const {
  return from_fs_path((root_ / to_fs_path(relative)).make_preferred());
}

std::string Volume::file(const std::string& relative, std::size_t size) {
  const fs::path target = to_fs_path(path(relative));
  fs::create_directories(target.parent_path());
  std::ofstream out(target, std::ios::binary);
  std::string chunk(64 * 1024, '\0');
  for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>('a' + i % 26);
  // A size of 70,000 is written as 65,536 and then 4,464 bytes, the pattern starting again at 'a'
  // with each chunk; size 0 leaves an empty file.
  for (std::size_t left = size; left > 0;) {
    const std::size_t n = std::min(left, chunk.size());
    out.write(chunk.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
  return from_fs_path(target);
}

std::string Volume::project(const std::string& relative, const std::vector<std::string>& media) {
  std::string text = "<?xml version=\"1.0\"?>\n<Project>\n";
  for (const std::string& path : media) text += "  <ActualMediaFilePath>" + path + "</ActualMediaFilePath>\n";
  text += "</Project>\n";
  const fs::path target = to_fs_path(path(relative));
  fs::create_directories(target.parent_path());
  std::ofstream(target, std::ios::binary) << text;
  return from_fs_path(target);
}

// The callbacks hold this, so the log must outlive the window; WindowHarness declares it first for
// that reason. Texts are logged before on_box runs, and answers are read after it, so the hook can
// still change them.
Prompts PromptLog::prompts() {
  const auto box = [this](std::vector<std::string>& log, const std::string& text) {
    log.push_back(text);
    if (on_box) on_box();
  };
  return {.warning = [this, box](const std::string& text) { box(warnings, text); },
          .error = [this, box](const std::string& text) { box(errors, text); },
          .info = [this, box](const std::string& text) { box(infos, text); },
          .open_folder = [this](const std::string& folder) { opened.push_back(folder); },
          .question =
              [this, box](const std::string& text) {
                box(questions, text);
                return answer;
              },
          .offer =
              [this, box](const std::string& text) {
                box(offers, text);
                return take_offers;
              },
          .show_state = {},
          .close_question = {}};
}

WindowHarness::WindowHarness() {
  window->set_prompts(log.prompts());
  window->show();
}

std::string WindowHarness::cell(int position, int column) const {
  const QModelIndex index = window->table()->index(position, column);
  if (column == COL_CHECK) {
    const QVariant state = index.data(Qt::CheckStateRole);
    if (!state.isValid()) return "";
    return static_cast<Qt::CheckState>(state.toInt()) == Qt::Checked ? "☑" : "☐";
  }
  return index.data().toString().toStdString();
}

void WindowHarness::scan(const std::string& project) {
  window->project_field()->setText(QString::fromStdString(project));
  // setText alone does not emit textEdited, which Qt keeps for edits by the user.
  emit window->project_field()->textEdited(window->project_field()->text());
  window->scan();
  wait_until([this] { return !model().project.scanning; });
}

bool wait_until(const std::function<bool()>& done, int timeout_ms) {
  QElapsedTimer timer;
  timer.start();
  // The condition is tested before the clock, so one that already holds returns true without
  // processing events.
  while (!done()) {
    if (timer.elapsed() > timeout_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

}  // namespace reelhaul::testing
