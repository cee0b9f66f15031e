#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/cancel_flag.h"
#include "core/collect.h"
#include "core/media_ref.h"
#include "core/message_queue.h"
#include "gui/ref_rows.h"

// The main window's state and everything its controls do to it, without any toolkit: the window
// forwards events here and then shows what changed.
namespace reelhaul {

inline constexpr std::string_view PROMPT_SUMMARY = "プロジェクトを選んで「スキャン」を押してください。";
inline constexpr std::string_view DROP_SUMMARY =
    "プロジェクトを選ぶか、ここに .prproj をドラッグ&ドロップしてください。";

// Boxes and the folder opener, injectable so that tests never block or start a file browser.
struct Prompts {
  std::function<void(const std::string& text)> warning;
  std::function<void(const std::string& text)> error;
  std::function<void(const std::string& text)> info;
  std::function<void(const std::string& folder)> open_folder;
};

// What the copy worker tells the window.
struct CopyMessage {
  enum class Kind { progress, file, done, error };
  Kind kind = Kind::progress;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::string text;                 // progress: the file name; file: the outcome; error: the message
  const MediaRef* ref = nullptr;    // file: the record's identity
  CollectResult result;             // done
};

struct WindowState {
  std::optional<std::string> xml;
  bool gzip = true;
  // Shared so that a search dialog and a running copy keep the records they were handed.
  std::shared_ptr<MediaRefList> refs = std::make_shared<MediaRefList>();
  std::string prproj;
  bool busy = false;
  std::shared_ptr<CancelFlag> cancel;
  bool verify = false;  // the latest run is a verified collection
};

struct WindowModel {
  WindowModel();
  ~WindowModel();  // stops a running copy and waits for its cleanup
  WindowModel(const WindowModel&) = delete;
  WindowModel& operator=(const WindowModel&) = delete;

  WindowState state;

  // Control values.
  std::string var_prproj;
  std::string var_dest;
  bool var_samefolder = true;
  bool var_bytype = true;
  bool var_relink = true;
  bool var_system = false;
  bool var_verify = false;
  std::string var_summary{PROMPT_SUMMARY};

  // Control states.
  bool dest_enabled = false;
  bool btn_scan = true;
  bool btn_collect = false;
  bool btn_stop = false;
  int progress_value = 0;
  int progress_max = 100;

  RefRows rows;
  SortState sort_state;
  std::array<std::string, COLUMN_COUNT> headings;
  std::uint64_t rows_generation = 0;  // advances whenever the rows are replaced

  MessageQueue<CopyMessage> q;
  std::thread worker_thread;
  std::optional<RowId> scroll_to;  // the row a poll wants in view

  MessageQueue<std::vector<std::string>> drop_q;

  Prompts prompts;
  const CopyIo* io = nullptr;  // the copy's file-system calls; null: the system's (tests inject failures)
};

// White space, then double quotes, removed at both ends.
std::string trim_field(std::string_view text);

void update_dest_for_prproj(WindowModel& m);
void on_samefolder_toggle(WindowModel& m);
void reset_sort(WindowModel& m);

void do_scan(WindowModel& m);
void update_summary(WindowModel& m);
void toggle_item(WindowModel& m, RowId item);
void set_checked(WindowModel& m, const std::vector<RowId>& items, bool checked);
void set_all(WindowModel& m, bool select);
void sort_by(WindowModel& m, int col);

// Event handlers; each returns true when the list's own handling of the event is to be suppressed.
// `row` is the row under the pointer, `column` the column of the press (-1 outside the cells),
// `selected` the list's selection in display order.
bool on_tree_click(WindowModel& m, std::optional<RowId> row, int column, const std::vector<RowId>& selected);
bool on_tree_double(WindowModel& m, std::optional<RowId> row);
bool on_space(WindowModel& m, const std::vector<RowId>& selected);

// The copy run.
void do_collect(WindowModel& m);
void worker(std::string prproj, std::string dest, std::shared_ptr<MediaRefList> refs, std::string xml, bool gzip,
            bool by_type, bool relink, bool verify, std::shared_ptr<CancelFlag> cancel, MessageQueue<CopyMessage>& q,
            const CopyIo* io = nullptr);
// Handles every waiting message; returns false once the run has ended (no further poll).
bool poll_queue(WindowModel& m);
void do_stop(WindowModel& m);
// Closing the window: stops a running copy and waits until its partial file is cleaned up.
void stop_and_wait(WindowModel& m);

// Dropped files and the project given at start.
void on_drop(WindowModel& m, const std::vector<std::string>& files);
void poll_drops(WindowModel& m);

}  // namespace reelhaul
