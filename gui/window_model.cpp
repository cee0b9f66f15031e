/*
 * Holds the rules behind the main window: scanning a project, choosing the destination, ticking
 * rows and summing up what a copy would take. A scan runs on a worker that hands back one message;
 * its result replaces the list, the program's ticks are set, and the summary is built last. A tick
 * is either the user's or the program's, and changes of destination or options recompute only the
 * program's. Most handlers end in update_summary, which also decides whether collecting is
 * enabled. While a copy runs, rows keep their ticks and no scan can start.
 */
#include "gui/window_model.h"

#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include "core/messages.h"
#include "core/scan/project.h"
#include "core/scan/project_structure.h"
#include "core/util/app_info.h"
#include "core/util/case_map.h"
#include "core/util/human_size.h"
#include "core/util/paths.h"

namespace reelhaul {

WindowModel::WindowModel() { list.headings = headings_for(list.sort); }

WindowModel::~WindowModel() {
  // Both workers must have ended before the members go: the scan thread holds a reference to the
  // scan_events queue inside this model.
  stop_and_wait(*this);
  if (project.scan_worker.joinable()) project.scan_worker.join();
}

namespace {

// Length of the white-space character at the start of `text` (0 if none): ASCII and C1 spaces
// and separators, no-break and ideographic spaces.
std::size_t space_at_start(std::string_view text) {
  static constexpr std::string_view WIDE_SPACES[] = {
      "\u0085", "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
      "\u2007", "\u2008", "\u2009", "\u200a", "\u2028", "\u2029", "\u202f", "\u205f", "\u3000"};
  if (text.empty()) return 0;
  const unsigned char c = static_cast<unsigned char>(text.front());
  if (c == ' ' || (c >= '\t' && c <= '\r') || (c >= 0x1c && c <= 0x1f)) return 1;
  // These take two or three bytes in UTF-8, so the returned length is a count of bytes, not of
  // characters.
  for (const std::string_view space : WIDE_SPACES) {
    if (text.starts_with(space)) return space.size();
  }
  return 0;
}

std::size_t space_at_end(std::string_view text) {
  // Tries the last one, two and three bytes, and a tail counts only if one space fills it exactly.
  // For an ideographic space (E3 80 80) the tails 80 and 80 80 match nothing and the third try
  // returns 3.
  for (std::size_t length = 1; length <= 3 && length <= text.size(); ++length) {
    const std::string_view tail = text.substr(text.size() - length);
    if (space_at_start(tail) == length) return length;
  }
  return 0;
}

bool names_existing_file(const std::string& path) {
  std::error_code error;
  // The error_code overload makes an unreadable path count as no file instead of throwing.
  return std::filesystem::is_regular_file(to_fs_path(path), error);
}

std::string project_folder(std::string_view prproj) { return local_parent(absolute_local(prproj)); }

std::vector<RowId> all_rows(const WindowModel& m) { return m.list.rows.order; }

// What the summary adds from the project's structure: the references sequences use and those
// they do not, or that the sequences could not be read.
std::string structure_summary(const WindowModel& m) {
  const StructureSummary& structure = m.project.structure;
  if (!structure.available) return structure.expected ? " / " + std::string(STRUCTURE_UNAVAILABLE_TEXT) : "";
  std::uint64_t used = 0, unused = 0;
  for (const MediaRef& ref : *m.project.refs) {
    // Excluded files count on neither side; missing ones do count, so the two numbers can add up
    // to more than the files present.
    if (ref.status == RefStatus::excluded) continue;
    (is_used(ref) ? used : unused) += 1;
  }
  return " / 使用中 " + std::to_string(used) + " 件 / 未使用 " + std::to_string(unused) + " 件";
}

}  // namespace

ApartCounts count_apart(const WindowModel& m) {
  ApartCounts counts;
  for (const Row& row : m.list.rows.rows) {
    if (row.ref->status != RefStatus::missing) continue;
    // The earlier project is tested first, so a row that is both is counted once. update_summary
    // subtracts the total from the missing files, and a row counted twice would make that wrong.
    if (row.ref->earlier_project_path) {
      ++counts.earlier_project;
    } else if (row.not_a_path) {
      ++counts.not_a_path;
    }
  }
  return counts;
}

std::string apart_text(const ApartCounts& apart, std::string_view unit) {
  std::string text;
  const auto add = [&](std::string_view label, std::uint64_t n) {
    // A zero count leaves its part out altogether, so with nothing set apart the text is empty.
    if (n > 0) text += " / " + std::string(label) + " " + std::to_string(n) + std::string(unit);
  };
  add(NOT_A_PATH_TEXT, apart.not_a_path);
  add(EARLIER_PROJECT_TEXT, apart.earlier_project);
  return text;
}

OptionChoices option_choices(const WindowModel& m) {
  return {.same_folder = m.destination.same_folder,
          .by_type = m.copy.options.by_type,
          .make_relinked_copy = m.copy.options.make_relinked_copy,
          .include_system = m.project.include_system,
          .verify = m.copy.options.verify,
          .used_only = m.list.used_only};
}

void apply_option_choices(WindowModel& m, const OptionChoices& choices) {
  m.copy.options.by_type = choices.by_type;
  m.copy.options.make_relinked_copy = choices.make_relinked_copy;
  m.project.include_system = choices.include_system;
  m.copy.options.verify = choices.verify;
  m.list.used_only = choices.used_only;
  // Comes last: it may recompute the ticks, and those depend on used_only set above.
  set_same_folder(m, choices.same_folder);
}

// Strips white space first and quotes after it, so a path pasted as "D:\a b.prproj" with blanks
// around the quotes becomes D:\a b.prproj. Blanks just inside the quotes stay.
std::string trim_field(std::string_view text) {
  while (std::size_t n = space_at_start(text)) text.remove_prefix(n);
  while (std::size_t n = space_at_end(text)) text.remove_suffix(n);
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return std::string(text);
}

namespace {

// A folder's comparison form, as is_under compares folders.
std::string folder_key(std::string_view folder) {
  // Trailing backslashes are dropped below, so a folder typed with or without one gives the same
  // key.
  std::string key = path_key(absolute_local(clean_path(folder)));
  while (!key.empty() && key.back() == '\\') key.pop_back();
  return key;
}

bool copies_into_project_folder(const WindowModel& m) {
  const std::string dest = trim_field(m.destination.path);
  // Compares with the scanned project, not the one in the field, because the rows being ticked
  // came from that scan.
  if (dest.empty() || m.project.scanned.empty()) return false;
  return folder_key(dest) == folder_key(project_folder(m.project.scanned));
}

// Sets the ticks of `rows` that the user has not set by hand, and what their tips say.
void set_program_ticks(WindowModel& m, const std::vector<RowId>& rows) {
  // Both conditions are the same for every row, so they are worked out once before the loop.
  const bool into_project_folder = copies_into_project_folder(m);
  const bool leave_out_unused = m.list.used_only && m.project.structure.available;
  for (const RowId id : rows) {
    Row& row = m.list.rows.rows[id];
    if (row.ref->status != RefStatus::ok || row.ticked_by_hand) continue;
    // The first reason that fits wins: a file already in the project folder shows that reason even
    // if it is also unused. With no reason left the row is ticked again, so this both sets and
    // clears ticks.
    SkipReason reason = SkipReason::none;
    if (row.in_project_folder && into_project_folder) {
      reason = SkipReason::in_project_folder;
    } else if (leave_out_unused && !is_used(*row.ref)) {
      reason = SkipReason::unused;
    } else if (!proxy_choice_takes(m.list.proxies, *row.ref)) {
      reason = SkipReason::proxy_choice;
    }
    row.skip_reason = reason;
    const bool skip = reason != SkipReason::none;
    // Only a real change of the tick drops the outcome colour; recomputing the same answer leaves
    // the last copy's colours in place.
    if (row.ref->user_skip != skip) {
      row.ref->user_skip = skip;
      row.coloured_by_outcome = false;  // the colour follows the tick again
    }
  }
}

// After the destination changed: the ticks that depend on it. Not during a copy, which has
// taken its destination and its list.
void destination_changed(WindowModel& m) {
  if (m.copy.running || m.project.scanning) return;
  set_program_ticks(m, m.list.rows.order);
  // The space figures belong to the old destination, so they are marked stale before the summary
  // is built.
  m.layout.space_stale = true;
  update_summary(m);
}

}  // namespace

void update_dest_for_project(WindowModel& m) {
  const std::string prproj = trim_field(m.project.path);
  // Without a project there is no folder to derive, so the destination stays as it was.
  if (prproj.empty()) return;
  m.destination.path = m.destination.same_folder ? project_folder(prproj) : default_dest(prproj);
  destination_changed(m);
}

void edit_dest_field(WindowModel& m, std::string text) {
  m.destination.path = std::move(text);
  destination_changed(m);
}

void set_same_folder(WindowModel& m, bool on) {
  m.destination.same_folder = on;
  // The field can be edited only while the destination is not tied to the project's folder.
  m.enabled.destination = !m.destination.same_folder;
  update_dest_for_project(m);
}

void reset_sort(WindowModel& m) {
  m.list.sort = SortState{};
  m.list.headings = headings_for(m.list.sort);
}

namespace {

// Nothing of an earlier scan stays that could be collected by mistake.
void clear_list(WindowModel& m) {
  m.project.text.reset();
  // A new list is made instead of emptying the old one: an open search dialog may share the old
  // list and still point into it.
  m.project.refs = std::make_shared<MediaRefList>();
  m.project.scanned.clear();
  m.project.structure = {};
  // Rows refer to records, so they are rebuilt from the new list at once and none is left pointing
  // at a record that may be gone.
  fill_rows(m.list.rows, *m.project.refs);
  reset_sort(m);
  ++m.list.generation;
  m.enabled.collect = false;
  // The bar told of a run on the list that has gone.
  m.copy.progress_value = 0;
  m.copy.progress_text.clear();
  m.copy.failed = false;
}

// Runs on the scan thread with its own copies of the path and options; the queue is the only thing
// it shares with the model. An exception must not leave the thread, so it becomes the error text.
void run_scan(std::string prproj, bool include_system, std::string folder, MessageQueue<ScanMessage>& events) {
  ScanMessage message;
  message.project = prproj;
  try {
    ScanResult scan = scan_prproj(prproj, include_system, StructureReading::always);  // used and unused counts
    // Whether they come unticked depends on the destination, which may change until the list is shown.
    message.in_project_folder.resize(scan.refs.size());
    for (std::size_t i = 0; i < scan.refs.size(); ++i) {
      const MediaRef& ref = scan.refs[i];
      // One flag for each record, at the same index. handle_scan_events relies on this when it
      // copies the flags to rows.
      message.in_project_folder[i] = ref.status == RefStatus::ok && is_under(ref.path, folder);
    }
    message.scan = std::move(scan);
  } catch (const std::exception& failure) {
    message.error = failure.what();
  } catch (...) {
    message.error = "不明なエラー";
  }
  // Put on success and failure alike. scanning is reset only when this message is handled, so
  // without it no further scan could start.
  events.put(std::move(message));
}

}  // namespace

void scan_project(WindowModel& m) {
  if (m.project.scanning || m.copy.running) return;
  const std::string prproj = trim_field(m.project.path);
  if (prproj.empty() || !names_existing_file(prproj)) {
    // A bad path also removes the old list, so nothing from the previous project can be collected
    // under the new name.
    clear_list(m);
    m.summary = FAILED_SUMMARY;
    m.prompts.warning(".prproj ファイルを指定してください。");
    return;
  }
  const std::string folder = project_folder(prproj);
  if (m.destination.same_folder) {
    m.destination.path = folder;
  } else if (m.destination.path.empty()) {
    // Filled in only when empty, so a destination the user typed survives a new scan.
    m.destination.path = default_dest(prproj);
  }
  // The old list goes at once: until the new one is there, nothing can be collected.
  clear_list(m);
  m.project.scanning = true;
  m.enabled.scan = false;
  m.summary = "スキャン中… " + prproj;
  if (m.project.scan_worker.joinable()) m.project.scan_worker.join();  // the previous scan has put its result
  // The queue is passed by reference, so the model has to outlive the thread; its destructor joins
  // for that reason.
  m.project.scan_worker =
      std::thread(run_scan, prproj, m.project.include_system, folder, std::ref(m.project.scan_events));
}

void handle_scan_events(WindowModel& m) {
  for (ScanMessage& message : m.project.scan_events.take_all()) {
    m.project.scanning = false;
    m.enabled.scan = !m.copy.running;
    // No result means that the scan threw. The message then carries the error text and the list
    // stays empty.
    if (!message.scan) {
      clear_list(m);
      m.summary = FAILED_SUMMARY;
      m.prompts.error("読み込みに失敗しました:\n" + message.error);
      continue;
    }
    m.project.text = std::make_shared<const std::string>(std::move(message.scan->xml_text));
    m.project.was_gzip = message.scan->was_gzip;
    m.project.refs = std::make_shared<MediaRefList>(std::move(message.scan->refs));
    m.project.scanned = message.project;
    m.project.structure = std::move(message.scan->structure);
    // Needs the new records in place. Row numbers match record numbers here, which the next loop
    // depends on.
    fill_rows(m.list.rows, *m.project.refs);  // in the records' order
    for (std::size_t i = 0; i < message.in_project_folder.size() && i < m.list.rows.size(); ++i) {
      m.list.rows.rows[i].in_project_folder = message.in_project_folder[i];
    }
    // Must follow the scanned path, the structure and the folder flags set above, since each of
    // them can decide a tick.
    set_program_ticks(m, m.list.rows.order);
    reset_sort(m);
    ++m.list.generation;
    layout_scanned(m);
    update_summary(m);
  }
  // The flag is cleared before the scan starts, so several drops during one scan lead to a single
  // new scan, of the project dropped last.
  if (std::exchange(m.project.scan_again, false) && !m.project.scanning) scan_project(m);
}

void finish_scan(WindowModel& m) {
  // Waits for the worker first, so its message is certain to be in the queue when it is drained.
  if (m.project.scan_worker.joinable()) m.project.scan_worker.join();
  handle_scan_events(m);
}

// Typing the scanned path back makes the list current again without a new scan, since only the
// trimmed texts are compared. Before any scan there is no text and nothing is stale.
bool list_is_stale(const WindowModel& m) { return m.project.text && trim_field(m.project.path) != m.project.scanned; }

void edit_project_field(WindowModel& m, std::string text) {
  m.project.path = std::move(text);
  update_dest_for_project(m);
  update_summary(m);
}

void update_summary(WindowModel& m) {
  // Comes before the early returns, so the space figures are brought up to date even when there is
  // no list to sum up.
  update_space_summary(m);
  const MediaRefList& refs = *m.project.refs;
  // Before the first scan, during one and after a failed one the summary says so itself.
  if (m.project.scanning || !m.project.text) {
    m.enabled.collect = false;
    return;
  }
  if (list_is_stale(m)) {
    m.summary = STALE_SUMMARY;
    m.enabled.collect = false;
    return;
  }
  if (refs.empty()) {
    m.summary = EMPTY_SUMMARY;
    m.enabled.collect = false;
    return;
  }
  std::uint64_t ticked = 0, present = 0, ticked_size = 0, missing = 0, excluded = 0;
  const ApartCounts apart = count_apart(m);
  for (const MediaRef& ref : refs) {
    switch (ref.status) {
      case RefStatus::ok:
        ++present;
        if (!ref.user_skip) {
          ++ticked;
          ticked_size += ref.size;
        }
        break;
      case RefStatus::missing: ++missing; break;
      case RefStatus::excluded: ++excluded; break;
    }
  }
  // Files set apart are taken out of the missing count and named on their own: with 10 missing, 3
  // of them set apart, it shows 7 missing and then the 3. The ticked size adds only present files.
  m.summary = "コピー対象 " + std::to_string(ticked) + "/" + std::to_string(present) + " 件 (" +
              human_size(ticked_size) + ") / 見つからない " + std::to_string(missing - apart.total()) +
              " 件 / 対象外 " + std::to_string(excluded) + " 件" + apart_text(apart, " 件");
  m.summary += structure_summary(m);
  // With nothing to copy the button still writes the report (start_collection asks first).
  m.enabled.collect = !m.copy.running;
}

namespace {

// Turning "使用中のクリップのみ" on where it can decide nothing, or where it leaves nothing ticked,
// says so.
void warn_about_used_only(WindowModel& m) {
  if (!m.project.text || m.project.refs->empty()) return;
  if (!m.project.structure.available) {
    m.prompts.warning(std::string(USED_ONLY_UNAVAILABLE_TEXT));
    return;
  }
  std::size_t present = 0, used = 0;
  for (const MediaRef& ref : *m.project.refs) {
    if (ref.status != RefStatus::ok) continue;
    ++present;
    if (is_used(ref)) ++used;
  }
  // With no present file, or at least one in use, the option still leaves a sensible choice and
  // needs no warning.
  if (present == 0 || used > 0) return;
  m.prompts.warning(
      std::string(m.project.structure.sequences.empty() ? USED_ONLY_NO_SEQUENCE_TEXT : USED_ONLY_NOTHING_USED_TEXT));
}

}  // namespace

void set_used_only(WindowModel& m, bool on) {
  m.list.used_only = on;
  // During a copy only the setting is stored; ticks and summary stay as they are.
  if (m.copy.running) return;
  if (on) warn_about_used_only(m);
  // Without a readable structure no row can be called unused, so no tick changes.
  if (!m.project.structure.available) return;
  // On, the box decides the unused rows, holding what the user had set on them; off, it gives
  // that back.
  std::vector<RowId> unused;
  for (const RowId id : m.list.rows.order) {
    Row& row = m.list.rows.rows[id];
    if (row.ref->status != RefStatus::ok || is_used(*row.ref)) continue;
    if (on && row.ticked_by_hand) {
      // Holds the user's tick and hands the row to the program. An unused row ticked by hand is
      // held as true and then unticked by set_program_ticks; turning the option off restores the
      // tick as the user's own.
      row.held_hand_tick = !row.ref->user_skip;
      row.ticked_by_hand = false;
    } else if (!on && row.held_hand_tick && !row.ticked_by_hand) {
      // Reached only if the user has not touched the row since. A tick set by hand while the
      // option was on clears the held value and wins.
      row.ref->user_skip = !*row.held_hand_tick;
      row.ticked_by_hand = true;
      row.skip_reason = SkipReason::none;
      row.coloured_by_outcome = false;
    }
    if (!on) row.held_hand_tick.reset();
    unused.push_back(id);
  }
  // Rows just given back count as ticked by hand and are passed over; the others are judged again
  // by all the reasons, not only by use.
  set_program_ticks(m, unused);
  update_summary(m);
}

void set_proxy_choice(WindowModel& m, ProxyChoice choice) {
  if (m.copy.running) return;
  const ProxyChoice before = std::exchange(m.list.proxies, choice);
  // The rows the choice decides, now or before: their ticks are the program's again.
  std::vector<RowId> decided;
  for (const RowId row : m.list.rows.order) {
    const MediaRef* ref = m.list.rows.ref_of(row);
    if (ref == nullptr || ref->status != RefStatus::ok) continue;
    // A row that both the old and the new choice take is not affected and keeps its tick, even one
    // set by hand.
    if (proxy_choice_takes(choice, *ref) && proxy_choice_takes(before, *ref)) continue;
    m.list.rows.rows[row].ticked_by_hand = false;
    decided.push_back(row);
  }
  set_program_ticks(m, decided);
  update_summary(m);
}

namespace {

void tick_by_hand(Row& row, bool checked) {
  row.ref->user_skip = !checked;
  row.ticked_by_hand = true;
  // A new decision by the user replaces the one held while the used-only option was on.
  row.held_hand_tick.reset();
  row.skip_reason = SkipReason::none;
  row.coloured_by_outcome = false;  // the colour follows the tick again
}

}  // namespace

void toggle_row(WindowModel& m, RowId item) {
  MediaRef* ref = m.list.rows.ref_of(item);
  if (ref == nullptr || ref->status != RefStatus::ok || m.copy.running) return;
  // Passing user_skip as the wanted state inverts it: a skipped row becomes ticked and a ticked
  // one skipped.
  tick_by_hand(m.list.rows.rows[item], ref->user_skip);
  update_summary(m);
}

void tick_rows(WindowModel& m, const std::vector<RowId>& items, bool checked) {
  if (m.copy.running) return;
  for (const RowId item : items) {
    MediaRef* ref = m.list.rows.ref_of(item);
    // Only present files can be ticked, so missing and excluded rows in a selection are passed
    // over.
    if (ref == nullptr || ref->status != RefStatus::ok) continue;
    tick_by_hand(m.list.rows.rows[item], checked);
  }
  // Once after the loop, since the summary walks the whole list.
  update_summary(m);
}

void tick_all_rows(WindowModel& m, bool select) { tick_rows(m, all_rows(m), select); }

void sort_by_column(WindowModel& m, int col) {
  // The headings are rebuilt only when sort_rows reports true.
  if (sort_rows(m.list.rows, m.list.sort, col)) m.list.headings = headings_for(m.list.sort);
}

bool handle_list_press(WindowModel& m, std::optional<RowId> row, int column, const std::vector<RowId>& selected) {
  if (!row || column != COL_CHECK) return false;
  const bool in_selection = std::find(selected.begin(), selected.end(), *row) != selected.end();
  // A press on the check cell inside a selection of several rows sets them all and returns true.
  // Any other press on a check cell toggles its own row and returns false.
  if (selected.size() > 1 && in_selection) {
    const MediaRef* ref = m.list.rows.ref_of(*row);
    // The pressed row decides for all: if it was unticked, every selected present file ends
    // ticked, including those that already were. If the pressed row is not a present file, nothing
    // changes.
    if (ref != nullptr && ref->status == RefStatus::ok) tick_rows(m, selected, ref->user_skip);
    return true;
  }
  toggle_row(m, *row);
  return false;
}

bool handle_list_double_click(WindowModel& m, std::optional<RowId> row) {
  if (row) toggle_row(m, *row);
  return false;
}

bool handle_space_key(WindowModel& m, const std::vector<RowId>& selected) {
  if (selected.empty()) return true;
  bool any_ticked = false;
  for (const RowId item : selected) {
    const MediaRef* ref = m.list.rows.ref_of(item);
    if (ref != nullptr && ref->status == RefStatus::ok && !ref->user_skip) any_ticked = true;
  }
  // One ticked row is enough to untick them all. With one of three ticked, the first press clears
  // it and the next ticks all three.
  tick_rows(m, selected, !any_ticked);
  return true;
}

void open_dropped_project(WindowModel& m, const std::vector<std::string>& files) {
  if (m.copy.running) {
    m.summary = "コピー中はドロップできません。";
    return;
  }
  const std::string* project = nullptr;
  const std::string* not_found = nullptr;
  // The first project that exists is taken and the rest of the drop is ignored. The first one that
  // does not exist is remembered only for the message.
  for (const std::string& file : files) {
    // Compared in lower case, so .PRPROJ is accepted as well.
    if (!lower_full(file).ends_with(".prproj")) continue;
    if (names_existing_file(file)) {
      project = &file;
      break;
    }
    std::error_code error;
    // A folder with this ending exists, so it is not reported as not found.
    if (not_found == nullptr && !std::filesystem::exists(to_fs_path(file), error)) not_found = &file;
  }
  if (project == nullptr) {
    // A project named at start ("Open with") or dropped that is not there names itself.
    m.summary =
        not_found != nullptr ? std::string(FILE_NOT_FOUND_SUMMARY) + *not_found : std::string(NO_PROJECT_DROPPED);
    return;
  }
  m.project.path = *project;
  // The destination follows the new path before the scan starts, so scan_project finds it already
  // set.
  update_dest_for_project(m);
  // A drop during a scan is scanned once that scan has ended.
  if (m.project.scanning) {
    m.project.scan_again = true;
    return;
  }
  scan_project(m);
}

}  // namespace reelhaul
