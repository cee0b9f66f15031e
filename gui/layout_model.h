#pragma once
#include <optional>
#include <string>

#include "core/collect/space_estimate.h"
#include "core/scan/clip_files.h"

// The window's choices of how the collection is laid out (folder levels kept, clip names, the
// files that belong with camera clips) and what the collection would cost, without any toolkit.
namespace reelhaul {

struct WindowModel;

struct LayoutState {
  ClipFileChoice clip_files;           // looked up on the scanned records as chosen
  std::optional<SpaceEstimate> space;  // of every present reference, whatever its tick
  bool space_stale = true;             // the destination, a choice or the list changed since
  std::string space_summary;           // beside the list: the bytes to copy and the free space
};

// The folder levels kept (0 to 99) and the clip names: copy options; the estimate is due again.
void set_keep_folders(WindowModel& m, int levels);
void set_clip_names(WindowModel& m, bool on);
// Looks the files that belong with each clip up again as chosen (nothing during a copy).
void set_clip_file_choice(WindowModel& m, const ClipFileChoice& choice);
// A scan's records have arrived: their files are looked up as chosen, the estimate is due.
void layout_scanned(WindowModel& m);
// Whether an estimate can be made now: a list is shown, nothing runs, and it is due.
bool space_estimate_due(const WindowModel& m);
// Plans the collection of every present reference into the destination and keeps its cost.
void estimate_space_now(WindowModel& m);
// The summary of the ticked references' cost from the last estimate (no look-up).
void update_space_summary(WindowModel& m);

}  // namespace reelhaul
