#pragma once
#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

namespace reelhaul {

// The media-path pattern of project texts.
inline constexpr std::string_view PATH_PATTERN =
    R"((?:[A-Za-z]:\\|\\\\[^\\<>"\r\n\t]+\\)[^<>"\r\n\t]+\.[A-Za-z0-9]{1,12}|/(?:Volumes|Users)/[^<>"\r\n\t]+\.[A-Za-z0-9]{1,12})";

// Calls `on_match` with every match of the pattern over `text`, left to right, without overlap.
// Runs in time linear in the text.
void for_each_media_path(std::string_view text, const std::function<void(std::string_view)>& on_match);

// The matches that for_each_media_path finds beginning in text[from, to), where `to` is
// text.size() or the position of a character no match takes (<, >, ", CR, LF, tab): no match
// crosses such a character, so the parts of a text cut at them are searched independently and
// together give the matches of the whole.
void for_each_media_path(std::string_view text, std::size_t from, std::size_t to,
                         const std::function<void(std::string_view)>& on_match);

// Where the text can be cut for the ranged for_each_media_path: `parts` + 1 increasing positions
// from 0 to text.size(), each inner one a character no match takes at or after its share of the
// text; fewer where the text has too few such characters.
std::vector<std::size_t> media_path_cuts(std::string_view text, std::size_t parts);

// The same matches, found by running RE2 alone over the whole text: the reference that
// for_each_media_path is tested and measured against.
void for_each_media_path_re2_only(std::string_view text, const std::function<void(std::string_view)>& on_match);

}  // namespace reelhaul
