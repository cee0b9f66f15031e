/*
 * Applies the layout choices to the window model and keeps the disk-space estimate behind them.
 * The setters only mark the estimate stale; estimate_space_now later plans every present reference
 * in one go, and update_space_summary turns that stored plan into text for the ticked rows, so a
 * tick needs no new plan.
 */
#include "gui/layout_model.h"

#include <algorithm>

#include "core/messages.h"
#include "core/util/human_size.h"
#include "gui/window_model.h"

namespace reelhaul {

void set_keep_folders(WindowModel& m, int levels) {
  m.copy.options.keep_folders = static_cast<std::size_t>(std::clamp(levels, 0, 99));
  m.layout.space_stale = true;
}

void set_clip_names(WindowModel& m, bool on) {
  m.copy.options.clip_names = on;
  m.layout.space_stale = true;
}

void set_clip_file_choice(WindowModel& m, const ClipFileChoice& choice) {
  m.layout.clip_files = choice;
  // The choice is stored before this return, so one made during a scan is still applied by
  // layout_scanned when the records arrive.
  if (m.copy.running || m.project.scanning) return;
  find_clip_files(*m.project.refs, choice);
  m.layout.space_stale = true;
  update_summary(m);
}

void layout_scanned(WindowModel& m) {
  find_clip_files(*m.project.refs, m.layout.clip_files);
  // The estimate is keyed by the address of each MediaRef, so one made for an earlier list must
  // not be looked up with the new records.
  m.layout.space.reset();
  m.layout.space_stale = true;
}

bool space_estimate_due(const WindowModel& m) {
  return m.layout.space_stale && m.project.text && !m.project.scanning && !m.copy.running &&
         !trim_field(m.destination.path).empty() && !m.project.refs->empty();
}

void estimate_space_now(WindowModel& m) {
  if (!space_estimate_due(m)) return;
  std::vector<MediaRef*> present;
  for (MediaRef& ref : *m.project.refs) {
    if (ref.status == RefStatus::ok) present.push_back(&ref);
  }
  CollectOptions options = m.copy.options;
  // Unused references are planned too; update_space_summary leaves out the unticked ones through
  // user_skip.
  options.used_only = false;
  m.layout.space = estimate_space(m.project.scanned, trim_field(m.destination.path), present, options);
  m.layout.space_stale = false;
  update_space_summary(m);
}

void update_space_summary(WindowModel& m) {
  if (!m.layout.space) {
    m.layout.space_summary.clear();
    return;
  }
  const SpaceEstimate& space = *m.layout.space;
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;
  for (const MediaRef& ref : *m.project.refs) {
    if (ref.status != RefStatus::ok || ref.user_skip) continue;
    const auto found = space.per_target.find(&ref);
    if (found == space.per_target.end() || found->second == 0) continue;
    bytes += found->second;
    ++files;
  }
  m.layout.space_summary = space_needed_text(bytes, files, space.free);
  // Needing exactly the free space gives no warning, nor does an unknown free space.
  if (space.free && bytes > *space.free) m.layout.space_summary = "⚠ " + m.layout.space_summary;
}

}  // namespace reelhaul
