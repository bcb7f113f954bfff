// The options of scripts/rtcm3replay.py that the end-to-end runs use: passes
// looped back to back and cut to a duration decode to one epoch every second
// with the recording's values, recorded dates pass byte for byte, and no frame
// leaves before the go.
#include <gtest/gtest.h>

#include <QProcess>
#include <cmath>

#include "RTCM3/RTCM3Decoder.h"
#include "observations.h"
#include "records.h"
#include "replaycaster.h"
#include "testsupport.h"

namespace {

using namespace e2ertcm3;

constexpr int runWaitMs = 120000;
const QString replaySpeed = QStringLiteral("100000");

// Runs the replay to stdout with the given options and a go line (or none).
QByteArray replayed(const QStringList& options, bool go = true) {
  QProcess replay;
  replay.start(
      QStringLiteral(KVT_PYTHON3),
      QStringList{QStringLiteral(KVT_SOURCE_DIR "/scripts/rtcm3replay.py"),
                  QStringLiteral("--wait-for-go"), QStringLiteral("--speed"), replaySpeed,
                  QStringLiteral("--source-gps-utc"), QString::number(recordingGpsMinusUtc)} +
          options + QStringList{recordingPath()});
  EXPECT_TRUE(replay.waitForStarted(runWaitMs));
  if (go) {
    replay.write("go\n");
  }
  replay.closeWriteChannel();
  EXPECT_TRUE(replay.waitForFinished(runWaitMs));
  EXPECT_EQ(replay.exitCode(), 0) << replay.readAllStandardError().toStdString();
  return replay.readAllStandardOutput();
}

std::vector<rinexreader::Epoch> decoded(QByteArray bytes) {
  RTCM3Decoder decoder;
  decoder.Decode(bytes.data(), int(bytes.size()));
  std::vector<t_record> records;
  for (const p_obs& obs : decoder.obsList) {
    records.push_back(copyOf(*obs));
    delete obs.data();
  }
  decoder.obsList.clear();
  return epochsOf(records);
}

class ReplayOptions : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(QStringLiteral(KVT_PYTHON3).isEmpty()) << "no python3"; }
};

TEST_F(ReplayOptions, LoopedPassesCutToADurationGiveOneEpochEverySecond) {
  const std::vector<rinexreader::Epoch> pass = decoded(replayed({}));
  ASSERT_EQ(pass.size(), size_t(recordingEpochs));
  constexpr int duration = 300;
  const std::vector<rinexreader::Epoch> looped =
      decoded(replayed({QStringLiteral("--loop"), QStringLiteral("2"), QStringLiteral("--duration"),
                        QString::number(duration)}));
  ASSERT_EQ(looped.size(), size_t(duration));
  // Same values, the second pass one recording length after the first.
  std::vector<rinexreader::Epoch> expected;
  for (int k = 0; k < duration; ++k) {
    expected.push_back(pass[size_t(k % recordingEpochs)]);
  }
  const qint64 shift = gpsSecond(looped.front()) - gpsSecond(pass.front());
  EXPECT_LE(std::abs(shift), 60);  // both dated to the moment they started
  expectSameEpochs(looped, expected, sameType, [shift](size_t k) {
    return shift + qint64(k / recordingEpochs) * recordingEpochs;
  });
}

TEST_F(ReplayOptions, KeepDatesSendsTheRecordedFrames) {
  const QByteArray recording = kvttest::readFile(recordingPath());
  const qsizetype firstFrame = recording.indexOf(char(0xD3));
  ASSERT_GT(firstFrame, 0);  // receiver text before the first frame, which is dropped
  EXPECT_EQ(replayed({QStringLiteral("--keep-dates")}), recording.mid(firstFrame));
}

TEST_F(ReplayOptions, NothingLeavesWithoutTheGo) { EXPECT_TRUE(replayed({}, false).isEmpty()); }

TEST_F(ReplayOptions, LoopingRecordedDatesIsRefused) {
  QProcess replay;
  replay.start(
      QStringLiteral(KVT_PYTHON3),
      {QStringLiteral(KVT_SOURCE_DIR "/scripts/rtcm3replay.py"), QStringLiteral("--keep-dates"),
       QStringLiteral("--loop"), QStringLiteral("2"), recordingPath()});
  ASSERT_TRUE(replay.waitForFinished(runWaitMs));
  EXPECT_NE(replay.exitCode(), 0);
  EXPECT_TRUE(replay.readAllStandardOutput().isEmpty());
}

}  // namespace
