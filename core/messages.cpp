/*
 * Builds the Japanese texts that carry counts, sizes or causes out of the values passed in. The
 * functions only join strings and keep no state, so they can be called in any order. Fixed wording
 * shared with other texts, such as status names and the copy failure prefix, comes from the
 * header, which keeps the two in step.
 */
#include "core/messages.h"

#include "core/util/human_size.h"

namespace reelhaul {

std::string image_sequence_text(const MediaRef& ref) {
  // Until the frames have been looked up on disk, the project's own count stands in and no size is
  // given.
  if (!ref.sequence) return "連番 " + std::to_string(ref.frame_count) + " フレーム";
  const ImageSequence& sequence = *ref.sequence;
  std::string text =
      "連番 " + std::to_string(sequence.frames.size()) + " フレーム / " + human_size(sequence.total_size);
  if (sequence.missing_count > 0) text += " / 欠落 " + std::to_string(sequence.missing_count) + " フレーム";
  return text;
}

// ref.clip_files must be set before the call.
std::string clip_files_text(const MediaRef& ref) {
  const ClipFiles& clip = *ref.clip_files;
  // files leaves out the referenced file, hence the 1: two sidecars give "3 ファイル". total_size
  // already includes it.
  std::string text = std::to_string(clip.files.size() + 1) + " ファイル / " + human_size(clip.total_size);
  if (clip.missing_count > 0) {
    text += " / 欠落 " + std::to_string(clip.missing_count) + " ファイル:";
    // Names at most three parts: four missing ones A to D read " A, B, C, …".
    for (std::size_t i = 0; i < clip.missing.size() && i < 3; ++i) text += (i == 0 ? " " : ", ") + clip.missing[i];
    if (clip.missing.size() > 3) text += ", …";
  }
  return text;
}

std::string inflated_too_large_text(const std::string& limit) {
  return "展開後のサイズが上限 (" + limit + ") を超えています";
}

std::string too_large_text(VolumeKind kind, std::uint64_t limit) {
  // limit is the largest size that still fits, so the first refused size is one byte more:
  // 4294967295 is shown as 4294967296 bytes.
  return "コピー先のファイルシステム (" + std::string(to_text(kind)) + ") には " + human_size(limit + 1) +
         " 以上のファイルを保存できません";
}

std::string not_enough_space_text(std::uint64_t needed, std::uint64_t free) {
  return "コピー先の空き容量が足りません (必要 " + human_size(needed) + " / 空き " + human_size(free) +
         ")。コピーは開始していません";
}

std::string space_needed_text(std::uint64_t bytes, std::uint64_t files, const std::optional<std::uint64_t>& free) {
  // Tests whether free is set, not its value, so a full volume shows a size of zero and not "不明".
  return "コピーする容量: " + human_size(bytes) + " (" + std::to_string(files) +
         " 件、コピー先にある分を除く) / 空き容量: " + (free ? human_size(*free) : std::string("不明"));
}

std::string frames_failed_text(std::uint64_t frames) {
  return std::string(NOTE_COPY_FAILED_PREFIX) + std::to_string(frames) + " フレーム";
}

std::string report_sequence_text(const MediaRef& ref, std::uint64_t stated_frames) {
  // The first count is of frames found on disk, once looked up; the one in parentheses is the
  // project's.
  return image_sequence_text(ref) + " (プロジェクト上 " + std::to_string(stated_frames) + " フレーム)";
}

std::string report_frame_counts_text(std::uint64_t copied, std::uint64_t skipped, std::uint64_t failed) {
  return "コピー " + std::to_string(copied) + " / スキップ " + std::to_string(skipped) + " / エラー " +
         std::to_string(failed);
}

std::string report_more_missing_text(std::uint64_t frames) {
  return "ほか欠落 " + std::to_string(frames) + " フレーム";
}

std::string report_verified_text(std::uint64_t verified, std::uint64_t mismatches) {
  return "検証 " + std::to_string(verified) + " / 不一致 " + std::to_string(mismatches);
}

std::string counts_text(std::uint64_t copied, std::uint64_t skipped, std::uint64_t missing, std::uint64_t excluded) {
  return "コピー " + std::to_string(copied) + " / スキップ " + std::to_string(skipped) + " / " +
         std::string(to_text(RefStatus::missing)) + " " + std::to_string(missing) + " / " +
         std::string(to_text(RefStatus::excluded)) + " " + std::to_string(excluded);
}

std::string aep_failure_text(std::string_view cause, std::uint64_t offset) {
  return std::string(cause) + " (位置 " + std::to_string(offset) + ")";
}

}  // namespace reelhaul
