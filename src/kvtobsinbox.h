// The hand-over of observation batches from the retrieval threads to the
// thread of their receiver (the synchroniser).
#ifndef KVTOBSINBOX_H
#define KVTOBSINBOX_H

#include <QByteArray>
#include <atomic>
#include <functional>
#include <memory>

#include "RTCM/GPSDecoder.h"

class QObject;

// Pushing takes no lock, and the receiver's thread is woken once for what
// piled up since it last took, not once per batch: with hundreds of streams
// whose epochs arrive at the same instant, one queued call per batch had every
// thread contend for the receiver's event queue. The receiver takes the
// batches in the order they were pushed (each thread's in its own order).
class kvtObsInbox : public std::enable_shared_from_this<kvtObsInbox> {
 public:
  using Take = std::function<void(const QByteArray& staID, const p_obsBatch& batch)>;

  // take runs in the thread of receiver, which outlives every push.
  static std::shared_ptr<kvtObsInbox> make(QObject* receiver, Take take);
  ~kvtObsInbox();
  kvtObsInbox(const kvtObsInbox&) = delete;
  kvtObsInbox& operator=(const kvtObsInbox&) = delete;

  // From any thread. beforeMore: the caller is about to emit something that
  // must reach the receiver's thread after this batch (a log line); its own
  // wake-up then sits in that thread's queue before it.
  void push(const QByteArray& staID, p_obsBatch batch, bool beforeMore = false);
  // In the receiver's thread: hands every batch pushed so far to take.
  void takeAll();

 private:
  struct Entry {
    QByteArray staID;
    p_obsBatch batch;
    Entry* next = nullptr;  // the one pushed before
  };

  kvtObsInbox(QObject* receiver, Take take);
  void wake();

  QObject* receiver;
  Take take;
  std::atomic<Entry*> newest{nullptr};
};

#endif
