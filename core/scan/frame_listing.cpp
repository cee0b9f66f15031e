#include "core/scan/frame_listing.h"

#include <algorithm>
#include <array>

#include "core/fs/unicode_norm.h"
#include "core/util/case_map.h"

namespace reelhaul {
namespace {

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string_view without_trailing_dots_and_spaces(std::string_view name) {
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
  return name;
}

// Characters whose lower-case form is not that of their upper-case form: a file system that
// compares names upper-cased (Windows) joins them with the ordinary letter. Also the combining
// dot above, which the capital İ keeps when it is lower-cased in its decomposed form.
struct ExtraFold {
  std::string_view from;
  std::string_view to;
};
constexpr std::array<ExtraFold, 13> EXTRA_FOLDS = {{
    {"\xC4\xB1", "i"},         // dotless i
    {"\xC5\xBF", "s"},         // long s
    {"\xC2\xB5", "\xCE\xBC"},  // micro sign: mu
    {"\xCF\x82", "\xCF\x83"},  // final sigma: sigma
    {"\xCF\x90", "\xCE\xB2"},  // beta symbol
    {"\xCF\x91", "\xCE\xB8"},  // theta symbol
    {"\xCF\x95", "\xCF\x86"},  // phi symbol
    {"\xCF\x96", "\xCF\x80"},  // pi symbol
    {"\xCF\xB0", "\xCE\xBA"},  // kappa symbol
    {"\xCF\xB1", "\xCF\x81"},  // rho symbol
    {"\xCF\xB5", "\xCE\xB5"},  // lunate epsilon
    {"\xCD\x85", "\xCE\xB9"},  // combining ypogegrammeni: iota
    {"\xCC\x87", ""},          // combining dot above
}};

std::string folded(std::string_view text) {
  if (is_ascii(text)) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  const std::string lowered = lower_simple(normalized(text, NormalForm::nfd));
  std::string out;
  out.reserve(lowered.size());
  for (std::size_t i = 0; i < lowered.size();) {
    const auto fold = std::find_if(EXTRA_FOLDS.begin(), EXTRA_FOLDS.end(), [&](const ExtraFold& f) {
      return std::string_view(lowered).substr(i).starts_with(f.from);
    });
    if (fold != EXTRA_FOLDS.end()) {
      out += fold->to;
      i += fold->from.size();
    } else {
      out += lowered[i++];
    }
  }
  return normalized(out, NormalForm::nfd);
}

struct RunEntry {
  std::string run;  // digit width, stem and extension in loose form
  std::uint64_t number = 0;
};

// The run a name belongs to, compared loosely; none when the name holds no frame number.
std::optional<RunEntry> run_of(std::string_view name) {
  const std::optional<FrameName> frame = split_frame_name(without_trailing_dots_and_spaces(name));
  if (!frame) return std::nullopt;
  RunEntry entry;
  entry.run = std::to_string(frame->width) + '/' + folded(frame->stem) + '/' + folded(frame->extension);
  entry.number = frame->number;
  return entry;
}

}  // namespace

std::string loose_name_key(std::string_view name) { return folded(without_trailing_dots_and_spaces(name)); }

std::optional<std::vector<std::uint64_t>> FrameListings::numbers(const std::string& folder, const FrameName& first,
                                                                 std::uint64_t from, std::uint64_t to) {
  if (folder.empty()) return std::nullopt;
  const std::optional<std::string> first_name = frame_name(first, first.number);
  if (!first_name) return std::nullopt;
  const std::optional<RunEntry> stated = run_of(*first_name);
  if (!stated) return std::nullopt;
  const Listing& found = listing(folder);
  if (!found.listed) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  const auto run = found.runs.find(stated->run);
  if (run != found.runs.end()) {
    const std::vector<std::uint64_t>& all = run->second;
    numbers.assign(std::lower_bound(all.begin(), all.end(), from), std::lower_bound(all.begin(), all.end(), to));
  }
  return numbers;
}

const FrameListings::Listing& FrameListings::listing(const std::string& folder) {
  const auto [slot, added] = folders_.try_emplace(folder);
  Listing& listed = slot->second;
  if (!added) return listed;
  auto visit = [&](std::string_view name, EntryKind kind) {
    // A folder is never a frame, whatever its name.
    if (kind == EntryKind::folder) return true;
    if (std::optional<RunEntry> entry = run_of(name)) listed.runs[std::move(entry->run)].push_back(entry->number);
    return true;
  };
  listed.listed = disk_.list_folder(folder, visit);
  for (auto& [run, numbers] : listed.runs) {
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  }
  return listed;
}

}  // namespace reelhaul
