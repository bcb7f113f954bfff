// What the window keeps of one stream for its plots: received bytes and mean
// latencies over the last hour, and the availability over the last day.
#ifndef KVTSTREAMHISTORY_H
#define KVTSTREAMHISTORY_H

#include <QDateTime>
#include <QList>
#include <QPointF>
#include <deque>
#include <optional>
#include <utility>

class kvtStreamHistory {
 public:
  // How much of the stream was usable: receiving; receiving corrupted data
  // or pausing the decoding; not receiving although it should.
  enum class Availability { up, degraded, down };

  // A stretch of time in hours before now (from < to <= 0) at one level.
  struct Period {
    double from;
    double to;
    Availability level;
  };

  static constexpr qint64 rateBinMs = 10000;      // the data rate is averaged over 10 s
  static constexpr qint64 shortSpanMs = 3600000;  // latency and rate: the last hour
  static constexpr qint64 longSpanMs = 86400000;  // availability: the last day

  void addBytes(const QDateTime& time, double bytes);
  void addLatency(const QDateTime& time, double meanSeconds);
  // From time on the stream is at level; none while it is not retrieved.
  void setAvailability(const QDateTime& time, std::optional<Availability> level);

  // Mean latencies in seconds, x in minutes before now.
  QList<QPointF> latencyPoints(const QDateTime& now) const;
  // Bytes per second of each complete 10-s interval since data first came
  // (0 where none came), x in minutes before now (the interval's end).
  QList<QPointF> ratePoints(const QDateTime& now) const;
  // The periods of the last day at which the stream was retrieved.
  QList<Period> availability(const QDateTime& now) const;

 private:
  void prune(qint64 nowMs);

  std::deque<std::pair<qint64, double>> latencies;  // time, mean seconds
  std::deque<std::pair<qint64, double>> rateBins;   // bin start, bytes
  // Changes of level, time and level (none: not retrieved).
  std::deque<std::pair<qint64, std::optional<Availability>>> levels;
};

#endif
