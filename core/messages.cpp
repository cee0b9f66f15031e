#include "core/messages.h"

#include "core/util/human_size.h"

namespace reelhaul {

std::string image_sequence_text(const MediaRef& ref) {
  if (!ref.sequence) return "連番 " + std::to_string(ref.frame_count) + " フレーム";
  const ImageSequence& sequence = *ref.sequence;
  std::string text = "連番 " + std::to_string(sequence.frames.size()) + " フレーム / " + human_size(sequence.total_size);
  if (sequence.missing_count > 0) text += " / 欠落 " + std::to_string(sequence.missing_count) + " フレーム";
  return text;
}

std::string counts_text(std::uint64_t copied, std::uint64_t skipped, std::uint64_t missing, std::uint64_t excluded) {
  return "コピー " + std::to_string(copied) + " / スキップ " + std::to_string(skipped) + " / " +
         std::string(to_text(RefStatus::missing)) + " " + std::to_string(missing) + " / " +
         std::string(to_text(RefStatus::excluded)) + " " + std::to_string(excluded);
}

}  // namespace reelhaul
