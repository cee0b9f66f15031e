// Runs the window tests on Windows (or under Wine) with the offscreen platform, so that nothing
// appears on a screen. Each test makes its files in a folder under the current one.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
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
  // Never the user's own settings: any the tests make go to a folder of their own, under names
  // of their own.
  QCoreApplication::setOrganizationName(QStringLiteral("Reelhaul tests"));
  QSettings::setDefaultFormat(QSettings::IniFormat);
  const QTemporaryDir settings_dir;
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_dir.path());
  testing::InitGoogleTest(&count, args.data());
  return RUN_ALL_TESTS();
}
