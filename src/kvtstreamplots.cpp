// Plots of the selected streams' latency, data rate and availability.
#include "kvtstreamplots.h"

#include <QAreaSeries>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QHBoxLayout>
#include <QLegendMarker>
#include <QLineSeries>
#include <QValueAxis>
#include <algorithm>

#include "kvtstreamhistory.h"
#include "kvtstreamstatus.h"
#include "kvtutils.h"

namespace {
using Level = kvtStreamHistory::Availability;

constexpr double hoursShown = kvtStreamHistory::longSpanMs / 3600000.0;

// The time axes show the span of the points, at least the first of these
// spans, and at most the history's: a stream retrieved for two minutes fills
// its plots. A span and the distance of its ticks.
struct TimeSpan {
  double span;
  double tick;
};
// Both tables must ascend by span, since spanFor takes the first entry that fits and falls back to
// the last one.
constexpr TimeSpan minuteSpans[] = {{5, 1}, {10, 2}, {15, 3}, {30, 5}, {60, 10}};
constexpr TimeSpan hourSpans[] = {{3, 0.5}, {6, 1}, {12, 2}, {24, 3}};

// The shortest span that reaches back to earliest (<= 0).
TimeSpan spanFor(double earliest, const TimeSpan* spans, size_t count) {
  // An earliest point at -7 minutes does not fit into 5, so the span of 10 with ticks every 2 is
  // taken.
  for (size_t i = 0; i < count; ++i) {
    if (-earliest <= spans[i].span) {
      return spans[i];
    }
  }
  return spans[count - 1];
}

void setTimeRange(QValueAxis* axis, const TimeSpan& span) {
  axis->setRange(-span.span, 0.0);
  axis->setTickInterval(span.tick);
}
// Line colours of the streams, none of them one of the availability colours.
const QColor streamColours[] = {QColor(0x1f, 0x77, 0xb4), QColor(0xff, 0x7f, 0x0e),
                                QColor(0x8c, 0x56, 0x4b), QColor(0x17, 0xbe, 0xcf),
                                QColor(0x7f, 0x7f, 0x7f), QColor(0xbc, 0xbd, 0x22),
                                QColor(0x39, 0x3b, 0x79), QColor(0xe7, 0xba, 0x52)};
// plotLines picks the colour by the stream's index without a bounds check, so raising maxStreams
// needs more colours here.
static_assert(std::size(streamColours) >= kvtStreamPlots::maxStreams);

// A stream's band in the availability plot leaves this much of its row free
// above and below.
constexpr double bandMargin = 0.15;
// The order matters: plotAvailability creates each stream's areas in it and later finds them again
// by position.
constexpr Level levels[] = {Level::up, Level::degraded, Level::down};

QColor levelColour(Level level) {
  switch (level) {
    case Level::up:
      return QColor(0x3c, 0xb0, 0x4c);
    case Level::degraded:
      return QColor(0xc0, 0x50, 0xc0);
    case Level::down:
      return QColor(0xe0, 0x40, 0x40);
  }
  return QColor();
}

QString levelName(Level level) {
  switch (level) {
    case Level::up:
      return kvtStreamPlots::tr("receiving");
    case Level::degraded:
      return kvtStreamPlots::tr("corrupted or paused");
    case Level::down:
      return kvtStreamPlots::tr("no data");
  }
  return QString();
}

// The chart takes over both axes and the view takes over the chart. The axes are added before
// there are any series, so that the plot functions can fetch them from the chart and attach each
// new series to them.
QChartView* chartView(const QString& name, const QString& title, QValueAxis* xAxis,
                      QAbstractAxis* yAxis) {
  auto* chart = new QChart;
  chart->setTitle(title);
  chart->addAxis(xAxis, Qt::AlignBottom);
  chart->addAxis(yAxis, Qt::AlignLeft);
  chart->legend()->setAlignment(Qt::AlignBottom);
  chart->setMargins(QMargins(2, 2, 2, 2));
  auto* view = new QChartView(chart);
  view->setObjectName(name);
  view->setRenderHint(QPainter::Antialiasing);
  view->setMinimumHeight(100);
  return view;
}

QValueAxis* timeAxis(const TimeSpan& span, const char* format, const QString& title) {
  auto* axis = new QValueAxis;
  axis->setTickType(QValueAxis::TicksDynamic);
  // Ticks are counted from 0, which is now, so they stay on whole steps before now whatever span
  // is set later.
  axis->setTickAnchor(0.0);
  setTimeRange(axis, span);
  axis->setLabelFormat(QLatin1String(format));
  axis->setTitleText(title);
  return axis;
}

QValueAxis* valueAxis(const QString& title) {
  auto* axis = new QValueAxis;
  axis->setTitleText(title);
  axis->setRange(0.0, 1.0);
  return axis;
}

// The band of stream index among count, the first at the top.
double bandBase(int index, int count) { return count - 1 - index + bandMargin; }
// With three streams, the first one's band runs from 2.15 to 2.85 and the last one's from 0.15 to
// 0.85.
double bandTop(int index, int count) { return count - index - bandMargin; }
}  // namespace

kvtStreamPlots::kvtStreamPlots() {
  latencyAxis = valueAxis(tr("s"));
  rateAxis = valueAxis(tr("bytes/s"));
  latencyTime = timeAxis(minuteSpans[0], "%d", tr("minutes before now"));
  rateTime = timeAxis(minuteSpans[0], "%d", tr("minutes before now"));
  availabilityTime = timeAxis(minuteSpans[0], "%d", tr("minutes before now"));
  latencyView =
      chartView(QStringLiteral("latencyPlot"), tr("Mean latency"), latencyTime, latencyAxis);
  rateView = chartView(QStringLiteral("ratePlot"), tr("Data rate"), rateTime, rateAxis);
  // The category axis is not kept in a member; plotAvailability gets it back as the chart's
  // vertical axis and casts it, so it must stay the only vertical axis there.
  availabilityView = chartView(QStringLiteral("availabilityPlot"), tr("Availability"),
                               availabilityTime, new QCategoryAxis);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(latencyView);
  layout->addWidget(rateView);
  layout->addWidget(availabilityView);
  setWhatsThis(
      tr("<p>Plots of the streams selected in the list of mount points: the mean latency of "
         "each interval of the performance log and the data rate over the last hour, and the "
         "availability over the last day (green: receiving, magenta: corrupted or decoding "
         "paused, red: no data although retrieving).</p>"));
}

// Series are kept between calls as long as the same stream names come in the same order; then only
// their points are replaced. Otherwise all series are removed first, and the emptied charts tell
// plotLines and plotAvailability to create new ones. With no streams the charts stay empty.
void kvtStreamPlots::plot(const QList<const kvtStreamStatus*>& streams) {
  const QList<const kvtStreamStatus*> shown = streams.mid(0, maxStreams);
  // One time for all streams, so that their x values refer to the same moment.
  const QDateTime now = kvtClock::currentDateTimeUtc();
  QStringList names;
  QList<QList<QPointF>> latencies;
  QList<QList<QPointF>> rates;
  for (const kvtStreamStatus* stream : shown) {
    names.append(QString::fromLatin1(stream->streamId()));
    latencies.append(stream->history().latencyPoints(now));
    rates.append(stream->history().ratePoints(now));
  }
  const bool sameStreams = names == plotted;
  plotted = names;
  if (!sameStreams) {
    for (QChartView* view : {latencyView, rateView, availabilityView}) {
      // Removing the series also deletes them, so no pointer to a series may be kept across calls.
      view->chart()->removeAllSeries();
    }
  }
  plotLines(latencyView->chart(), latencyAxis, names, latencies, false);
  plotLines(rateView->chart(), rateAxis, names, rates, true);
  plotAvailability(shown, names);

  // One time span for latency and rate, so that their points line up.
  double earliest = 0.0;
  for (const QList<QList<QPointF>>* lines : {&latencies, &rates}) {
    for (const QList<QPointF>& line : *lines) {
      for (const QPointF& point : line) {
        earliest = std::min(earliest, point.x());
      }
    }
  }
  // The points lie at x <= 0, so the smallest x is the oldest point of either plot. Without points
  // earliest stays 0 and the shortest span is used.
  const TimeSpan minutes = spanFor(earliest, minuteSpans, std::size(minuteSpans));
  setTimeRange(latencyTime, minutes);
  setTimeRange(rateTime, minutes);
}

// Series i belongs to names[i] and lines[i]. This holds because series are created in the order of
// the names, and plot clears the chart whenever the names change.
void kvtStreamPlots::plotLines(QChart* chart, QValueAxis* yAxis, const QStringList& names,
                               const QList<QList<QPointF>>& lines, bool fromZero) {
  if (chart->series().isEmpty()) {
    for (qsizetype i = 0; i < names.size(); ++i) {
      auto* series = new QLineSeries;
      series->setName(names[i]);
      series->setColor(streamColours[i]);
      series->setPointsVisible(true);
      chart->addSeries(series);
      series->attachAxis(chart->axes(Qt::Horizontal).first());
      series->attachAxis(yAxis);
    }
  }
  // The start values lie outside real data, so the first point replaces them. With fromZero, low
  // starts at 0 and the axis begins there.
  double low = fromZero ? 0.0 : 1e300;
  double high = -1e300;
  const QList<QAbstractSeries*> all = chart->series();
  for (qsizetype i = 0; i < lines.size() && i < all.size(); ++i) {
    static_cast<QLineSeries*>(all[i])->replace(lines[i]);
    for (const QPointF& point : lines[i]) {
      low = std::min(low, point.y());
      high = std::max(high, point.y());
    }
  }
  // Still true only when no line had a point; the axis then gets a plain range instead of the
  // start values.
  if (high < low) {
    yAxis->setRange(0.0, 1.0);
    return;
  }
  // Some room above and below the points, and never an empty range.
  const double pad = std::max((high - low) * 0.1, 0.05 * std::max(std::abs(high), 1.0));
  yAxis->setRange(fromZero ? 0.0 : low - pad, high + pad);
  yAxis->applyNiceNumbers();
}

// Each stream has one area per level, drawn as boxes within the stream's row. Areas and row labels
// are built only when the chart is empty; the boxes and the time axis are set anew on every call.
void kvtStreamPlots::plotAvailability(const QList<const kvtStreamStatus*>& streams,
                                      const QStringList& names) {
  QChart* chart = availabilityView->chart();
  QAbstractAxis* xAxis = chart->axes(Qt::Horizontal).first();
  auto* yAxis = static_cast<QCategoryAxis*>(chart->axes(Qt::Vertical).first());
  const int count = int(streams.size());
  if (chart->series().isEmpty()) {
    // The axis keeps its categories when the series are removed, so the old labels have to go
    // before the new ones are added.
    for (const QString& label : yAxis->categoriesLabels()) {
      yAxis->remove(label);
    }
    // Categories must be appended with ascending end values, so the loop starts with the last
    // stream, whose row ends at 1. The first stream's row ends at count, at the top, matching
    // bandBase and bandTop.
    for (int index = count - 1; index >= 0; --index) {
      yAxis->append(names[index], count - index);
    }
    // Without streams the range would be empty, hence at least 1.
    yAxis->setRange(0.0, std::max(count, 1));
    yAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionCenter);
    for (int index = 0; index < count; ++index) {
      for (Level level : levels) {
        // The area does not own its lines: they go with it as its children.
        auto* area = new QAreaSeries;
        area->setUpperSeries(new QLineSeries(area));
        area->setLowerSeries(new QLineSeries(area));
        area->setName(levelName(level));
        area->setColor(levelColour(level));
        area->setPen(Qt::NoPen);
        chart->addSeries(area);
        area->attachAxis(xAxis);
        area->attachAxis(yAxis);
        // One legend entry per level.
        if (index > 0) {
          // The legend has markers for an area only once it is in the chart, so this must follow
          // addSeries.
          chart->legend()->markers(area).first()->setVisible(false);
        }
      }
    }
  }
  const QDateTime now = kvtClock::currentDateTimeUtc();
  QList<QList<kvtStreamHistory::Period>> periods;
  double earliest = 0.0;
  for (const kvtStreamStatus* stream : streams) {
    periods.append(stream->history().availability(now));
    for (const kvtStreamHistory::Period& period : periods.last()) {
      earliest = std::min(earliest, period.from);
    }
  }
  // Up to an hour in minutes, beyond in hours.
  const bool inMinutes = earliest >= -1.0;
  const double scale = inMinutes ? 60.0 : 1.0;
  setTimeRange(availabilityTime,
               inMinutes ? spanFor(earliest * scale, minuteSpans, std::size(minuteSpans))
                         : spanFor(earliest, hourSpans, std::size(hourSpans)));
  availabilityTime->setTitleText(inMinutes ? tr("minutes before now") : tr("hours before now"));

  const QList<QAbstractSeries*> all = chart->series();
  for (int index = 0; index < count; ++index) {
    const double base = bandBase(index, count);
    const double top = bandTop(index, count);
    for (int l = 0; l < int(std::size(levels)); ++l) {
      QList<QPointF> upper;
      for (const kvtStreamHistory::Period& period : periods[index]) {
        if (period.level == levels[l]) {
          // Each period rises from the base, runs along the top and falls back to the base.
          // Between two periods the line follows the base, where it meets the lower line and
          // encloses nothing.
          upper << QPointF(period.from * scale, base) << QPointF(period.from * scale, top)
                << QPointF(period.to * scale, top) << QPointF(period.to * scale, base);
        }
      }
      // Three levels per stream: the second level of the third stream is series 2 * 3 + 1 = 7.
      auto* area = static_cast<QAreaSeries*>(all[index * int(std::size(levels)) + l]);
      area->upperSeries()->replace(upper);
      // The lower line spans the whole history, so it lies under every box, however short the
      // visible span is.
      area->lowerSeries()->replace({QPointF(-hoursShown * scale, base), QPointF(0.0, base)});
    }
  }
}
