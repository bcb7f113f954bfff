// Feeds a RINEX writer the way the retrieval thread does.
#ifndef RINEX_FEED_H
#define RINEX_FEED_H

#include <QDir>
#include <QStringList>
#include <QThread>

#include "kvtgpstime.h"
#include "kvtrinex.h"
#include "obsfactory.h"

// Leaves the writer without public skeleton, so that it opens no socket and
// writes the default header (or the personal skeleton's).
inline void withoutPublicSkeleton(kvtRinex& rinex) { rinex.setSkeletonSource({}); }

// After dumpEpoch(newTime): when a new file waits for its public skeleton,
// writes its epochs once the download beside the stream has ended (or the
// wait is over), so that what is written does not depend on the speed of that
// download.
inline void settle(kvtRinex& rinex, long newTime) {
  while (rinex.waitingForPublicSkeleton()) {
    QThread::msleep(1);
    rinex.dumpEpoch(newTime);
  }
}

// One accepted record, handed over as the retrieval thread does: copied when
// its rounded second is sampled, then every older epoch is written.
inline void feedRecord(kvtRinex& rinex, const t_obs& obs, int rnxSampl = 0) {
  t_obs record;
  record.copyObservation(obs);
  record.copySignals(obs);
  rinex.takeObservation(p_obs(&record), rnxSampl);
  settle(rinex, epochKey(obs.GPSWeek, obs.GPSWeeks));
}

inline void feedEpoch(kvtRinex& rinex, const std::vector<ObsValues>& epoch, const QDateTime& gps,
                      int rnxSampl = 0) {
  int week = 0;
  double sow = 0;
  gpsTime(gps, week, sow);
  for (const ObsValues& values : epoch) {
    feedRecord(rinex, *makeObs(values, week, sow), rnxSampl);
  }
}

// Writes whatever is still buffered (the retrieval thread does so with the next epoch).
inline void flushAfter(kvtRinex& rinex, const QDateTime& gps) {
  int week = 0;
  double sow = 0;
  gpsTime(gps, week, sow);
  rinex.dumpEpoch(epochKey(week, sow) + 2);
  settle(rinex, epochKey(week, sow) + 2);
}

// The observation files of a directory in name order (which is time order within a day).
inline QStringList observationFiles(const QString& dir) {
  return QDir(dir).entryList({QStringLiteral("*O")}, QDir::Files, QDir::Name);
}

#endif
