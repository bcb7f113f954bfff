// The monitoring state machine driven by clock values: outages, corruption,
// decoding pauses, and the settings texts.
#include <gtest/gtest.h>

#include "kvtmonitor.h"
#include "testsupport.h"

namespace {

// Every test counts its clock values from this one moment and passes them in, so no test has to
// sleep. Expected stamps follow by addition: t0 + 11 s reads 09:26:10, t0 + 66 s reads 09:27:05.
// Moving t0 means recomputing the stamps in the expected texts.
const QDateTime t0(QDate(2008, 2, 21), QTime(9, 25, 59), Qt::UTC);

// inspSegm is in seconds, while adviseFail and adviseReco are in minutes: a threshold of 1 is
// tested below against 60 s. Fields without a parameter here keep their defaults.
kvtMonitorSettings monitorSettings(int inspSegm, int adviseFail, int adviseReco, bool makePause) {
  kvtMonitorSettings settings;
  settings.inspSegm = inspSegm;
  settings.adviseFail = adviseFail;
  settings.adviseReco = adviseReco;
  settings.makePause = makePause;
  return settings;
}

QList<QByteArray> logLines(const kvtMonitorEvents& events) {
  QList<QByteArray> lines;
  for (const kvtMonitorEvent& event : events) {
    lines.append(event.logLine);
  }
  return lines;
}

TEST(MonitorSettings, ObservationRateTexts) {
  // An empty rate gives 0, the value that switches monitoring off, as the last Outage test shows.
  // An unknown text gives 50 instead, the same as "0.1 Hz", so it leaves monitoring on.
  EXPECT_EQ(inspectionSegment(QString()), 0);
  EXPECT_EQ(inspectionSegment(QStringLiteral("5 Hz")), 2);
  EXPECT_EQ(inspectionSegment(QStringLiteral("1 Hz")), 10);
  EXPECT_EQ(inspectionSegment(QStringLiteral("0.5 Hz")), 20);
  EXPECT_EQ(inspectionSegment(QStringLiteral("0.2 Hz")), 40);
  EXPECT_EQ(inspectionSegment(QStringLiteral("0.1 Hz")), 50);
  EXPECT_EQ(inspectionSegment(QStringLiteral("other")), 50);
  // "0.5 Hz" also contains "5 Hz": the later table entry decides.
  EXPECT_EQ(inspectionSegment(QStringLiteral("0.5 Hz")), 20);
}

TEST(MonitorSettings, PerformanceIntervalTexts) {
  EXPECT_EQ(performanceInterval(QString()), 0);
  EXPECT_EQ(performanceInterval(QStringLiteral("1 min")), 60);
  EXPECT_EQ(performanceInterval(QStringLiteral("5 min")), 300);
  EXPECT_EQ(performanceInterval(QStringLiteral("15 min")), 900);
  EXPECT_EQ(performanceInterval(QStringLiteral("1 hour")), 3600);
  EXPECT_EQ(performanceInterval(QStringLiteral("6 hours")), 21600);
  EXPECT_EQ(performanceInterval(QStringLiteral("1 day")), 86400);
  // An unknown text falls back to the longest interval, one day; an empty text gives 0.
  EXPECT_EQ(performanceInterval(QStringLiteral("weekly")), 86400);
}

TEST(MonitorSettings, ReadFromTheStore) {
  // The variable must be in the environment before fromSettings() runs, because the script path is
  // expected with ${KVT_TEST_SCRIPTS} already replaced.
  qputenv("KVT_TEST_SCRIPTS", "/opt/advice");
  kvttest::resetSettings(
      {{QStringLiteral("obsRate"), QStringLiteral("1 Hz")},
       {QStringLiteral("adviseFail"), QStringLiteral("15")},
       {QStringLiteral("adviseReco"), QStringLiteral("5")},
       {QStringLiteral("makePause"), 2},
       {QStringLiteral("adviseScript"), QStringLiteral("${KVT_TEST_SCRIPTS}/my script")},
       {QStringLiteral("perfIntr"), QStringLiteral("15 min")}});
  const kvtMonitorSettings settings = kvtMonitorSettings::fromSettings();
  EXPECT_EQ(settings.inspSegm, 10);
  EXPECT_EQ(settings.adviseFail, 15);
  EXPECT_EQ(settings.adviseReco, 5);
  EXPECT_TRUE(settings.makePause);
  EXPECT_EQ(settings.adviseScript, "/opt/advice/my script");
  EXPECT_EQ(settings.perfIntr, 900);

  // A stored 2 means on and a stored 1 means off, so reading the value as a plain boolean would
  // fail here. This store has no obsRate, which must give the same 0 as an empty text.
  kvttest::resetSettings({{QStringLiteral("makePause"), 1}});
  EXPECT_FALSE(kvtMonitorSettings::fromSettings().makePause);
  EXPECT_EQ(kvtMonitorSettings::fromSettings().inspSegm, 0);
}

TEST(Reconnection, DelayDoublesUpToTheCeiling) {
  int delay = 1;
  QList<int> delays;
  for (int attempt = 0; attempt < 10; ++attempt) {
    // Each result is the next input, as in a row of failed attempts. The jitter of 0 keeps the
    // series exact, and the first delay is already doubled, from 1 to 2.
    delay = nextReconnectDelay(delay, 0);
    delays.append(delay);
  }
  EXPECT_EQ(delays, (QList<int>{2, 4, 8, 16, 32, 64, 128, 256, 256, 256}));
  EXPECT_EQ(nextReconnectDelay(1, maxReconnectJitter), 7);
  // With jitter the delay still never grows beyond 256 + 5.
  EXPECT_EQ(nextReconnectDelay(261, maxReconnectJitter), 261);
  // The ceiling applies before the jitter is added: 200 doubles to 400, is cut to 256, and 3 more
  // make 259.
  EXPECT_EQ(nextReconnectDelay(200, 3), 259);
}

// Feeds one pass per second of data whose decoding gives result, from
// `from` for `seconds` seconds; returns the times at which a decoding pause
// began and the length of each pause (from its start to the next decoding).
struct PauseLog {
  QList<QDateTime> starts;
  QList<qint64> lengths;
  kvtMonitorEvents events;
};

// The monitor keeps its state between calls, so consecutive runs must join without a gap: a run of
// 60 s from t0 + 1 is followed by one from t0 + 61. A result of 0 stands for good data and -1 for
// bad. If the monitor is already pausing at the first pass, the first start is an invalid time and
// its length counts as 0.
PauseLog runPasses(kvtStreamMonitor& monitor, const QDateTime& from, int seconds, int result) {
  PauseLog log;
  bool pausing = false;
  QDateTime lastDecode;
  for (int s = 0; s < seconds; ++s) {
    const QDateTime now = from.addSecs(s);
    const bool decodes = monitor.decodeNow(now);
    if (decodes) {
      if (pausing) {
        // A length is stored when decoding resumes, so a pause still running at the end has a
        // start but no length.
        log.lengths.append(lastDecode.secsTo(now));
        pausing = false;
      }
      log.events += monitor.decoded(now, result);
      lastDecode = now;
    } else if (!pausing) {
      pausing = true;
      // The pause counts from the last decoded pass, not from this first skipped one, a second
      // later.
      log.starts.append(lastDecode);
    }
  }
  return log;
}

TEST(DecodingPause, DoublesUpToNineHundredSixtySeconds) {
  kvtStreamMonitor monitor(monitorSettings(10, 15, 5, true), "MOUN0");
  monitor.startRun(t0);
  const PauseLog log = runPasses(monitor, t0.addSecs(1), 4000, -1);
  ASSERT_GE(log.lengths.size(), 7);
  // The seven lengths add up to 2850 s, so 4000 passes leave room for the second 960, which proves
  // the ceiling. Later pauses may follow, hence the cut to seven.
  EXPECT_EQ(log.lengths.mid(0, 7), (QList<qint64>{30, 60, 120, 240, 480, 960, 960}));
  // The first bad segment closes after more than 10 s.
  EXPECT_EQ(t0.secsTo(log.starts[0]), 11);
}

TEST(DecodingPause, GoodDataAtAProbeResetsThePause) {
  kvtStreamMonitor monitor(monitorSettings(10, 15, 5, true), "MOUN0");
  monitor.startRun(t0);
  PauseLog bad = runPasses(monitor, t0.addSecs(1), 200, -1);
  ASSERT_GE(bad.lengths.size(), 2);
  // The pauses of 30 and 60 s are over and the one of 120 s is still running when the 200 passes
  // end. The good data of the next run are therefore first decoded at the probe after it.
  EXPECT_EQ(monitor.currentPause(), 120);
  runPasses(monitor, t0.addSecs(201), 300, 0);
  EXPECT_EQ(monitor.currentPause(), 30);
  const PauseLog again = runPasses(monitor, t0.addSecs(501), 100, -1);
  ASSERT_GE(again.lengths.size(), 1);
  EXPECT_EQ(again.lengths[0], 30);
}

TEST(DecodingPause, WithoutMakePauseEveryPassDecodes) {
  kvtStreamMonitor monitor(monitorSettings(10, 15, 5, false), "MOUN0");
  monitor.startRun(t0);
  const PauseLog log = runPasses(monitor, t0.addSecs(1), 3000, -1);
  EXPECT_TRUE(log.starts.isEmpty());
  EXPECT_EQ(monitor.currentPause(), 0);
}

TEST(Corruption, BeginAndEndAgainstTheThresholds) {
  kvtStreamMonitor monitor(monitorSettings(10, 1, 1, false), "MOUN0");
  monitor.startRun(t0);
  // Good for 60 s: segments close every 11 s, the one ending at 66 s still
  // holds good passes.
  EXPECT_TRUE(runPasses(monitor, t0.addSecs(1), 60, 0).events.isEmpty());
  // Bad from 61 s: the seventh bad segment (at 143 s) exceeds 60 s.
  const PauseLog bad = runPasses(monitor, t0.addSecs(61), 100, -1);
  ASSERT_EQ(bad.events.size(), 1);
  EXPECT_EQ(bad.events[0].logLine,
            "MOUN0: Failure threshold exceeded, corrupted since 08-02-21 09:27:05");
  // The begin is dated to the start of the first wholly bad segment, t0 + 66 s, not to the first
  // bad pass at 61 s.
  EXPECT_EQ(bad.events[0].scriptText, "Begin_Corrupted 08-02-21 09:27:05");
  // Good again from 161 s: the seventh good segment (at 231 s) exceeds 60 s;
  // the end is dated one recovery threshold back.
  const PauseLog recovered = runPasses(monitor, t0.addSecs(161), 100, 0);
  ASSERT_EQ(recovered.events.size(), 1);
  EXPECT_EQ(recovered.events[0].logLine,
            "MOUN0: Recovery threshold exceeded, corruption ended 08-02-21 09:28:50");
  // 231 s less the 60 s threshold is t0 + 171 s, or 09:28:50. The segment closing at 165 s counts
  // as good although it began with bad passes.
  EXPECT_EQ(recovered.events[0].scriptText,
            "End_Corrupted 08-02-21 09:28:50 Begin was 08-02-21 09:27:05");
  // No second end; a new corruption is reported again.
  EXPECT_TRUE(runPasses(monitor, t0.addSecs(261), 100, 0).events.isEmpty());
  const PauseLog badAgain = runPasses(monitor, t0.addSecs(361), 100, -1);
  ASSERT_EQ(badAgain.events.size(), 1);
  // The segment closing at 363 s still holds good passes, so the new corruption is dated t0 + 363
  // s.
  EXPECT_EQ(badAgain.events[0].scriptText, "Begin_Corrupted 08-02-21 09:32:02");
}

TEST(Corruption, ZeroThresholdsReportAtTheFirstSegment) {
  kvtStreamMonitor monitor(monitorSettings(2, 0, 0, false), "MOUN0");
  monitor.startRun(t0);
  PauseLog bad = runPasses(monitor, t0.addSecs(1), 5, -1);
  ASSERT_EQ(bad.events.size(), 1);
  EXPECT_EQ(bad.events[0].scriptText, "Begin_Corrupted 08-02-21 09:25:59");
  // The pass at 6 s closes the segment begun at 4 s. One good pass after two bad ones makes it
  // good, and with a threshold of 0 the end is dated to that same second.
  PauseLog good = runPasses(monitor, t0.addSecs(6), 5, 0);
  ASSERT_EQ(good.events.size(), 1);
  EXPECT_EQ(good.events[0].scriptText,
            "End_Corrupted 08-02-21 09:26:05 Begin was 08-02-21 09:25:59");
}

TEST(Corruption, AlternatingSegmentsAddUpUntilReported) {
  kvtStreamMonitor monitor(monitorSettings(10, 1, 5, false), "MOUN0");
  monitor.startRun(t0);
  kvtMonitorEvents events;
  QDateTime now = t0;
  // Good and bad segments of 11 s alternate: the bad seconds add up.
  for (int segment = 0; segment < 14 && events.isEmpty(); ++segment) {
    // Even segments are bad. Eleven passes fill exactly one segment, so none mixes good and bad,
    // which would count as good. The loop allows seven bad segments, enough to pass the 60 s, and
    // the single good ones between them must not clear the sum.
    const PauseLog log = runPasses(monitor, now.addSecs(1), 11, segment % 2 == 0 ? -1 : 0);
    events += log.events;
    now = now.addSecs(11);
  }
  EXPECT_EQ(logLines(events).size(), 1);
}

TEST(Outage, ZeroThresholdsReportTheFirstFailedAttemptAndTheFirstData) {
  kvtStreamMonitor monitor(monitorSettings(10, 0, 0, false), "MOUN0");
  monitor.startRun(t0);
  runPasses(monitor, t0.addSecs(1), 20, 0);  // segments closed at 11 s
  const QDateTime broken = t0.addSecs(20);
  monitor.connectionBroken(broken);
  EXPECT_TRUE(monitor.attemptFailed(broken).isEmpty());  // no time has passed yet
  const kvtMonitorEvents begin = monitor.attemptFailed(broken.addSecs(1));
  ASSERT_EQ(begin.size(), 1);
  // The outage is dated to the last closed segment, t0 + 11 s, and not to the break at t0 + 20 s.
  EXPECT_EQ(begin[0].logLine, "MOUN0: Failure threshold exceeded, outage since 08-02-21 09:26:10");
  EXPECT_EQ(begin[0].scriptText, "Begin_Outage 08-02-21 09:26:10");
  EXPECT_TRUE(monitor.attemptFailed(broken.addSecs(5)).isEmpty());

  const QDateTime back = broken.addSecs(8);
  monitor.attemptSucceeded(back);
  // The time since the attempt must exceed the threshold, so 0 s is not enough even for a
  // threshold of 0, while 100 ms is.
  EXPECT_TRUE(monitor.dataArrived(back).isEmpty());
  const kvtMonitorEvents end = monitor.dataArrived(back.addMSecs(100));
  ASSERT_EQ(end.size(), 1);
  EXPECT_EQ(end[0].logLine, "MOUN0: Recovery threshold exceeded, outage ended 08-02-21 09:26:27");
  EXPECT_EQ(end[0].scriptText, "End_Outage 08-02-21 09:26:27 Begin was 08-02-21 09:26:10");
  EXPECT_TRUE(monitor.dataArrived(back.addSecs(2)).isEmpty());
}

TEST(Outage, ShorterThanTheFailureThresholdIsNeverReported) {
  kvtStreamMonitor monitor(monitorSettings(10, 1, 0, false), "MOUN0");
  monitor.startRun(t0);
  monitor.connectionBroken(t0.addSecs(5));
  EXPECT_TRUE(monitor.attemptFailed(t0.addSecs(30)).isEmpty());
  // The failure time counts from the break: 65 - 5 is exactly 60 s, which does not exceed the
  // threshold. Counted from t0 it would already be reported.
  EXPECT_TRUE(monitor.attemptFailed(t0.addSecs(65)).isEmpty());
  monitor.attemptSucceeded(t0.addSecs(66));
  // The recovery threshold of 0 is long passed, but an outage whose begin was not reported gets no
  // end either.
  EXPECT_TRUE(monitor.dataArrived(t0.addSecs(200)).isEmpty());
}

TEST(Outage, ABreakDuringRecoveryContinuesTheOutage) {
  kvtStreamMonitor monitor(monitorSettings(10, 0, 5, false), "MOUN0");
  monitor.startRun(t0);
  monitor.connectionBroken(t0.addSecs(5));
  ASSERT_EQ(monitor.attemptFailed(t0.addSecs(7)).size(), 1);
  monitor.attemptSucceeded(t0.addSecs(20));
  EXPECT_TRUE(monitor.dataArrived(t0.addSecs(100)).isEmpty());
  // Broken again before the 5 min of recovery: no second begin.
  monitor.connectionBroken(t0.addSecs(110));
  EXPECT_TRUE(monitor.attemptFailed(t0.addSecs(400)).isEmpty());
  monitor.attemptSucceeded(t0.addSecs(410));
  // The recovery time starts anew with the successful attempt.
  EXPECT_TRUE(monitor.dataArrived(t0.addSecs(700)).isEmpty());
  // 711 - 410 is 301 s, just over the 5 min, whereas 290 s at the call before was too short. The
  // end is dated 300 s back, to t0 + 411 s, and still names the begin of the first break.
  const kvtMonitorEvents end = monitor.dataArrived(t0.addSecs(711));
  ASSERT_EQ(end.size(), 1);
  EXPECT_EQ(end[0].scriptText, "End_Outage 08-02-21 09:32:50 Begin was 08-02-21 09:25:59");
}

TEST(Outage, WithoutObservationRateNothingIsReported) {
  // With thresholds of 0 the calls below would report both begin and end, so their silence comes
  // from the observation rate of 0 alone.
  kvtStreamMonitor monitor(monitorSettings(0, 0, 0, true), "MOUN0");
  monitor.startRun(t0);
  EXPECT_FALSE(monitor.monitoring());
  monitor.connectionBroken(t0.addSecs(5));
  EXPECT_TRUE(monitor.attemptFailed(t0.addSecs(7)).isEmpty());
  monitor.attemptSucceeded(t0.addSecs(8));
  EXPECT_TRUE(monitor.dataArrived(t0.addSecs(9)).isEmpty());
}

}  // namespace
