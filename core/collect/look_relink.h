#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/media_ref.h"

namespace reelhaul {

// What the relinked copy writes in place of a look parameter's value (core/scan/look_value.h) so
// that it names the collected file: the value's text, and its BinaryHash attribute, which the
// elements sharing the value carry too.
struct LookRewrite {
  std::string old_text;  // the BinaryHash attribute, ">" and the value's text
  std::string new_text;
  std::string old_hash_attribute;  // BinaryHash="…"
  std::string new_hash_attribute;
};

// Nothing when the value is not rewritable or `dest` is not well-formed UTF-8. The new
// BinaryHash keeps the form and states the new length; its hash part, which Premiere computes in
// a way no document describes, is taken from the new value (XXH64), so that values that differ
// never share one.
std::optional<LookRewrite> look_rewrite(const EncodedPath& value, std::string_view dest);

// The BinaryHash of a value as look_rewrite writes it.
std::string derived_binary_hash(std::string_view value);

}  // namespace reelhaul
