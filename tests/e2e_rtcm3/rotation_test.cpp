// The program without window ("kvt -nw") with one-minute RINEX files on five
// minutes of data: the recording looped and re-dated to the present by the
// replay, faster than real time but within the ten minutes the retrieval
// accepts, served by a real Ntrip caster (str2str). Every file is named by the
// interval rule, starts with a header, and each one closed at its interval's
// end is handed, complete, to the upload script exactly once; together the
// files hold every epoch once, with the values of the independent decoder.
#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>

#include "observations.h"
#include "programrun.h"
#include "replaycaster.h"
#include "testsupport.h"

namespace {

using namespace e2ertcm3;

constexpr double replaySpeed = 15.0;
constexpr int dataSeconds = 300;  // two passes of the 186 s recording, cut at five minutes
constexpr int passes = 2;
constexpr int patienceMs = 120000;
const QByteArray acceptedLine = "Get Data: TEST in RTCM 3.x format";
const QByteArray rejectedLine = "Wrong observation epoch(s)";
const QRegularExpression epochLine(
    QStringLiteral("^ \\d\\d \\d\\d \\d\\d \\d\\d \\d\\d [ \\d]\\d\\."),
    QRegularExpression::MultilineOption);

// The file of an epoch by the naming rule: station, day of year, the hour as
// a letter and the first minute of the interval, two-digit year ("1 min").
QString expectedName(const rinexreader::Epoch& epoch) {
  const QDate date(epoch.year, epoch.month, epoch.day);
  return QStringLiteral("TEST%1%2%3.%4O")
      .arg(date.dayOfYear(), 3, 10, QLatin1Char('0'))
      .arg(QLatin1Char(char('A' + epoch.hour)))
      .arg(epoch.minute, 2, 10, QLatin1Char('0'))
      .arg(epoch.year % 100, 2, 10, QLatin1Char('0'));
}

QString timeOfFirstObs(const rinexreader::Epoch& epoch) {
  return QStringLiteral(
             "  %1    %2    %3    %4    %5   %6.0000000     GPS         TIME OF FIRST OBS")
      .arg(epoch.year, 4)
      .arg(epoch.month, 2, 10, QLatin1Char('0'))
      .arg(epoch.day, 2, 10, QLatin1Char('0'))
      .arg(epoch.hour, 2, 10, QLatin1Char('0'))
      .arg(epoch.minute, 2, 10, QLatin1Char('0'))
      .arg(int(epoch.second), 2, 10, QLatin1Char('0'));
}

bool writeScript(const QString& path, const QString& handedDir, const QString& handedList) {
  QFile script(path);
  if (!script.open(QIODevice::WriteOnly)) {
    return false;
  }
  // Started as "nohup script file": keep a copy of the file as it was handed.
  script.write(QStringLiteral("#!/bin/sh\ncp \"$1\" '%1/' && echo \"$1\" >> '%2'\n")
                   .arg(handedDir, handedList)
                   .toLocal8Bit());
  return script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The recording replayed in passes through a real caster to the program
// without window, writing one-minute RINEX files that an upload script copies.
class OneMinuteFiles : public ::testing::Test {
 protected:
  // A file of the run and what it holds.
  struct t_file {
    QString path;
    rinexreader::File rinex;
  };

  void SetUp() override {
    t_replayCaster::Options options;
    options.recording = recordingPath();
    options.speed = replaySpeed;
    options.loops = passes;
    options.durationSeconds = dataSeconds;
    options.sourceGpsUtc = recordingGpsMinusUtc;
    ASSERT_TRUE(caster.start(options)) << caster.error.toStdString();

    ASSERT_TRUE(QDir().mkpath(rinexDir) && QDir().mkpath(handedDir));
    ASSERT_TRUE(writeScript(script, handedDir, handedList));
    ASSERT_TRUE(program.startProgram({{QStringLiteral("mountPoints"), QStringList{caster.entry()}},
                                      {QStringLiteral("rnxPath"), rinexDir},
                                      {QStringLiteral("rnxIntr"), QStringLiteral("1 min")},
                                      {QStringLiteral("rnxScript"), script}},
                                     0))
        << program.error.toStdString();
    ASSERT_TRUE(program.waitUntil([&] { return log().contains(acceptedLine); }, patienceMs))
        << program.error.toStdString() << program.describe();
    startGps = gpsSecondNow();
    caster.go();
  }

  QByteArray log() const { return kvttest::readFile(program.path(QStringLiteral("kvt.log"))); }

  // All but the last epoch are written while the program runs; then it is interrupted.
  void runToTheEndOfTheReplay() {
    const auto epochsWritten = [&] {
      int count = 0;
      for (const QString& file : program.files(QStringLiteral("rinex"), QStringLiteral("*"))) {
        count += int(QString::fromLatin1(kvttest::readFile(file)).count(epochLine));
      }
      return count;
    };
    EXPECT_TRUE(program.waitUntil([&] { return epochsWritten() >= dataSeconds - 1; }, patienceMs))
        << epochsWritten() << " epochs; " << program.error.toStdString() << program.describe();
    EXPECT_TRUE(caster.waitForReplayEnd(patienceMs));
    EXPECT_TRUE(program.interrupt()) << program.error.toStdString() << program.describe();
    EXPECT_FALSE(log().contains(rejectedLine)) << program.describe();
  }

  // The files in the order of their data, each read strictly on its own.
  void readTheFiles() {
    for (const QString& path : program.files(QStringLiteral("rinex"), QStringLiteral("*"))) {
      t_file file{path, {}};
      QString error;
      ASSERT_TRUE(rinexreader::read(kvttest::readFile(path), file.rinex, error))
          << path.toStdString() << ": " << error.toStdString();
      ASSERT_FALSE(file.rinex.epochs.empty()) << path.toStdString();
      files.push_back(file);
    }
    std::sort(files.begin(), files.end(), [](const t_file& a, const t_file& b) {
      return gpsSecond(a.rinex.epochs.front()) < gpsSecond(b.rinex.epochs.front());
    });
    ASSERT_FALSE(files.empty());
  }

  // Five whole minutes (six when the data begin within a minute), each file
  // named and headed by the rule for its epochs.
  void expectFilesByTheRule() {
    const qint64 first = gpsSecond(files.front().rinex.epochs.front());
    EXPECT_GE(first, startGps - 1);
    EXPECT_LE(first, startGps + patienceMs / 1000);
    EXPECT_EQ(files.size(), size_t(first % 60 == 0 ? 5 : 6));
    for (const t_file& file : files) {
      SCOPED_TRACE(file.path.toStdString());
      EXPECT_EQ(file.rinex.version, 2.11);
      EXPECT_TRUE(file.rinex.header.value(0).endsWith(QStringLiteral("RINEX VERSION / TYPE")));
      EXPECT_EQ(file.rinex.header.filter(QStringLiteral("TIME OF FIRST OBS")).value(0),
                timeOfFirstObs(file.rinex.epochs.front()));
      for (const rinexreader::Epoch& epoch : file.rinex.epochs) {
        ASSERT_EQ(QFileInfo(file.path).fileName(), expectedName(epoch)) << gpsSecond(epoch);
      }
    }
  }

  // Every second once, each pass with the recording's values.
  void expectEverySecondOnce() {
    std::vector<rinexreader::Epoch> all;
    for (const t_file& file : files) {
      all.insert(all.end(), file.rinex.epochs.begin(), file.rinex.epochs.end());
    }
    const std::vector<rinexreader::Epoch> reference = referenceEpochs("ref/testglo.211o");
    ASSERT_EQ(reference.size(), size_t(recordingEpochs));
    std::vector<rinexreader::Epoch> expected;
    for (int k = 0; k < dataSeconds; ++k) {
      expected.push_back(reference[size_t(k % recordingEpochs)]);
    }
    const qint64 shift =
        gpsSecond(files.front().rinex.epochs.front()) - gpsSecond(reference.front());
    expectSameEpochs(all, expected, sameType, [shift](size_t k) {
      return shift + qint64(k / recordingEpochs) * recordingEpochs;
    });
  }

  // The script gets every file closed at the end of its interval, once, after
  // it was complete; the last one is closed by the end of the run, without it.
  void expectClosedFilesHandedOnce() {
    QStringList handed;
    EXPECT_TRUE(program.waitUntil(
        [&] {
          handed =
              QString::fromLocal8Bit(kvttest::readFile(handedList)).split('\n', Qt::SkipEmptyParts);
          return handed.size() >= int(files.size()) - 1;
        },
        patienceMs));
    QStringList closed;
    for (size_t i = 0; i + 1 < files.size(); ++i) {
      closed << files[i].path;
    }
    EXPECT_EQ(handed.join('\n').toStdString(), closed.join('\n').toStdString());
    for (const QString& path : closed) {
      EXPECT_EQ(kvttest::readFile(QDir(handedDir).filePath(QFileInfo(path).fileName())),
                kvttest::readFile(path))
          << path.toStdString();
    }
  }

  t_replayCaster caster;
  e2etest::t_programRun program;
  const QString rinexDir = program.path(QStringLiteral("rinex"));
  const QString handedDir = program.path(QStringLiteral("handed"));
  const QString handedList = program.path(QStringLiteral("handed.txt"));
  const QString script = program.path(QStringLiteral("upload.sh"));
  qint64 startGps = 0;
  std::vector<t_file> files;
};

TEST_F(OneMinuteFiles, FiveMinutesOfDataGiveFilesByTheRuleEachHandedOnceWhenClosed) {
  runToTheEndOfTheReplay();
  ASSERT_NO_FATAL_FAILURE(readTheFiles());
  expectFilesByTheRule();
  expectEverySecondOnce();
  expectClosedFilesHandedOnce();
}

}  // namespace
