#include "gui/ref_rows.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

#include "core/case_map.h"
#include "core/human_size.h"
#include "core/messages.h"
#include "core/paths.h"

namespace reelhaul {

std::string_view tag_colour(RowTag tag) {
  switch (tag) {
    case RowTag::missing:
    case RowTag::error:
      return "#c62828";
    case RowTag::excluded:
      return "#9e9e9e";
    case RowTag::copying:
      return "#1565c0";
    case RowTag::done:
      return "#2e7d32";
    case RowTag::none:
      break;
  }
  return {};
}

std::optional<RowId> RefRows::row_of(const MediaRef* ref) const {
  const auto found = row_of_ref.find(ref);
  if (found == row_of_ref.end()) return std::nullopt;
  return found->second;
}

void set_row_mark(Row& row, bool checked) {
  row.cells[COL_CHECK] = checked ? CHECK_ON : CHECK_OFF;
  row.tag = checked ? RowTag::none : RowTag::excluded;
}

void fill_rows(RefRows& rows, MediaRefList& refs) {
  rows.rows.clear();
  rows.row_of_ref.clear();
  rows.rows.reserve(refs.size());
  rows.row_of_ref.reserve(refs.size());
  for (MediaRef& ref : refs) {
    Row row;
    row.ref = &ref;
    row.cells[COL_STATUS] = to_text(ref.status);
    row.cells[COL_NAME] = base_name(ref.path);
    if (ref.size != 0) row.cells[COL_SIZE] = human_size(ref.size);
    row.cells[COL_PATH] = ref.path;
    if (ref.status == RefStatus::ok) {
      set_row_mark(row, !ref.user_skip);
    } else {
      row.tag = ref.status == RefStatus::missing ? RowTag::missing : RowTag::excluded;
    }
    rows.row_of_ref.emplace(&ref, rows.rows.size());
    rows.rows.push_back(std::move(row));
  }
  rows.order.resize(rows.rows.size());
  std::iota(rows.order.begin(), rows.order.end(), RowId{0});
  rows.position = rows.order;
}

namespace {

// Text keys compare by code point, which for UTF-8 is plain byte order.
struct SortKey {
  std::string text;
  std::uint64_t number = 0;
};

SortKey key_of(const Row& row, int col) {
  switch (col) {
    case COL_SIZE:
      return {{}, row.ref ? row.ref->size : 0};
    case COL_NAME:
      return {row.ref ? lower_full(base_name(row.ref->path)) : row.cells[COL_NAME], 0};
    case COL_PATH:
      return {row.ref ? lower_full(row.ref->path) : row.cells[COL_PATH], 0};
    default:
      return {row.cells[static_cast<std::size_t>(col)], 0};
  }
}

}  // namespace

bool sort_rows(RefRows& rows, SortState& sort, int col) {
  if (rows.order.empty()) return false;
  if (sort.column == col) {
    sort.descending = !sort.descending;
  } else {
    sort.column = col;
    sort.descending = false;
  }
  std::vector<SortKey> keys(rows.rows.size());
  for (const RowId id : rows.order) keys[id] = key_of(rows.rows[id], col);
  const bool by_number = col == COL_SIZE;
  const bool desc = sort.descending;
  // Stable in both directions: equal keys keep their current relative order.
  std::stable_sort(rows.order.begin(), rows.order.end(), [&](RowId a, RowId b) {
    const SortKey& ka = keys[a];
    const SortKey& kb = keys[b];
    if (by_number) return desc ? kb.number < ka.number : ka.number < kb.number;
    return desc ? kb.text < ka.text : ka.text < kb.text;
  });
  for (std::size_t pos = 0; pos < rows.order.size(); ++pos) rows.position[rows.order[pos]] = pos;
  return true;
}

std::array<std::string, COLUMN_COUNT> headings_for(const SortState& sort) {
  std::array<std::string, COLUMN_COUNT> headings;
  for (int col = 0; col < COLUMN_COUNT; ++col) {
    headings[col] = COLUMN_HEADINGS[col];
    if (sort.column == col) headings[col] += sort.descending ? " ▼" : " ▲";
  }
  return headings;
}

}  // namespace reelhaul
