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

#include "core/collect/collect.h"
#include "core/media_ref.h"
#include "core/proxy_choice.h"
#include "core/scan/project.h"
#include "core/util/cancel_flag.h"
#include "core/util/message_queue.h"
#include "gui/layout_model.h"
#include "gui/ref_rows.h"

// The main window's state and everything its controls do to it, without any toolkit: the window
// forwards events here and then shows what changed.
namespace reelhaul {

inline constexpr std::string_view PROMPT_SUMMARY = "プロジェクトを選んで「スキャン」を押してください。";
inline constexpr std::string_view DROP_SUMMARY =
    "プロジェクトを選ぶか、ここに .prproj をドラッグ&ドロップしてください。";
inline constexpr std::string_view STALE_SUMMARY =
    "プロジェクトが変更されました。「スキャン」を押して読み込み直してください。";
inline constexpr std::string_view EMPTY_SUMMARY = "このプロジェクトには素材ファイルの参照がありません。";
inline constexpr std::string_view FAILED_SUMMARY = "プロジェクトを読み込めませんでした。";
inline constexpr std::string_view NO_PROJECT_DROPPED = "ドロップされたファイルに .prproj がありません。";
inline constexpr std::string_view FILE_NOT_FOUND_SUMMARY = "ファイルが見つかりません: ";  // followed by the path

// "使用中のクリップのみ" turned on where it cannot help.
inline constexpr std::string_view USED_ONLY_UNAVAILABLE_TEXT =
    "このプロジェクトのシーケンス情報を読み取れないため、使用中かどうかを判断できません。\n"
    "すべての参照をコピー対象のままにします。";
inline constexpr std::string_view USED_ONLY_NO_SEQUENCE_TEXT =
    "このプロジェクトにはシーケンスがありません。\nどのファイルも使用中ではないため、すべてのチェックを外します。";
inline constexpr std::string_view USED_ONLY_NOTHING_USED_TEXT =
    "シーケンスで使われている(見つかった)ファイルがありません。\nすべてのチェックを外します。";

// Boxes and the folder opener, injectable so that tests never block or start a file browser.
struct Prompts {
  std::function<void(const std::string& text)> warning;
  std::function<void(const std::string& text)> error;
  std::function<void(const std::string& text)> info;
  std::function<void(const std::string& folder)> open_folder;
  // A yes/no question; true for yes.
  std::function<bool(const std::string& text)> question;
  // A warning that offers to do something about it (yes/no); true for yes.
  std::function<bool(const std::string& text)> offer;
  // Shows the model in the window: called before a box that tells how a run ended, so that the
  // window behind the box shows that end (may be empty).
  std::function<void()> show_state;
  // Closes the open question as if answered no: a run that ends while the window asks whether to
  // stop it has made the question moot (may be empty).
  std::function<void()> close_question;
};

// What the summary and the bar show for a run that could not start or did not end.
inline constexpr std::string_view RUN_FAILED_SUMMARY = "失敗 — ";
inline constexpr std::string_view RUN_FAILED_BAR_TEXT = "失敗";

// What the copy worker tells the window.
struct CopyMessage {
  enum class Kind { progress, file, done, error, bytes };
  Kind kind = Kind::progress;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::string text;                          // progress, bytes: the file name; error: the message
  const MediaRef* ref = nullptr;             // file: the record's identity
  FileOutcome outcome = FileOutcome::start;  // file
  CollectResult result;                      // done
  ByteProgress at;                           // bytes (its name is `text`)
  double elapsed_seconds = 0;                // bytes: since the run started
};

// What the scan worker tells the window: the scan's result, or the failure's message.
struct ScanMessage {
  std::string project;  // as scanned (trimmed)
  std::optional<ScanResult> scan;
  std::string error;
  std::vector<bool> in_project_folder;  // per record of the scan: a present file in the project's folder tree
};

// The project field and what its last scan found.
struct ProjectScan {
  std::string path;                       // the project field as typed
  bool include_system = false;            // the scan takes system and cache paths too
  bool scanning = false;                  // a scan runs on its worker
  bool scan_again = false;                // a project was dropped during the scan: scan it when that ends
  MessageQueue<ScanMessage> scan_events;  // from the scan worker
  std::thread scan_worker;
  // Of the last scan:
  std::string scanned;                      // the project it read (trimmed)
  std::shared_ptr<const std::string> text;  // the project's text, shared with a running copy as is
  bool was_gzip = true;
  // Shared so that a search dialog and a running copy keep the records they were handed.
  std::shared_ptr<MediaRefList> refs = std::make_shared<MediaRefList>();
  StructureSummary structure;  // sequences, or that they could not be read
};

// Where the copy goes.
struct DestinationChoice {
  std::string path;         // the destination field
  bool same_folder = true;  // the destination follows the project's folder and cannot be edited
};

// The reference list: one row per record of the scan, and how the list shows them.
struct ReferenceList {
  RefRows rows;
  SortState sort;
  std::array<std::string, COLUMN_COUNT> headings;
  std::uint64_t generation = 0;            // advances whenever the rows are replaced
  std::optional<RowId> scroll_to;          // the row a copy message wants in view
  bool used_only = false;                  // "使用中のクリップのみ": unused references come unticked
  ProxyChoice proxies = ProxyChoice::all;  // "プロキシ": the references the choice leaves out come unticked
};

// The copy: the choices for the next run, and the run under way or last ended.
struct CopyRun {
  // The boxes' choices (by type, relinked copy, verified) and the file-system calls (tests inject
  // failures); each run is handed a copy, with its reports and its stop added.
  CollectOptions options;
  bool running = false;          // a copy runs: the list and the project are not to be changed
  bool stopping = false;         // the latest run was asked to stop
  bool asking_to_close = false;  // the window asks whether to stop the run and close
  bool verified = false;         // the latest run is a verified collection
  std::shared_ptr<CancelFlag> cancel;
  int progress_value = 0;
  int progress_max = 100;
  std::string progress_text;         // on the progress bar: bytes, speed, time left
  bool failed = false;               // the latest run failed, or some of its files did: the bar shows it
  MessageQueue<CopyMessage> events;  // from the copy worker
  std::thread worker;
};

// Which controls take input.
struct EnabledControls {
  bool destination = false;
  bool scan = true;
  bool collect = false;
  bool stop = false;
};

struct WindowModel {
  WindowModel();
  ~WindowModel();  // stops a running copy and waits for its cleanup
  WindowModel(const WindowModel&) = delete;
  WindowModel& operator=(const WindowModel&) = delete;

  ProjectScan project;
  DestinationChoice destination;
  ReferenceList list;
  CopyRun copy;
  LayoutState layout;  // folder levels, clip names, camera files, the estimate (gui/layout_model.h)
  EnabledControls enabled;
  std::string summary{PROMPT_SUMMARY};
  Prompts prompts;
};

// What a copy worker is handed: the scanned project, where it goes, and how.
struct CopyJob {
  std::string prproj;
  std::string dest;
  std::shared_ptr<MediaRefList> refs;
  std::shared_ptr<const std::string> project_text;  // the window's own, never copied
  bool was_gzip = true;
  CollectOptions options;              // the reports are added by the worker
  std::shared_ptr<CancelFlag> cancel;  // what options.cancel points to, kept alive for the run
};

// Missing references that are no footage, counted apart from the missing files: texts that
// cannot be paths, and the project's own earlier path.
struct ApartCounts {
  std::uint64_t not_a_path = 0;
  std::uint64_t earlier_project = 0;
  std::uint64_t total() const { return not_a_path + earlier_project; }
};
ApartCounts count_apart(const WindowModel& m);
// " / パスではない 1{unit} / 元のプロジェクト 1{unit}" (each only when there is one).
std::string apart_text(const ApartCounts& apart, std::string_view unit);

// The choices of the option boxes, as the window keeps them between runs of the program.
struct OptionChoices {
  bool same_folder = true;
  bool by_type = true;
  bool make_relinked_copy = true;
  bool include_system = false;
  bool verify = false;
  bool used_only = false;
};
OptionChoices option_choices(const WindowModel& m);
// Sets the boxes as a new window starts (before any scan).
void apply_option_choices(WindowModel& m, const OptionChoices& choices);

// White space, then double quotes, removed at both ends.
std::string trim_field(std::string_view text);

// The destination follows the project: its folder, or the default one beside it.
void update_dest_for_project(WindowModel& m);
// The user typed or picked a destination.
void edit_dest_field(WindowModel& m, std::string text);
// Present files in the project's folder tree come unticked only while the copy goes into that
// very folder, which holds them already. Both calls above set those ticks again, on the rows the
// user has not ticked by hand.
// The same-folder box: with it on, the destination follows the project and cannot be edited.
void set_same_folder(WindowModel& m, bool on);
void reset_sort(WindowModel& m);

// Starts a scan of the project field's project on a worker; its result arrives on project.scan_events.
void scan_project(WindowModel& m);
// Takes the scan worker's result: fills the list, or shows the failure and leaves the list empty.
void handle_scan_events(WindowModel& m);
// Waits for a running scan and takes its result (tests, benchmarks).
void finish_scan(WindowModel& m);
// The user typed in the project field: the destination follows it, and a list scanned from
// another project can no longer be collected.
void edit_project_field(WindowModel& m, std::string text);
// The list shows another project than the project field names.
bool list_is_stale(const WindowModel& m);
// The "使用中のクリップのみ" box: on, every present reference that no sequence uses is unticked (the
// user may tick any back); off, those get back the ticks the user had set on them, and the others
// are ticked again (unless they lie in the project's folder and the copy goes there). On, it warns
// where the structure could not be read (and then changes nothing) or where no file is used.
// Nothing during a copy.
void set_used_only(WindowModel& m, bool on);
// The proxy choice: the present references it leaves out (the proxies, or everything but them) are
// unticked, the others ticked again, whatever was set on them by hand (the user may change any
// afterwards). Nothing during a copy.
void set_proxy_choice(WindowModel& m, ProxyChoice choice);
void update_summary(WindowModel& m);
void toggle_row(WindowModel& m, RowId item);
void tick_rows(WindowModel& m, const std::vector<RowId>& items, bool checked);
void tick_all_rows(WindowModel& m, bool select);
void sort_by_column(WindowModel& m, int col);

// Event handlers; each returns true when the list's own handling of the event is to be suppressed.
// `row` is the row under the pointer, `column` the column of the press (-1 outside the cells),
// `selected` the list's selection in display order.
bool handle_list_press(WindowModel& m, std::optional<RowId> row, int column, const std::vector<RowId>& selected);
bool handle_list_double_click(WindowModel& m, std::optional<RowId> row);
bool handle_space_key(WindowModel& m, const std::vector<RowId>& selected);

// The copy run.
void start_collection(WindowModel& m);
// The copy worker's body: collects and reports everything through `events`.
void run_collection(CopyJob job, MessageQueue<CopyMessage>& events);
// Handles every waiting message of the copy worker, in order (the window calls it whenever the
// queue reports an arrival).
void handle_copy_events(WindowModel& m);
void stop_collection(WindowModel& m);
// Closing the window: stops a running copy and waits until its partial file is cleaned up.
void stop_and_wait(WindowModel& m);
// Whether the window may close: during a copy it asks first, and on yes stops the copy and waits
// for its cleanup. A run that ends while the question is open closes the question (no: the
// window stays and shows how the run ended).
bool confirm_close(WindowModel& m);

// Dropped files and the project given at start: opens and scans the first existing project file.
void open_dropped_project(WindowModel& m, const std::vector<std::string>& files);

}  // namespace reelhaul
