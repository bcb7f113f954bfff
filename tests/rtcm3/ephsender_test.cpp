// ephSender against an application object that has the ephemeris slots: the
// records reach it queued, in the main thread, from a decoder in another thread.
// The test program's application object is the receiver.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <memory>

#include "rtcm3frames.h"
#include "rtcm3support.h"
#include "testmain.h"
#include "testsupport.h"

namespace {

// Stands in as the program's application object and collects the ephemeris records that decoders
// in worker threads send to it. makeApplication at the end creates it, and the tests reach it
// through application(). Each test decodes a recording in a worker, waits for the thread to end
// and then runs processEvents, which delivers the queued slot calls in the main thread. The
// vectors are not cleared between tests, so counts add up over the whole run.
class receivingApplication : public QCoreApplication {
  Q_OBJECT

 public:
  using QCoreApplication::QCoreApplication;

  std::vector<gpsephemeris> gps;
  std::vector<glonassephemeris> glonass;
  std::vector<galileoephemeris> galileo;
  std::vector<beidouephemeris> beidou;
  std::vector<qzssephemeris> qzss;
  // Stays false once a single slot has run in another thread, as each slot combines its own check
  // with the earlier result.
  bool allInMainThread = true;

 public slots:
  // The slot owns the record it is handed: it keeps a copy and deletes the original. The other
  // slots follow the same rule.
  void slotNewGPSEph(gpsephemeris* eph) {
    allInMainThread = allInMainThread && QThread::currentThread() == thread();
    gps.push_back(*eph);
    delete eph;
  }
  void slotNewGlonassEph(glonassephemeris* eph) {
    allInMainThread = allInMainThread && QThread::currentThread() == thread();
    glonass.push_back(*eph);
    delete eph;
  }
  void slotNewGalileoEph(galileoephemeris* eph) {
    allInMainThread = allInMainThread && QThread::currentThread() == thread();
    galileo.push_back(*eph);
    delete eph;
  }
  void slotNewBeidouEph(beidouephemeris* eph) {
    allInMainThread = allInMainThread && QThread::currentThread() == thread();
    beidou.push_back(*eph);
    delete eph;
  }
  void slotNewQzssEph(qzssephemeris* eph) {
    allInMainThread = allInMainThread && QThread::currentThread() == thread();
    qzss.push_back(*eph);
    delete eph;
  }
};

receivingApplication* application() {
  // The unchecked cast holds only because makeApplication creates this class.
  return static_cast<receivingApplication*>(QCoreApplication::instance());
}

TEST(EphSender, RecordsReachTheApplicationQueuedInItsThread) {
  rtcm3test::fixedClock clock(QDateTime(QDate(2009, 12, 18), QTime(23, 7, 0), Qt::UTC));
  QByteArray bytes = kvttest::readFile(kvttest::dataPath("streams/testglo.rtcm3"));
  ASSERT_FALSE(bytes.isEmpty());
  int decodedInThread = 0;
  std::unique_ptr<QThread> worker(QThread::create([&] {
    // The decoder lives and dies inside the worker. It is gone before the main thread handles the
    // calls, so the queued records must not depend on it.
    RTCM3Decoder decoder;
    decoder.Decode(bytes.data(), int(bytes.size()));
    decodedInThread = int(decoder.obsList.size());
    rtcm3test::takeRecords(decoder);
  }));
  worker->start();
  // Besides limiting the run to 30 s, the wait makes it valid to read decodedInThread here, since
  // the worker has finished writing it.
  ASSERT_TRUE(worker->wait(30000));
  EXPECT_GT(decodedInThread, 0);
  // Nothing arrives before the main thread's event loop runs.
  EXPECT_TRUE(application()->gps.empty());
  // Runs the slot calls that were queued for the main thread; without it the vectors would stay
  // empty.
  QCoreApplication::processEvents();
  // testglo.rtcm3 carries 19 messages 1019 and 19 messages 1020.
  EXPECT_EQ(application()->gps.size(), 19u);
  EXPECT_EQ(application()->glonass.size(), 19u);
  EXPECT_TRUE(application()->allInMainThread);
  for (const gpsephemeris& eph : application()->gps) {
    EXPECT_EQ(eph.gpsWeek, 1562);
  }
}

TEST(EphSender, GalileoBeidouAndQzssRecordsReachTheApplicationToo) {
  rtcm3test::fixedClock clock(QDateTime(QDate(2024, 3, 13), QTime(16, 35, 0), Qt::UTC));
  QByteArray bytes = kvttest::readFile(kvttest::dataPath("streams/uscl-msm.rtcm3"));
  ASSERT_FALSE(bytes.isEmpty());
  std::unique_ptr<QThread> worker(QThread::create([&] {
    RTCM3Decoder decoder;
    decoder.Decode(bytes.data(), int(bytes.size()));
    rtcm3test::takeRecords(decoder);
    // No QZSS ephemeris in the capture: one built by hand.
    rtcm3test::decode(decoder, rtcm3test::qzssEphemeris({}));
  }));
  worker->start();
  ASSERT_TRUE(worker->wait(30000));
  QCoreApplication::processEvents();
  // Both Galileo records must arrive in the order they were sent, F/NAV before I/NAV.
  ASSERT_EQ(application()->galileo.size(), 2u);  // F/NAV and I/NAV
  EXPECT_EQ(application()->galileo[0].flags, galEphFNav);
  EXPECT_EQ(application()->galileo[1].flags, galEphINav);
  EXPECT_EQ(application()->beidou.size(), 1u);
  EXPECT_EQ(application()->qzss.size(), 1u);
  EXPECT_TRUE(application()->allInMainThread);
}

}  // namespace

std::unique_ptr<QCoreApplication> kvttest::makeApplication(int& argc, char** argv) {
  // argc is passed on by reference because QCoreApplication keeps that reference, so the caller's
  // variable has to outlive the application object.
  return std::make_unique<receivingApplication>(argc, argv);
}

#include "ephsender_test.moc"
