#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace reelhaul {

// One replacement pass: every occurrence of `raw` becomes `text`.
struct Replacement {
  std::string_view raw;
  std::string_view text;
};

// A rewritten text as a sequence of pieces: untouched stretches of the original text (viewed, not
// copied) and the rewritten stretches, which it owns. The original must outlive it.
class RelinkedText {
 public:
  RelinkedText() = default;
  RelinkedText(const RelinkedText&) = delete;
  RelinkedText& operator=(const RelinkedText&) = delete;
  RelinkedText(RelinkedText&&) = default;
  RelinkedText& operator=(RelinkedText&&) = default;

  // Takes the rewritten stretches and the pieces in order, views of the original or of those.
  RelinkedText(std::vector<std::string> rewritten, std::vector<std::string_view> pieces);

  const std::vector<std::string_view>& pieces() const { return pieces_; }
  std::size_t size() const { return size_; }
  std::string str() const;  // the pieces joined

 private:
  std::vector<std::string> rewritten_;  // moving the vector keeps every string where it is
  std::vector<std::string_view> pieces_;
  std::size_t size_ = 0;
};

// Applies the passes in order: each replaces every occurrence of its raw text from left to right
// without overlap; text inserted by a pass is not searched again by that pass, but later passes
// search it. Passes with an empty raw text do nothing. Cost grows with the text and the
// occurrences; the result equals relink_reference byte for byte.
RelinkedText relink_pieces(std::string_view text, std::span<const Replacement> passes);
std::string relink_text(std::string_view text, std::span<const Replacement> passes);

// The same, one plain pass over the whole text per replacement.
std::string relink_reference(std::string_view text, std::span<const Replacement> passes);

}  // namespace reelhaul
