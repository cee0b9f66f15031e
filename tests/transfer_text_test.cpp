#include "core/collect/transfer_text.h"

#include <gtest/gtest.h>

namespace reelhaul {
namespace {

TEST(TransferText, DurationsAndStatusLines) {
  EXPECT_EQ(duration_text(0), "0:00");
  EXPECT_EQ(duration_text(59), "0:59");
  EXPECT_EQ(duration_text(61), "1:01");
  EXPECT_EQ(duration_text(3600 + 2 * 60 + 3), "1:02:03");

  ByteProgress at;
  at.run_total = 4 * 1024 * 1024;
  at.run_done = 1024 * 1024;
  at.moved = 1024 * 1024;
  struct Case {
    double elapsed;
    const char* text;
  };
  const Case cases[] = {
      {0.5, "1.0 MB / 4.0 MB (25%)"},                           // too early for a speed
      {2.0, "1.0 MB / 4.0 MB (25%) — 512.0 KB/s"},              // too early for a time left
      {4.0, "1.0 MB / 4.0 MB (25%) — 256.0 KB/s — 残り 0:12"},  // 3 MB left at 0.25 MB/s
  };
  for (const Case& c : cases) EXPECT_EQ(transfer_text(at, c.elapsed), c.text) << c.elapsed;
  // Late enough but too little copied for a guess: just under 2 % of the bytes, then 2 %.
  ByteProgress early = at;
  early.run_total = 50 * 1024 * 1024;
  early.moved = early.run_done = early.run_total / 50 - 1;
  EXPECT_EQ(transfer_text(early, 10.0).find("残り"), std::string::npos) << transfer_text(early, 10.0);
  early.moved = early.run_done = early.run_total / 50;
  EXPECT_EQ(transfer_text(early, 10.0), "1.0 MB / 50.0 MB (2%) — 102.4 KB/s — 残り 8:10");
  // Nothing copied yet (everything so far was already there): no speed, no guess.
  at.moved = 0;
  EXPECT_EQ(transfer_text(at, 5.0), "1.0 MB / 4.0 MB (25%)");
  // A run of empty files only.
  EXPECT_EQ(transfer_text(ByteProgress{}, 1.0), "0 B / 0 B (100%)");
}

}  // namespace
}  // namespace reelhaul
