// Plots of the streams selected in the mount point table: mean latency and
// data rate over the last hour, availability over the last day, drawn from
// what the retrieval threads reported (the rows' histories). The time axes
// reach back as far as there is something to show.
#ifndef KVTSTREAMPLOTS_H
#define KVTSTREAMPLOTS_H

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class QChart;
class QChartView;
class QValueAxis;
class kvtStreamStatus;

class kvtStreamPlots : public QWidget {
  Q_OBJECT
 public:
  // At most this many streams are plotted at once, the first ones selected.
  static constexpr int maxStreams = 8;

  kvtStreamPlots();

  // Draws the histories of streams (in this order) as they are now.
  void plot(const QList<const kvtStreamStatus*>& streams);

 private:
  void plotLines(QChart* chart, QValueAxis* yAxis, const QStringList& names,
                 const QList<QList<QPointF>>& lines, bool fromZero);
  void plotAvailability(const QList<const kvtStreamStatus*>& streams, const QStringList& names);

  QChartView* latencyView;
  QChartView* rateView;
  QChartView* availabilityView;
  QValueAxis* latencyAxis;
  QValueAxis* rateAxis;
  QValueAxis* latencyTime;
  QValueAxis* rateTime;
  QValueAxis* availabilityTime;
  QStringList plotted;  // names of the streams the series show, in order
};

#endif
