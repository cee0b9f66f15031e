#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/collect/collect.h"
#include "core/media_ref.h"

namespace reelhaul {

// Columns of the reference list, in display order.
// The path column stays last: it takes what the window gains and gives way first.
enum Column : int { COL_CHECK = 0, COL_STATUS, COL_NAME, COL_SIZE, COL_USED, COL_PATH, COLUMN_COUNT };

inline constexpr std::array<std::string_view, COLUMN_COUNT> COLUMN_NAMES = {"check", "status", "name",
                                                                            "size",  "used",   "path"};
inline constexpr std::array<std::string_view, COLUMN_COUNT> COLUMN_HEADINGS = {"✔",      "状態", "ファイル名",
                                                                               "サイズ", "使用", "元の場所"};
inline constexpr std::array<int, COLUMN_COUNT> COLUMN_WIDTHS = {36, 110, 200, 80, 110, 300};

// What a row's colour says about it.
enum class RowTag : unsigned char { none, missing, excluded, copying, done, error };

// "#rrggbb" for a tag, empty for none.
std::string_view tag_colour(RowTag tag);

using RowId = std::size_t;

// Why the program left a present row unticked.
enum class SkipReason : unsigned char {
  none,
  in_project_folder,  // the file lies in the project's folder, and the copy goes into that folder
  unused,             // "使用中のクリップのみ": no sequence uses the file
  proxy_choice,       // the proxy choice leaves the file out (a proxy, or with "proxies only" an original)
};

// One row of the list: its record, and what the window has shown on it since the scan. Its cells
// are computed from the two.
struct Row {
  MediaRef* ref = nullptr;  // the record the row shows
  // The copy's last report on the file, shown in the status column instead of the record's status;
  // none before a copy, after a stop during the file and after a relink.
  std::optional<FileOutcome> outcome;
  bool coloured_by_outcome = false;  // the outcome sets the colour, until the row's tick changes
  bool verified = false;             // the outcome comes from a verified run
  bool mismatch = false;             // the outcome is an error: the verified copy differed from its source
  // Set when the search relinked the record: the name the row showed before, which it keeps.
  // The size then shows even when it is 0.
  std::optional<std::string> name_before_relink;
  bool not_a_path = false;  // the reference's text cannot name a file on any file system
  // The program's own ticks: it sets them at the scan and again when the destination or the
  // used-only box changes, on every row whose tick the user has not set by hand.
  bool in_project_folder = false;  // the file lies in the scanned project's folder tree
  bool ticked_by_hand = false;
  SkipReason skip_reason = SkipReason::none;  // why the program unticked the row
  // The user's own tick of an unused row, held while "使用中のクリップのみ" decides it: the box off
  // again gives it back. A tick by hand meanwhile replaces it.
  std::optional<bool> held_hand_tick;
};

// The status shown for a missing reference whose text cannot be a file's path.
inline constexpr std::string_view NOT_A_PATH_TEXT = "パスではない";
inline constexpr std::string_view NOT_A_PATH_TIP =
    "ファイルのパスになり得ない参照です (名前の一部が 255 文字を超えるか、全体が長すぎます)。";

// The status of the project's own earlier path (a moved project names where it was saved).
inline constexpr std::string_view EARLIER_PROJECT_TEXT = "元のプロジェクト";
inline constexpr std::string_view EARLIER_PROJECT_TIP =
    "プロジェクトファイル自身が以前あった場所です (プロジェクトの設定に記録されています)。素材ではないため、"
    "見つからないファイルには数えません。";

// A missing reference that may be footage to look for: not the project's own earlier path, and a
// text that can be a path. Only these are counted as missing and offered to the search.
bool is_missing_footage(const Row& row);

// The status of a file whose copy a verified run found different from its source.
inline constexpr std::string_view MISMATCH_TEXT = "検証エラー(不一致)";

// The tip of a row the program unticked, saying why.
inline constexpr std::string_view IN_PROJECT_FOLDER_TIP =
    "プロジェクトのフォルダ内にあるため、チェックを外しています (コピー先がプロジェクトのフォルダです)。";
inline constexpr std::string_view UNUSED_TIP =
    "どのシーケンスでも使われていないため、チェックを外しています (「使用中のクリップのみ」)。";
inline constexpr std::string_view PROXY_CHOICE_TIP = "プロキシの選択によりチェックを外しています (「プロキシ」)。";

// The used column: the sequences that use the file (directly or through nested ones), "未使用"
// when none does, nothing when the project's structure could not be read.
inline constexpr std::string_view UNUSED_TEXT = "未使用";
inline constexpr std::string_view USED_BY_TIP = "使用しているシーケンス:";
inline constexpr std::string_view UNUSED_BY_ANY_TIP = "どのシーケンスでも使われていません。";
std::string used_text(const Row& row);
// The used column's tip: every sequence, one a line.
std::string used_tip(const Row& row);

// The reason the program unticked the row, for its tip; empty when the row is ticked or the
// user set its tick.
std::string_view skip_tip(const Row& row);

// True when `path` (project text) cannot name a file anywhere: one of its components (between
// "\" or "/") is longer than 255 characters, or the whole is longer than 32,767 UTF-16 units.
bool cannot_be_a_path(std::string_view path);

// Forgets what a copy run showed on the row: it shows its record again.
void clear_outcome(Row& row);

// The check mark of a present reference (true: ticked); none for a missing or excluded one.
std::optional<bool> ticked(const Row& row);
std::string_view status_text(const Row& row);
std::string_view name_text(const Row& row);
std::string size_text(const Row& row);  // empty for 0 bytes, unless relinked
RowTag row_tag(const Row& row);
// What a column shows as text (nothing for the check column, which shows a check box).
std::string cell_text(const Row& row, int column);

// The rows of the reference list. A row's id is its index in `rows` and stays with it when the
// list is reordered; `order` is the display order and `position` its inverse.
struct RefRows {
  std::vector<Row> rows;
  std::vector<RowId> order;
  std::vector<std::size_t> position;
  std::unordered_map<const MediaRef*, RowId> row_of_ref;  // keyed by record identity

  MediaRef* ref_of(RowId id) const { return id < rows.size() ? rows[id].ref : nullptr; }
  std::optional<RowId> row_of(const MediaRef* ref) const;
  std::size_t size() const { return rows.size(); }
};

struct SortState {
  std::optional<int> column;
  bool descending = false;
};

// Replaces every row with one per record, in list order, and refills both maps.
void fill_rows(RefRows& rows, MediaRefList& refs);

// Reorders the rows by a column as a stable sort; a second sort by the same column reverses the
// direction. Returns false (and changes nothing) on an empty list.
bool sort_rows(RefRows& rows, SortState& sort, int column);

// The heading of every column: the plain text, with " ▲"/" ▼" on the sorted one.
std::array<std::string, COLUMN_COUNT> headings_for(const SortState& sort);

}  // namespace reelhaul
