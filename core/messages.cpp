/*
 * Composes the lines for an image sequence and a collection's counts, taking the status words from
 * to_text.
 */
#include "core/messages.h"

#include "core/human_size.h"
#include "core/image_sequence.h"

namespace reelhaul {

std::string image_sequence_text(const MediaRef& ref) {
  // Until the lookup has set `sequence`, only the frame count stated by the project is known, so
  // size and gaps are left out.
  if (!ref.sequence) return "連番 " + std::to_string(ref.frame_count) + " フレーム";
  const ImageSequence& sequence = *ref.sequence;
  std::string text = "連番 " + std::to_string(sequence.frames.size()) + " フレーム / " + human_size(sequence.total_size);
  if (sequence.missing_count > 0) text += " / 欠落 " + std::to_string(sequence.missing_count) + " フレーム";
  return text;
}

std::string counts_text(const CollectResult& result) {
  return "コピー " + std::to_string(result.copied) + " / スキップ " + std::to_string(result.skipped) + " / " +
         std::string(to_text(RefStatus::missing)) + " " + std::to_string(result.missing) + " / " +
         std::string(to_text(RefStatus::excluded)) + " " + std::to_string(result.excluded);
}

}  // namespace reelhaul
