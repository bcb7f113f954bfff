// Test main of the window tests: the program's own application object, so
// that the window's log and ephemeris port calls reach it, and a private
// settings store. Linked in place of the shared GUI test main.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <csignal>

#include "kvtapp.h"
#include "kvtsettings.h"

int main(int argc, char** argv) {
  QTemporaryDir home;
  qputenv("HOME", home.path().toLocal8Bit());
  qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
  std::signal(SIGPIPE, SIG_IGN);
  setSettingsIdentity();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  kvtApp app(argc, argv, true);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
