// Records what a retrieval thread reports (log lines, byte counts, records,
// states, latency figures) in the test's main thread.
#ifndef STREAMRECORDER_H
#define STREAMRECORDER_H

#include <QByteArray>
#include <QList>
#include <QObject>
#include <memory>

#include "RTCM/GPSDecoder.h"
#include "kvtobsinbox.h"
#include "kvtstreamstate.h"

class kvtGetThread;

namespace kvttest {

class StreamRecorder : public QObject {
  Q_OBJECT
 public:
  // Connects to the thread's signals (queued: the recorder lives in the main
  // thread) and takes its records; before the thread starts.
  void watch(kvtGetThread* thread);

  QList<QByteArray> messages;
  double bytes = 0.0;
  int records = 0;
  int batches = 0;
  int firstObsFlags = 0;
  QList<kvtStreamState> states;
  QList<kvtLatencyFigures> latencies;
  std::shared_ptr<kvtObsInbox> inbox;

  bool hasMessage(const QByteArray& text) const { return messages.contains(text); }
  int countMessage(const QByteArray& text) const { return int(messages.count(text)); }
  bool hasMessageContaining(const QByteArray& part) const;
  // The kinds of the states reported, in order.
  QList<kvtStreamState::Kind> stateKinds() const;
  bool hasState(kvtStreamState::Kind kind) const { return stateKinds().contains(kind); }

 public slots:
  void slotMessage(QByteArray msg) { messages.append(msg); }
  void slotBytes(QByteArray staID, double nbyte);
  void slotObsBatch(QByteArray staID, p_obsBatch batch);
  void slotState(QByteArray, kvtStreamState state) { states.append(state); }
  void slotLatency(QByteArray, kvtLatencyFigures figures) { latencies.append(figures); }
};

}  // namespace kvttest

#endif
