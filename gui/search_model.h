#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/media_ref.h"
#include "core/util/cancel_flag.h"
#include "core/util/message_queue.h"

// One missing-file search dialog's state and handlers, without any toolkit.
namespace reelhaul {

struct WindowModel;

inline constexpr std::string_view SEARCH_LABEL = "見つからないファイルをPC内検索…";
inline constexpr std::string_view SEARCH_TITLE = "PC内検索 — 見つからないファイルを探す";
inline constexpr std::string_view SEARCH_PROMPT = "ストレージを選んで「検索開始」を押してください。";

struct SearchMessage {
  enum class Kind { found, progress, done, error };
  Kind kind = Kind::found;
  std::string name;  // found: the name on disk
  std::string path;  // found: the full path; progress: the folder; error: the message
  std::uint64_t count = 0;
  bool cancelled = false;
};

struct DriveChoice {
  std::string root;
  std::string text;  // root and label as the box shows them
  bool ticked = false;
};

struct SearchHit {
  std::string name;
  std::string path;
  std::string size;   // empty when the file could not be read
  std::string mtime;  // likewise
};

struct SearchModel {
  SearchModel(std::shared_ptr<MediaRefList> owner, std::vector<MediaRef*> targets);
  ~SearchModel();  // stops a running search and waits for it
  SearchModel(const SearchModel&) = delete;
  SearchModel& operator=(const SearchModel&) = delete;

  std::shared_ptr<MediaRefList> owner;  // keeps the targets alive after a new scan
  std::vector<MediaRef*> targets;
  std::vector<std::string> names;
  std::map<std::string, std::vector<MediaRef*>> targets_by_name;  // lower-cased name -> targets
  std::vector<DriveChoice> drives;
  std::vector<SearchHit> hits;
  std::string status{SEARCH_PROMPT};
  bool searching = false;  // from the start of a search until its last message has been handled

  std::shared_ptr<MessageQueue<SearchMessage>> search_events = std::make_shared<MessageQueue<SearchMessage>>();
  std::shared_ptr<CancelFlag> cancel;
  std::thread worker;
};

struct SearchRoot;
// Where a new dialog gets its drives; tests and screenshots put fixed lists here.
using SearchRootsSource = std::function<std::vector<SearchRoot>()>;
SearchRootsSource& search_roots_source();

// The drives as check boxes: root and label, ticked by default where the listing says so.
void load_drives(SearchModel& s);

// The handlers; `warning` shows a box owned by the dialog.
void start_search(SearchModel& s, const std::function<void(const std::string&)>& warning);
// The search worker's body: searches and reports everything through `events`.
void run_search(std::vector<std::string> roots, std::vector<std::string> names, std::shared_ptr<CancelFlag> cancel,
                std::shared_ptr<MessageQueue<SearchMessage>> events);
// Handles every waiting message of the search worker, in order (the dialog calls it whenever the
// queue reports an arrival).
void handle_search_events(SearchModel& s);
void cancel_search(SearchModel& s);
// Relinks the targets named like the chosen hits (indices into `hits`, in selection order).
void adopt_hits(SearchModel& s, WindowModel& m, const std::vector<std::size_t>& chosen,
                const std::function<void(const std::string&)>& warning);

// Size and local modification time texts of a file, following links; empty when it cannot be read.
SearchHit describe_hit(std::string name, std::string path);

}  // namespace reelhaul
