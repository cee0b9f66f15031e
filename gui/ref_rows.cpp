/*
 * Turns the records of the reference list into rows and works out what each cell shows from the
 * row and its record. fill_rows comes first: it ties each record to a row whose id is its index.
 * Sorting then rearranges only the ids in `order` and rebuilds `position`, while the rows stay in
 * place. The rows and the lookup map hold pointers to the caller's records, so those must not move
 * in memory while the rows are in use.
 */
#include "gui/ref_rows.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string_view>

#include "core/messages.h"
#include "core/util/case_map.h"
#include "core/util/human_size.h"
#include "core/util/paths.h"

namespace reelhaul {

std::string_view tag_colour(RowTag tag) {
  switch (tag) {
    case RowTag::missing:
    case RowTag::error: return "#c62828";
    case RowTag::excluded: return "#9e9e9e";
    case RowTag::copying: return "#1565c0";
    case RowTag::done: return "#2e7d32";
    case RowTag::none: break;
  }
  return {};
}

std::optional<RowId> RefRows::row_of(const MediaRef* ref) const {
  const auto found = row_of_ref.find(ref);
  if (found == row_of_ref.end()) return std::nullopt;
  return found->second;
}

// The three flags qualify the outcome, so they go with it; one left set could colour or label the
// row's next outcome.
void clear_outcome(Row& row) {
  row.outcome.reset();
  row.coloured_by_outcome = false;
  row.verified = false;
  row.mismatch = false;
}

bool is_missing_footage(const Row& row) {
  return row.ref->status == RefStatus::missing && !row.not_a_path && !row.ref->earlier_project_path;
}

std::optional<bool> ticked(const Row& row) {
  if (row.ref->status != RefStatus::ok) return std::nullopt;
  return !row.ref->user_skip;
}

std::string_view skip_tip(const Row& row) {
  if (row.ref->status != RefStatus::ok || !row.ref->user_skip) return {};
  switch (row.skip_reason) {
    case SkipReason::in_project_folder: return IN_PROJECT_FOLDER_TIP;
    case SkipReason::unused: return UNUSED_TIP;
    case SkipReason::proxy_choice: return PROXY_CHOICE_TIP;
    case SkipReason::none: break;
  }
  return {};
}

bool cannot_be_a_path(std::string_view path) {
  constexpr std::size_t MAX_COMPONENT = 255;  // characters, the most any file system allows
  constexpr std::size_t MAX_UNITS = 32'767;   // UTF-16 units, the longest path of any system
  std::size_t units = 0;
  std::size_t component = 0;
  // One pass over the bytes, without decoding: a UTF-8 byte of the form 10xxxxxx continues a
  // character, so counting the other bytes counts the characters.
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\' || c == '/') {
      component = 0;
    } else if ((byte & 0xC0) != 0x80) {  // the first byte of a character
      // A component of exactly 255 characters passes and the 256th ends the scan at once; a
      // separator starts the count again from 0.
      if (++component > MAX_COMPONENT) return true;
    }
    // Separators count towards the whole. A lead byte from 0xF0 up begins a four-byte character,
    // which UTF-16 stores as a surrogate pair: "/a" adds 2 units, one emoji of that kind also 2.
    if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
  }
  return units > MAX_UNITS;
}

std::string_view status_text(const Row& row) {
  // The two special texts stand in for the record's status only until a copy reports on the row.
  // The earlier project path is tested first, so it wins where both apply.
  if (!row.outcome && row.ref->status == RefStatus::missing) {
    if (row.ref->earlier_project_path) return EARLIER_PROJECT_TEXT;
    if (row.not_a_path) return NOT_A_PATH_TEXT;
  }
  if (!row.outcome) return to_text(row.ref->status);
  if (row.mismatch) return MISMATCH_TEXT;
  // Only a copied or skipped file can read as verified; any other outcome of a verified run keeps
  // its own text.
  const bool checked = *row.outcome == FileOutcome::copied || *row.outcome == FileOutcome::skipped;
  return row.verified && checked ? OUTCOME_VERIFIED_TEXT : to_text(*row.outcome);
}

std::string_view name_text(const Row& row) {
  return row.name_before_relink ? std::string_view(*row.name_before_relink) : base_name(row.ref->path);
}

std::string size_text(const Row& row) {
  if (row.ref->size == 0 && !row.name_before_relink) return {};
  return human_size(row.ref->size);
}

// The record's status outranks the copy's outcome: only a present file gets as far as the outcome
// colours, and only while coloured_by_outcome is set.
RowTag row_tag(const Row& row) {
  switch (row.ref->status) {
    case RefStatus::missing: return is_missing_footage(row) ? RowTag::missing : RowTag::excluded;
    case RefStatus::excluded: return RowTag::excluded;
    case RefStatus::ok: break;
  }
  if (row.coloured_by_outcome && row.outcome) {
    switch (*row.outcome) {
      case FileOutcome::start: return RowTag::copying;
      case FileOutcome::copied:
      case FileOutcome::skipped: return RowTag::done;
      case FileOutcome::error: return RowTag::error;
      // A cancelled file has no colour of its own and takes the one its tick gives.
      case FileOutcome::cancelled: break;
    }
  }
  return row.ref->user_skip ? RowTag::excluded : RowTag::none;
}

std::string used_text(const Row& row) {
  if (!row.ref->used_by) return {};
  if (row.ref->used_by->empty()) return std::string(UNUSED_TEXT);
  std::string text;
  for (const std::string& sequence : *row.ref->used_by) text += (text.empty() ? "" : ", ") + sequence;
  return text;
}

std::string used_tip(const Row& row) {
  if (!row.ref->used_by) return {};
  if (row.ref->used_by->empty()) return std::string(UNUSED_BY_ANY_TIP);
  std::string text(USED_BY_TIP);
  for (const std::string& sequence : *row.ref->used_by) text += "\n" + sequence;
  return text;
}

std::string cell_text(const Row& row, int column) {
  switch (column) {
    case COL_STATUS: return std::string(status_text(row));
    case COL_NAME: return std::string(name_text(row));
    case COL_SIZE: return size_text(row);
    case COL_USED: return used_text(row);
    case COL_PATH: return row.ref->path;
    default: return {};
  }
}

void fill_rows(RefRows& rows, MediaRefList& refs) {
  rows.rows.assign(refs.size(), Row{});
  rows.row_of_ref.clear();
  rows.row_of_ref.reserve(refs.size());
  for (std::size_t i = 0; i < refs.size(); ++i) {
    rows.rows[i].ref = &refs[i];
    rows.rows[i].not_a_path = refs[i].status == RefStatus::missing && cannot_be_a_path(refs[i].path);
    rows.row_of_ref.emplace(&refs[i], i);
  }
  rows.order.resize(rows.rows.size());
  std::iota(rows.order.begin(), rows.order.end(), RowId{0});
  // The starting order is 0, 1, 2…, which is its own inverse, so a plain copy will do.
  rows.position = rows.order;
}

namespace {

// Text keys compare by code point, which for UTF-8 is plain byte order.
struct SortKey {
  std::string text;
  std::uint64_t number = 0;
};

// Names and paths compare lower-cased by the record's current path; the check column orders
// rows without a check box, then unticked, then ticked ones.
SortKey key_of(const Row& row, int col) {
  switch (col) {
    case COL_CHECK: {
      const std::optional<bool> tick = ticked(row);
      return {{}, tick ? (*tick ? 2u : 1u) : 0u};
    }
    case COL_SIZE: return {{}, row.ref->size};
    case COL_NAME: return {lower_full(base_name(row.ref->path)), 0};
    case COL_PATH: return {lower_full(row.ref->path), 0};
    default: return {cell_text(row, col), 0};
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
  // Indexed by row id, not by display position, so a key can still be found while the entries
  // move.
  std::vector<SortKey> keys(rows.rows.size());
  for (const RowId id : rows.order) keys[id] = key_of(rows.rows[id], col);
  const bool text = col != COL_SIZE && col != COL_CHECK;
  // Text keys: paths share long beginnings ("/Volumes/Media/Project/…"), so each is compared first
  // by the eight bytes after what every key shares, as one number, and by the rest only when those
  // are equal.
  std::size_t shared = 0;
  if (text) {
    const std::string& first = keys[rows.order[0]].text;
    // The shared length starts as the whole first key and can only shrink: "/a/b1" followed by
    // "/a/c2" brings it down from 5 to 3.
    shared = first.size();
    for (const RowId id : rows.order) {
      const std::string& key = keys[id].text;
      const std::size_t limit = std::min(shared, key.size());
      std::size_t n = 0;
      while (n < limit && key[n] == first[n]) ++n;
      shared = n;
    }
  }
  // The sort moves (number, id) pairs, so that most comparisons read nothing else.
  struct Entry {
    std::uint64_t number;
    RowId id;
  };
  std::vector<Entry> entries;
  entries.reserve(rows.order.size());
  for (const RowId id : rows.order) {
    std::uint64_t number = keys[id].number;
    if (text) {
      const std::string& key = keys[id].text;
      // The first byte ends up highest, so comparing the numbers compares the bytes in order.
      // Short keys are padded with zeros: with nothing shared, "ab" gives 0x6162000000000000 and
      // sorts before "abc", 0x6162630000000000.
      for (std::size_t i = shared; i < shared + 8; ++i) {
        number = (number << 8) | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0u);
      }
    }
    entries.push_back({number, id});
  }
  const std::size_t rest = shared + 8;
  const auto less = [&](const Entry& a, const Entry& b) {
    if (a.number != b.number || !text) return a.number < b.number;
    // Equal numbers leave only the bytes after the packed eight to compare. The start is clamped
    // because substr throws when it lies past the end of a short key.
    const std::string_view ta = keys[a.id].text;
    const std::string_view tb = keys[b.id].text;
    return ta.substr(std::min(rest, ta.size())) < tb.substr(std::min(rest, tb.size()));
  };
  // Stable in both directions: equal keys keep their current relative order.
  const bool desc = sort.descending;
  // Descending swaps the arguments rather than negating the result: a negated `less` would hold
  // for equal keys, which is not the strict ordering std::stable_sort requires.
  std::stable_sort(entries.begin(), entries.end(),
                   [&](const Entry& a, const Entry& b) { return desc ? less(b, a) : less(a, b); });
  for (std::size_t pos = 0; pos < entries.size(); ++pos) rows.order[pos] = entries[pos].id;
  // Must follow the new order, as its inverse: an order of {2, 0, 1} gives the positions {1, 2,
  // 0}.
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
