// The plausibility check of observation epochs against the host clock, and
// the latency statistics of a stream per interval of GPS time.
#ifndef KVTMONITORLATENCY_H
#define KVTMONITORLATENCY_H

#include <QByteArray>
#include <optional>

#include "kvtstreamstate.h"

// Whether an observation of GPS week obsWeek, second obsSec lies within 600 s
// of the host time hostWeek / hostSec (UTC in GPS weeks, no leap seconds).
// hostSec is moved by a week when the two lie on either side of a week
// boundary, as the latency statistics need it.
bool epochPlausible(int hostWeek, double& hostSec, int obsWeek, double obsSec);

// The epoch check of one stream, live or replayed: epochPlausible, and the log
// line of a rejection once per run of rejected records.
class kvtEpochCheck {
 public:
  explicit kvtEpochCheck(const QByteArray& staID) : staID(staID) {}

  // Whether the record is accepted; hostSec moves as epochPlausible moves
  // it. line is set to the log line for the first rejection after an
  // accepted record (or the start), else left as it is.
  bool accept(int hostWeek, double& hostSec, int obsWeek, double obsSec, QByteArray& line);

 private:
  QByteArray staID;
  bool rejectionLogged = false;
};

class kvtLatencyStats {
 public:
  // perfIntr: report interval in seconds (> 0); leapSecs: GPS - UTC.
  kvtLatencyStats(const QByteArray& staID, int perfIntr, double leapSecs);

  // One accepted record: its seconds of week and the host's seconds of week
  // after the week adjustment of the epoch check. Returns the report line
  // when this record is the first of a new interval.
  std::optional<QByteArray> add(double obsSec, double hostSec);

  // The figures of the last report line add returned.
  const kvtLatencyFigures& lastReport() const { return report; }

  // GPS - UTC changes with a leap second.
  void setLeapSeconds(double seconds) { leapSecs = seconds; }

 private:
  void resetInterval();

  QByteArray staID;
  int perfIntr;
  double leapSecs;

  bool followSec = false;
  int oldSec = 0;
  int numLat = 0;
  double sumLat = 0.0;
  double minLat = 0.0;
  double maxLat = 0.0;
  int diffSec = 0;
  int numGaps = 0;
  double meanDiff = 0.0;
  kvtLatencyFigures report;
};

#endif
