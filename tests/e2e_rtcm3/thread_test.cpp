// The retrieval thread against a real Ntrip caster (str2str) serving the RTCM 3
// recording: what it hands over in batches is every epoch and satellite of
// the recording with the values of an independent decoder (convbin), GPS and
// GLONASS of one instant in one epoch, and no record is rejected, both for the
// recorded 2009 dates with the host clock moved there and for the same frames
// re-dated to the present.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <cmath>
#include <memory>

#include "kvtgetthread.h"
#include "kvtgpstime.h"
#include "kvtmountpoints.h"
#include "kvtutils.h"
#include "observations.h"
#include "records.h"
#include "replaycaster.h"
#include "testsupport.h"

namespace {

using namespace e2ertcm3;

constexpr double replaySpeed = 20.0;
constexpr int patienceMs = 90000;
const QByteArray acceptedLine = "Get Data: TEST in RTCM 3.x format";
const QByteArray rejectedLine = "TEST: Wrong observation epoch(s)";

// Everything one retrieval thread emits, received in the test's main thread.
class t_collector : public QObject {
 public:
  explicit t_collector(kvtGetThread* thread) {
    inbox = kvtObsInbox::make(this, [this](const QByteArray&, const p_obsBatch& batch) {
      for (const t_obsBlock& obs : batch->records) {
        records.push_back(copyOf(obs));
      }
    });
    thread->setObsInbox(inbox);
    connect(thread, &kvtGetThread::newMessage, this,
            [this](QByteArray message) { messages.append(message); });
  }
  std::shared_ptr<kvtObsInbox> inbox;
  std::vector<t_record> records;
  QList<QByteArray> messages;
};

class RetrievalOfTheRecording : public ::testing::Test {
 protected:
  void TearDown() override { kvtClock::reset(); }

  // Retrieves the whole replay with one thread, whose signals reach collector.
  void retrieve(const t_replayCaster::Options& options) {
    ASSERT_TRUE(caster.start(options)) << caster.error.toStdString();
    kvttest::resetSettings({{QStringLiteral("mountPoints"), QStringList{caster.entry()}}});
    kvtMountPointEntry parsed;
    ASSERT_TRUE(parseMountPointEntry(caster.entry(), parsed));
    auto thread = std::make_unique<kvtGetThread>(parsed.url, parsed.format, parsed.latitude,
                                                 parsed.longitude, parsed.nmea, 0);
    collector = std::make_unique<t_collector>(thread.get());
    thread->start();
    // The caster has taken the thread on: from now on it gets every frame.
    ASSERT_TRUE(kvttest::waitUntil([this] { return collector->messages.contains(acceptedLine); },
                                   patienceMs))
        << collector->messages.join('\n').toStdString();
    caster.go();
    ASSERT_TRUE(kvttest::waitUntil(
        [this] { return collector->records.size() >= expectedRecords(); }, patienceMs))
        << collector->records.size() << " records; "
        << collector->messages.join('\n').toStdString();
    EXPECT_TRUE(caster.waitForReplayEnd(patienceMs));
    thread.reset();
    QCoreApplication::sendPostedEvents();
  }

  size_t expectedRecords() const {
    size_t count = 0;
    for (const rinexreader::Epoch& epoch : reference) {
      count += epoch.satellites.size();
    }
    return count;
  }

  // Every epoch holds GPS and GLONASS satellites: a GLONASS time converted
  // with the wrong leap seconds would form epochs of its own.
  void expectMixedEpochs(const std::vector<rinexreader::Epoch>& epochs) {
    for (const rinexreader::Epoch& epoch : epochs) {
      bool gps = false;
      bool glonass = false;
      for (const rinexreader::Satellite& sat : epoch.satellites) {
        gps = gps || sat.id.startsWith(QLatin1Char('G'));
        glonass = glonass || sat.id.startsWith(QLatin1Char('R'));
      }
      EXPECT_TRUE(gps && glonass) << gpsSecond(epoch);
    }
  }

  void expectNoRejection() {
    EXPECT_FALSE(collector->messages.contains(rejectedLine));
    EXPECT_EQ(collector->messages, QList<QByteArray>{acceptedLine});
  }

  const std::vector<rinexreader::Epoch> reference = referenceEpochs("ref/testglo.211o");
  t_replayCaster caster;
  std::unique_ptr<t_collector> collector;
};

TEST_F(RetrievalOfTheRecording, RecordedDatesWithTheHostClockAtTheRecording) {
  ASSERT_EQ(reference.size(), size_t(recordingEpochs));
  kvtClock::setOffset(t_replayCaster::clockShiftToRecording() * 1000);
  t_replayCaster::Options options;
  options.recording = recordingPath();
  options.speed = replaySpeed;
  options.keepDates = true;
  retrieve(options);
  if (HasFatalFailure()) {
    return;
  }
  const std::vector<rinexreader::Epoch> epochs = epochsOf(collector->records);
  ASSERT_FALSE(epochs.empty());
  EXPECT_EQ(collector->records.front().GPSWeek, recordingWeek);
  EXPECT_EQ(collector->records.front().GPSWeeks, recordingFirstSecond);
  expectSameEpochs(epochs, reference, sameType, [](size_t) { return qint64(0); });
  expectMixedEpochs(epochs);
  expectStrengthDigits(epochs);
  expectNoRejection();
}

TEST_F(RetrievalOfTheRecording, SameFramesRedatedToThePresent) {
  const qint64 startGps = gpsSecondNow();
  t_replayCaster::Options options;
  options.recording = recordingPath();
  options.speed = replaySpeed;
  options.sourceGpsUtc = recordingGpsMinusUtc;
  retrieve(options);
  if (HasFatalFailure()) {
    return;
  }
  const std::vector<rinexreader::Epoch> epochs = epochsOf(collector->records);
  ASSERT_FALSE(epochs.empty());
  // The replay dates the first epoch to the moment it starts, in whole seconds.
  const qint64 shift = gpsSecond(epochs.front()) - gpsSecond(reference.front());
  const qint64 first =
      epochKey(collector->records.front().GPSWeek, collector->records.front().GPSWeeks);
  EXPECT_GE(first, startGps - 1);
  EXPECT_LE(first, startGps + patienceMs / 1000);
  expectSameEpochs(epochs, reference, sameType, [shift](size_t) { return shift; });
  expectMixedEpochs(epochs);
  expectStrengthDigits(epochs);
  expectNoRejection();
}

}  // namespace
