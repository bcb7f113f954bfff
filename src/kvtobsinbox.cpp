// The hand-over of observation batches to the synchroniser's thread.
#include "kvtobsinbox.h"

#include <QMetaObject>
#include <QObject>
#include <utility>

std::shared_ptr<kvtObsInbox> kvtObsInbox::make(QObject* receiver, Take take) {
  return std::shared_ptr<kvtObsInbox>(new kvtObsInbox(receiver, std::move(take)));
}

kvtObsInbox::kvtObsInbox(QObject* target, Take taker) : receiver(target), take(std::move(taker)) {}

kvtObsInbox::~kvtObsInbox() {
  Entry* entry = newest.exchange(nullptr);
  while (entry) {
    delete std::exchange(entry, entry->next);
  }
}

void kvtObsInbox::push(const QByteArray& staID, p_obsBatch batch, bool beforeMore) {
  auto* entry = new Entry{staID, std::move(batch)};
  entry->next = newest.load(std::memory_order_relaxed);
  while (!newest.compare_exchange_weak(entry->next, entry, std::memory_order_release,
                                       std::memory_order_relaxed)) {
  }
  // Onto an empty inbox: nobody has announced it since the last take. Else a
  // wake-up is on its way, though perhaps not queued yet.
  if (!entry->next || beforeMore) {
    wake();
  }
}

void kvtObsInbox::wake() {
  const std::weak_ptr<kvtObsInbox> self = weak_from_this();
  QMetaObject::invokeMethod(
      receiver,
      [self]() {
        if (const auto inbox = self.lock()) {
          inbox->takeAll();
        }
      },
      Qt::QueuedConnection);
}

void kvtObsInbox::takeAll() {
  // Newest first as pushed: turned round into the order of pushing.
  Entry* entry = newest.exchange(nullptr, std::memory_order_acquire);
  Entry* oldest = nullptr;
  while (entry) {
    Entry* older = entry->next;
    entry->next = oldest;
    oldest = entry;
    entry = older;
  }
  while (oldest) {
    take(oldest->staID, oldest->batch);
    delete std::exchange(oldest, oldest->next);
  }
}
