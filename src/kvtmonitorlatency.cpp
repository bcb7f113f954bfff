// Epoch plausibility and latency statistics of a stream.
#include "kvtmonitorlatency.h"

#include <QString>
#include <cmath>

#include "kvtgpstime.h"
#include "kvtutils.h"

namespace {

// Records further than this from the host clock are rejected, seconds.
constexpr double maxEpochOffset = 600.0;
// Start values of the interval's extremes: any real latency replaces them.
constexpr double minLatStart = 600.0;
constexpr double maxLatStart = -600.0;
// A spacing this much longer than the mean of the previous interval is a gap.
constexpr double gapFactor = 1.5;

// Truncated toward zero to two decimals, then in the shortest general form.
// The nudge (in hundredths) keeps a latency of 3.02 s that comes out of the
// subtraction of two seconds-of-week values as 3.0199999... at 3.02.
QByteArray twoDecimals(double value) {
  constexpr double nudge = 1e-6;
  const double hundredths = std::trunc(value * 100.0 + (value < 0 ? -nudge : nudge));
  return QByteArray::number(hundredths / 100.0, 'g', 6);
}

}  // namespace

bool epochPlausible(int hostWeek, double& hostSec, int obsWeek, double obsSec) {
  if (hostWeek < obsWeek) {
    hostWeek += 1;
    hostSec -= secondsPerWeek;
  }
  if (hostWeek > obsWeek) {
    hostWeek -= 1;
    hostSec += secondsPerWeek;
  }
  return hostWeek == obsWeek && std::fabs(hostSec - obsSec) <= maxEpochOffset;
}

bool kvtEpochCheck::accept(int hostWeek, double& hostSec, int obsWeek, double obsSec,
                           QByteArray& line) {
  if (epochPlausible(hostWeek, hostSec, obsWeek, obsSec)) {
    rejectionLogged = false;
    return true;
  }
  if (!rejectionLogged) {
    line = staID + ": Wrong observation epoch(s)";
    rejectionLogged = true;
  }
  return false;
}

kvtLatencyStats::kvtLatencyStats(const QByteArray& staID, int perfIntr, double leapSecs)
    : staID(staID), perfIntr(perfIntr), leapSecs(leapSecs) {
  resetInterval();
}

void kvtLatencyStats::resetInterval() {
  diffSec = 0;
  numGaps = 0;
  sumLat = 0.0;
  numLat = 0;
  minLat = minLatStart;
  maxLat = maxLatStart;
}

std::optional<QByteArray> kvtLatencyStats::add(double obsSec, double hostSec) {
  const int newSec = int(obsSec);
  if (perfIntr <= 0 || newSec == oldSec) {
    return std::nullopt;
  }
  std::optional<QByteArray> reportLine;
  if (newSec % perfIntr < oldSec % perfIntr) {
    if (numLat > 0) {
      QByteArray line = staID + ": Mean latency " + twoDecimals(sumLat / numLat) + " sec, min " +
                        twoDecimals(minLat) + ", max " + twoDecimals(maxLat) + ", " +
                        QByteArray::number(numLat) + " epochs";
      if (meanDiff > 0) {
        line += ", " + QByteArray::number(numGaps) + " gaps";
      }
      reportLine = line;
      report = {sumLat / numLat, minLat, maxLat, numLat, meanDiff > 0 ? numGaps : -1};
      // The mean spacing of a whole interval; an integer quotient would make
      // it 0 for a 1 Hz stream (59 spacings over 60 epochs) and switch the
      // gap count of the next interval off.
      meanDiff = double(diffSec) / numLat;
    }
    resetInterval();
  }
  if (followSec) {
    diffSec += newSec - oldSec;
    if (meanDiff > 0 && newSec - oldSec > gapFactor * meanDiff) {
      ++numGaps;
    }
  }
  const double latency = hostSec - obsSec + leapSecs;
  sumLat += latency;
  if (latency < minLat) {
    minLat = latency;
  }
  if (latency >= maxLat) {
    maxLat = latency;
  }
  ++numLat;
  oldSec = newSec;
  followSec = true;
  return reportLine;
}
