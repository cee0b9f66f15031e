// Prints what list_search_roots() returns, one drive a line: "ROOT|LABEL|ticked" or "ROOT|LABEL|unticked".
#include <cstdio>

#include "search/search_roots.h"

int main() {
  for (const reelhaul::SearchRoot& root : reelhaul::list_search_roots()) {
    std::printf("%s|%s|%s\n", root.root.c_str(), root.label.c_str(), root.ticked ? "ticked" : "unticked");
  }
  return 0;
}
