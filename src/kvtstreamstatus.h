// The state of one row's stream in the mount point table: the item of the
// "state" column, fed by the stream's retrieval thread through queued
// signals. It writes the row's stream id, state, age of the last data and
// latest mean latency, colours the row after the state, and keeps the
// history the plots are drawn from.
#ifndef KVTSTREAMSTATUS_H
#define KVTSTREAMSTATUS_H

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTableWidgetItem>

#include "kvtstreamhistory.h"
#include "kvtstreamstate.h"

// What the row shows while its stream is not retrieved: never started, or stopped.
enum class kvtRunPhase { idle, running, stopped };

// The text of the "state" column; remainingMs is the wait until the next
// connection attempt where the state has one.
QString streamStateText(kvtRunPhase phase, const kvtStreamState& state, qint64 remainingMs);

// The row's background for a state while retrieving (invalid: the table's own).
QColor streamStateColour(kvtRunPhase phase, kvtStreamState::Kind kind);

// "12 s", "3 min 05 s", "2 h 10 min": the age of the last data.
QString ageText(qint64 ms);

class kvtStreamStatus : public QObject, public QTableWidgetItem {
  Q_OBJECT
 public:
  // The columns of the row it writes besides its own.
  kvtStreamStatus(int streamColumn, int ageColumn, int latencyColumn);

  // A retrieval thread for the row's stream was created (and is about to start).
  void runStarted(const QByteArray& staID);
  // Retrieval ended (Stop or a closed window); late reports are ignored.
  void runStopped();
  // Updates the texts that change with time: countdown and age.
  void refresh();

  kvtRunPhase phase() const { return runPhase; }
  const kvtStreamState& state() const { return current; }
  QByteArray streamId() const { return staID; }
  const kvtStreamHistory& history() const { return past; }

 public slots:
  void slotNewState(QByteArray staID, kvtStreamState state);
  void slotNewBytes(QByteArray staID, double nbyte);
  void slotNewLatency(QByteArray staID, kvtLatencyFigures figures);

 private:
  void show();
  void setCell(int column, const QString& text);
  void setAvailability(const QDateTime& time);

  const int streamColumn;
  const int ageColumn;
  const int latencyColumn;
  kvtRunPhase runPhase = kvtRunPhase::idle;
  QByteArray staID;
  kvtStreamState current;
  QDateTime stateSince;  // when the current state arrived
  QDateTime lastData;    // invalid until data arrived
  QColor shownColour;
  kvtStreamHistory past;
};

#endif
