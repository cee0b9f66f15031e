// The replacement engine behind the relinked copy: many "find this raw text, put that text"
// passes over a large text, with the result of running them one after another over the whole text,
// at a cost that grows with the text and the occurrences rather than with text × passes.
//
// Overview: one automaton (core/multi_match) finds every occurrence of every raw text in one pass
// (a large text in chunks at once, see search).
// Occurrences close together form windows; each window is simulated on its own, pass by pass,
// with a margin wide enough that a replacement can never reach text outside it (raw texts that
// cannot create new occurrences get a margin of 0). The result is a list of pieces: untouched
// stretches of the original, viewed in place, and the windows' rewritten texts.
//
// On a large text every step but the few short ones that join the others' results runs on several
// threads: the automaton is built while a second thread prepares the isolation test (Insertions),
// the chunks of the text are searched and grouped at once, and the windows simulated in shares.
#include "core/scan/text_replace.h"

#include <algorithm>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <functional>
#include <optional>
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
class PassTable {
 public:
  std::vector<std::string_view> raws;  // distinct, non-empty
  std::size_t longest = 0;

  explicit PassTable(std::span<const Replacement> all) {
    std::unordered_map<std::string_view, std::uint32_t> id_of;
    id_of.reserve(all.size());
    std::vector<std::uint32_t> raw_of_pass(all.size(), MultiMatcher::NONE);
    for (std::size_t i = 0; i < all.size(); ++i) {
      const std::string_view raw = all[i].raw;
      if (raw.empty() || raw == all[i].text) continue;
      const auto [it, fresh] = id_of.try_emplace(raw, static_cast<std::uint32_t>(raws.size()));
      if (fresh) {
        raws.push_back(raw);
        longest = std::max(longest, raw.size());
      }
      raw_of_pass[i] = it->second;
    }
    first_.assign(raws.size() + 1, 0);
    for (const std::uint32_t id : raw_of_pass) {
      if (id != MultiMatcher::NONE) ++first_[id + 1];
    }
    for (std::size_t id = 0; id < raws.size(); ++id) first_[id + 1] += first_[id];
    std::vector<std::uint32_t> fill(first_.begin(), first_.end() - 1);
    passes_.resize(first_.back());
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (raw_of_pass[i] != MultiMatcher::NONE) passes_[fill[raw_of_pass[i]]++] = static_cast<std::uint32_t>(i);
    }
  }

  // The pass indices of a raw text, rising.
  std::span<const std::uint32_t> passes(std::size_t id) const {
    return std::span<const std::uint32_t>(passes_).subspan(first_[id], first_[id + 1] - first_[id]);
  }

 private:
  std::vector<std::uint32_t> first_;   // per raw: where its passes begin in passes_
  std::vector<std::uint32_t> passes_;  // grouped by raw
};

using ByteSet = std::bitset<256>;

// Below this size a text is searched on the calling thread alone.
constexpr std::size_t PARALLEL_TEXT_BYTES = std::size_t{8} << 20;
constexpr std::size_t MAX_SEARCH_THREADS = 8;
// A large text is searched in chunks that the threads take one after another, so that a thread
// the system holds up delays the others by a chunk at most.
constexpr std::size_t SEARCH_CHUNK = std::size_t{2} << 20;
// Windows are simulated in shares of this many, taken the same way.
constexpr std::size_t WINDOW_SHARE = 2048;

// How many threads share the work on a text of `size` bytes.
std::size_t search_threads(std::size_t size) {
  if (size < PARALLEL_TEXT_BYTES) return 1;
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, MAX_SEARCH_THREADS);
}

// Calls work(i) for every i below `count` on up to `threads` threads (the calling one among
// them), each taking the next i not yet taken; rethrows the first failure once all have ended.
void take_in_turn(std::size_t count, std::size_t threads, const std::function<void(std::size_t)>& work) {
  if (count == 0) return;
  std::atomic<std::size_t> next{0};
  run_parts(std::clamp<std::size_t>(threads, 1, count), [&](std::size_t) {
    for (std::size_t i = next++; i < count; i = next++) work(i);
  });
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

void join_windows(Window& into, const Window& from) {
  into.a = std::min(into.a, from.a);
  into.b = std::max(into.b, from.b);
  into.first_match = std::min(into.first_match, from.first_match);
  into.end_match = std::max(into.end_match, from.end_match);
  into.margin = std::max(into.margin, from.margin);
  into.isolated = into.isolated && from.isolated;
}

// Adds a stretch of occurrences, found after those in `groups`, joining the groups it overlaps.
void add_to_groups(std::vector<Window>& groups, const Window& found) {
  if (groups.empty() || found.a >= groups.back().b) {
    groups.push_back(found);
    return;
  }
  join_windows(groups.back(), found);
  while (groups.size() >= 2 && groups.back().a < groups[groups.size() - 2].b) {
    join_windows(groups[groups.size() - 2], groups.back());
    groups.pop_back();
  }
}

// The occurrences of the raw texts in text order: the automaton's state where each ends (the
// longest raw text ending there and the shorter ones inside it), grouped where they overlap; and
// the bytes that stand before an occurrence, which the isolation test needs.
struct Occurrences {
  std::vector<std::uint32_t> states;
  std::vector<Window> groups;  // margin 0, isolated: set later
  ByteSet before;
};

// The occurrences that end in text(begin, end]. The scan starts `longest` bytes before `begin`: no
// automaton state is deeper than the longest raw text, so from the chunk's first end on it is in
// the state a scan from the start is in there.
void find_in_chunk(std::string_view text, std::size_t begin, std::size_t end, const MultiMatcher& matcher,
                   const PassTable& table, Occurrences& out) {
  const std::size_t from = begin - std::min(begin, table.longest);
  matcher.for_each_longest(text.substr(from, end - from), [&](std::size_t at, std::size_t length, std::uint32_t state) {
    const std::size_t match_end = from + at;
    if (match_end <= begin) return;
    const std::size_t index = out.states.size();
    out.states.push_back(state);
    matcher.for_each_pattern_of(state, [&](std::uint32_t id) {
      const std::size_t start = match_end - table.raws[id].size();
      if (start > 0) out.before.set(static_cast<unsigned char>(text[start - 1]));
    });
    add_to_groups(out.groups, {match_end - length, match_end, index, index + 1, 0, true});
  });
}

// The chunks' findings joined in text order: their occurrences' indices follow on, and a group
// that overlaps the last of the chunk before joins it.
Occurrences join_chunks(std::vector<Occurrences>& chunks) {
  if (chunks.size() == 1) return std::move(chunks[0]);
  Occurrences all;
  std::size_t count = 0;
  std::size_t groups = 0;
  for (const Occurrences& chunk : chunks) {
    count += chunk.states.size();
    groups += chunk.groups.size();
  }
  all.states.reserve(count);
  all.groups.reserve(groups);
  for (Occurrences& chunk : chunks) {
    const std::size_t base = all.states.size();
    all.states.insert(all.states.end(), chunk.states.begin(), chunk.states.end());
    for (Window group : chunk.groups) {
      group.first_match += base;
      group.end_match += base;
      add_to_groups(all.groups, group);
    }
    all.before |= chunk.before;
    chunk = Occurrences{};
  }
  return all;
}

// The isolation test: which raw texts can be rewritten without ever creating a new occurrence of
// any raw text.
//
// Text inserted by a pass can take part in a new occurrence only if a raw text occurs inside it,
// if one of its ends can join a raw text with the text beside it, or if it lies inside a raw text.
// The text after an insertion is not known in advance, so a suffix of the inserted text that
// begins a raw text counts. The text before an insertion is, as long as no new occurrence exists
// anywhere near, either the character before an occurrence in the original text or the last
// character of an inserted text; a raw text that could end in the inserted text's beginning
// counts only if its character before that point is one of those.
//
// All of it but the bytes before the occurrences is known from the passes alone: that part is
// prepared while the automaton is built and the text searched, and isolated() joins the bytes in.
class Insertions {
 public:
  Insertions(const PassTable& table, std::span<const Replacement> all)
      : table_(table), inserted_of_pass_(all.size(), MultiMatcher::NONE) {
    std::unordered_map<std::string_view, std::uint32_t> inserted_id;
    for (std::size_t id = 0; id < table.raws.size(); ++id) {
      for (const std::uint32_t pass : table.passes(id)) {
        const std::string_view t = all[pass].text;
        const auto [it, fresh] = inserted_id.try_emplace(t, static_cast<std::uint32_t>(inserted_.size()));
        if (fresh) inserted_.push_back(t);
        inserted_of_pass_[pass] = it->second;
        if (!t.empty()) last_bytes_.set(static_cast<unsigned char>(t.back()));
      }
    }
    // Scanning each raw text for the inserted texts finds those lying inside it; where the raw
    // text ends, the states along the chain name the beginnings of inserted texts it ends with.
    // Either counts when the raw text's character before that point can stand before an
    // insertion, which only the search tells.
    inserted_matcher_.emplace(inserted_);
    for (const std::string_view raw : table.raws) {
      inserted_matcher_->for_each_match(raw, [&](std::size_t end, std::uint32_t id) {
        const std::size_t start = end - inserted_[id].size();
        if (start > 0) inside_.push_back({id, static_cast<unsigned char>(raw[start - 1])});
      });
      for (std::uint32_t state = inserted_matcher_->state_after(raw); state != 0;
           state = inserted_matcher_->shorter(state)) {
        const std::size_t length = inserted_matcher_->depth(state);
        if (length < raw.size()) ends_.push_back({state, static_cast<unsigned char>(raw[raw.size() - length - 1])});
      }
    }
  }

  // The inserted texts in which a raw text occurs or with whose end one begins.
  void check_against(const MultiMatcher& matcher) {
    open_.assign(inserted_.size(), false);
    for (std::size_t k = 0; k < inserted_.size(); ++k) {
      const std::string_view t = inserted_[k];
      bool found = t.empty();
      if (!found) matcher.for_each_longest(t, [&](std::size_t, std::size_t, std::uint32_t) { found = true; });
      open_[k] = found || matcher.state_after(t) != 0;
    }
  }

  // Per raw text, given the bytes before its occurrences in the text (after check_against).
  std::vector<bool> isolated(ByteSet before_occurrences) const {
    const ByteSet before = before_occurrences | last_bytes_;
    std::vector<bool> open = open_;
    for (const auto& [id, byte] : inside_) {
      if (before.test(byte)) open[id] = true;
    }
    std::vector<bool> marked(inserted_matcher_->state_count(), false);
    bool any_marked = false;
    for (const auto& [state, byte] : ends_) {
      if (before.test(byte)) marked[state] = any_marked = true;
    }
    if (any_marked) {
      const std::vector<bool> begins_open = inserted_matcher_->patterns_below(marked);
      for (std::size_t k = 0; k < inserted_.size(); ++k) {
        if (begins_open[k]) open[k] = true;
      }
    }
    std::vector<bool> isolated(table_.raws.size(), true);
    for (std::size_t id = 0; id < table_.raws.size(); ++id) {
      for (const std::uint32_t pass : table_.passes(id)) {
        if (open[inserted_of_pass_[pass]]) isolated[id] = false;
      }
    }
    return isolated;
  }

 private:
  const PassTable& table_;
  std::vector<std::string_view> inserted_;  // distinct texts
  std::vector<std::uint32_t> inserted_of_pass_;
  ByteSet last_bytes_;
  std::optional<MultiMatcher> inserted_matcher_;
  // An inserted text inside a raw text, and the byte before it there.
  std::vector<std::pair<std::uint32_t, unsigned char>> inside_;
  // A state of inserted_matcher_ where a raw text ends, and the raw text's byte before its text.
  std::vector<std::pair<std::uint32_t, unsigned char>> ends_;
  std::vector<bool> open_;  // whatever stands before the occurrences
};

// Every occurrence and the isolation test's verdict per raw text. Builds the automaton into
// `matcher`, which the windows' simulation uses afterwards.
struct Search {
  Occurrences occurrences;
  std::vector<bool> isolated;
};

Search search(std::string_view text, const PassTable& table, std::span<const Replacement> all,
              std::optional<MultiMatcher>& matcher) {
  const std::size_t threads = search_threads(text.size());
  std::optional<Insertions> insertions;
  if (threads == 1) {
    matcher.emplace(table.raws);
    insertions.emplace(table, all);
  } else {
    run_parts(2, [&](std::size_t part) {
      if (part == 0) {
        insertions.emplace(table, all);
      } else {
        matcher.emplace(table.raws);
      }
    });
  }
  const std::size_t chunks = threads == 1 ? 1 : (text.size() + SEARCH_CHUNK - 1) / SEARCH_CHUNK;
  std::vector<Occurrences> found(chunks);
  // The last task is the inserted texts' check against the automaton.
  take_in_turn(chunks + 1, threads, [&](std::size_t chunk) {
    if (chunk == chunks) {
      insertions->check_against(*matcher);
      return;
    }
    const std::size_t begin = text.size() / chunks * chunk;
    const std::size_t end = chunk + 1 == chunks ? text.size() : text.size() / chunks * (chunk + 1);
    find_in_chunk(text, begin, end, *matcher, table, found[chunk]);
  });
  Search out{join_chunks(found), {}};
  out.isolated = insertions->isolated(out.occurrences.before);
  return out;
}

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

enum class Simulation { done, reached_left, reached_right };

// Runs the passes on the window's text alone, in order, skipping those whose raw text does not
// occur. When a replacement would change a margin, the text beyond the window could take part
// (a chain of replacements leading outwards), and the window must grow first. `match_states` are
// the automaton states where the window's occurrences in the original text end. Where every
// replacement is isolated no new occurrence can arise, and the text need not be searched again
// after a pass (`rescan` false). The window's new text is appended to `out` once done.
Simulation simulate(std::string_view text, const Bounds& bounds, bool rescan,
                    std::span<const std::uint32_t> match_states, const MultiMatcher& matcher, const PassTable& table,
                    std::span<const Replacement> all, std::string& out) {
  // Most windows are one occurrence of one raw text with a single pass and nothing around it:
  // where it is isolated, the pass's text is the result (no raw text occurs in it).
  if (!rescan && match_states.size() == 1) {
    std::uint32_t only = MultiMatcher::NONE;
    std::size_t count = 0;
    matcher.for_each_pattern_of(match_states[0], [&](std::uint32_t id) {
      only = id;
      ++count;
    });
    if (count == 1 && table.passes(only).size() == 1 && bounds.end - bounds.begin == table.raws[only].size()) {
      out.append(all[table.passes(only)[0]].text);
      return Simulation::done;
    }
  }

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
      const std::span<const std::uint32_t> passes = table.passes(id);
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
  out.append(local);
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
  std::optional<MultiMatcher> built;
  Search found = search(text, table, passes, built);
  const MultiMatcher& matcher = *built;
  const std::size_t size = text.size();
  const std::vector<std::uint32_t>& match_states = found.occurrences.states;
  if (found.occurrences.groups.empty()) return RelinkedText({}, {text});

  // A chain of replacements that starts at an occurrence can only create further occurrences
  // within `reach` of the text it changed, and only where a replacement is not isolated. The
  // windows take the groups' places: there are never more of them.
  const std::vector<bool>& isolated = found.isolated;
  const std::size_t reach = table.longest - 1;
  std::vector<Window>& windows = found.occurrences.groups;
  std::size_t made = 0;  // windows[0, made) are the windows so far
  for (std::size_t g = 0; g < windows.size(); ++g) {
    Window group = windows[g];
    for (std::size_t i = group.first_match; i < group.end_match && group.isolated; ++i) {
      matcher.for_each_pattern_of(match_states[i], [&](std::uint32_t id) {
        if (!isolated[id]) group.isolated = false;
      });
    }
    if (!group.isolated) group.margin = reach;
    if (made > 0 && too_close(windows[made - 1], group)) {
      join_windows(windows[made - 1], group);
    } else {
      windows[made++] = group;
    }
    while (made >= 2 && too_close(windows[made - 2], windows[made - 1])) {
      join_windows(windows[made - 2], windows[made - 1]);
      --made;
    }
  }
  windows.resize(made);

  // When a window's replacements reach its margin, it takes in its neighbour on that side (or
  // grows, at the ends of the text) and runs again; a window with a wider margin may in turn
  // come too close to the next one.
  // Every window is first simulated as it stands, in shares at once; the loop below simulates
  // again only the windows it changes. A window's simulation depends on its bounds alone, so the
  // outcome is the one the loop would have found. The new texts are kept one after another in
  // one string per share (and one for the loop), which the pieces view.
  struct Stored {
    std::size_t arena;
    std::size_t offset;
    std::size_t length;
  };
  std::vector<Stored> stored(windows.size());
  std::vector<Simulation> outcomes(windows.size());
  std::vector<char> current(windows.size(), 1);  // outcome and result are those of the window as it is
  const std::size_t shares = (windows.size() + WINDOW_SHARE - 1) / WINDOW_SHARE;
  std::vector<std::string> arenas(shares + 1);
  const auto simulate_window = [&](std::size_t k, std::size_t arena) {
    const Window& w = windows[k];
    const std::span<const std::uint32_t> states(match_states.data() + w.first_match, w.end_match - w.first_match);
    std::string& out = arenas[arena];
    const std::size_t offset = out.size();
    const Simulation outcome = simulate(text, bounds_of(w, size), !w.isolated, states, matcher, table, passes, out);
    stored[k] = {arena, offset, out.size() - offset};
    return outcome;
  };
  take_in_turn(shares, search_threads(size), [&](std::size_t share) {
    const std::size_t end = std::min(windows.size(), (share + 1) * WINDOW_SHARE);
    for (std::size_t k = share * WINDOW_SHARE; k < end; ++k) outcomes[k] = simulate_window(k, share);
  });
  const auto erase_window = [&](std::size_t k) {
    const auto at = [k](auto& v) { return v.begin() + static_cast<std::ptrdiff_t>(k); };
    windows.erase(at(windows));
    stored.erase(at(stored));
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
    const Simulation outcome = current[k] ? outcomes[k] : simulate_window(k, shares);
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

  // Per window the untouched text before it and its new text, in shares at once; then the rest.
  std::vector<std::string_view> pieces(2 * windows.size() + 1);
  take_in_turn((windows.size() + WINDOW_SHARE - 1) / WINDOW_SHARE, search_threads(size), [&](std::size_t share) {
    const std::size_t end = std::min(windows.size(), (share + 1) * WINDOW_SHARE);
    for (std::size_t k = share * WINDOW_SHARE; k < end; ++k) {
      const std::size_t pos = k == 0 ? 0 : bounds_of(windows[k - 1], size).end;
      pieces[2 * k] = text.substr(pos, bounds_of(windows[k], size).begin - pos);
      pieces[2 * k + 1] = std::string_view(arenas[stored[k].arena]).substr(stored[k].offset, stored[k].length);
    }
  });
  pieces.back() = text.substr(bounds_of(windows.back(), size).end);
  return RelinkedText(std::move(arenas), std::move(pieces));
}

std::string relink_text(std::string_view text, std::span<const Replacement> passes) {
  return relink_pieces(text, passes).str();
}

}  // namespace reelhaul
