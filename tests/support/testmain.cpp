// Test main: a Qt application object and a private settings store, so that
// tests never touch the user's configuration.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#ifdef KVT_TEST_GUI
#include <QApplication>
#endif

#include <csignal>

#include "kvtsettings.h"

int main(int argc, char** argv) {
  QTemporaryDir home;
  qputenv("HOME", home.path().toLocal8Bit());
  qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
  // Writes to peers that went away must come back as errors.
  std::signal(SIGPIPE, SIG_IGN);
  setSettingsIdentity();
#ifdef KVT_TEST_GUI
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
#else
  QCoreApplication app(argc, argv);
#endif
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
