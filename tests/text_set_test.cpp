#include "core/scan/text_set.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace reelhaul {
namespace {

TEST(TextSet, TellsFirstOccurrencesFromRepeats) {
  std::vector<std::string> texts = {"", "a", "ab", "a\0b", std::string(1 << 20, 'x'), std::string((1 << 20) + 1, 'x')};
  texts[3] = std::string("a\0b", 3);
  for (int i = 0; i < 5000; ++i) texts.push_back("C:\\Footage\\clip " + std::to_string(i) + ".mov");
  TextSet set;
  for (const std::string& text : texts) EXPECT_TRUE(set.insert(text)) << text.size();
  // Copies at other addresses, so that only the texts are compared.
  for (const std::string& text : texts) EXPECT_FALSE(set.insert(std::string(text))) << text.size();
  EXPECT_EQ(set.size(), texts.size());
}

}  // namespace
}  // namespace reelhaul
