// Records what a retrieval thread reports (log lines, byte counts, records)
// in the test's main thread.
#ifndef STREAMRECORDER_H
#define STREAMRECORDER_H

#include <QByteArray>
#include <QList>
#include <QObject>

#include "RTCM/GPSDecoder.h"

class kvtGetThread;

namespace kvttest {

class StreamRecorder : public QObject {
  Q_OBJECT
 public:
  // Connects to the thread's signals (queued: the recorder lives in the main thread).
  void watch(kvtGetThread* thread);

  QList<QByteArray> messages;
  double bytes = 0.0;
  int records = 0;
  int firstObsFlags = 0;

  bool hasMessage(const QByteArray& text) const { return messages.contains(text); }
  int countMessage(const QByteArray& text) const { return int(messages.count(text)); }
  bool hasMessageContaining(const QByteArray& part) const;

 public slots:
  void slotMessage(QByteArray msg) { messages.append(msg); }
  void slotBytes(QByteArray staID, double nbyte);
  void slotObs(QByteArray staID, bool firstObs, p_obs obs);
};

}  // namespace kvttest

#endif
