// The relinked copy's rewrite: relink_pieces, which relink_text joins, finds all occurrences in
// one pass and simulates only the stretches around them. Its output must equal the plain
// replacement of every raw text, pass after pass over the whole text, byte for byte, however the
// raw and replacement texts overlap, nest or create new occurrences.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/collect/relink.h"
#include "fuzz_check.h"
#include "relink_input.h"

namespace {

// Replacements longer than their raw text can make the text grow geometrically from pass to
// pass (a one-byte raw text replaced by ten bytes, ten times over). Inputs whose text could pass
// this size are left out: they test nothing new and would only exhaust memory.
constexpr std::size_t MAX_RESULT_BYTES = 64 << 10;

bool result_may_grow_too_large(std::size_t size, const std::vector<reelhaul::Replacement>& passes) {
  for (const reelhaul::Replacement& pass : passes) {
    if (pass.raw.empty() || pass.text.size() <= pass.raw.size()) continue;
    size += size / pass.raw.size() * (pass.text.size() - pass.raw.size());
    if (size > MAX_RESULT_BYTES) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using reelhaul::fuzz::check_equal;
  const reelhaul::fuzz::RelinkInput input =
      reelhaul::fuzz::parse_relink_input(std::string_view(reinterpret_cast<const char*>(data), size));
  std::vector<reelhaul::Replacement> passes;
  for (std::size_t i = 0; i < input.raws.size(); ++i) passes.push_back({input.raws[i], input.replacements[i]});

  if (result_may_grow_too_large(input.text.size(), passes)) return -1;  // not added to the corpus

  const std::string expected = reelhaul::relink_reference(input.text, passes);
  const reelhaul::RelinkedText pieces = reelhaul::relink_pieces(input.text, passes);  // relink_text's work
  check_equal("the rewrite equals the pass-by-pass replacement", expected, pieces.str());
  std::string joined;
  for (const std::string_view piece : pieces.pieces()) joined += piece;
  check_equal("the pieces join to the rewritten text", expected, joined);
  check_equal("the pieces' size is the text's size", std::to_string(expected.size()), std::to_string(pieces.size()));
  return 0;
}
