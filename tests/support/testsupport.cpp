// Helpers shared by the tests: fixture paths, settings sandbox, free ports, waiting for events.
#include "testsupport.h"

#include <QtCore/qtestsupport_core.h>

#include <QFile>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <cmath>
#include <csignal>

#include "kvtsettings.h"

namespace kvttest {

// Gives tests a private environment and small helpers for files, settings, ports and waiting.
// PrivateHome must be built before anything opens the settings, because it redirects the home and
// configuration directories. It also ignores SIGPIPE, so writing to a closed socket returns an
// error instead of ending the program.
PrivateHome::PrivateHome() {
  qputenv("HOME", home.path().toLocal8Bit());
  qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
  std::signal(SIGPIPE, SIG_IGN);
  setSettingsIdentity();
}

QString dataPath(const QString& relative) {
  return QStringLiteral(KVT_TEST_DATA_DIR "/") + relative;
}

QByteArray readFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return {};
  }
  return file.readAll();
}

void resetSettings(const QVariantMap& values) {
  QSettings settings;
  settings.clear();
  for (auto it = values.cbegin(); it != values.cend(); ++it) {
    settings.setValue(it.key(), it.value());
  }
  settings.sync();
}

// Port 0 lets the system choose; the server closes on return, releasing the port for the caller.
int freePort() {
  QTcpServer server;
  server.listen(QHostAddress::LocalHost, 0);
  return server.serverPort();
}

bool acceptsConnections(int port) {
  QTcpSocket probe;
  probe.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
  const bool connected = probe.waitForConnected(200);
  probe.abort();
  return connected;
}

int rtcm3StrengthDigit(double cnr) {
  constexpr int unitsPerDbHz = 4;  // RTCM 10403 DF015: 0.25 dB-Hz
  constexpr int unitsPerStep = 16;
  const int units = int(std::lround(cnr * unitsPerDbHz));
  // Steps are 4 dB-Hz wide: 30.1 gives 120 units and digit 7, 3.0 gives 12 units, raised to 1, and
  // 45 gives 11, capped at 9.
  return units == 0 ? 0 : std::clamp(units / unitsPerStep, 1, 9);
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
  // Events are processed while waiting, so the condition may depend on signals and timers of this
  // thread.
  return QTest::qWaitFor(condition, timeoutMs);
}

}  // namespace kvttest
