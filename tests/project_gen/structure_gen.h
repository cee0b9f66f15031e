#pragma once
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

// Project texts with a real structure, shaped as Premiere writes them: sequences, track groups,
// tracks, track items, subclips, clips, media sources and Media, master clips with one clip per
// stream, nested sequences, the second audio route (SecondaryContents), still, image-sequence and
// generated Media, and a view-state object nested in the project whose ID repeats a root one;
// attached proxies, Lumetri effects that name looks, and text parameters that name fonts.
namespace reelhaul::gen {

inline constexpr std::size_t NONE = std::numeric_limits<std::size_t>::max();
inline constexpr std::int64_t TICKS_PER_SECOND = 254'016'000'000;

enum class GenKind { file, still, image_sequence, generated };

struct GenMedia {
  std::string path;  // as written in FilePath (XML-escaped by the writer)
  GenKind kind = GenKind::file;
  std::uint64_t frames = 0;       // image sequence: frame count the project states
  std::size_t audio_streams = 1;  // a file with more gets one Media per extra stream
  // ActualMediaFilePath when it differs from FilePath (a project collected before holds the new
  // place and the old); empty: the same as `path`.
  std::string actual_path = {};
  bool file_identity = true;  // RelativePath, ImplementationID and FileKey written
  // When set, the bin holds a clip of this name (a ClipProjectItem and its master clip, one clip
  // per stream), as Premiere names a clip after its file or as the editor renamed it.
  std::string clip_name = {};
  std::size_t proxy_of = NONE;  // a proxy (IsProxy) attached to this original's video source
};

// A look or LUT that a clip's Lumetri effect names. A path written before is written again as
// Premiere does: an element with the same BinaryHash and no text.
struct GenLook {
  std::string path;  // empty: a parameter whose value names no file
  // false: the value's text is wrapped in lines of 76 characters, a base64 that the program does
  // not take as the layout it can rewrite.
  bool plain_layout = true;
};

// One clip on a track: it plays a media file (stream 0) or a sequence (a nest).
struct GenItem {
  std::size_t media = NONE;
  std::size_t nest = NONE;              // index of a sequence
  std::size_t secondary_stream = NONE;  // audio item: also play this stream through SecondaryContents
  std::int64_t in = 0;
  std::int64_t out = TICKS_PER_SECOND;
  bool time_remapped = false;
  std::vector<GenLook> looks = {};  // video item: a Lumetri effect naming these
};

struct GenSequence {
  std::string name;
  std::vector<GenItem> video;
  std::vector<GenItem> audio;
};

struct StructuredProject {
  std::vector<GenMedia> media;
  std::vector<GenSequence> sequences;
  int version = 42;  // Project@Version; from 33 on an In of 0 is left out
  // Essential Graphics text layers (outside any sequence), each naming these fonts: in the JSON
  // form when `binary_fonts` is off, else in the binary form of Premiere 24.
  std::vector<std::string> fonts = {};
  bool binary_fonts = false;
};

// The value of a text parameter naming `fonts`: the JSON form, or the binary form.
std::string font_value(const std::vector<std::string>& fonts, bool binary);

// The value of a look parameter naming `path` and its BinaryHash, as Premiere writes them.
std::string look_value_base64(const std::string& path);
std::string look_binary_hash(const std::string& path);

std::string structured_project_text(const StructuredProject& project);

}  // namespace reelhaul::gen
