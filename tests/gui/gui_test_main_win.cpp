// Runs the window tests on Windows (or under Wine) with the offscreen platform, so that nothing
// appears on a screen. Each test makes its files in a folder under the current one.
#include <gtest/gtest.h>

#include <QApplication>
#include <vector>

int main(int argc, char** argv) {
  // Wine hands no QT_ variable of the caller's environment to the program: name the platform on
  // the command line, which QApplication reads.
  static char platform_option[] = "-platform";
  static char offscreen[] = "offscreen";
  std::vector<char*> args(argv, argv + argc);
  args.insert(args.begin() + 1, {platform_option, offscreen});
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  QApplication app(count, args.data());
  testing::InitGoogleTest(&count, args.data());
  return RUN_ALL_TESTS();
}
