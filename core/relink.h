#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/copy_file.h"
#include "core/media_ref.h"

namespace reelhaul {

// One replacement pass: every occurrence of `raw` becomes `text`.
struct Replacement {
  std::string_view raw;
  std::string_view text;
};

// True when a project text path is written with every backslash doubled: it begins with a drive
// letter, a colon and two backslashes; or with four backslashes; or with two backslashes, a first
// name and two backslashes again (a network or long-path form whose first two backslashes the
// media-path pattern leaves in front of it).
bool is_doubled_form(std::string_view raw);

// The text that replaces `raw` in the relinked copy: `dest` with every backslash doubled when raw
// is in the doubled form, then escaped for XML ("&" first, then ">", then "<").
std::string relink_replacement_text(std::string_view raw, std::string_view dest);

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

// The project's stem (last component without its extension) followed by "_collected.prproj",
// in dest_root.
std::string relinked_copy_path(const std::string& prproj_path, const std::string& dest_root);

// Writes the relinked copy: the project text with every target that has a destination rewritten
// to it, gzip-compressed when the project was. Returns the file's path. Throws ReelhaulError.
std::string write_relinked_copy(const std::string& prproj_path, const std::string& dest_root,
                                const std::vector<MediaRef*>& targets, std::string_view xml_text, bool was_gzip,
                                const CopyIo& io = system_copy_io());

}  // namespace reelhaul
