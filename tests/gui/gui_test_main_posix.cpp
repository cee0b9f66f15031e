// Runs the window tests inside a private root (so that project paths under /Volumes exist) with
// the offscreen platform, so that no display is needed and nothing appears on a screen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifndef REELHAUL_SOURCE_DIR
#error "REELHAUL_SOURCE_DIR must name the repository"
#endif

namespace {

bool only_lists_tests(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--gtest_list_tests") == 0) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("REELHAUL_GUI_TESTS_INSIDE") == nullptr && !only_lists_tests(argc, argv)) {
    setenv("REELHAUL_GUI_TESTS_INSIDE", "1", 1);
    const std::string script = std::string(REELHAUL_SOURCE_DIR) + "/scripts/with-private-root.sh";
    std::vector<char*> args = {const_cast<char*>("bash"), const_cast<char*>(script.c_str())};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("bash", args.data());
    return 127;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  // Never the user's own settings: any the tests make go to a folder of their own, under names
  // of their own.
  QCoreApplication::setOrganizationName(QStringLiteral("Reelhaul tests"));
  QSettings::setDefaultFormat(QSettings::IniFormat);
  const QTemporaryDir settings_dir;
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_dir.path());
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
