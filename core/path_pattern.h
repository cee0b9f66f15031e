#pragma once
#include <functional>
#include <string_view>

namespace reelhaul {

// The media-path pattern of project texts.
inline constexpr std::string_view PATH_PATTERN =
    R"((?:[A-Za-z]:\\|\\\\[^\\<>"\r\n\t]+\\)[^<>"\r\n\t]+\.[A-Za-z0-9]{1,12}|/(?:Volumes|Users)/[^<>"\r\n\t]+\.[A-Za-z0-9]{1,12})";

// Calls `on_match` with every match of the pattern over `text`, left to right, without overlap.
// Runs in time linear in the text.
void for_each_media_path(std::string_view text, const std::function<void(std::string_view)>& on_match);

// The same matches, found by running RE2 alone over the whole text: the reference that
// for_each_media_path is tested and measured against.
void for_each_media_path_re2_only(std::string_view text, const std::function<void(std::string_view)>& on_match);

}  // namespace reelhaul
