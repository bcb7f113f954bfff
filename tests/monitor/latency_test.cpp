// Latency statistics per interval of GPS time.
#include <gtest/gtest.h>

#include <QList>

#include "kvtmonitorlatency.h"

namespace {

constexpr double leapSecs = 18.0;

// One record per listed second of week; the host clock (UTC) lags GPS time
// by leapSecs and the record arrives `latency` seconds after its epoch.
QList<QByteArray> feed(kvtLatencyStats& stats, const QList<int>& seconds,
                       double latency(int second)) {
  QList<QByteArray> lines;
  for (const int second : seconds) {
    // Undoes what the statistics add back: for second 515221 with a latency of 2 the host time is
    // 515221 + 2 - 18 = 515205.
    const double hostSec = second + latency(second) - leapSecs;
    // The optional holds a line only when this record closes an interval, so a feed must run one
    // record past the last interval it wants reported.
    if (const auto line = stats.add(second, hostSec)) {
      lines.append(*line);
    }
  }
  return lines;
}

QList<int> range(int from, int to) {
  QList<int> seconds;
  for (int s = from; s < to; ++s) {
    seconds.append(s);
  }
  return seconds;
}

double alternating(int second) { return second % 2 == 0 ? 1.0 : 2.0; }

TEST(Latency, OneLinePerMinuteGapsFromTheSecondLineOn) {
  // Expected numbers: a full minute holds 30 even and 30 odd seconds, mean 1.5. The third keeps 28
  // even and 29 odd ones, (28 + 58) / 57 = 1.508..., which is cut to 1.5.
  kvtLatencyStats stats("MOUN0", 60, leapSecs);
  // 515220 is a whole GPS minute; three minutes and the first second of the fourth.
  QList<int> seconds = range(515220, 515401);
  // Two gaps in the third minute.
  seconds.removeAll(515350);
  // Two neighbouring seconds missing make one gap, so three lost epochs give 57 epochs but only 2
  // gaps.
  seconds.removeAll(515370);
  seconds.removeAll(515371);
  const QList<QByteArray> lines = feed(stats, seconds, alternating);
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(lines[0], "MOUN0: Mean latency 1.5 sec, min 1, max 2, 60 epochs");
  EXPECT_EQ(lines[1], "MOUN0: Mean latency 1.5 sec, min 1, max 2, 60 epochs, 0 gaps");
  EXPECT_EQ(lines[2], "MOUN0: Mean latency 1.5 sec, min 1, max 2, 57 epochs, 2 gaps");
}

TEST(Latency, OnlyTheFirstRecordOfEachSecondCounts) {
  kvtLatencyStats stats("MOUN0", 60, leapSecs);
  QList<QByteArray> lines;
  for (int second = 515220; second <= 515280; ++second) {
    // Latencies run from 0.5 to 7.5 within each second. Min, max and mean all staying at 0.5 shows
    // that the seven later records are ignored.
    for (int satellite = 0; satellite < 8; ++satellite) {
      if (const auto line = stats.add(second + 0.25, second + 0.25 + 0.5 + satellite - leapSecs)) {
        lines.append(*line);
      }
    }
  }
  ASSERT_EQ(lines.size(), 1);
  EXPECT_EQ(lines[0], "MOUN0: Mean latency 0.5 sec, min 0.5, max 0.5, 60 epochs");
}

TEST(Latency, StartingMidIntervalReportsAtTheNextBoundary) {
  kvtLatencyStats stats("MOUN0", 300, leapSecs);
  // 515400 is a multiple of 300, and the feed starts 42 s before it. The record at 515400 triggers
  // the report but is not counted in it.
  const QList<QByteArray> lines = feed(stats, range(515400 - 42, 515401), [](int) { return 3.02; });
  ASSERT_EQ(lines.size(), 1);
  EXPECT_EQ(lines[0], "MOUN0: Mean latency 3.02 sec, min 3.02, max 3.02, 42 epochs");
}

TEST(Latency, NumbersAreTruncatedToTwoDecimals) {
  kvtLatencyStats stats("MOUN0", 60, leapSecs);
  // Each value would differ if rounded: 0.669 would give 0.67, 3.029 would give 3.03 and the mean
  // of 1.4875... would give 1.49.
  const QList<QByteArray> lines = feed(stats, range(515220, 515281), [](int second) {
    return second == 515221 ? 0.669 : second == 515222 ? 3.029 : 1.4751;
  });
  ASSERT_EQ(lines.size(), 1);
  // Mean (58 * 1.4751 + 0.669 + 3.029) / 60 = 1.48... -> 1.48
  EXPECT_EQ(lines[0], "MOUN0: Mean latency 1.48 sec, min 0.66, max 3.02, 60 epochs");
}

TEST(Latency, NegativeLatenciesAndLeapSecondsFromTheTable) {
  // Uses 15 instead of leapSecs, so feed() with its fixed 18 cannot be used here. The latency is
  // (second - 15.5) + 15 - second = -0.5.
  kvtLatencyStats stats("MOUN0", 60, 15.0);
  QList<QByteArray> lines;
  for (const int second : range(515220, 515281)) {
    // The host's UTC clock exactly 15 s behind GPS, and 0.5 s early.
    if (const auto line = stats.add(second, second - 15.0 - 0.5)) {
      lines.append(*line);
    }
  }
  ASSERT_EQ(lines.size(), 1);
  EXPECT_EQ(lines[0], "MOUN0: Mean latency -0.5 sec, min -0.5, max -0.5, 60 epochs");
}

TEST(Latency, WeekRolloverReportsTheIntervalAfterItWithoutGaps) {
  kvtLatencyStats stats("MOUN0", 60, leapSecs);
  // Both feeds go into the same stats object. The lines come at seconds 604740, 0, 60 and 120, so
  // the week change itself closes the second interval.
  QList<QByteArray> lines = feed(stats, range(604680, 604800), alternating);
  lines += feed(stats, range(0, 121), alternating);
  ASSERT_EQ(lines.size(), 4);
  EXPECT_EQ(lines[0], "MOUN0: Mean latency 1.5 sec, min 1, max 2, 60 epochs");
  EXPECT_EQ(lines[1], "MOUN0: Mean latency 1.5 sec, min 1, max 2, 60 epochs, 0 gaps");
  EXPECT_EQ(lines[2], "MOUN0: Mean latency 1.5 sec, min 1, max 2, 60 epochs, 0 gaps");
  // The spacing across the rollover is negative: no gap count after it.
  EXPECT_EQ(lines[3], "MOUN0: Mean latency 1.5 sec, min 1, max 2, 60 epochs");
}

TEST(Latency, RecordsEveryFiveSecondsCountLongerGaps) {
  kvtLatencyStats stats("MOUN0", 60, leapSecs);
  QList<int> seconds;
  for (int s = 515220; s <= 515400; s += 5) {
    // Dropping two neighbouring records leaves 10 of 12 epochs and a single 15 s hole, hence one
    // gap. The normal 5 s spacing must not count as gaps.
    if (s != 515345 && s != 515350) {
      seconds.append(s);
    }
  }
  const QList<QByteArray> lines = feed(stats, seconds, [](int) { return 1.0; });
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(lines[1], "MOUN0: Mean latency 1 sec, min 1, max 1, 12 epochs, 0 gaps");
  EXPECT_EQ(lines[2], "MOUN0: Mean latency 1 sec, min 1, max 1, 10 epochs, 1 gaps");
}

}  // namespace
