// str2str serving what rtcm3replay.py plays into it.
#include "replaycaster.h"

#include <QDateTime>
#include <csignal>

#include "ntripcaster.h"
#include "testsupport.h"

namespace e2ertcm3 {

namespace {
constexpr int startWaitMs = 10000;
// Also limits how long go() waits for its line to be written.
constexpr int stopWaitMs = 5000;
// str2str retries its input connection this often until the replay listens.
constexpr int inputRetryMs = 200;
const QString mountPoint = QStringLiteral("TEST");
}  // namespace

QString recordingPath() { return kvttest::dataPath(QStringLiteral("streams/testglo.rtcm3")); }

// The 23:07:00 of the first epoch is GPS time, so the offset is taken off to get UTC.
qint64 recordingStartUtcSecs() {
  return QDateTime(QDate(2009, 12, 18), QTime(23, 7, 0), Qt::UTC).toSecsSinceEpoch() -
         recordingGpsMinusUtc;
}

// Counts from the same origin as gpsSecond in observations.h, so the two can be compared directly.
qint64 gpsSecondNow() {
  constexpr qint64 gpsMinusUtcToday = 18;  // since 2017-01-01
  return QDateTime::currentSecsSinceEpoch() -
         QDateTime(QDate(1980, 1, 6), QTime(0, 0), Qt::UTC).toSecsSinceEpoch() + gpsMinusUtcToday;
}

// Stopping here ends both processes also when a test leaves early on a failed assertion.
t_replayCaster::~t_replayCaster() { stop(); }

// Starts the replay first and then the caster that connects to it as a client. The replay holds
// its frames until go(), so a program can connect to the caster in between without missing any. On
// false, error holds the reason.
bool t_replayCaster::start(const Options& options) {
  if (QStringLiteral(KVT_PYTHON3).isEmpty()) {
    error = QStringLiteral("no python3");
    return false;
  }
  const int replayPort = kvttest::freePort();
  // The replay and the caster listen at the same time, so they need different ports.
  do {
    casterPort = kvttest::freePort();
  } while (casterPort == replayPort);

  QStringList arguments = {QStringLiteral(KVT_SOURCE_DIR "/scripts/rtcm3replay.py"),
                           QStringLiteral("--tcp-listen"),
                           QString::number(replayPort),
                           QStringLiteral("--wait-for-go"),
                           QStringLiteral("--speed"),
                           QString::number(options.speed),
                           QStringLiteral("--source-gps-utc"),
                           QString::number(options.sourceGpsUtc),
                           QStringLiteral("--loop"),
                           QString::number(options.loops)};
  // Zero or less means no limit, and the option is left out.
  if (options.durationSeconds > 0) {
    arguments << QStringLiteral("--duration") << QString::number(options.durationSeconds);
  }
  if (options.keepDates) {
    arguments << QStringLiteral("--keep-dates");
  }
  // The replay's messages appear in the test's own error output.
  replay.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // The recording is the script's positional argument and is appended after the options.
  replay.start(QStringLiteral(KVT_PYTHON3), arguments << options.recording);
  if (!replay.waitForStarted(startWaitMs)) {
    error = QStringLiteral("the replay did not start");
    return false;
  }
  // The text after "TEST:" is the caster's source-table record.
  caster.setProcessChannelMode(QProcess::MergedChannels);
  // The output is discarded, so nobody has to read it while the caster runs.
  caster.setStandardOutputFile(QProcess::nullDevice());
  // QString::arg replaces each occurrence of %2, so the address ends in "/TEST:TEST;..." with
  // mount point and table record agreeing. The callback tells whether the replay is still alive,
  // as a caster without its input is of no use.
  return kvttest::startStr2str(
      caster,
      {QStringLiteral("-r"), QString::number(inputRetryMs), QStringLiteral("-in"),
       QStringLiteral("tcpcli://127.0.0.1:%1").arg(replayPort), QStringLiteral("-out"),
       QStringLiteral("ntripc://user:pass@:%1/%2:%2;RTCM 3.0;1004(1),1012(1);2;"
                      "GPS+GLO;NET;JPN;35.68;139.77;0;0;str2str;none;B;N;2400;")
           .arg(casterPort)
           .arg(mountPoint)},
      casterPort, error, [this]() { return replay.state() == QProcess::Running; });
}

void t_replayCaster::go() {
  replay.write("go\n");
  // QProcess buffers writes; without an event loop running, the line might not reach the replay
  // until a later wait.
  replay.waitForBytesWritten(stopWaitMs);
}

bool t_replayCaster::waitForReplayEnd(int patienceMs) {
  // waitForFinished returns at once, and false, for a replay that has already ended.
  const bool ended = replay.state() == QProcess::NotRunning || replay.waitForFinished(patienceMs);
  // The exit code means something only after a normal exit, so a crash is ruled out first.
  return ended && replay.exitStatus() == QProcess::NormalExit && replay.exitCode() == 0;
}

// Seconds to add to the host's clock to reach the recording's start, negative on a host dated
// after it. It is taken from the current time, so compute it just before starting the program.
qint64 t_replayCaster::clockShiftToRecording() {
  return recordingStartUtcSecs() - QDateTime::currentSecsSinceEpoch();
}

// Needs a successful start(), which picks the port. User, password and mount point have to match
// the caster's output address there.
QString t_replayCaster::entry() const {
  return QStringLiteral("//user:pass@127.0.0.1:%1/%2 RTCM_3.0 35.68 139.77 no")
      .arg(casterPort)
      .arg(mountPoint);
}

void t_replayCaster::stop() {
  kvttest::endProcess(replay, SIGTERM);
  // str2str does not end at the end of its input; SIGINT stops it cleanly.
  kvttest::endProcess(caster, SIGINT);
}

}  // namespace e2ertcm3
