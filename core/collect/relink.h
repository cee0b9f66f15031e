#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "core/collect/copy_file.h"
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

// Writes the relinked copy: the project text with every target that has a destination rewritten
// to it, gzip-compressed when the project was. Returns the file's path. Throws ReelhaulError.
std::string write_relinked_copy(const std::string& prproj_path, const std::string& dest_root,
                                const std::vector<MediaRef*>& targets, std::string_view xml_text, bool was_gzip,
                                const CopyIo& io = system_copy_io());

}  // namespace reelhaul
