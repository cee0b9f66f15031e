#include "core/scan/path_pattern.h"

#include <re2/re2.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "core/scan/match_prefilter.h"

namespace reelhaul {
namespace {

// RE2 builds its automaton as it goes and guards it with a lock that every match takes, for which
// threads searching parts of one text at once would contend: each search borrows an RE2 of its own
// from a pool, as many as have ever searched at once. (A thread_local RE2 did the same, but its
// destruction at the end of a thread crashed under the MinGW runtime.)
class RegexPool {
 public:
  std::unique_ptr<RE2> take() {
    {
      const std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        std::unique_ptr<RE2> regex = std::move(idle_.back());
        idle_.pop_back();
        return regex;
      }
    }
    // Latin-1 mode: every byte is one character. On well-formed UTF-8 text this finds exactly the
    // matches that a UTF-8 engine finds (every delimiter, letter and digit of the pattern is ASCII
    // and ASCII bytes never occur inside a multi-byte sequence), with a smaller, faster automaton.
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);
    options.set_max_mem(256 << 20);
    options.set_log_errors(false);
    return std::make_unique<RE2>(re2::StringPiece(PATH_PATTERN.data(), PATH_PATTERN.size()), options);
  }

  void give_back(std::unique_ptr<RE2> regex) {
    const std::lock_guard lock(mutex_);
    idle_.push_back(std::move(regex));
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<RE2>> idle_;
};

// Never destroyed, so that no search can outlive it at the program's end.
RegexPool& regex_pool() {
  static RegexPool* const pool = new RegexPool;
  return *pool;
}

class BorrowedRegex {
 public:
  BorrowedRegex() : regex_(regex_pool().take()) {}
  ~BorrowedRegex() { regex_pool().give_back(std::move(regex_)); }
  BorrowedRegex(const BorrowedRegex&) = delete;
  BorrowedRegex& operator=(const BorrowedRegex&) = delete;
  const RE2& get() const { return *regex_; }

 private:
  std::unique_ptr<RE2> regex_;
};

}  // namespace

void for_each_media_path_re2_only(std::string_view text, const std::function<void(std::string_view)>& on_match) {
  const BorrowedRegex borrowed;
  const RE2& regex = borrowed.get();
  const re2::StringPiece whole(text.data(), text.size());
  size_t position = 0;
  re2::StringPiece match;
  while (position < text.size() && regex.Match(whole, position, text.size(), RE2::UNANCHORED, &match, 1)) {
    on_match(std::string_view(match.data(), match.size()));
    // Every match is at least four characters long, so the search always moves on.
    position = static_cast<size_t>(match.data() - text.data()) + match.size();
  }
}

void for_each_media_path(std::string_view text, const std::function<void(std::string_view)>& on_match) {
  for_each_media_path(text, 0, text.size(), on_match);
}

std::vector<std::size_t> media_path_cuts(std::string_view text, std::size_t parts) {
  std::vector<std::size_t> cuts = {0};
  for (std::size_t i = 1; i < parts; ++i) {
    const std::size_t cut = next_stop(text, std::max(cuts.back(), text.size() / parts * i));
    if (cut >= text.size()) break;
    if (cut > cuts.back()) cuts.push_back(cut);
  }
  cuts.push_back(text.size());
  return cuts;
}

void for_each_media_path(std::string_view text, std::size_t from, std::size_t to,
                         const std::function<void(std::string_view)>& on_match) {
  // RE2 looks only at the stretches that begin with an opening of a match, end at the next
  // character no match takes and hold a dot before a letter or digit. A match found there is the
  // one RE2 finds over the whole text: none begins before the opening, and every match that
  // begins in the stretch lies inside it.
  const BorrowedRegex borrowed;
  const RE2& regex = borrowed.get();
  const re2::StringPiece whole(text.data(), text.size());
  re2::StringPiece match;
  size_t position = from;
  while (true) {
    const size_t start = next_opening(text, position);
    if (start >= to) break;
    const size_t end = next_stop(text, start);
    if (!has_extension_dot(text, start, end)) {
      position = end;
      continue;
    }
    // Most openings begin a match: tried there first, RE2 needs no second pass to find where the
    // match begins. Otherwise the rest of the stretch is searched once.
    if (regex.Match(whole, start, end, RE2::ANCHOR_START, &match, 1) ||
        regex.Match(whole, start + 1, end, RE2::UNANCHORED, &match, 1)) {
      on_match(std::string_view(match.data(), match.size()));
      position = static_cast<size_t>(match.data() - text.data()) + match.size();
    } else {
      position = end;
    }
  }
}

}  // namespace reelhaul
