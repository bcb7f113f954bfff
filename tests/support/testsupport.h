// Helpers shared by the tests: fixture paths, settings sandbox, free ports, waiting for events.
#ifndef TESTSUPPORT_H
#define TESTSUPPORT_H

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <functional>

namespace kvttest {

// Absolute path of a file below tests/data.
QString dataPath(const QString& relative);

// Whole content of a file (empty when it cannot be read).
QByteArray readFile(const QString& path);

// Empties the test's settings store (every test process has its own, in a
// temporary directory, see testmain.cpp) and writes the given keys.
void resetSettings(const QVariantMap& values = {});

// A TCP port on 127.0.0.1 that was free a moment ago.
int freePort();

// Handles the events of the calling thread (queued signals, timers, objects deleted later)
// until condition holds or timeoutMs pass; returns condition().
bool waitUntil(const std::function<bool()>& condition, int timeoutMs);

}  // namespace kvttest

#endif
