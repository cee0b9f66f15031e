// Project text through the media-path matcher and the extraction of references.
//
// The matcher runs RE2 byte by byte (Latin-1), only where a match can begin. On any bytes it must
// find what RE2 finds over the whole text; on well-formed UTF-8 it must find exactly what the
// same pattern finds in RE2's UTF-8 mode, and, on short texts, what a backtracking engine
// (std::regex, ECMAScript) finds. extract_media_refs must then equal a plain rendering of its
// rules: entities resolved, the first writing of each key kept, the project's own file left out.
#include <re2/re2.h>

#include <cstddef>
#include <cstdint>
#include <regex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/scan/path_pattern.h"
#include "core/scan/project.h"
#include "core/scan/xml_text.h"
#include "core/util/paths.h"
#include "core/util/utf8.h"
#include "fuzz_check.h"

namespace {

using reelhaul::fuzz::check_equal;

// std::regex backtracks recursively, and its time grows steeply with the text: short texts only.
constexpr std::size_t BACKTRACK_LIMIT = 160;

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += item + "\n";
  return out;
}

std::vector<std::string> matches_in_utf8_mode(std::string_view text) {
  static const RE2 regex(re2::StringPiece(reelhaul::PATH_PATTERN.data(), reelhaul::PATH_PATTERN.size()));
  std::vector<std::string> out;
  const re2::StringPiece whole(text.data(), text.size());
  std::size_t position = 0;
  re2::StringPiece match;
  while (position < text.size() && regex.Match(whole, position, text.size(), RE2::UNANCHORED, &match, 1)) {
    out.emplace_back(match.data(), match.size());
    position = static_cast<std::size_t>(match.data() - text.data()) + match.size();
  }
  return out;
}

std::vector<std::string> matches_by_backtracking(const std::string& text) {
  static const std::regex regex(std::string(reelhaul::PATH_PATTERN), std::regex::ECMAScript);
  std::vector<std::string> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), regex); it != std::sregex_iterator(); ++it) {
    out.push_back(it->str());
  }
  return out;
}

std::string comparison_form(std::string_view path) {
  if (path.starts_with("\\\\?\\")) path.remove_prefix(4);
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    out += path[i];
    if (path[i] == '\\' && i + 1 < path.size() && path[i + 1] == '\\') ++i;
  }
  return out;
}

std::vector<std::string> matches_of(std::string_view text, bool re2_only) {
  std::vector<std::string> out;
  const auto collect = [&](std::string_view match) { out.emplace_back(match); };
  if (re2_only) {
    reelhaul::for_each_media_path_re2_only(text, collect);
  } else {
    reelhaul::for_each_media_path(text, collect);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // On any bytes, the search that runs RE2 only where a match can begin finds what RE2 finds
  // over the whole text.
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_equal("matches equal those of RE2 over the whole text", joined(matches_of(bytes, true)),
              joined(matches_of(bytes, false)));

  const std::string text = reelhaul::decode_utf8_lossy(std::string(reinterpret_cast<const char*>(data), size));

  std::vector<std::string> found;
  reelhaul::for_each_media_path(text, [&](std::string_view match) { found.emplace_back(match); });
  check_equal("byte-wise matches equal UTF-8 matches", joined(matches_in_utf8_mode(text)), joined(found));
  if (text.size() <= BACKTRACK_LIMIT) {
    check_equal("matches equal those of a backtracking engine", joined(matches_by_backtracking(text)), joined(found));
  }

  // An odd first byte makes the first match the project's own path, so that leaving it out is tried.
  const std::string project = size > 0 && (data[0] & 1) != 0 && !found.empty()
                                  ? reelhaul::resolve_named_entities(found.front())
                                  : "/Users/fuzz/Edit.prproj";
  const std::string project_key = reelhaul::path_key(reelhaul::absolute_local(project));
  std::vector<std::string> expected;
  std::unordered_set<std::string> keys;
  for (const std::string& raw : found) {
    std::string path = reelhaul::resolve_named_entities(raw);
    std::string key = reelhaul::path_key(path);
    if (keys.contains(key)) continue;
    if (reelhaul::path_key(comparison_form(path)) == project_key) continue;
    keys.insert(std::move(key));
    expected.push_back(raw + "\n" + path);
  }
  std::vector<std::string> actual;
  for (const reelhaul::MediaRef& ref : reelhaul::extract_media_refs(text, project)) {
    actual.push_back(ref.raw + "\n" + ref.path);
  }
  check_equal("references are the first writing of each key, without the project", joined(expected), joined(actual));
  return 0;
}
