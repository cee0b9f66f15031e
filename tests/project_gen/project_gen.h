#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Synthetic Premiere Pro project texts for benchmarks and tests: nested XML shaped like real
// projects (Media blocks with FilePath, ActualMediaFilePath and RelativePath, audio streams with
// .pek/.cfa cache paths, base64 blobs, escaped XML and JSON, one very long escaped history line),
// with a known list of the distinct references the media-path pattern finds in it.
namespace reelhaul::gen {

// Relative weights of the ways a media path is written; they need not add up to one.
struct PathStyleMix {
  double drive = 0.40;         // D:\Footage\Day 03\clip.mov
  double doubled_json = 0.15;  // C:\\Users\\editor\\clip.mp4 inside JSON quoted with &quot;
  double network = 0.10;       // \\nas01\media\clip.mxf
  double volumes = 0.15;       // /Volumes/Media SSD/clip.mov
  double users = 0.10;         // /Users/editor/Movies/clip.mov
  double long_form = 0.10;     // \\?\E:\Archive\clip.mp4
};

struct GenOptions {
  std::uint64_t target_bytes = std::uint64_t{200} << 20;  // size of the text, closely reached
  // Distinct references the pattern finds in the text: the project's own path (when counted),
  // the ingest preset, the long history line, then media files and their caches.
  std::size_t distinct_refs = 20000;
  std::uint64_t seed = 1;
  PathStyleMix styles;
  double non_ascii_fraction = 0.25;  // media names in katakana or accented Latin
  double cache_fraction = 0.20;      // share of the distinct references that are .pek/.cfa caches
  double entity_fraction = 0.05;     // names holding "&" or "'" written as &amp; or &apos;
  double repeats = 3.0;              // further mentions of each reference, on average
  double dotless_fraction = 0.03;    // share of the text in long lines of `C:\` fragments, no dot
  bool history_line = true;          // the long escaped history line read as one reference
  // When set, the project also has sequences (one per 200 media files, each with a video and an
  // audio track), whose track items play about 70 % of the media files through subclips, clips
  // and media sources, nest other sequences, and some image Media are numbered stills. Adds no
  // reference.
  bool structure = false;
  // When set, every reference is a plain path under this folder ("/" or "\" separated as the
  // root is), so a caller can create real files for all of them; the history line then holds
  // no path.
  std::string media_root;
  // The project's own path as it is written in the project settings. When set it is no
  // reference (a scan given this path leaves it out); when empty a path of its own is written
  // and counted as the first reference.
  std::string project_path;
};

// One distinct reference: its text in the project and that text with the XML entities resolved.
struct GenRef {
  std::string raw;
  std::string path;
};

// The distinct references of the text generate_project_text makes for the same options, in
// order of first occurrence: what a scan of that text must find. Cheap: no text is made.
std::vector<GenRef> generate_refs(const GenOptions& options);

// The project's XML text. Deterministic for the options (seed included).
std::string generate_project_text(const GenOptions& options);

// The paths (entities resolved) of generate_refs, for creating real files.
std::vector<std::string> media_paths(const GenOptions& options);

// A text made only of long lines full of `C:\`, `\\server\share` and `/Users/` fragments with no
// dot anywhere: no match, but a match could start at every fragment.
std::string generate_dotless_text(std::uint64_t bytes, std::uint64_t seed);

// Gzip of a project text: level 9 is the program's own compressor (gzip_compress); lower levels
// use libdeflate, which is many times faster on hundreds of megabytes.
std::string compress_project(std::string_view text, int level);

// Writes bytes to a file, replacing it. Throws ReelhaulError naming the file on failure.
void write_file(const std::string& path, std::string_view bytes);

}  // namespace reelhaul::gen
