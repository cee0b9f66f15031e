#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reelhaul {

// Where a reference stands after its scan (core/messages.h has the texts users see).
enum class RefStatus : unsigned char {
  ok,        // the file is there: collected unless unticked
  missing,   // no file at that path
  excluded,  // a cache file or a system location: never collected
};

// What the project's structure says a referenced file is (core/scan/project_structure.h).
enum class MediaKind : unsigned char {
  unknown,         // no Media of the project names the path, or the structure could not be read
  file,            // an imported file
  still,           // a still picture: its clips' times say nothing about the file
  image_sequence,  // numbered stills: the path names the first frame
  generated,       // made inside the project (graphics, mattes); no file
  aep_footage,     // a file that an After Effects project (.aep) of the project names as footage
  proxy,           // a proxy attached to an original (Media with IsProxy)
  look,            // a Lumetri look or LUT, named only inside an effect parameter's binary value
};

// The part of a file the edit plays, in ticks (254,016,000,000 per second): the earliest In and
// the latest Out over the track items that play it; `whole_file` when something plays it in a way
// In and Out do not bound (a still, time remapping).
struct SourceRange {
  std::int64_t in = 0;
  std::int64_t out = 0;
  bool whole_file = false;
};

// Why a collected reference has the destination it has, for the report.
enum class DestReason : unsigned char {
  own_name,        // the source's own name was free
  earlier_copy,    // an earlier run's copy stands there: same name, size and modification time
  same_source,     // this run has collected the same file under that name already
  numbered_other,  // numbered: a different file stands at the source's own name
  numbered_run,    // numbered: this run gave the own name to another source, or keeps it for its output
};

struct ImageSequence;  // below: the frames found on disk
struct ClipFiles;      // below: the files that belong with a camera file

// A path that stands in the project only inside a binary value (a Lumetri look or LUT;
// core/scan/look_value.h): the value as it stands, for the relinked copy.
struct EncodedPath {
  std::string binary_hash;  // the value's BinaryHash, which elements without text share too
  std::string base64;       // the value's text, without the white space around it
  bool rewritable = false;  // its layout is understood: the relinked copy can name the collected file
};

// One distinct media path of a project. Records are changed in place and identified by their
// address, so a list of them is never resized once a scan has returned it.
struct MediaRef {
  std::string raw;  // exactly as found in the project text
  // raw with XML entities resolved; used for every file operation. Once classified, the file's own
  // spelling where the disk holds a name in another Unicode normalisation form (core/scan/file_lookup.h).
  std::string path;
  RefStatus status = RefStatus::ok;
  std::uint64_t size = 0;
  std::string dest;
  DestReason dest_reason = DestReason::own_name;  // set with dest by a collection
  // The destination's file system refused the source's name as it is: dest has a portable form.
  bool name_mapped = false;
  std::string note;
  bool user_skip = false;
  // The project's own file where it was last saved, as its settings name it: a project that was
  // moved names its earlier place like a media file (core/scan/project_structure.h).
  bool earlier_project_path = false;
  // Facts from the project's structure. used_by: the sequences that use the file, directly or
  // through nested sequences; empty when no sequence does (imported only); unset when the
  // structure could not be read.
  std::optional<std::vector<std::string>> used_by;
  MediaKind kind = MediaKind::unknown;
  std::uint64_t frame_count = 0;            // an image sequence's frames, as the project states them
  std::optional<SourceRange> source_range;  // unset when no track item plays the file
  std::shared_ptr<ImageSequence> sequence;  // an image sequence's frames on disk, once looked up
  // Footage (kind aep_footage): the paths of the .aep records that name it, the first first.
  std::vector<std::string> named_by;
  std::string clip_name;                  // its master clip's name in the bin; empty when unknown
  std::shared_ptr<ClipFiles> clip_files;  // sidecars, further parts of a span, a card's files; once looked up
  std::string proxy_of;                   // a proxy: the path of the original it is attached to
  std::vector<EncodedPath> encoded;       // the binary values that name the file (kind look)
};

using MediaRefList = std::vector<MediaRef>;

// The frames of one image sequence, as found on disk.
struct ImageSequence {
  std::uint64_t stated_frames = 0;  // the project's frame count
  // The frames present in the run, in order, each a record of its own (path, size, status ok;
  // dest and note filled in by the collection). The first is the referenced frame.
  std::vector<MediaRef> frames;
  std::uint64_t missing_count = 0;   // frames of the run that are not on disk
  std::vector<std::string> missing;  // the first MISSING_NAMES_KEPT of their names
  std::string folder_name;           // the folder the run is collected into
  std::uint64_t total_size = 0;      // of the frames present
};

// One file that belongs with a referenced camera file.
struct ClipFile {
  MediaRef file;  // path, size, status ok; dest and note filled in by the collection
  // Its place in the folder its clip is collected into: a name beside the clip, or for a card a
  // path from the card's root, "/" between its names.
  std::string place;
  bool sidecar = false;  // follows its clip's name when the clip is collected under another
};

// The files that belong with a referenced camera file, as found on disk (core/scan/clip_files.h).
struct ClipFiles {
  std::vector<ClipFile> files;       // the referenced file is not among them
  std::string card_root;             // a card clip: the card's root folder; empty otherwise
  std::string clip_place;            // a card clip: the referenced file's place under the root
  std::uint64_t parts = 1;           // a spanned take: its parts on disk, the referenced one counted
  std::uint64_t missing_count = 0;   // parts of a span that are not on disk
  std::vector<std::string> missing;  // their names
  std::uint64_t total_size = 0;      // of the referenced file and these
};

// What happens to one file of a collection, as on_file reports it: `start` before the copy, then
// one of the others (core/messages.h has the texts users see).
enum class FileOutcome : unsigned char {
  start,      // about to be copied
  copied,     // copied (or, in a dry run, planned)
  skipped,    // a file of the same name and size is already in the destination
  error,      // the copy failed; the record's note says why
  cancelled,  // the run was stopped during this file, which left nothing behind
};

inline constexpr std::array<std::string_view, 23> VIDEO_EXT = {
    ".3gp", ".ari", ".avi",  ".braw", ".crm", ".dng", ".dv",  ".flv", ".m2t", ".m2ts", ".m4v", ".mkv",
    ".mov", ".mp4", ".mpeg", ".mpg",  ".mts", ".mxf", ".r3d", ".ts",  ".vob", ".webm", ".wmv"};
inline constexpr std::array<std::string_view, 11> AUDIO_EXT = {".aac", ".aif", ".aiff", ".bwf", ".caf", ".flac",
                                                               ".m4a", ".mp3", ".ogg",  ".wav", ".wma"};
inline constexpr std::array<std::string_view, 22> IMAGE_EXT = {
    ".ai",   ".arw", ".bmp", ".cr2", ".cr3", ".dpx", ".eps", ".exr", ".gif", ".heic", ".ico",
    ".jpeg", ".jpg", ".nef", ".png", ".psd", ".raw", ".svg", ".tga", ".tif", ".tiff", ".webp"};
inline constexpr std::array<std::string_view, 7> CACHE_EXT = {".cfa",  ".ims",   ".mcdb", ".pek",
                                                              ".prel", ".prmdc", ".prv"};

// Fragments that mark system and cache locations, with their home platform's separators.
inline constexpr std::array<std::string_view, 6> SYSTEM_HINTS = {
    "\\program files", "\\windows\\",    "\\appdata\\roaming\\adobe",
    "media cache",     "/applications/", "/library/application support/adobe"};

// The extension of a project text path: from the last dot of the final component (which starts
// after the last "\" or "/"), dots at the very start of that component not counting; empty when
// there is no such dot. Keeps the dot and the case.
std::string_view path_extension(std::string_view path);

// "Video", "Audio", "Images" or "Other" for an extension (with its dot, any case, maybe empty).
std::string_view category_folder(std::string_view extension);

}  // namespace reelhaul
