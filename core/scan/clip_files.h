#pragma once
#include "core/fs/disk.h"
#include "core/media_ref.h"

// Camera media that a single path does not hold: metadata and looks in sidecar files, takes
// written as several files, clips whose card's folders and metadata the importer reads. Each is
// looked up beside the referenced file and collected with it.
namespace reelhaul {

struct ClipFileChoice {
  // Sidecars beside a file: NAME.xmp and FILE.xmp, NAME.sidecar (BRAW), NAMEM01.XML (Sony),
  // CLIP.RMD (RED).
  bool sidecars = false;
  // Whole camera clips: every part of a RED span (CLIP_001.R3D, _002, ...) and its .RMD, a part
  // missing between them recorded as missing; a clip on an XDCAM-like card (ROOT/Clip/ beside
  // ROOT/MEDIAPRO.XML: the clip's files in Clip/ and Sub/, the files at the root) or an AVCHD-like
  // card (…/BDMV/STREAM/: the stream, its clip information, the index, movie object and
  // playlists, and their backups), kept in the card's folders from its root.
  bool whole_clips = false;
};

// For every present reference, looks up the files that belong with it as `choice` asks and sets
// `clip_files` when there are any (or a span lacks a part); a choice of neither clears them. Reads folders on `disk`,
// changes nothing.
void find_clip_files(MediaRefList& refs, const ClipFileChoice& choice, Disk& disk = real_disk());

}  // namespace reelhaul
