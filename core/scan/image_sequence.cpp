#include "core/scan/image_sequence.h"

#include <algorithm>
#include <charconv>
#include <memory>

#include "core/scan/file_lookup.h"
#include "core/scan/frame_listing.h"
#include "core/util/paths.h"

namespace reelhaul {
namespace {

constexpr std::size_t MAX_DIGITS = 18;  // the number fits an unsigned 64-bit value

// A shorter run is looked up frame by frame: listing a large folder can cost more round trips
// than a few look-ups.
constexpr std::uint64_t LISTED_FROM_FRAMES = 16;

// How many numbers have a name of `width` digits: 10^width.
std::uint64_t numbers_of_width(std::size_t width) {
  std::uint64_t count = 1;
  for (std::size_t i = 0; i < width; ++i) count *= 10;
  return count;
}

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
  FrameListings listings(disk);
  for (MediaRef& ref : refs) {
    if (ref.kind != MediaKind::image_sequence || ref.status != RefStatus::ok) continue;
    auto sequence = std::make_shared<ImageSequence>();
    sequence->stated_frames = ref.frame_count;
    const std::string_view first_name = base_name(ref.path);
    const std::string folder(std::string_view(ref.path).substr(0, ref.path.size() - first_name.size()));
    const std::optional<FrameName> first = split_frame_name(first_name);
    const auto add_missing = [&](std::string name, std::uint64_t count) {
      if (sequence->missing.size() < MISSING_NAMES_KEPT) sequence->missing.push_back(std::move(name));
      sequence->missing_count += count;
    };
    // The frames to look up: the referenced one (under the path the project gives it), then the
    // numbers after it that the folder may hold; every other number of the run is a gap.
    std::vector<std::uint64_t> numbers;
    std::uint64_t run_end = 0;  // one past the last number of the run that has a name of its form
    if (first) {
      const std::uint64_t count = std::max<std::uint64_t>(ref.frame_count, 1);
      const std::uint64_t looked_up = std::min(count, MAX_SEQUENCE_FRAMES);
      const std::uint64_t fitting = std::min(looked_up, numbers_of_width(first->width) - first->number);
      run_end = first->number + fitting;
      if (fitting < looked_up) {
        // The numbers outgrow the digit width: the rest of the run has no name of that form.
        add_missing(first->stem + std::to_string(run_end) + first->extension, count - fitting);
      } else if (looked_up < count) {
        add_missing(first->stem + std::to_string(run_end) + first->extension, count - looked_up);
      }
      std::optional<std::vector<std::uint64_t>> listed;
      if (fitting >= LISTED_FROM_FRAMES) {
        listed = listings.numbers(local_parent(ref.path), *first, first->number + 1, run_end);
      }
      numbers.push_back(first->number);
      if (listed) {
        numbers.insert(numbers.end(), listed->begin(), listed->end());
      } else {
        for (std::uint64_t number = first->number + 1; number < run_end; ++number) numbers.push_back(number);
      }
      sequence->folder_name = folder_name_for(*first, first_name);
    } else {
      sequence->folder_name = std::string(first_name.substr(0, first_name.size() - path_extension(first_name).size()));
    }
    std::vector<std::string> paths;
    paths.reserve(std::max<std::size_t>(numbers.size(), 1));
    paths.push_back(ref.path);
    for (std::size_t i = 1; i < numbers.size(); ++i) paths.push_back(folder + *frame_name(*first, numbers[i]));
    std::vector<std::string_view> views(paths.begin(), paths.end());
    const std::vector<FileFacts> facts = look_up_files(views, {}, disk);
    // The numbers between two looked up are gaps, named as long as names are kept.
    const auto add_gap = [&](std::uint64_t from, std::uint64_t to) {
      for (std::uint64_t number = from; number < to && sequence->missing.size() < MISSING_NAMES_KEPT; ++number) {
        sequence->missing.push_back(*frame_name(*first, number));
      }
      sequence->missing_count += to - from;
    };
    for (std::size_t i = 0; i < paths.size(); ++i) {
      if (i > 0) add_gap(numbers[i - 1] + 1, numbers[i]);
      if (!facts[i].regular_file) {
        add_missing(first ? *frame_name(*first, numbers[i]) : std::string(first_name), 1);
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
    if (first) add_gap(numbers.back() + 1, run_end);
    ref.size = sequence->total_size;
    ref.sequence = std::move(sequence);
  }
}

}  // namespace reelhaul
