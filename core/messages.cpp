#include "core/messages.h"

namespace reelhaul {

std::string counts_text(const CollectResult& result) {
  return "コピー " + std::to_string(result.copied) + " / スキップ " + std::to_string(result.skipped) + " / " +
         std::string(to_text(RefStatus::missing)) + " " + std::to_string(result.missing) + " / " +
         std::string(to_text(RefStatus::excluded)) + " " + std::to_string(result.excluded);
}

}  // namespace reelhaul
