// A real Ntrip caster for integration tests: str2str serving a recording.
#include "ntripcaster.h"

#include <sys/prctl.h>

#include <QFile>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QThread>
#include <QtEndian>
#include <csignal>

#include "testsupport.h"

namespace kvttest {

namespace {
constexpr int startWaitMs = 10000;
constexpr int probeIntervalMs = 20;
constexpr int stopWaitMs = 5000;

// str2str time-tag file: a 64-byte header, the start time (4 bytes) and its
// fraction (8 bytes), then per step a 4-byte tick in ms and a 4-byte offset.
constexpr qsizetype tagStepsStart = 76;
constexpr qsizetype tagStepBytes = 8;

// Copies the recording and its time tags, moved later by delayMs of tick time.
bool writeDelayedCopy(const QString& recording, const QString& copy, qint64 delayMs) {
  QByteArray tag = readFile(recording + QStringLiteral(".tag"));
  if (tag.size() <= tagStepsStart || !QFile::copy(recording, copy)) {
    return false;
  }
  for (qsizetype at = tagStepsStart; at + 4 <= tag.size(); at += tagStepBytes) {
    const quint32 tick = qFromLittleEndian<quint32>(tag.constData() + at);
    qToLittleEndian<quint32>(quint32(tick + delayMs), tag.data() + at);
  }
  QFile out(copy + QStringLiteral(".tag"));
  return out.open(QIODevice::WriteOnly) && out.write(tag) == tag.size();
}
}  // namespace

bool startStr2str(QProcess& process, const QStringList& arguments, int port, QString& error,
                  const std::function<bool()>& inputRunning) {
  const QString program = QStandardPaths::findExecutable(QStringLiteral("str2str"));
  if (program.isEmpty()) {
    error = QStringLiteral("str2str not found (package rtklib)");
    return false;
  }
  // A test that crashes must not leave its caster running.
  process.setChildProcessModifier([]() { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
  process.start(program, arguments);
  if (!process.waitForStarted(startWaitMs)) {
    error = QStringLiteral("str2str did not start");
    return false;
  }
  for (int waited = 0; waited < startWaitMs; waited += probeIntervalMs) {
    if (process.state() != QProcess::Running || (inputRunning && !inputRunning())) {
      error = QStringLiteral("str2str or its input ended at start");
      return false;
    }
    if (acceptsConnections(port)) {
      return true;
    }
    QThread::msleep(probeIntervalMs);
  }
  error = QStringLiteral("str2str does not accept connections");
  return false;
}

void endProcess(QProcess& process, int signal) {
  if (process.state() == QProcess::NotRunning) {
    return;
  }
  ::kill(pid_t(process.processId()), signal);
  if (!process.waitForFinished(stopWaitMs)) {
    process.kill();
    process.waitForFinished(stopWaitMs);
  }
}

NtripCaster::~NtripCaster() { stop(); }

bool NtripCaster::start(const Options& options, int port) {
  stop();
  casterPort = port > 0 ? port : freePort();
  mount = options.mountPoint;

  workDir = std::make_unique<QTemporaryDir>();
  QString recording = options.file;
  if (options.leadMs > 0) {
    recording = workDir->filePath(QStringLiteral("recording"));
    if (!writeDelayedCopy(options.file, recording, qint64(options.leadMs) * options.speed)) {
      lastError = QStringLiteral("cannot copy the recording and its time tags");
      return false;
    }
  }
  QString input = QStringLiteral("file://") + recording + QStringLiteral("::T");
  if (options.speed != 1) {
    input += QStringLiteral("::x") + QString::number(options.speed);
  }
  if (options.startOffset > 0) {
    input += QStringLiteral("::+") + QString::number(options.startOffset);
  }
  // The text after "MOUNT:" becomes the caster's STR record.
  const QString output = QStringLiteral(
                             "ntripc://%1:%2@:%3/%4:%4;RTCM 3.0;1004(1);2;GPS;NET;DEU;"
                             "50.09;8.66;0;0;str2str;none;B;N;2400;")
                             .arg(options.user, options.password)
                             .arg(casterPort)
                             .arg(options.mountPoint);

  process = std::make_unique<QProcess>();
  process->setWorkingDirectory(workDir->path());
  process->setProcessChannelMode(QProcess::MergedChannels);
  process->setStandardOutputFile(workDir->filePath(QStringLiteral("str2str.log")));
  return startStr2str(*process, {QStringLiteral("-in"), input, QStringLiteral("-out"), output},
                      casterPort, lastError);
}

void NtripCaster::stop() {
  if (!process) {
    return;
  }
  // str2str does not end at the end of its input; SIGINT stops it cleanly.
  endProcess(*process, SIGINT);
  process.reset();
}

bool NtripCaster::running() const { return process && process->state() == QProcess::Running; }

QString NtripCaster::entryUrl(const QString& user, const QString& password) const {
  return QStringLiteral("//%1:%2@127.0.0.1:%3/%4").arg(user, password).arg(casterPort).arg(mount);
}

}  // namespace kvttest
