// The program without window ("kvt -nw") with the same stream of a real
// caster (str2str, fed by the replay of the RTCM 3 recording) twice: in the
// clear in Ntrip 1.0, and in Ntrip 2.0 over TLS through Debian's stunnel4 in
// front of the caster, its certificate of a test CA that the setting
// tlsCaFile names. Both RINEX files hold the same header and epochs.
#include <gtest/gtest.h>

#include <QDir>

#include "programrun.h"
#include "replaycaster.h"
#include "testcertificates.h"
#include "testsupport.h"
#include "tlsfront.h"

namespace {

using namespace e2ertcm3;

constexpr double replaySpeed = 20.0;
constexpr int patienceMs = 90000;
// Two entries name TEST: the first stream's file is told apart by "_", the
// second stream is TES1.
const QString clearFile = QStringLiteral("rinex/TEST352X00_.09O");
const QString tlsFile = QStringLiteral("rinex/TES1352X00.09O");
// Written when the last epoch arrives; that one is written at the end of the run.
const QByteArray lastButOneEpoch = " 09 12 18 23 10  4.0000000";

// The file's lines but its MARKER NAME, the stream id.
QList<QByteArray> withoutMarkerName(const QByteArray& file) {
  QList<QByteArray> lines = file.split('\n');
  lines.removeIf([](const QByteArray& line) { return line.endsWith("MARKER NAME"); });
  return lines;
}

TEST(TlsNoWindow, SameRinexFromATlsStreamAsInTheClear) {
  kvttest::TestCertificates certificates;
  QString error;
  ASSERT_TRUE(certificates.make(error)) << error.toStdString();

  t_replayCaster caster;
  t_replayCaster::Options options;
  options.recording = recordingPath();
  options.speed = replaySpeed;
  options.keepDates = true;
  ASSERT_TRUE(caster.start(options)) << caster.error.toStdString();
  kvttest::TlsFront front;
  ASSERT_TRUE(front.start(caster.port(), certificates.trusted(), error)) << error.toStdString();

  e2etest::t_programRun program;
  ASSERT_TRUE(QDir().mkpath(program.path(QStringLiteral("rinex"))));
  const QString tlsEntry =
      QStringLiteral("https://user:pass@127.0.0.1:%1/TEST RTCM_3.0 35.68 139.77 no")
          .arg(front.port());
  ASSERT_TRUE(
      program.startProgram({{QStringLiteral("mountPoints"), QStringList{caster.entry(), tlsEntry}},
                            {QStringLiteral("rnxPath"), program.path(QStringLiteral("rinex"))},
                            {QStringLiteral("rnxIntr"), QStringLiteral("15 min")},
                            {QStringLiteral("tlsCaFile"), certificates.caFile()}},
                           t_replayCaster::clockShiftToRecording()))
      << program.error.toStdString();
  const auto log = [&] { return kvttest::readFile(program.path(QStringLiteral("kvt.log"))); };
  ASSERT_TRUE(program.waitUntil(
      [&] {
        return log().contains("Get Data: TEST in RTCM 3.x format") &&
               log().contains("Get Data: TES1 in RTCM 3.x format");
      },
      patienceMs))
      << program.error.toStdString() << program.describe();
  caster.go();

  const auto written = [&](const QString& name) {
    return kvttest::readFile(program.path(name)).contains(lastButOneEpoch);
  };
  EXPECT_TRUE(program.waitUntil([&] { return written(clearFile) && written(tlsFile); }, patienceMs))
      << program.error.toStdString() << program.describe();
  EXPECT_TRUE(caster.waitForReplayEnd(patienceMs));
  EXPECT_TRUE(program.interrupt()) << program.error.toStdString() << program.describe();

  const QByteArray clear = kvttest::readFile(program.path(clearFile));
  const QByteArray tls = kvttest::readFile(program.path(tlsFile));
  EXPECT_GT(clear.count("\n 09 12 18 23"), 180);
  EXPECT_TRUE(withoutMarkerName(clear) == withoutMarkerName(tls)) << program.describe();
  // Nothing but the silence after the replay's end broke a connection.
  EXPECT_FALSE(log().contains("TLS")) << program.describe();
  EXPECT_FALSE(log().contains("initRun failed")) << program.describe();
}

}  // namespace
