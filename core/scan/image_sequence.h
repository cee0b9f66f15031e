#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/fs/disk.h"
#include "core/media_ref.h"

// Image sequences: a Media of numbered stills names only its first frame; the edit plays the run
// of frames that follows it. The run is looked up on disk and collected whole, each frame under
// its own name, into a folder of the sequence's own.
namespace reelhaul {

// A frame's name taken apart: "shot_0001.png" is stem "shot_", number 1, width 4, ".png".
struct FrameName {
  std::string stem;
  std::uint64_t number = 0;
  std::size_t width = 0;
  std::string extension;  // with its dot; may be empty
};

// Splits a file name whose part before the extension ends in digits; none when it does not (or
// when the digits are too many to be a frame number).
std::optional<FrameName> split_frame_name(std::string_view name);

// The name of frame `number` of the run: same stem, digits padded to the same width, same
// extension. None when the number needs more digits than the width.
std::optional<std::string> frame_name(const FrameName& first, std::uint64_t number);

// A run is looked up to at most this many frames; the rest count as missing.
inline constexpr std::uint64_t MAX_SEQUENCE_FRAMES = 1'000'000;
inline constexpr std::size_t MISSING_NAMES_KEPT = 100;

// For every present reference whose kind is image_sequence: looks up the run of frames from the
// referenced one to the stated count (same stem, digit width and extension; a missing frame is
// a gap, recorded, never stepped over by guessing), sets `sequence` and makes `size` the run's
// total size. Lists each sequence's folder once and looks up only the frames its names may be
// (core/scan/frame_listing.h), so a gap costs no look-up; a run of a few frames, or one whose
// folder cannot be listed, is looked up frame by frame. Works on `disk` and changes nothing on it.
void find_sequence_frames(MediaRefList& refs, Disk& disk = real_disk());

}  // namespace reelhaul
