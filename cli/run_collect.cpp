#include "cli/run_collect.h"

#include "cli/console.h"

namespace reelhaul {

// Collection arrives with the copy engine; until then the console run stops after the listing.
int run_collect(const Options&, const std::string&, const std::string& dest, ScanResult&) {
  out_line("");
  out_line("コピー先: " + dest);
  err_line("Reelhaul: このビルドではまだコピーできません。--scan-only で一覧だけを表示できます。");
  return 2;
}

}  // namespace reelhaul
