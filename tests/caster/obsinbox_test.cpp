// The hand-over of batches from many threads: every batch is taken once, in
// the receiver's thread, each thread's in its order, and a line a thread sends
// after its batch arrives after it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <map>
#include <thread>
#include <vector>

#include "kvtobsinbox.h"
#include "testsupport.h"

namespace {

constexpr int pushers = 8;
constexpr int batchesEach = 2000;

// A batch of one record that carries its pusher and its number.
p_obsBatch numbered(int pusher, int number) {
  auto batch = std::make_shared<t_obsBatch>();
  t_obsBlock record;
  record.satNum = pusher;
  record.GPSWeek = number;
  batch->records.push_back(record);
  return batch;
}

// What reached the receiver's thread, in order: batches and lines by pusher.
struct t_arrival {
  int pusher;
  int number;
  bool line;
};

class Receiver : public QObject {
 public:
  Receiver()
      : inbox(kvtObsInbox::make(this, [this](const QByteArray&, const p_obsBatch& batch) {
          inReceiverThread = inReceiverThread && QThread::currentThread() == thread();
          const t_obsBlock& record = batch->records.front();
          arrivals.push_back({record.satNum, record.GPSWeek, false});
        })) {}

  void line(int pusher, int number) { arrivals.push_back({pusher, number, true}); }

  std::shared_ptr<kvtObsInbox> inbox;
  std::vector<t_arrival> arrivals;
  bool inReceiverThread = true;
};

void runPushers(Receiver& receiver, bool withLines) {
  std::vector<std::thread> threads;
  for (int pusher = 0; pusher < pushers; ++pusher) {
    threads.emplace_back([&receiver, pusher, withLines]() {
      for (int number = 0; number < batchesEach; ++number) {
        receiver.inbox->push("STA", numbered(pusher, number), withLines);
        if (withLines) {
          QMetaObject::invokeMethod(
              &receiver, [&receiver, pusher, number]() { receiver.line(pusher, number); },
              Qt::QueuedConnection);
        }
      }
    });
  }
  const size_t expected = size_t(pushers * batchesEach * (withLines ? 2 : 1));
  EXPECT_TRUE(kvttest::waitUntil([&]() { return receiver.arrivals.size() >= expected; }, 30000));
  for (std::thread& thread : threads) {
    thread.join();
  }
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(receiver.arrivals.size(), expected);
}

TEST(ObsInbox, EveryBatchIsTakenOnceInTheReceiversThreadInEachPushersOrder) {
  Receiver receiver;
  runPushers(receiver, false);
  std::map<int, int> next;
  for (const t_arrival& arrival : receiver.arrivals) {
    EXPECT_EQ(arrival.number, next[arrival.pusher]++) << "pusher " << arrival.pusher;
  }
  for (int pusher = 0; pusher < pushers; ++pusher) {
    EXPECT_EQ(next[pusher], batchesEach);
  }
  EXPECT_TRUE(receiver.inReceiverThread);
}

TEST(ObsInbox, ALineSentAfterABatchArrivesAfterIt) {
  Receiver receiver;
  runPushers(receiver, true);
  std::map<int, int> batchesSeen;
  for (const t_arrival& arrival : receiver.arrivals) {
    if (arrival.line) {
      // Its batch came first; later ones may have been taken with it.
      EXPECT_GT(batchesSeen[arrival.pusher], arrival.number)
          << "line " << arrival.number << " of pusher " << arrival.pusher;
    } else {
      ++batchesSeen[arrival.pusher];
    }
  }
}

TEST(ObsInbox, WhatPiledUpIsTakenAtOnceInTheOrderOfPushing) {
  Receiver receiver;
  for (int number = 0; number < 100; ++number) {
    receiver.inbox->push("STA", numbered(0, number));
  }
  receiver.inbox->takeAll();
  ASSERT_EQ(receiver.arrivals.size(), 100u);
  for (int number = 0; number < 100; ++number) {
    EXPECT_EQ(receiver.arrivals[size_t(number)].number, number);
  }
  // The wake-up still queued finds nothing left.
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(receiver.arrivals.size(), 100u);
}

TEST(ObsInbox, BatchesOfAnInboxGoneBeforeItsReceiverRanGoWithIt) {
  Receiver receiver;
  receiver.inbox->push("STA", numbered(0, 0));
  receiver.inbox.reset();
  QCoreApplication::sendPostedEvents();
  EXPECT_TRUE(receiver.arrivals.empty());
}

}  // namespace
