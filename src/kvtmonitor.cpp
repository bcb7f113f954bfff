// Monitoring of one stream: outages, corruption and decoding pauses.
#include "kvtmonitor.h"

#include <algorithm>
#include <iterator>

#include "kvtsettingkeys.h"
#include "kvtsettings.h"
#include "kvtutils.h"

namespace {

// The reconnection delay doubles up to this many seconds (plus the jitter).
constexpr int maxReconnectDelay = 256;
// The longest decoding pause of a corrupted stream, seconds.
constexpr int maxPause = 960;
// The first decoding pause lasts at least this long, seconds.
constexpr int minInitialPause = 30;

struct TextValue {
  const char* text;
  int seconds;
};

// The last of the texts found in setting decides; none found gives fallback.
int lastMatch(const QString& setting, const TextValue* table, int count, int fallback) {
  // An empty setting gives 0, not the fallback; for the inspection segment that switches
  // monitoring off.
  if (setting.isEmpty()) {
    return 0;
  }
  int value = fallback;
  for (int i = 0; i < count; ++i) {
    if (setting.contains(QLatin1String(table[i].text))) {
      value = table[i].seconds;
    }
  }
  return value;
}

QString utcDate(const QDateTime& time) { return time.toUTC().toString(QStringLiteral("yy-MM-dd")); }

QString utcTime(const QDateTime& time) { return time.toUTC().toString(QStringLiteral("hh:mm:ss")); }

// Strictly more: exactly the given seconds is not enough. An invalid since counts as 0 ms elapsed.
bool moreThan(const QDateTime& since, const QDateTime& now, int seconds) {
  return since.msecsTo(now) > qint64(seconds) * 1000;
}

}  // namespace

// The jitter is added after the cap, so with a jitter of 5 a last delay of 200 gives 256 + 5 =
// 261. It enters the next doubling too.
int nextReconnectDelay(int lastDelay, int jitter) {
  return std::min(2 * lastDelay, maxReconnectDelay) + jitter;
}

int inspectionSegment(const QString& obsRate) {
  // The order matters, as the last match wins: "0.5 Hz" also contains "5 Hz" and "0.1 Hz" also
  // contains "1 Hz", so the longer texts must come later.
  static const TextValue rates[] = {
      {"5 Hz", 2}, {"1 Hz", 10}, {"0.5 Hz", 20}, {"0.2 Hz", 40}, {"0.1 Hz", 50}};
  return lastMatch(obsRate, rates, int(std::size(rates)), 50);
}

int performanceInterval(const QString& perfIntr) {
  // Same rule: "15 min" contains "5 min" and must follow it to give 900 instead of 300.
  static const TextValue intervals[] = {{"1 min", 60},    {"5 min", 300},     {"15 min", 900},
                                        {"1 hour", 3600}, {"6 hours", 21600}, {"1 day", 86400}};
  return lastMatch(perfIntr, intervals, int(std::size(intervals)), 86400);
}

kvtMonitorSettings kvtMonitorSettings::fromSettings() {
  kvtSettingsStore store;
  kvtMonitorSettings settings;
  settings.inspSegm = inspectionSegment(kvtSetting::obsRate.read(store));
  settings.adviseFail = kvtSetting::adviseFail.read(store);
  settings.adviseReco = kvtSetting::adviseReco.read(store);
  settings.makePause = kvtSetting::makePause.isOn(store);
  settings.adviseScript = kvtSetting::adviseScript.read(store);
  expandEnvVar(settings.adviseScript);
  settings.perfIntr = performanceInterval(kvtSetting::perfIntr.read(store));
  return settings;
}

kvtStreamMonitor::kvtStreamMonitor(const kvtMonitorSettings& settings, const QByteArray& staID)
    : settings(settings), staID(staID) {}

// outageStart and recoveryStart are left alone, so an outage under way carries over into the new
// run.
void kvtStreamMonitor::startRun(const QDateTime& now) {
  segmentStart = now;
  lastGoodSegment = now;
  pauseStart = QDateTime();
  numSucc = 0;
  secSucc = 0;
  secFail = 0;
  // With pauses on, a segment of 10 s gives a first pause of 30 s and one of 50 s gives 50 s. With
  // pauses off the length is 0, and decodeNow then holds nothing back.
  initPause = settings.makePause ? std::max(minInitialPause, settings.inspSegm) : 0;
  currPause = initPause;
  corrupted = false;
  corruptEnded = false;
}

void kvtStreamMonitor::connectionBroken(const QDateTime& now) {
  // During the recovery time after a reported outage a new break continues
  // that outage: no second begin is reported.
  if (!recoveryStart.isValid()) {
    outageStart = now;
  }
}

kvtMonitorEvents kvtStreamMonitor::attemptFailed(const QDateTime& now) {
  kvtMonitorEvents events;
  if (!outageStart.isValid() || !moreThan(outageStart, now, failLimit())) {
    return events;
  }
  // Clearing it reports the outage once and lets attemptSucceeded start the recovery time. The
  // begin texts are kept for the end message.
  outageStart = QDateTime();
  if (monitoring()) {
    begDateOut = utcDate(segmentStart);
    begTimeOut = utcTime(segmentStart);
    const QString when = begDateOut + QLatin1Char(' ') + begTimeOut;
    events.append({kvtMonitorEvent::Kind::beginOutage,
                   staID + ": Failure threshold exceeded, outage since " + when.toLatin1(),
                   "Begin_Outage " + when.toLatin1()});
  }
  return events;
}

void kvtStreamMonitor::attemptSucceeded(const QDateTime& now) {
  // A valid outageStart means the break was too short to be reported, so there is nothing to
  // recover from. A success during a recovery time starts that time again.
  if (!outageStart.isValid()) {
    recoveryStart = now;
  }
}

kvtMonitorEvents kvtStreamMonitor::dataArrived(const QDateTime& now) {
  kvtMonitorEvents events;
  if (!recoveryStart.isValid() || !moreThan(recoveryStart, now, recoLimit())) {
    return events;
  }
  // From here connectionBroken can open a new outage.
  recoveryStart = QDateTime();
  if (monitoring()) {
    // The end is dated back to where the recovery time began: with a threshold of 5 minutes, 300 s
    // before now.
    const QDateTime end = now.addSecs(-recoLimit());
    endDateOut = utcDate(end);
    endTimeOut = utcTime(end);
    const QString when = endDateOut + QLatin1Char(' ') + endTimeOut;
    const QString begin = begDateOut + QLatin1Char(' ') + begTimeOut;
    events.append({kvtMonitorEvent::Kind::endOutage,
                   staID + ": Recovery threshold exceeded, outage ended " + when.toLatin1(),
                   "End_Outage " + when.toLatin1() + " Begin was " + begin.toLatin1()});
  }
  return events;
}

bool kvtStreamMonitor::decodeNow(const QDateTime& now) const {
  return !(pauseStart.isValid() && pauseStart.msecsTo(now) < qint64(currPause) * 1000);
}

// Call this only for passes that decodeNow let through. A segment closes at the first call more
// than inspSegm seconds after its start, so after a longer pause a single probe decides it.
kvtMonitorEvents kvtStreamMonitor::decoded(const QDateTime& now, int decodeResult) {
  if (decodeResult == 0) {
    ++numSucc;
  }
  if (!moreThan(segmentStart, now, settings.inspSegm)) {
    return {};
  }
  return closeSegment(now);
}

kvtMonitorEvents kvtStreamMonitor::closeSegment(const QDateTime& now) {
  kvtMonitorEvents events;
  segmentStart = now;
  if (numSucc > 0) {
    secSucc += settings.inspSegm;
    lastGoodSegment = now;
    // Capped just above the threshold, which still satisfies the test below without growing for
    // ever. With 10 s segments and a limit of 300 s, 30 good segments give 300, not enough; the
    // 31st gives 301.
    secSucc = std::min(secSucc, recoLimit() + 1);
    numSucc = 0;
    currPause = initPause;
    pauseStart = QDateTime();
  } else {
    secFail += settings.inspSegm;
    // One bad segment restarts the recovery count, whereas a good segment leaves secFail as it is.
    secSucc = 0;
    secFail = std::min(secFail, failLimit() + 1);
    if (!pauseStart.isValid() || !settings.makePause) {
      pauseStart = now;
    } else {
      // The probe after a pause failed too: the pause counts as failure and
      // the next one is twice as long.
      pauseStart = QDateTime();
      // The segment was already added above, hence the subtraction: a 30 s pause with 10 s
      // segments adds 10 + 20 = 30 s. Pauses run 30, 60, 120 and so on up to 960, until a good
      // segment restores initPause.
      secFail += currPause - settings.inspSegm;
      currPause = std::min(2 * currPause, maxPause);
    }
  }

  if (corrupted && !corruptEnded && secSucc > recoLimit()) {
    const QDateTime end = now.addSecs(-recoLimit());
    endDateCorr = utcDate(end);
    endTimeCorr = utcTime(end);
    const QString when = endDateCorr + QLatin1Char(' ') + endTimeCorr;
    const QString begin = begDateCorr + QLatin1Char(' ') + begTimeCorr;
    events.append({kvtMonitorEvent::Kind::endCorrupted,
                   staID + ": Recovery threshold exceeded, corruption ended " + when.toLatin1(),
                   "End_Corrupted " + when.toLatin1() + " Begin was " + begin.toLatin1()});
    corruptEnded = true;
    corrupted = false;
    // A new corruption must build up the whole failure threshold again.
    secFail = 0;
  } else if (!corrupted && secFail > failLimit()) {
    // The begin is when the last good segment closed, or the start of the run if there was none.
    begDateCorr = utcDate(lastGoodSegment);
    begTimeCorr = utcTime(lastGoodSegment);
    const QString when = begDateCorr + QLatin1Char(' ') + begTimeCorr;
    events.append({kvtMonitorEvent::Kind::beginCorrupted,
                   staID + ": Failure threshold exceeded, corrupted since " + when.toLatin1(),
                   "Begin_Corrupted " + when.toLatin1()});
    corrupted = true;
    corruptEnded = false;
    secSucc = 0;
    numSucc = 0;
  }
  return events;
}
