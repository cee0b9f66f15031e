#pragma once
#include <functional>
#include <future>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/collect/copy_file.h"
#include "core/collect/look_relink.h"
#include "core/media_ref.h"
#include "core/scan/text_replace.h"

namespace reelhaul {

// True when a project text path is written with every backslash doubled: it begins with a drive
// letter, a colon and two backslashes; or with four backslashes; or with two backslashes, a first
// name and two backslashes again (a network or long-path form whose first two backslashes the
// media-path pattern leaves in front of it).
bool is_doubled_form(std::string_view raw);

// The text that replaces `raw` in the relinked copy: `dest` with every backslash doubled when raw
// is in the doubled form, then escaped with xml_escape_markup.
std::string relink_replacement_text(std::string_view raw, std::string_view dest);

// The project's stem (last component without its extension) followed by "_collected.prproj",
// in dest_root.
std::string relinked_copy_path(const std::string& prproj_path, const std::string& dest_root);

// What the relinked copy replaces: each target's raw text by its destination, in the form
// relink_replacement_text gives, then the values of its looks; a target without a destination
// stays as it is. `dest_of` gives each target's destination; empty, the record's own.
class RelinkPasses {
 public:
  using DestFn = std::function<const std::string&(const MediaRef&)>;
  explicit RelinkPasses(const std::vector<MediaRef*>& targets, const DestFn& dest_of = {});
  RelinkPasses(RelinkPasses&&) = default;  // the views stay valid: the vectors' elements stay where they are
  RelinkPasses& operator=(RelinkPasses&&) = default;
  RelinkPasses(const RelinkPasses&) = delete;
  RelinkPasses& operator=(const RelinkPasses&) = delete;

  std::span<const Replacement> passes() const { return passes_; }
  // The same replacements in the same order, and so the same rewrite of any text.
  bool operator==(const RelinkPasses& other) const;

 private:
  std::vector<std::string> texts_;
  std::vector<LookRewrite> looks_;
  std::vector<Replacement> passes_;  // views of the records' raw texts and of texts_ and looks_
};

// The relinked copy's rewrite, made on a thread of its own while the plan is made and the files
// are copied, for the destinations the plan is expected to give: write_relinked_copy takes it
// when the run gave exactly those, and rewrites anew otherwise. The text and the records must
// outlive it; it waits for its thread when it goes.
class RewriteAhead {
 public:
  RewriteAhead(std::string_view xml_text, RelinkPasses expected);
  RewriteAhead(const RewriteAhead&) = delete;
  RewriteAhead& operator=(const RewriteAhead&) = delete;

  // The rewrite, once it is done, when `passes` are those it was made for; else nothing.
  std::optional<RelinkedText> take(const RelinkPasses& passes);

 private:
  RelinkPasses expected_;
  std::future<RelinkedText> rewrite_;
};

// Writes the relinked copy: the project text with every target that has a destination rewritten
// to it, gzip-compressed when the project was. Left as it is when the file at its name already
// holds those bytes. `ahead`, when given, was started for the same text.
// Returns the file's path. Throws ReelhaulError.
std::string write_relinked_copy(const std::string& prproj_path, const std::string& dest_root,
                                const std::vector<MediaRef*>& targets, std::string_view xml_text, bool was_gzip,
                                const CopyIo& io = system_copy_io(), RewriteAhead* ahead = nullptr);

}  // namespace reelhaul
