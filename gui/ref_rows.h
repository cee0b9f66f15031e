#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/media_ref.h"

namespace reelhaul {

// Columns of the reference list, in display order.
enum Column : int { COL_CHECK = 0, COL_STATUS, COL_NAME, COL_SIZE, COL_PATH, COLUMN_COUNT };

inline constexpr std::array<std::string_view, COLUMN_COUNT> COLUMN_NAMES = {"sel", "status", "name", "size",
                                                                          "path"};
inline constexpr std::array<std::string_view, COLUMN_COUNT> COLUMN_HEADINGS = {"✔", "状態", "ファイル名", "サイズ",
                                                                     "元の場所"};
inline constexpr std::array<int, COLUMN_COUNT> COLUMN_WIDTHS = {36, 110, 210, 90, 360};

inline constexpr std::string_view CHECK_ON = "☑";
inline constexpr std::string_view CHECK_OFF = "☐";

// What a row's colour says about it.
enum class RowTag : unsigned char { none, missing, excluded, copying, done, error };

// "#rrggbb" for a tag, empty for none.
std::string_view tag_colour(RowTag tag);

using RowId = std::size_t;

struct Row {
  MediaRef* ref = nullptr;  // the record the row shows
  std::array<std::string, COLUMN_COUNT> cells;
  RowTag tag = RowTag::none;
};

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

// Ticks (checked) or unticks a present row: the check cell and the tag change, the status stays.
void set_row_mark(Row& row, bool checked);

// Reorders the rows by a column as a stable sort; a second sort by the same column reverses the
// direction. Returns false (and changes nothing) on an empty list.
bool sort_rows(RefRows& rows, SortState& sort, int column);

// The heading of every column: the plain text, with " ▲"/" ▼" on the sorted one.
std::array<std::string, COLUMN_COUNT> headings_for(const SortState& sort);

}  // namespace reelhaul
