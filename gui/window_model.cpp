#include "gui/window_model.h"

#include <exception>
#include <filesystem>
#include <system_error>

#include "core/app_info.h"
#include "core/case_map.h"
#include "core/human_size.h"
#include "core/paths.h"
#include "core/project.h"

namespace reelhaul {

WindowModel::WindowModel() : headings(headings_for(SortState{})) {}

WindowModel::~WindowModel() { stop_and_wait(*this); }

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
  for (const std::string_view space : WIDE_SPACES) {
    if (text.starts_with(space)) return space.size();
  }
  return 0;
}

std::size_t space_at_end(std::string_view text) {
  for (std::size_t length = 1; length <= 3 && length <= text.size(); ++length) {
    const std::string_view tail = text.substr(text.size() - length);
    if (space_at_start(tail) == length) return length;
  }
  return 0;
}

bool names_existing_file(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(to_fs_path(path), error);
}

std::string project_folder(std::string_view prproj) { return local_parent(absolute_local(prproj)); }

std::vector<RowId> all_rows(const WindowModel& m) { return m.rows.order; }

}  // namespace

std::string trim_field(std::string_view text) {
  while (std::size_t n = space_at_start(text)) text.remove_prefix(n);
  while (std::size_t n = space_at_end(text)) text.remove_suffix(n);
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return std::string(text);
}

void update_dest_for_prproj(WindowModel& m) {
  const std::string prproj = trim_field(m.var_prproj);
  if (prproj.empty()) return;
  m.var_dest = m.var_samefolder ? project_folder(prproj) : default_dest(prproj);
}

void on_samefolder_toggle(WindowModel& m) {
  m.dest_enabled = !m.var_samefolder;
  update_dest_for_prproj(m);
}

void reset_sort(WindowModel& m) {
  m.sort_state = SortState{};
  m.headings = headings_for(m.sort_state);
}

void do_scan(WindowModel& m) {
  const std::string prproj = trim_field(m.var_prproj);
  if (prproj.empty() || !names_existing_file(prproj)) {
    m.prompts.warning(".prproj ファイルを指定してください。");
    return;
  }
  const std::string folder = project_folder(prproj);
  if (m.var_samefolder) {
    m.var_dest = folder;
  } else if (m.var_dest.empty()) {
    m.var_dest = default_dest(prproj);
  }

  ScanResult scan;
  try {
    scan = scan_prproj(prproj, m.var_system);
  } catch (const std::exception& failure) {
    m.prompts.error(std::string("読み込みに失敗しました:\n") + failure.what());
    return;
  }
  m.state.xml = std::move(scan.xml_text);
  m.state.gzip = scan.was_gzip;
  m.state.refs = std::make_shared<MediaRefList>(std::move(scan.refs));
  m.state.prproj = prproj;
  for (MediaRef& ref : *m.state.refs) {
    if (ref.status == RefStatus::ok && is_under(ref.path, folder)) ref.user_skip = true;
  }

  fill_rows(m.rows, *m.state.refs);
  reset_sort(m);
  ++m.rows_generation;
  update_summary(m);
}

void update_summary(WindowModel& m) {
  const MediaRefList& refs = *m.state.refs;
  if (refs.empty()) return;
  std::uint64_t ticked = 0, present = 0, ticked_size = 0, missing = 0, excluded = 0;
  for (const MediaRef& ref : refs) {
    switch (ref.status) {
      case RefStatus::ok:
        ++present;
        if (!ref.user_skip) {
          ++ticked;
          ticked_size += ref.size;
        }
        break;
      case RefStatus::missing:
        ++missing;
        break;
      case RefStatus::excluded:
        ++excluded;
        break;
    }
  }
  m.var_summary = "コピー対象 " + std::to_string(ticked) + "/" + std::to_string(present) + " 件 (" +
                  human_size(ticked_size) + ") / 見つからない " + std::to_string(missing) + " 件 / 対象外 " +
                  std::to_string(excluded) + " 件";
  m.btn_collect = ticked > 0 && !m.state.busy;
}

void toggle_item(WindowModel& m, RowId item) {
  MediaRef* ref = m.rows.ref_of_item(item);
  if (ref == nullptr || ref->status != RefStatus::ok || m.state.busy) return;
  ref->user_skip = !ref->user_skip;
  set_row_mark(m.rows.rows[item], !ref->user_skip);
  update_summary(m);
}

void set_checked(WindowModel& m, const std::vector<RowId>& items, bool checked) {
  if (m.state.busy) return;
  for (const RowId item : items) {
    MediaRef* ref = m.rows.ref_of_item(item);
    if (ref == nullptr || ref->status != RefStatus::ok) continue;
    ref->user_skip = !checked;
    set_row_mark(m.rows.rows[item], checked);
  }
  update_summary(m);
}

void set_all(WindowModel& m, bool select) { set_checked(m, all_rows(m), select); }

void sort_by(WindowModel& m, int col) {
  if (sort_rows(m.rows, m.sort_state, col)) m.headings = headings_for(m.sort_state);
}

bool on_tree_click(WindowModel& m, std::optional<RowId> row, int column, const std::vector<RowId>& selected) {
  if (!row || column != COL_SEL) return false;
  const bool in_selection = std::find(selected.begin(), selected.end(), *row) != selected.end();
  if (selected.size() > 1 && in_selection) {
    const MediaRef* ref = m.rows.ref_of_item(*row);
    if (ref != nullptr && ref->status == RefStatus::ok) set_checked(m, selected, ref->user_skip);
    return true;
  }
  toggle_item(m, *row);
  return false;
}

bool on_tree_double(WindowModel& m, std::optional<RowId> row) {
  if (row) toggle_item(m, *row);
  return false;
}

bool on_space(WindowModel& m, const std::vector<RowId>& selected) {
  if (selected.empty()) return true;
  bool any_ticked = false;
  for (const RowId item : selected) {
    const MediaRef* ref = m.rows.ref_of_item(item);
    if (ref != nullptr && ref->status == RefStatus::ok && !ref->user_skip) any_ticked = true;
  }
  set_checked(m, selected, !any_ticked);
  return true;
}

void on_drop(WindowModel& m, const std::vector<std::string>& files) {
  if (m.state.busy) {
    m.var_summary = "コピー中はドロップできません。";
    return;
  }
  const std::string* project = nullptr;
  for (const std::string& file : files) {
    if (lower_full(file).ends_with(".prproj") && names_existing_file(file)) {
      project = &file;
      break;
    }
  }
  if (project == nullptr) {
    m.var_summary = "ドロップされたファイルに .prproj がありません。";
    return;
  }
  m.var_prproj = *project;
  update_dest_for_prproj(m);
  do_scan(m);
}

void poll_drops(WindowModel& m) {
  while (auto files = m.drop_q.try_take()) on_drop(m, *files);
}

}  // namespace reelhaul
