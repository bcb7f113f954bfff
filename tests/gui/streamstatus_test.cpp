// The state cells of the mount point table, the history the plots are drawn
// from, and the plots, fed with hand-made reports.
#include <gtest/gtest.h>

#include <QAreaSeries>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCoreApplication>
#include <QLegendMarker>
#include <QLineSeries>
#include <QTableWidget>
#include <QValueAxis>
#include <utility>

#include "kvtmountpointtable.h"
#include "kvtstreamhistory.h"
#include "kvtstreamplots.h"
#include "kvtstreamstatus.h"
#include "kvtutils.h"

namespace {

using Kind = kvtStreamState::Kind;
using Level = kvtStreamHistory::Availability;

// Checks the chain from a stream's reports to what the user sees, with reports made by hand and no
// network. The slots of kvtStreamStatus take a state, a byte count or a latency, write the cells
// of their table row and supply the history that kvtStreamPlots later draws. The times come from
// kvtClock, which the tests with a table pin to this instant and move by hand, so that ages,
// countdowns and axis positions are exact. That clock is shared by the whole program, so a test
// that pins it resets it at its end. kvtStreamHistory is also tested alone, with the times passed
// in.
const QDateTime start(QDate(2008, 4, 15), QTime(13, 5, 0), Qt::UTC);

TEST(StreamStateText, NamesEveryStateWithItsCountdown) {
  struct Case {
    kvtRunPhase phase;
    Kind kind;
    int delayMs;
    qint64 remainingMs;
    const char* text;
  };
  // The phase outranks the kind: idle and stopped hide the receiving state they are given. A
  // countdown is rounded up to whole seconds, so 7001 ms still reads 8 s, 7000 ms reads 7 s and
  // 2500 ms reads 3 s, and a time already past is held at 0. A rejection with a delay of 0 has no
  // retry text.
  const Case cases[] = {
      {kvtRunPhase::idle, Kind::receiving, 0, 0, ""},
      {kvtRunPhase::stopped, Kind::receiving, 0, 0, "stopped"},
      {kvtRunPhase::running, Kind::connecting, 0, 0, "connecting"},
      {kvtRunPhase::running, Kind::receiving, 0, 0, "receiving"},
      {kvtRunPhase::running, Kind::reconnecting, 8000, 7001, "reconnecting in 8 s"},
      {kvtRunPhase::running, Kind::reconnecting, 8000, 7000, "reconnecting in 7 s"},
      {kvtRunPhase::running, Kind::reconnecting, 8000, -300, "reconnecting in 0 s"},
      {kvtRunPhase::running, Kind::rejected, 0, 0, "rejected (401)"},
      {kvtRunPhase::running, Kind::rejected, 4000, 2500, "rejected (401), retry in 3 s"},
      {kvtRunPhase::running, Kind::outage, 16000, 16000, "outage, reconnecting in 16 s"},
      {kvtRunPhase::running, Kind::corrupted, 0, 0, "corrupted"},
      {kvtRunPhase::running, Kind::paused, 0, 0, "decoding paused"},
      {kvtRunPhase::running, Kind::ended, 0, 0, "ended (no decoder)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(streamStateText(c.phase, {c.kind, c.delayMs}, c.remainingMs), QLatin1String(c.text));
  }
}

TEST(StreamStateColour, DiffersForEveryKindOfTroubleAndIsNoneWhileNotRetrieving) {
  EXPECT_FALSE(streamStateColour(kvtRunPhase::idle, Kind::receiving).isValid());
  EXPECT_FALSE(streamStateColour(kvtRunPhase::stopped, Kind::outage).isValid());
  QList<QRgb> seen;
  // rejected is left out of this list because it shares the colour of outage, which would fail the
  // comparison with the colours already seen.
  for (Kind kind : {Kind::connecting, Kind::receiving, Kind::reconnecting, Kind::outage,
                    Kind::corrupted, Kind::paused, Kind::ended}) {
    const QColor colour = streamStateColour(kvtRunPhase::running, kind);
    ASSERT_TRUE(colour.isValid());
    EXPECT_FALSE(seen.contains(colour.rgb()));
    seen.append(colour.rgb());
  }
  // A refusal is as bad as an outage.
  EXPECT_EQ(streamStateColour(kvtRunPhase::running, Kind::rejected),
            streamStateColour(kvtRunPhase::running, Kind::outage));
}

// Ages are cut down, unlike the countdowns, which round up: 59999 ms is still 59 s. From a minute
// on two units are shown, the smaller with two digits: 65000 ms is 1 min 05 s. From an hour on the
// seconds are dropped: 7800000 ms is 130 minutes, thus 2 h 10 min.
TEST(AgeText, SecondsMinutesHours) {
  EXPECT_EQ(ageText(0), QStringLiteral("0 s"));
  EXPECT_EQ(ageText(59999), QStringLiteral("59 s"));
  EXPECT_EQ(ageText(65000), QStringLiteral("1 min 05 s"));
  EXPECT_EQ(ageText(7800000), QStringLiteral("2 h 10 min"));
}

TEST(StreamStatus, WritesItsRowAndIgnoresReportsAfterTheRun) {
  kvtClock::setFixed(start);
  kvtMountPointTable table(8);
  ASSERT_TRUE(
      table.insertEntry(0, QStringLiteral("//u:p@h.example:2101/MOUN0 RTCM_3 1 2 no"), false));
  kvtStreamStatus* status = table.statusItem(0);
  ASSERT_NE(status, nullptr);
  auto cell = [&table](int column) { return table.item(0, column)->text(); };
  auto colour = [&table](int column) { return table.item(0, column)->background().color(); };

  // The start of a run fills in the stream id and the first state at once. The age of the last
  // data stays empty, not 0 s, until bytes have come.
  status->runStarted("MOUN0");
  EXPECT_EQ(cell(kvtMountPointTable::stream), QStringLiteral("MOUN0"));
  EXPECT_EQ(cell(kvtMountPointTable::state), QStringLiteral("connecting"));
  EXPECT_EQ(cell(kvtMountPointTable::lastData), QString());

  // The clock has not moved since the start, so the bytes are 0 s old. Of the latency report the
  // first value reaches the cell, rounded to two decimals: 1.478 becomes 1.48.
  status->slotNewState("MOUN0", {Kind::receiving, 0});
  status->slotNewBytes("MOUN0", 500);
  status->slotNewLatency("MOUN0", {1.478, 0.5, 3.0, 60, -1});
  EXPECT_EQ(cell(kvtMountPointTable::state), QStringLiteral("receiving"));
  EXPECT_EQ(cell(kvtMountPointTable::lastData), QStringLiteral("0 s"));
  EXPECT_EQ(cell(kvtMountPointTable::latency), QStringLiteral("1.48 s"));
  // The whole row takes the state's colour.
  for (int column = 0; column < table.columnCount(); ++column) {
    EXPECT_EQ(colour(column), streamStateColour(kvtRunPhase::running, Kind::receiving)) << column;
  }

  // Selected, the row keeps its state's colour under a tint.
  table.resize(600, 200);
  // The table has to be shown and its events handled before the cell has a place on the screen and
  // the selection is drawn. The item's own background does not tell how a selected row looks, so a
  // pixel of the drawn table is read.
  table.show();
  table.selectRow(0);
  QCoreApplication::processEvents();
  // visualItemRect() gives viewport coordinates, so the viewport is grabbed and not the table,
  // whose headers would shift the pixel.
  const QRect cellRect = table.visualItemRect(table.item(0, kvtMountPointTable::decoder));
  const QImage drawn = table.viewport()->grab().toImage();
  EXPECT_EQ(drawn.pixelColor(cellRect.left() + 2, cellRect.center().y()),
            selectedRowColour(streamStateColour(kvtRunPhase::running, Kind::receiving),
                              table.palette().color(QPalette::Highlight)));
  table.clearSelection();

  // The delay counts from the time of the report. After 2500 of 4000 ms, 1500 ms are left, which
  // round up to 2 s, while the 2500 ms since the last bytes are cut to 2 s. Moving the clock
  // changes no cell by itself, so refreshStates() has to rewrite them.
  status->slotNewState("MOUN0", {Kind::reconnecting, 4000});
  kvtClock::setFixed(start.addMSecs(2500));
  table.refreshStates();
  EXPECT_EQ(cell(kvtMountPointTable::state), QStringLiteral("reconnecting in 2 s"));
  EXPECT_EQ(cell(kvtMountPointTable::lastData), QStringLiteral("2 s"));
  EXPECT_EQ(colour(kvtMountPointTable::mountpoint),
            streamStateColour(kvtRunPhase::running, Kind::reconnecting));

  // A report may still come in after the stop. It must not bring the row back to receiving, and
  // the row loses its colour altogether: no brush is left, rather than a white one.
  status->runStopped();
  status->slotNewState("MOUN0", {Kind::receiving, 0});
  EXPECT_EQ(cell(kvtMountPointTable::state), QStringLiteral("stopped"));
  EXPECT_EQ(table.item(0, kvtMountPointTable::mountpoint)->background().style(), Qt::NoBrush);
  kvtClock::reset();
}

TEST(StreamHistory, RateOfEachTenSecondsWithZerosWhereNothingCame) {
  kvtStreamHistory history;
  // The rate is the bytes of a ten-second interval divided by 10: 600 and 400 fall into the first,
  // giving 100 bytes per second, and 2000 into the one from 30 to 40 s, giving 200. The points lie
  // at the ends of the intervals, in minutes before now.
  history.addBytes(start.addSecs(1), 600);
  history.addBytes(start.addSecs(9), 400);
  history.addBytes(start.addSecs(31), 2000);
  const QList<QPointF> points = history.ratePoints(start.addSecs(45));
  // Intervals ending 35, 25, 15 s and 5 s before now; the one still open is not shown.
  ASSERT_EQ(points.size(), 4);
  EXPECT_EQ(points[0], QPointF(-35.0 / 60, 100.0));
  EXPECT_EQ(points[1], QPointF(-25.0 / 60, 0.0));
  EXPECT_EQ(points[2], QPointF(-15.0 / 60, 0.0));
  EXPECT_EQ(points[3], QPointF(-5.0 / 60, 200.0));

  // An hour later only the last hour is left: the interval ending 5 s into
  // it, then the one of the 2000 bytes.
  const QList<QPointF> later = history.ratePoints(start.addSecs(3600 + 25));
  ASSERT_GE(later.size(), 2);
  // Now is 3625 s after the start, so the hour begins at 25 s. The intervals ending at 10 and 20 s
  // are gone, and the one ending at 30 s is the first left.
  EXPECT_EQ(later[0], QPointF((30.0 - 3625.0) / 60, 0.0));
  EXPECT_EQ(later[1], QPointF((40.0 - 3625.0) / 60, 200.0));
}

TEST(StreamHistory, LatencyOfTheLastHour) {
  kvtStreamHistory history;
  history.addLatency(start, 1.5);
  history.addLatency(start.addSecs(60), 2.5);
  EXPECT_EQ(history.latencyPoints(start.addSecs(120)),
            QList<QPointF>({QPointF(-2.0, 1.5), QPointF(-1.0, 2.5)}));
  // At 3630 s the first value is 60.5 minutes old and drops out, while the second, at 59.5
  // minutes, stays.
  history.addLatency(start.addSecs(3630), 0.5);
  EXPECT_EQ(history.latencyPoints(start.addSecs(3630)),
            QList<QPointF>({QPointF(-59.5, 2.5), QPointF(0.0, 0.5)}));
}

TEST(StreamHistory, AvailabilityOfTheLastDayWithoutTheTimesNotRetrieved) {
  kvtStreamHistory history;
  // Periods are given in hours before now. The second up, at 720 s, continues the first and opens
  // no new period, so up lasts from 360 to 1080 s, which seen from 3600 s is -0.9 to -0.7. The
  // nullopt at 1440 s ends the degraded period and leaves a gap until 2160 s. The last period is
  // still open and reaches to now.
  history.setAvailability(start, Level::down);
  history.setAvailability(start.addSecs(360), Level::up);
  history.setAvailability(start.addSecs(720), Level::up);
  history.setAvailability(start.addSecs(1080), Level::degraded);
  history.setAvailability(start.addSecs(1440), std::nullopt);
  history.setAvailability(start.addSecs(2160), Level::up);
  const QList<kvtStreamHistory::Period> periods = history.availability(start.addSecs(3600));
  ASSERT_EQ(periods.size(), 4);
  EXPECT_DOUBLE_EQ(periods[0].from, -1.0);
  EXPECT_DOUBLE_EQ(periods[0].to, -0.9);
  EXPECT_EQ(periods[0].level, Level::down);
  EXPECT_DOUBLE_EQ(periods[1].to, -0.7);
  EXPECT_EQ(periods[1].level, Level::up);
  EXPECT_EQ(periods[2].level, Level::degraded);
  EXPECT_DOUBLE_EQ(periods[2].to, -0.6);
  EXPECT_DOUBLE_EQ(periods[3].from, -0.4);
  EXPECT_DOUBLE_EQ(periods[3].to, 0.0);

  // A day later the first periods are cut at the day's start.
  const QList<kvtStreamHistory::Period> dayLater =
      history.availability(start.addSecs(86400 + 1200));
  // The day now begins 1200 s after the start. Down and the first up ended before that, and
  // degraded, from 1080 to 1440 s, is cut to begin at -24 hours.
  ASSERT_EQ(dayLater.size(), 2);
  EXPECT_DOUBLE_EQ(dayLater[0].from, -24.0);
  EXPECT_EQ(dayLater[0].level, Level::degraded);
  EXPECT_EQ(dayLater[1].level, Level::up);
}

QList<QPointF> pointsOf(QAbstractSeries* series) {
  return static_cast<QLineSeries*>(series)->points();
}

TEST(StreamPlots, DrawTheHistoriesOfTheStreamsGiven) {
  kvtClock::setFixed(start);
  kvtMountPointTable table(8);
  for (const char* mount : {"ALFA0", "BRAV0"}) {
    ASSERT_TRUE(table.insertEntry(
        0, QStringLiteral("//u:p@h.example:2101/%1 RTCM_3 1 2 no").arg(QLatin1String(mount)),
        false));
  }
  kvtStreamStatus* alfa = table.statusItem(0);
  kvtStreamStatus* brav = table.statusItem(1);
  alfa->runStarted("ALFA0");
  brav->runStarted("BRAV0");
  alfa->slotNewState("ALFA0", {Kind::receiving, 0});
  // slotNewBytes() is given no time, so the clock has to be moved before each call. It stays at 29
  // s after the loop, which dates the latency and the reconnecting state that follow.
  for (int second = 0; second < 30; ++second) {
    kvtClock::setFixed(start.addSecs(second));
    alfa->slotNewBytes("ALFA0", 250);
  }
  alfa->slotNewLatency("ALFA0", {1.25, 0.5, 2.0, 60, -1});
  brav->slotNewState("BRAV0", {Kind::reconnecting, 2000});
  kvtClock::setFixed(start.addSecs(40));

  kvtStreamPlots plots;
  plots.show();
  plots.plot({alfa, brav});
  QCoreApplication::processEvents();
  QChart* latency = plots.findChild<QChartView*>(QStringLiteral("latencyPlot"))->chart();
  QChart* rate = plots.findChild<QChartView*>(QStringLiteral("ratePlot"))->chart();
  QChart* availability = plots.findChild<QChartView*>(QStringLiteral("availabilityPlot"))->chart();

  ASSERT_EQ(latency->series().size(), 2);
  EXPECT_EQ(latency->series()[0]->name(), QStringLiteral("ALFA0"));
  EXPECT_EQ(latency->series()[1]->name(), QStringLiteral("BRAV0"));
  // The latency came at 29 s and the plot is drawn at 40 s, hence 11 s before now. A stream
  // without a latency still gets its series, an empty one, so that the series match the streams
  // given.
  EXPECT_EQ(pointsOf(latency->series()[0]), QList<QPointF>({QPointF(-11.0 / 60, 1.25)}));
  EXPECT_TRUE(pointsOf(latency->series()[1]).isEmpty());
  ASSERT_EQ(rate->series().size(), 2);
  const QList<QPointF> alfaRate = pointsOf(rate->series()[0]);
  // At 40 s four intervals are complete, the last ending just now: three of 2500 bytes in 10 s,
  // and one without data.
  ASSERT_EQ(alfaRate.size(), 4);
  EXPECT_EQ(alfaRate[0].y(), 250.0);
  EXPECT_EQ(alfaRate[3].y(), 0.0);

  // A band per stream, the first at the top, coloured per level, one legend entry per level.
  auto* streamsAxis = static_cast<QCategoryAxis*>(availability->axes(Qt::Vertical).first());
  // The labels run from the bottom up, so the first stream given comes last. There are three
  // series per stream, in the order up, degraded, down: 0 to 2 belong to ALFA0 and 3 to 5 to
  // BRAV0. Their six legend markers would repeat the levels, so three are hidden.
  EXPECT_EQ(streamsAxis->categoriesLabels(), QStringList({"BRAV0", "ALFA0"}));
  ASSERT_EQ(availability->series().size(), 6);
  int legendEntries = 0;
  for (QLegendMarker* marker : availability->legend()->markers()) {
    legendEntries += marker->isVisible() ? 1 : 0;
  }
  EXPECT_EQ(legendEntries, 3) << availability->legend()->markers().size();
  auto upper = [&](int index) {
    return static_cast<QAreaSeries*>(availability->series()[index])->upperSeries()->points();
  };
  // ALFA0 (band 1..2) was down while connecting, then up; BRAV0 (band 0..1) down throughout.
  EXPECT_EQ(upper(0).size(), 4);  // up
  // A period fills its band up to 0.85 of the height, which leaves a gap below the next band: 1.85
  // for the band from 1 to 2.
  EXPECT_DOUBLE_EQ(upper(0)[1].y(), 1.85);
  EXPECT_TRUE(upper(1).isEmpty());  // degraded
  EXPECT_EQ(upper(5).size(), 4);    // BRAV0 down
  EXPECT_DOUBLE_EQ(upper(5)[1].y(), 0.85);

  // The time axes reach back over what there is, five minutes at least.
  auto timeRange = [](QChart* chart) {
    auto* axis = static_cast<QValueAxis*>(chart->axes(Qt::Horizontal).first());
    return std::make_pair(axis->min(), axis->titleText());
  };
  EXPECT_EQ(timeRange(latency), std::make_pair(-5.0, QStringLiteral("minutes before now")));
  EXPECT_EQ(timeRange(rate), std::make_pair(-5.0, QStringLiteral("minutes before now")));
  EXPECT_EQ(timeRange(availability), std::make_pair(-5.0, QStringLiteral("minutes before now")));
  // Two hours later: the last hour of a rate of 0, the day's availability in hours.
  kvtClock::setFixed(start.addSecs(7240));
  plots.plot({alfa, brav});
  // Intervals without data count as a rate of 0, so the rate fills its full hour although the last
  // bytes are two hours old. The availability goes back 7240 s, or 2.01 hours, which is rounded up
  // to 3, and the axis changes its unit from minutes to hours.
  EXPECT_EQ(timeRange(rate), std::make_pair(-60.0, QStringLiteral("minutes before now")));
  EXPECT_EQ(timeRange(availability), std::make_pair(-3.0, QStringLiteral("hours before now")));
  // upper() looks the series up when it is called, so this reads the redrawn plot. The x values
  // have to change to hours together with the axis.
  EXPECT_DOUBLE_EQ(upper(0)[0].x(), -7240.0 / 3600);

  // Other streams replace the series.
  plots.plot({brav});
  EXPECT_EQ(latency->series().size(), 1);
  EXPECT_EQ(availability->series().size(), 3);
  // streamsAxis was fetched before the later calls of plot(), so this also relies on the axis
  // being relabelled and not replaced by a new one.
  EXPECT_EQ(streamsAxis->categoriesLabels(), QStringList({"BRAV0"}));
  plots.plot({});
  EXPECT_TRUE(latency->series().isEmpty());
  kvtClock::reset();
}

}  // namespace
