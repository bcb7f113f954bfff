// What the window keeps of one stream for its plots.
#include "kvtstreamhistory.h"

#include <algorithm>

namespace {
constexpr double msPerMinute = 60000.0;
constexpr double msPerHour = 3600000.0;
}  // namespace

// Bytes are summed in bins whose start is a multiple of rateBinMs: a time of 1234567 ms falls into
// bin 1230000. A new bin is opened only after the newest one, so rateBins stays in ascending
// order, which prune and ratePoints rely on.
void kvtStreamHistory::addBytes(const QDateTime& time, double bytes) {
  const qint64 ms = time.toMSecsSinceEpoch();
  const qint64 bin = ms - ms % rateBinMs;
  if (rateBins.empty() || rateBins.back().first < bin) {
    rateBins.emplace_back(bin, bytes);
  } else {
    // A clock set back puts the bytes into the newest bin.
    rateBins.back().second += bytes;
  }
  prune(ms);
}

void kvtStreamHistory::addLatency(const QDateTime& time, double meanSeconds) {
  const qint64 ms = time.toMSecsSinceEpoch();
  latencies.emplace_back(ms, meanSeconds);
  prune(ms);
}

// Stores changes only, with strictly ascending times: a repeated level adds nothing, and a change
// no later than the newest entry overwrites that entry's level.
void kvtStreamHistory::setAvailability(const QDateTime& time, std::optional<Availability> level) {
  const qint64 ms = time.toMSecsSinceEpoch();
  if (!levels.empty() && levels.back().second == level) {
    return;
  }
  if (!levels.empty() && levels.back().first >= ms) {
    levels.back().second = level;
  } else {
    levels.emplace_back(ms, level);
  }
  prune(ms);
}

void kvtStreamHistory::prune(qint64 nowMs) {
  while (!latencies.empty() && latencies.front().first < nowMs - shortSpanMs) {
    latencies.pop_front();
  }
  while (!rateBins.empty() && rateBins.front().first + rateBinMs < nowMs - shortSpanMs) {
    rateBins.pop_front();
  }
  // The last change before the day began still gives the level at its start.
  while (levels.size() > 1 && levels[1].first <= nowMs - longSpanMs) {
    levels.pop_front();
  }
}

QList<QPointF> kvtStreamHistory::latencyPoints(const QDateTime& now) const {
  const qint64 nowMs = now.toMSecsSinceEpoch();
  QList<QPointF> points;
  for (const auto& [ms, mean] : latencies) {
    // Filtered again because pruning happens only when something is added, and a clock set back
    // can leave the times out of order.
    if (ms >= nowMs - shortSpanMs && ms <= nowMs) {
      points.append(QPointF((ms - nowMs) / msPerMinute, mean));
    }
  }
  return points;
}

QList<QPointF> kvtStreamHistory::ratePoints(const QDateTime& now) const {
  const qint64 nowMs = now.toMSecsSinceEpoch();
  QList<QPointF> points;
  if (rateBins.empty()) {
    return points;
  }
  auto filled = rateBins.cbegin();
  // Both candidates are multiples of the bin length, so the loop meets the stored bins exactly.
  // With now at 3725000 the limit is 120000, and the last bin drawn starts at 3710000, as the one
  // from 3720000 is still filling.
  const qint64 first = std::max(rateBins.front().first, nowMs - shortSpanMs - nowMs % rateBinMs);
  for (qint64 bin = first; bin + rateBinMs <= nowMs; bin += rateBinMs) {
    while (filled != rateBins.cend() && filled->first < bin) {
      ++filled;
    }
    const double bytes = filled != rateBins.cend() && filled->first == bin ? filled->second : 0.0;
    const qint64 end = bin + rateBinMs;
    if (end >= nowMs - shortSpanMs) {
      points.append(QPointF((end - nowMs) / msPerMinute, bytes * 1000.0 / rateBinMs));
    }
  }
  return points;
}

QList<kvtStreamHistory::Period> kvtStreamHistory::availability(const QDateTime& now) const {
  const qint64 nowMs = now.toMSecsSinceEpoch();
  const qint64 dayStart = nowMs - longSpanMs;
  QList<Period> periods;
  for (size_t i = 0; i < levels.size(); ++i) {
    const qint64 from = std::max(levels[i].first, dayStart);
    // A level lasts until the next change, the newest one until now. A change 30 hours ago is cut
    // to -24, and stretches without a level are left out.
    const qint64 to = std::min(i + 1 < levels.size() ? levels[i + 1].first : nowMs, nowMs);
    if (levels[i].second && from < to) {
      periods.append({(from - nowMs) / msPerHour, (to - nowMs) / msPerHour, *levels[i].second});
    }
  }
  return periods;
}
