// The state of one row's stream in the mount point table.
#include "kvtstreamstatus.h"

#include <QTableWidget>
#include <algorithm>
#include <optional>

#include "kvtutils.h"

namespace {
constexpr qint64 msPerSecond = 1000;
constexpr qint64 secondsPerMinute = 60;
constexpr qint64 secondsPerHour = 3600;

QString inSeconds(qint64 remainingMs) {
  // Rounds up, so that a countdown shows 1 until the time is over: 2001 ms gives 3, 1 ms gives 1.
  // An overdue attempt shows 0 rather than a negative number.
  return QString::number((std::max<qint64>(remainingMs, 0) + msPerSecond - 1) / msPerSecond);
}

// Outside a run there is no level at all, which leaves a gap in the history instead of a period
// without data. A thread that ended by itself during a run counts as down.
std::optional<kvtStreamHistory::Availability> availabilityOf(kvtRunPhase phase,
                                                             kvtStreamState::Kind kind) {
  using Kind = kvtStreamState::Kind;
  using Level = kvtStreamHistory::Availability;
  if (phase != kvtRunPhase::running) {
    return std::nullopt;
  }
  switch (kind) {
    case Kind::receiving:
      return Level::up;
    case Kind::corrupted:
    case Kind::paused:
      return Level::degraded;
    case Kind::connecting:
    case Kind::reconnecting:
    case Kind::rejected:
    case Kind::outage:
    case Kind::ended:
      break;
  }
  return Level::down;
}
}  // namespace

// The phase is decided first, because the last reported state is kept after a stop and must not
// show then. remainingMs matters only for the states that wait for another attempt.
QString streamStateText(kvtRunPhase phase, const kvtStreamState& state, qint64 remainingMs) {
  using Kind = kvtStreamState::Kind;
  switch (phase) {
    case kvtRunPhase::idle:
      return QString();
    case kvtRunPhase::stopped:
      return kvtStreamStatus::tr("stopped");
    case kvtRunPhase::running:
      break;
  }
  switch (state.kind) {
    case Kind::connecting:
      return kvtStreamStatus::tr("connecting");
    case Kind::receiving:
      return kvtStreamStatus::tr("receiving");
    case Kind::reconnecting:
      return kvtStreamStatus::tr("reconnecting in %1 s").arg(inSeconds(remainingMs));
    case Kind::rejected:
      // Without a delay no further attempt is announced, so no countdown is shown.
      return state.delayMs > 0
                 ? kvtStreamStatus::tr("rejected (401), retry in %1 s").arg(inSeconds(remainingMs))
                 : kvtStreamStatus::tr("rejected (401)");
    case Kind::outage:
      return kvtStreamStatus::tr("outage, reconnecting in %1 s").arg(inSeconds(remainingMs));
    case Kind::corrupted:
      return kvtStreamStatus::tr("corrupted");
    case Kind::paused:
      return kvtStreamStatus::tr("decoding paused");
    case Kind::ended:
      return kvtStreamStatus::tr("ended (no decoder)");
  }
  return QString();
}

// An invalid colour means no background of its own; show turns it into an empty brush.
QColor streamStateColour(kvtRunPhase phase, kvtStreamState::Kind kind) {
  using Kind = kvtStreamState::Kind;
  if (phase != kvtRunPhase::running) {
    return QColor();
  }
  switch (kind) {
    case Kind::connecting:
      return QColor(0xff, 0xf3, 0xb0);  // yellow
    case Kind::receiving:
      return QColor(0xc8, 0xf0, 0xc8);  // green
    case Kind::reconnecting:
      return QColor(0xff, 0xd2, 0x9e);  // orange
    case Kind::rejected:
    case Kind::outage:
      return QColor(0xff, 0xa0, 0xa0);  // red
    case Kind::corrupted:
      return QColor(0xf4, 0xb6, 0xf4);  // magenta
    case Kind::paused:
      return QColor(0xd6, 0xc8, 0xf5);  // violet
    case Kind::ended:
      return QColor(0xd0, 0xd0, 0xd0);  // grey
  }
  return QColor();
}

// Cuts off fractions, unlike the countdown: 59999 ms gives "59 s", 125000 ms "2 min 05 s" and
// 3725000 ms "1 h 02 min". A negative age, as after a clock set back, counts as 0.
QString ageText(qint64 ms) {
  const qint64 seconds = std::max<qint64>(ms, 0) / msPerSecond;
  if (seconds < secondsPerMinute) {
    return kvtStreamStatus::tr("%1 s").arg(seconds);
  }
  if (seconds < secondsPerHour) {
    return kvtStreamStatus::tr("%1 min %2 s")
        .arg(seconds / secondsPerMinute)
        .arg(seconds % secondsPerMinute, 2, 10, QLatin1Char('0'));
  }
  return kvtStreamStatus::tr("%1 h %2 min")
      .arg(seconds / secondsPerHour)
      .arg(seconds % secondsPerHour / secondsPerMinute, 2, 10, QLatin1Char('0'));
}

kvtStreamStatus::kvtStreamStatus(int streamColumn, int ageColumn, int latencyColumn)
    : streamColumn(streamColumn), ageColumn(ageColumn), latencyColumn(latencyColumn) {
  setFlags(flags() & ~Qt::ItemIsEditable);
}

// The state goes back to connecting, but the history and the time of the last data are kept from
// earlier runs. Phase and state must be set before setAvailability, which derives the level from
// both.
void kvtStreamStatus::runStarted(const QByteArray& id) {
  runPhase = kvtRunPhase::running;
  staID = id;
  current = kvtStreamState();
  stateSince = kvtClock::currentDateTimeUtc();
  setAvailability(stateSince);
  show();
}

// With the phase changed first, setAvailability records "no level" and so ends the last period at
// this moment.
void kvtStreamStatus::runStopped() {
  runPhase = kvtRunPhase::stopped;
  setAvailability(kvtClock::currentDateTimeUtc());
  show();
}

void kvtStreamStatus::slotNewState(QByteArray id, kvtStreamState state) {
  Q_UNUSED(id);
  // Reports that arrive outside a run are dropped, so they cannot alter the row or its history
  // after a stop.
  if (runPhase != kvtRunPhase::running) {
    return;
  }
  current = state;
  // The countdown is measured from here, so each report restarts it with its own delay.
  stateSince = kvtClock::currentDateTimeUtc();
  setAvailability(stateSince);
  show();
}

void kvtStreamStatus::slotNewBytes(QByteArray id, double nbyte) {
  Q_UNUSED(id);
  if (runPhase != kvtRunPhase::running) {
    return;
  }
  lastData = kvtClock::currentDateTimeUtc();
  past.addBytes(lastData, nbyte);
  // The age is 0 at this moment; refresh lets it grow until the next data.
  setCell(ageColumn, ageText(0));
}

void kvtStreamStatus::slotNewLatency(QByteArray id, kvtLatencyFigures figures) {
  Q_UNUSED(id);
  if (runPhase != kvtRunPhase::running) {
    return;
  }
  past.addLatency(kvtClock::currentDateTimeUtc(), figures.mean);
  setCell(latencyColumn, tr("%1 s").arg(figures.mean, 0, 'f', 2));
}

// Countdown and age change with time alone, so this has to be called repeatedly during a run.
// After a stop the row keeps the texts that runStopped left.
void kvtStreamStatus::refresh() {
  if (runPhase == kvtRunPhase::running) {
    show();
  }
}

void kvtStreamStatus::setAvailability(const QDateTime& time) {
  past.setAvailability(time, availabilityOf(runPhase, current.kind));
}

void kvtStreamStatus::show() {
  const QDateTime now = kvtClock::currentDateTimeUtc();
  // With a delay of 5000 ms and 1200 ms gone, 3800 ms remain and the text says 4 s.
  setText(streamStateText(runPhase, current, current.delayMs - stateSince.msecsTo(now)));
  setCell(streamColumn, QString::fromLatin1(staID));
  if (lastData.isValid()) {
    setCell(ageColumn, ageText(lastData.msecsTo(now)));
  }
  const QColor colour = streamStateColour(runPhase, current.kind);
  // The texts may change at each refresh, the colour only with the state, so the whole row is
  // recoloured only when needed.
  if (colour == shownColour) {
    return;
  }
  shownColour = colour;
  QTableWidget* table = tableWidget();
  if (!table) {
    return;
  }
  // The row is looked up each time, as it changes when rows above are added or removed.
  const int row = table->row(this);
  // An empty brush gives the cells their default background back.
  const QBrush brush = colour.isValid() ? QBrush(colour) : QBrush();
  for (int column = 0; column < table->columnCount(); ++column) {
    if (QTableWidgetItem* cell = table->item(row, column)) {
      cell->setBackground(brush);
    }
  }
}

// Writes into another cell of this item's row. Nothing happens while the item is in no table or
// the cell does not exist, and an unchanged text is not set again.
void kvtStreamStatus::setCell(int column, const QString& text) {
  QTableWidget* table = tableWidget();
  if (!table) {
    return;
  }
  QTableWidgetItem* cell = table->item(table->row(this), column);
  if (cell && cell->text() != text) {
    cell->setText(text);
  }
}
