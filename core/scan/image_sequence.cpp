#include "core/scan/image_sequence.h"

#include <algorithm>
#include <charconv>
#include <memory>

#include "core/scan/file_lookup.h"
#include "core/util/paths.h"

namespace reelhaul {
namespace {

constexpr std::size_t MAX_DIGITS = 18;  // the number fits an unsigned 64-bit value

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The sequence's folder: its stem without the separators that usually stand before the number;
// the first frame's name when nothing is left.
std::string folder_name_for(const FrameName& first, std::string_view first_name) {
  std::string name = first.stem;
  while (!name.empty() && (name.back() == '_' || name.back() == '-' || name.back() == '.' || name.back() == ' ')) {
    name.pop_back();
  }
  if (name.empty()) name = std::string(first_name.substr(0, first_name.size() - first.extension.size()));
  return name;
}

}  // namespace

std::optional<FrameName> split_frame_name(std::string_view name) {
  const std::string_view extension = path_extension(name);
  const std::string_view body = name.substr(0, name.size() - extension.size());
  std::size_t start = body.size();
  while (start > 0 && is_digit(body[start - 1])) --start;
  const std::size_t width = body.size() - start;
  if (width == 0 || width > MAX_DIGITS) return std::nullopt;
  FrameName frame;
  frame.stem = std::string(body.substr(0, start));
  frame.width = width;
  frame.extension = std::string(extension);
  std::from_chars(body.data() + start, body.data() + body.size(), frame.number);
  return frame;
}

std::optional<std::string> frame_name(const FrameName& first, std::uint64_t number) {
  char digits[24];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, number);
  const auto length = static_cast<std::size_t>(end - digits);
  if (error != std::errc() || length > first.width) return std::nullopt;
  std::string name = first.stem;
  name.append(first.width - length, '0');
  name.append(digits, length);
  name += first.extension;
  return name;
}

void find_sequence_frames(MediaRefList& refs, Disk& disk) {
  for (MediaRef& ref : refs) {
    if (ref.kind != MediaKind::image_sequence || ref.status != RefStatus::ok) continue;
    auto sequence = std::make_shared<ImageSequence>();
    sequence->stated_frames = ref.frame_count;
    const std::string_view first_name = base_name(ref.path);
    const std::string_view folder = std::string_view(ref.path).substr(0, ref.path.size() - first_name.size());
    const std::optional<FrameName> first = split_frame_name(first_name);
    const auto add_missing = [&](std::string name, std::uint64_t count) {
      if (sequence->missing.size() < MISSING_NAMES_KEPT) sequence->missing.push_back(std::move(name));
      sequence->missing_count += count;
    };
    std::vector<std::string> names;
    if (first) {
      const std::uint64_t count = std::max<std::uint64_t>(ref.frame_count, 1);
      const std::uint64_t looked_up = std::min(count, MAX_SEQUENCE_FRAMES);
      names.reserve(static_cast<std::size_t>(looked_up));
      for (std::uint64_t i = 0; i < looked_up; ++i) {
        std::optional<std::string> name = frame_name(*first, first->number + i);
        if (!name) {
          // The numbers outgrow the digit width: the rest of the run has no name of that form.
          add_missing(first->stem + std::to_string(first->number + i) + first->extension, count - i);
          break;
        }
        names.push_back(std::move(*name));
      }
      if (looked_up < count && names.size() == looked_up) {
        add_missing(first->stem + std::to_string(first->number + looked_up) + first->extension, count - looked_up);
      }
      sequence->folder_name = folder_name_for(*first, first_name);
    } else {
      names.emplace_back(first_name);
      sequence->folder_name = std::string(first_name.substr(0, first_name.size() - path_extension(first_name).size()));
    }
    // The referenced frame itself keeps the path the project gives it.
    std::vector<std::string> paths;
    paths.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) paths.push_back(i == 0 ? ref.path : std::string(folder) + names[i]);
    std::vector<std::string_view> views(paths.begin(), paths.end());
    const std::vector<FileFacts> facts = look_up_files(views, {}, disk);
    for (std::size_t i = 0; i < paths.size(); ++i) {
      if (!facts[i].regular_file) {
        add_missing(names[i], 1);
        continue;
      }
      MediaRef frame;
      frame.raw = paths[i];
      frame.path = std::move(paths[i]);
      frame.status = RefStatus::ok;
      frame.size = facts[i].size;
      frame.kind = MediaKind::still;
      sequence->total_size += frame.size;
      sequence->frames.push_back(std::move(frame));
    }
    ref.size = sequence->total_size;
    ref.sequence = std::move(sequence);
  }
}

}  // namespace reelhaul
