// The retrieval threads of a test: their entries in the settings, threads
// started with shortened waits, what they report, and their raw files in a
// folder of the test's own.
#ifndef STREAMTHREADS_H
#define STREAMTHREADS_H

#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>
#include <memory>
#include <vector>

#include "kvtgetthread.h"
#include "kvtmountpoints.h"
#include "kvtutils.h"
#include "streamrecorder.h"
#include "testsupport.h"

namespace kvttest {

class StreamThreads {
 protected:
  // Settings of the entries, raw and RINEX files in dir unless extra says where.
  void configure(const QStringList& entries, QVariantMap extra = {}) {
    extra.insert(QStringLiteral("mountPoints"), entries);
    if (!extra.contains(QStringLiteral("rnxPath"))) {
      extra.insert(QStringLiteral("rnxPath"), dir.path());
    }
    resetSettings(extra);
    mountPoints = entries;
  }

  // Creates and starts the thread of entry index, its waits shortened for the test.
  kvtGetThread* start(int index, int timeOutMs = 20000, int reconnectUnitMs = 1000) {
    kvtMountPointEntry parsed;
    EXPECT_TRUE(parseMountPointEntry(mountPoints[index], parsed));
    auto thread = std::make_unique<kvtGetThread>(parsed.url, parsed.format, parsed.latitude,
                                                 parsed.longitude, parsed.nmea, index);
    thread->setWaitLimits(timeOutMs, reconnectUnitMs);
    recorder.watch(thread.get());
    thread->start();
    threads.push_back(std::move(thread));
    return threads.back().get();
  }

  // The raw pass-through file of a stream on the clock's current UTC day.
  QString rawFile(const QByteArray& staID) const {
    return dir.filePath(QString::fromLatin1(staID) + QLatin1Char('_') +
                        kvtClock::currentDateTimeUtc().date().toString(QStringLiteral("yyMMdd")));
  }

  QTemporaryDir dir;
  QStringList mountPoints;
  StreamRecorder recorder;
  std::vector<std::unique_ptr<kvtGetThread>> threads;
};

}  // namespace kvttest

#endif
