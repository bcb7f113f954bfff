// Helpers shared by the tests: fixture paths, settings sandbox, free ports, waiting for events.
#ifndef TESTSUPPORT_H
#define TESTSUPPORT_H

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <functional>

namespace kvttest {

// For its lifetime, HOME and the settings store of the process lie in a
// temporary directory, so that a test or benchmark program never touches the
// user's configuration; writes to peers that went away come back as errors.
class PrivateHome {
 public:
  PrivateHome();
  PrivateHome(const PrivateHome&) = delete;
  PrivateHome& operator=(const PrivateHome&) = delete;

 private:
  QTemporaryDir home;
};

// Absolute path of a file below tests/data.
QString dataPath(const QString& relative);

// Whole content of a file (empty when it cannot be read).
QByteArray readFile(const QString& path);

// Empties the test's settings store (every test process has its own, in a
// temporary directory, see testmain.cpp) and writes the given keys.
void resetSettings(const QVariantMap& values = {});

// A TCP port on 127.0.0.1 that was free a moment ago.
int freePort();

// Whether something accepts connections on 127.0.0.1 at port (within 200 ms).
bool acceptsConnections(int port);

// The RINEX signal-strength digit (1..9, 0 for none) of an RTCM 3 carrier-to-noise
// ratio in dB-Hz: the stream carries quarter dB-Hz, 16 of them to a step.
int rtcm3StrengthDigit(double cnr);

// Handles the events of the calling thread (queued signals, timers, objects deleted later)
// until condition holds or timeoutMs pass; returns condition().
bool waitUntil(const std::function<bool()>& condition, int timeoutMs);

}  // namespace kvttest

#endif
