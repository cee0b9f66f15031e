/*
 * Searches the chosen drives for missing files by name and relinks the project's records to the
 * hits the user picks. A search runs on its own thread, which shares only a cancel flag and a
 * message queue with the model; hits, status and the searching flag change on the caller's thread,
 * when the queue is drained. Each search ends with a single done or error message, and searching
 * stays true until that message is handled. Adopting a hit changes the shared media records and,
 * where the main list still shows them, their rows.
 */
#include "gui/search_model.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <exception>
#include <filesystem>
#include <system_error>

#include "core/messages.h"
#include "core/util/case_map.h"
#include "core/util/human_size.h"
#include "core/util/paths.h"
#include "gui/window_model.h"
#include "search/search_files.h"
#include "search/search_roots.h"

namespace reelhaul {

namespace {

// Removes spaces and tabs at both ends, such as the one load_drives leaves after a root that has
// no label.
std::string trim_blanks(std::string text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

std::string local_time_text(std::filesystem::file_time_type time) {
  // Whole seconds convert to the system clock's own time type without a cast; the file clock's
  // finer unit may not.
  const auto system = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(time));
  const std::time_t seconds = std::chrono::system_clock::to_time_t(system);
  std::tm local{};
#ifdef _WIN32
  if (localtime_s(&local, &seconds) != 0) return {};
#else
  if (localtime_r(&seconds, &local) == nullptr) return {};
#endif
  char text[32];
  if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local) == 0) return {};
  return text;
}

std::uint64_t size_or_zero(const std::string& path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(to_fs_path(path), error);
  return error ? 0 : static_cast<std::uint64_t>(size);
}

}  // namespace

SearchModel::SearchModel(std::shared_ptr<MediaRefList> owner_list, std::vector<MediaRef*> chosen)
    : owner(std::move(owner_list)), targets(std::move(chosen)) {
  // The base name of the cleaned path is the base name of the path: cleaning only folds doubled
  // backslashes and a leading "\\?\", never the last component.
  names.reserve(targets.size());
  for (MediaRef* ref : targets) {
    std::string name(base_name(ref->path));
    // Names differing only in case share one key, so a hit for either relinks both targets. The
    // list of names keeps both spellings, as only exact duplicates are removed from it.
    targets_by_name[lower_full(name)].push_back(ref);
    names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());  // byte order is code-point order
  names.erase(std::unique(names.begin(), names.end()), names.end());
}

SearchModel::~SearchModel() {
  // Cancel before joining, or closing would wait for the whole search. The join itself is needed
  // because destroying a joinable std::thread ends the program.
  cancel_search(*this);
  if (worker.joinable()) worker.join();
}

SearchRootsSource& search_roots_source() {
  // Returned by reference, so assigning to the result replaces the source for every later
  // load_drives.
  static SearchRootsSource source = [] { return list_search_roots(); };
  return source;
}

void load_drives(SearchModel& s) {
  s.drives.clear();
  for (const SearchRoot& root : search_roots_source()()) {
    s.drives.push_back({root.root, trim_blanks(root.root + " " + root.label), root.ticked});
  }
}

SearchHit describe_hit(std::string name, std::string path) {
  SearchHit hit{std::move(name), std::move(path), {}, {}};
  std::error_code error;
  const std::filesystem::path file = to_fs_path(hit.path);
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  if (error) return hit;
  // Size and time are both read before either text is set, so a file that vanishes in between
  // leaves both cells empty.
  const auto time = std::filesystem::last_write_time(file, error);
  if (error) return hit;
  hit.size = human_size(size);
  hit.mtime = local_time_text(time);
  return hit;
}

void start_search(SearchModel& s, const std::function<void(const std::string&)>& warning) {
  std::vector<std::string> roots;
  for (const DriveChoice& drive : s.drives) {
    if (drive.ticked) roots.push_back(drive.root);
  }
  if (roots.empty()) {
    warning("検索するストレージを選んでください。");
    return;
  }
  s.hits.clear();
  // Each search gets a flag of its own. The old one may still be set from a cancelled search and
  // would stop the new one at once.
  s.cancel = std::make_shared<CancelFlag>();
  s.searching = true;
  s.status = "検索中…";
  // The previous search has put its last message; its thread is ending or has ended.
  if (s.worker.joinable()) s.worker.join();
  // The thread works on copies of the roots and names and shares ownership of the flag and the
  // queue, so it holds no reference into the model.
  s.worker = std::thread(run_search, std::move(roots), s.names, s.cancel, s.search_events);
}

// Runs on the worker thread. No exception may leave it, as that would end the program, so a
// failure becomes the last message. That message is put after the try block, which gives every
// ending exactly one.
void run_search(std::vector<std::string> roots, std::vector<std::string> names, std::shared_ptr<CancelFlag> cancel,
                std::shared_ptr<MessageQueue<SearchMessage>> events) {
  SearchMessage last;
  try {
    const std::uint64_t count = search_files(
        roots, names, cancel.get(),
        [&events](std::string_view name, std::string_view path) {
          events->put({SearchMessage::Kind::found, std::string(name), std::string(path), 0, false});
        },
        [&events](std::string_view folder, std::uint64_t scanned) {
          events->put({SearchMessage::Kind::progress, {}, std::string(folder), scanned, false});
        });
    last = {SearchMessage::Kind::done, {}, {}, count, cancel->is_set()};
  } catch (const std::exception& failure) {
    last = {SearchMessage::Kind::error, {}, failure.what(), 0, false};
  } catch (...) {
    last = {SearchMessage::Kind::error, {}, "不明なエラー", 0, false};
  }
  events->put(std::move(last));
}

void handle_search_events(SearchModel& s) {
  // One call may take many messages. They are handled in the order they were put, so the final
  // status replaces any progress text before it.
  for (SearchMessage& message : s.search_events->take_all()) {
    switch (message.kind) {
      case SearchMessage::Kind::found:
        s.hits.push_back(describe_hit(std::move(message.name), std::move(message.path)));
        break;
      case SearchMessage::Kind::progress: s.status = "検索中… " + message.path; break;
      case SearchMessage::Kind::done:
        s.searching = false;
        s.status = std::string(message.cancelled ? "中断しました" : "検索完了") + " — ";
        if (message.count == 0) {
          s.status += "見つかりませんでした。ほかのストレージを選んで、もう一度検索できます。";
        } else {
          s.status += std::to_string(message.count) +
                      " 件見つかりました。使う行を選んで「選択した場所を採用」を押してください。";
        }
        break;
      case SearchMessage::Kind::error:
        s.searching = false;
        s.status = "エラー: " + message.path;
        break;
    }
  }
}

void cancel_search(SearchModel& s) {
  if (s.cancel) s.cancel->set();
}

void adopt_hits(SearchModel& s, WindowModel& m, const std::vector<std::size_t>& chosen,
                const std::function<void(const std::string&)>& warning) {
  if (m.copy.running) return;
  if (chosen.empty()) {
    warning("採用する行を選んでください。");
    return;
  }
  std::uint64_t applied = 0;
  for (const std::size_t index : chosen) {
    // An index past the end is passed over rather than treated as an error.
    if (index >= s.hits.size()) continue;
    const SearchHit& hit = s.hits[index];
    const auto entry = s.targets_by_name.find(lower_full(hit.name));
    if (entry == s.targets_by_name.end()) continue;
    for (MediaRef* ref : entry->second) {
      // After a new scan the main list no longer holds these records. They are still updated, as
      // the dialog keeps them alive, but there is no row to change.
      if (const std::optional<RowId> item = m.list.rows.row_of(ref)) {
        // The row keeps the name it showed; its other cells follow the record.
        Row& row = m.list.rows.rows[*item];
        // Read while the record still has its old path. A second relink finds the name already set
        // and keeps the first one.
        if (!row.name_before_relink) row.name_before_relink = std::string(name_text(row));
        row.outcome.reset();
        row.coloured_by_outcome = false;
        // Adopting the file ticks it: the user's choice, which a new destination leaves alone.
        row.in_project_folder = is_under(hit.path, local_parent(absolute_local(m.project.scanned)));
        row.ticked_by_hand = true;
        row.skip_reason = SkipReason::none;
      }
      ref->path = hit.path;
      ref->status = RefStatus::ok;
      ref->user_skip = false;
      ref->note = NOTE_RELINKED_BY_SEARCH;
      ref->size = size_or_zero(hit.path);
      // Counts records, not hits: one hit whose name two targets share adds 2.
      ++applied;
    }
  }
  update_summary(m);
  s.status = std::to_string(applied) + " 件を差し替えました。「コピー開始」でコピーされます。";
}

}  // namespace reelhaul
