// The replacement engine behind the relinked copy: many "find this raw text, put that text"
// passes over a large text, with the result of running them one after another over the whole text,
// at a cost that grows with the text and the occurrences rather than with text × passes.
//
// Overview: one automaton (core/multi_match) finds every occurrence of every raw text in one pass
// (a large text in parts at once, see find_occurrences).
// Occurrences close together form windows; each window is simulated on its own, pass by pass,
// with a margin wide enough that a replacement can never reach text outside it (raw texts that
// cannot create new occurrences get a margin of 0). The result is a list of pieces: untouched
// stretches of the original, viewed in place, and the windows' rewritten texts.
#include "core/scan/text_replace.h"

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <thread>
#include <unordered_map>

#include "core/fs/huge_pages.h"
#include "core/scan/multi_match.h"
#include "core/scan/run_parts.h"
#include "core/scan/xml_text.h"

namespace reelhaul {
namespace {

// The passes grouped by distinct raw text. A pass whose text equals its raw text changes nothing
// and is left out, as are passes with an empty raw text.
struct PassTable {
  std::vector<std::string_view> raws;              // distinct, non-empty
  std::vector<std::vector<std::uint32_t>> passes;  // per raw: its pass indices, rising
  std::size_t longest = 0;

  explicit PassTable(std::span<const Replacement> all) {
    std::unordered_map<std::string_view, std::uint32_t> id_of;
    for (std::size_t i = 0; i < all.size(); ++i) {
      const std::string_view raw = all[i].raw;
      if (raw.empty() || raw == all[i].text) continue;
      const auto [it, fresh] = id_of.try_emplace(raw, static_cast<std::uint32_t>(raws.size()));
      if (fresh) {
        raws.push_back(raw);
        passes.emplace_back();
        longest = std::max(longest, raw.size());
      }
      passes[it->second].push_back(static_cast<std::uint32_t>(i));
    }
  }
};

using ByteSet = std::bitset<256>;

// Below this size a text is searched on the calling thread alone.
constexpr std::size_t PARALLEL_TEXT_BYTES = std::size_t{8} << 20;
constexpr std::size_t MAX_SEARCH_THREADS = 8;

// How many threads share the work on a text of `size` bytes.
std::size_t search_threads(std::size_t size) {
  if (size < PARALLEL_TEXT_BYTES) return 1;
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, MAX_SEARCH_THREADS);
}

// Where the automaton reports a raw text ending: the end (exclusive), the longest raw text ending
// there and the automaton's state.
struct Occurrence {
  std::size_t end;
  std::size_t length;
  std::uint32_t state;
};

// Every occurrence, in text order. A large text is searched in parts at once, each part starting
// `longest` bytes before its share: no automaton state is deeper than the longest raw text, so from
// the share's first end on the part's scan is in the state a scan from the start is in there.
std::vector<Occurrence> find_occurrences(std::string_view text, const MultiMatcher& matcher, std::size_t longest) {
  const std::size_t parts = search_threads(text.size());
  std::vector<std::vector<Occurrence>> found(parts);
  run_parts(parts, [&](std::size_t part) {
    const std::size_t begin = text.size() / parts * part;
    const std::size_t end = part + 1 == parts ? text.size() : text.size() / parts * (part + 1);
    const std::size_t from = begin - std::min(begin, longest);
    matcher.for_each_longest(text.substr(from, end - from),
                             [&](std::size_t at, std::size_t length, std::uint32_t state) {
                               if (from + at > begin) found[part].push_back({from + at, length, state});
                             });
  });
  if (parts == 1) return std::move(found[0]);
  std::size_t total = 0;
  for (const std::vector<Occurrence>& part : found) total += part.size();
  std::vector<Occurrence> all;
  all.reserve(total);
  for (std::vector<Occurrence>& part : found) {
    all.insert(all.end(), part.begin(), part.end());
    std::vector<Occurrence>().swap(part);
  }
  return all;
}

// Which raw texts can be rewritten without ever creating a new occurrence of any raw text.
//
// Text inserted by a pass can take part in a new occurrence only if a raw text occurs inside it,
// if one of its ends can join a raw text with the text beside it, or if it lies inside a raw text.
// The text after an insertion is not known in advance, so a suffix of the inserted text that
// begins a raw text counts. The text before an insertion is, as long as no new occurrence exists
// anywhere near, either the character before an occurrence in the original text or the last
// character of an inserted text; a raw text that could end in the inserted text's beginning
// counts only if its character before that point is one of those.
std::vector<bool> isolated_raws(std::string_view text, const PassTable& table, std::span<const Replacement> all,
                                const MultiMatcher& matcher, std::span<const std::uint32_t> match_states,
                                std::span<const std::size_t> match_ends) {
  ByteSet before;
  for (std::size_t i = 0; i < match_states.size(); ++i) {
    matcher.for_each_pattern_of(match_states[i], [&](std::uint32_t id) {
      const std::size_t start = match_ends[i] - table.raws[id].size();
      if (start > 0) before.set(static_cast<unsigned char>(text[start - 1]));
    });
  }

  std::vector<std::string_view> inserted;  // distinct texts
  std::unordered_map<std::string_view, std::uint32_t> inserted_id;
  for (const auto& pass_list : table.passes) {
    for (const std::uint32_t pass : pass_list) {
      const std::string_view t = all[pass].text;
      if (inserted_id.try_emplace(t, static_cast<std::uint32_t>(inserted.size())).second) inserted.push_back(t);
      if (!t.empty()) before.set(static_cast<unsigned char>(t.back()));
    }
  }

  std::vector<bool> open(inserted.size(), false);
  for (std::size_t k = 0; k < inserted.size(); ++k) {
    const std::string_view t = inserted[k];
    bool found = t.empty();
    if (!found) matcher.for_each_longest(t, [&](std::size_t, std::size_t, std::uint32_t) { found = true; });
    open[k] = found || matcher.state_after(t) != 0;
  }
  // Scanning each raw text for the inserted texts finds those lying inside it; where the raw
  // text ends, the states along the chain name the beginnings of inserted texts it ends with.
  // Either counts when the raw text's character before that point can stand before an insertion.
  const MultiMatcher inserted_matcher(inserted);
  std::vector<bool> marked(inserted_matcher.state_count(), false);
  for (const std::string_view raw : table.raws) {
    inserted_matcher.for_each_match(raw, [&](std::size_t end, std::uint32_t id) {
      const std::size_t start = end - inserted[id].size();
      if (start > 0 && before.test(static_cast<unsigned char>(raw[start - 1]))) open[id] = true;
    });
    for (std::uint32_t state = inserted_matcher.state_after(raw); state != 0; state = inserted_matcher.shorter(state)) {
      const std::size_t length = inserted_matcher.depth(state);
      if (length < raw.size() && before.test(static_cast<unsigned char>(raw[raw.size() - length - 1]))) {
        marked[state] = true;
      }
    }
  }
  const std::vector<bool> begins_open = inserted_matcher.patterns_below(marked);
  for (std::size_t k = 0; k < inserted.size(); ++k) {
    if (begins_open[k]) open[k] = true;
  }

  std::vector<bool> isolated(table.raws.size(), true);
  for (std::size_t id = 0; id < table.raws.size(); ++id) {
    for (const std::uint32_t pass : table.passes[id]) {
      if (open[inserted_id.at(all[pass].text)]) isolated[id] = false;
    }
  }
  return isolated;
}

// A stretch [a, b) of the original text holding occurrences, simulated on its own together with
// a margin on each side: the text that an occurrence touching the stretch can reach into. Where
// no replacement inside can create a new occurrence, nothing reaches out and the margin is 0.
// No margin reaches past the text's ends; where the text ends within reach the stretch simply
// extends to it.
struct Window {
  std::size_t a;
  std::size_t b;
  std::size_t first_match;  // the automaton states where its occurrences end, in the list of all
  std::size_t end_match;
  std::size_t margin;
  bool isolated;  // every replacement inside is isolated: no rescans, no margins
};

struct Bounds {
  std::size_t begin;  // window in the original text
  std::size_t end;
  std::size_t left_margin;   // unchanged text at the window's start
  std::size_t right_margin;  // unchanged text at the window's end
};

Bounds bounds_of(const Window& w, std::size_t text_size) {
  Bounds out{w.a, w.b, 0, 0};
  if (w.a >= w.margin) {
    out.begin = w.a - w.margin;
    out.left_margin = w.margin;
  } else {
    out.begin = 0;
  }
  if (text_size - w.b >= w.margin) {
    out.end = w.b + w.margin;
    out.right_margin = w.margin;
  } else {
    out.end = text_size;
  }
  return out;
}

// Windows closer than their margins allow are one window.
bool too_close(const Window& left, const Window& right) { return right.a < left.b + left.margin + right.margin; }

void join_windows(Window& into, const Window& from) {
  into.a = std::min(into.a, from.a);
  into.b = std::max(into.b, from.b);
  into.first_match = std::min(into.first_match, from.first_match);
  into.end_match = std::max(into.end_match, from.end_match);
  into.margin = std::max(into.margin, from.margin);
  into.isolated = into.isolated && from.isolated;
}

enum class Simulation { done, reached_left, reached_right };

// Runs the passes on the window's text alone, in order, skipping those whose raw text does not
// occur. When a replacement would change a margin, the text beyond the window could take part
// (a chain of replacements leading outwards), and the window must grow first. `match_states` are
// the automaton states where the window's occurrences in the original text end. Where every
// replacement is isolated no new occurrence can arise, and the text need not be searched again
// after a pass (`rescan` false).
Simulation simulate(std::string_view text, const Bounds& bounds, bool rescan,
                    std::span<const std::uint32_t> match_states, const MultiMatcher& matcher, const PassTable& table,
                    std::span<const Replacement> all, std::string& out) {
  std::uint32_t first_open = 0;        // passes before this one have run
  std::vector<std::uint32_t> present;  // raw texts known to occur (some may be gone since)
  for (const std::uint32_t state : match_states) {
    matcher.for_each_pattern_of(state, [&](std::uint32_t id) { present.push_back(id); });
  }
  std::sort(present.begin(), present.end());
  present.erase(std::unique(present.begin(), present.end()), present.end());
  const auto next_pass = [&] {
    std::uint32_t next = MultiMatcher::NONE;
    for (const std::uint32_t id : present) {
      const std::vector<std::uint32_t>& passes = table.passes[id];
      const auto it = std::lower_bound(passes.begin(), passes.end(), first_open);
      if (it != passes.end() && *it < next) next = *it;
    }
    return next;
  };

  std::string local(text.substr(bounds.begin, bounds.end - bounds.begin));
  for (std::uint32_t next = next_pass(); next != MultiMatcher::NONE; next = next_pass()) {
    const std::string_view raw = all[next].raw;
    const std::string_view replacement = all[next].text;
    const std::size_t right_limit = local.size() - bounds.right_margin;
    std::string replaced;
    replaced.reserve(local.size() + replacement.size());
    std::size_t pos = 0;
    for (std::size_t found = local.find(raw); found != std::string::npos; found = local.find(raw, pos)) {
      if (found < bounds.left_margin) return Simulation::reached_left;
      if (found + raw.size() > right_limit) return Simulation::reached_right;
      replaced.append(local, pos, found - pos);
      replaced.append(replacement);
      pos = found + raw.size();
    }
    replaced.append(local, pos, std::string::npos);
    local = std::move(replaced);
    first_open = next + 1;
    if (rescan) {
      present.clear();
      matcher.for_each_match(local, [&](std::size_t, std::uint32_t id) { present.push_back(id); });
      std::sort(present.begin(), present.end());
      present.erase(std::unique(present.begin(), present.end()), present.end());
    }
  }
  out = std::move(local);
  return Simulation::done;
}

}  // namespace

RelinkedText::RelinkedText(std::vector<std::string> rewritten, std::vector<std::string_view> pieces)
    : rewritten_(std::move(rewritten)), pieces_(std::move(pieces)) {
  for (const std::string_view piece : pieces_) size_ += piece.size();
}

std::string RelinkedText::str() const {
  std::string out;
  out.reserve(size_);
  prefer_huge_pages(out.data(), size_);
  for (const std::string_view piece : pieces_) out.append(piece);
  return out;
}

std::string relink_reference(std::string_view text, std::span<const Replacement> passes) {
  std::string out(text);
  for (const Replacement& pass : passes) {
    replace_all(out, pass.raw, pass.text);
  }
  return out;
}

RelinkedText relink_pieces(std::string_view text, std::span<const Replacement> passes) {
  const PassTable table(passes);
  if (table.raws.empty()) return RelinkedText({}, {text});
  const MultiMatcher matcher(table.raws);
  const std::size_t size = text.size();

  // Groups of overlapping occurrences, with the automaton states where their occurrences end.
  std::vector<Window> groups;
  std::vector<std::uint32_t> match_states;
  std::vector<std::size_t> match_ends;
  {
    const std::vector<Occurrence> occurrences = find_occurrences(text, matcher, table.longest);
    match_states.reserve(occurrences.size());
    match_ends.reserve(occurrences.size());
    for (const auto [end, length, state] : occurrences) {
      const std::size_t start = end - length;
      const std::size_t index = match_states.size();
      match_states.push_back(state);
      match_ends.push_back(end);
      const Window found{start, end, index, index + 1, 0, true};
      if (groups.empty() || start >= groups.back().b) {
        groups.push_back(found);
        continue;
      }
      join_windows(groups.back(), found);
      while (groups.size() >= 2 && groups.back().a < groups[groups.size() - 2].b) {
        join_windows(groups[groups.size() - 2], groups.back());
        groups.pop_back();
      }
    }
  }
  if (groups.empty()) return RelinkedText({}, {text});

  // A chain of replacements that starts at an occurrence can only create further occurrences
  // within `reach` of the text it changed, and only where a replacement is not isolated.
  const std::vector<bool> isolated = isolated_raws(text, table, passes, matcher, match_states, match_ends);
  const std::size_t reach = table.longest - 1;
  std::vector<Window> windows;
  windows.reserve(groups.size());
  for (Window group : groups) {
    for (std::size_t i = group.first_match; i < group.end_match && group.isolated; ++i) {
      matcher.for_each_pattern_of(match_states[i], [&](std::uint32_t id) {
        if (!isolated[id]) group.isolated = false;
      });
    }
    if (!group.isolated) group.margin = reach;
    if (!windows.empty() && too_close(windows.back(), group)) {
      join_windows(windows.back(), group);
    } else {
      windows.push_back(group);
    }
    while (windows.size() >= 2 && too_close(windows[windows.size() - 2], windows.back())) {
      join_windows(windows[windows.size() - 2], windows.back());
      windows.pop_back();
    }
  }

  // When a window's replacements reach its margin, it takes in its neighbour on that side (or
  // grows, at the ends of the text) and runs again; a window with a wider margin may in turn
  // come too close to the next one.
  // Every window is first simulated as it stands, in shares at once; the loop below simulates
  // again only the windows it changes. A window's simulation depends on its bounds alone, so the
  // outcome is the one the loop would have found.
  std::vector<std::string> results(windows.size());
  std::vector<Simulation> outcomes(windows.size());
  std::vector<char> current(windows.size(), 1);  // outcome and result are those of the window as it is
  const auto simulate_window = [&](std::size_t k) {
    const Window& w = windows[k];
    const std::span<const std::uint32_t> states(match_states.data() + w.first_match, w.end_match - w.first_match);
    return simulate(text, bounds_of(w, size), !w.isolated, states, matcher, table, passes, results[k]);
  };
  const std::size_t shares = std::min(search_threads(size), std::max<std::size_t>(1, windows.size() / 1024));
  run_parts(shares, [&](std::size_t share) {
    for (std::size_t k = windows.size() * share / shares; k < windows.size() * (share + 1) / shares; ++k) {
      outcomes[k] = simulate_window(k);
    }
  });
  const auto erase_window = [&](std::size_t k) {
    const auto at = [k](auto& v) { return v.begin() + static_cast<std::ptrdiff_t>(k); };
    windows.erase(at(windows));
    results.erase(at(results));
    outcomes.erase(at(outcomes));
    current.erase(at(current));
  };
  const auto absorb_neighbours = [&](std::size_t k) {
    while (k > 0 && too_close(windows[k - 1], windows[k])) {
      join_windows(windows[k - 1], windows[k]);
      erase_window(k);
      --k;
    }
    while (k + 1 < windows.size() && too_close(windows[k], windows[k + 1])) {
      join_windows(windows[k], windows[k + 1]);
      erase_window(k + 1);
    }
    return k;
  };
  for (std::size_t k = 0; k < windows.size();) {
    const Simulation outcome = current[k] ? outcomes[k] : simulate_window(k);
    if (outcome == Simulation::done) {
      ++k;
      continue;
    }
    Window& w = windows[k];
    const std::size_t grow = std::max(w.margin, w.b - w.a);
    if (outcome == Simulation::reached_left) {
      if (k > 0) {
        join_windows(windows[k - 1], w);
        erase_window(k);
        --k;
      } else {
        w.a -= std::min(w.a, grow);
      }
    } else if (k + 1 < windows.size()) {
      join_windows(w, windows[k + 1]);
      erase_window(k + 1);
    } else {
      w.b += std::min(size - w.b, grow);
    }
    k = absorb_neighbours(k);
    current[k] = 0;
  }

  std::vector<std::string_view> pieces;
  pieces.reserve(2 * windows.size() + 1);
  std::size_t pos = 0;
  for (std::size_t k = 0; k < windows.size(); ++k) {
    const Bounds bounds = bounds_of(windows[k], size);
    pieces.push_back(text.substr(pos, bounds.begin - pos));
    pieces.push_back(results[k]);
    pos = bounds.end;
  }
  pieces.push_back(text.substr(pos));
  return RelinkedText(std::move(results), std::move(pieces));
}

std::string relink_text(std::string_view text, std::span<const Replacement> passes) {
  return relink_pieces(text, passes).str();
}

}  // namespace reelhaul
