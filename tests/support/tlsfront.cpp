// stunnel4 as the TLS front of a test caster.
#include "tlsfront.h"

#include <sys/prctl.h>

#include <QFile>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QThread>
#include <csignal>

#include "ntripcaster.h"
#include "testsupport.h"

namespace kvttest {

namespace {
// Only the sleeps count towards this limit: 10000 / 20 gives at most 500 probes, and the time
// spent inside the probes comes on top.
constexpr int startWaitMs = 10000;
constexpr int probeIntervalMs = 20;
}  // namespace

// Members are destroyed in reverse order, dir before process, so the process is ended here while
// its configuration and log directory still exists.
TlsFront::~TlsFront() { stop(); }

bool TlsFront::start(int casterPort, const CertificateFiles& certificate, QString& error) {
  // Lets start() be called again: an earlier front ends before its configuration file is
  // rewritten.
  stop();
  const QString program = QStandardPaths::findExecutable(QStringLiteral("stunnel4"));
  if (program.isEmpty()) {
    error = QStringLiteral("stunnel4 not found (package stunnel4)");
    return false;
  }
  frontPort = freePort();
  const QString config = dir.filePath(QStringLiteral("stunnel.conf"));
  QFile file(config);
  // Running in the foreground keeps stunnel4 the direct child that process watches and stop()
  // ends.
  const QByteArray text = QStringLiteral(
                              "foreground = yes\n"
                              "pid =\n"
                              "syslog = no\n"
                              "output = %1\n"
                              "[caster]\n"
                              "accept = 127.0.0.1:%2\n"
                              "connect = 127.0.0.1:%3\n"
                              "cert = %4\n"
                              "key = %5\n")
                              .arg(dir.filePath(QStringLiteral("stunnel.log")))
                              .arg(frontPort)
                              .arg(casterPort)
                              .arg(certificate.certificate, certificate.key)
                              .toLocal8Bit();
  if (!dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
    error = QStringLiteral("cannot write the stunnel4 configuration");
    return false;
  }
  // Flushes the buffered text to disk before stunnel4 reads it.
  file.close();

  process = std::make_unique<QProcess>();
  // A test that crashes must not leave its front running.
  process->setChildProcessModifier([]() { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
  process->setProcessChannelMode(QProcess::MergedChannels);
  process->start(program, {config});
  for (int waited = 0; waited < startWaitMs; waited += probeIntervalMs) {
    if (process->state() == QProcess::NotRunning) {
      error = QStringLiteral("stunnel4 ended at start: ") +
              QString::fromLocal8Bit(process->readAll() +
                                     readFile(dir.filePath(QStringLiteral("stunnel.log"))));
      return false;
    }
    QTcpSocket probe;
    probe.connectToHost(QStringLiteral("127.0.0.1"), quint16(frontPort));
    if (probe.waitForConnected(200)) {
      // A plain TCP connection is proof enough; no TLS handshake is made.
      probe.abort();
      return true;
    }
    QThread::msleep(probeIntervalMs);
  }
  // The process still runs at this point; the next start(), stop() or the destructor ends it.
  error = QStringLiteral("stunnel4 does not accept connections");
  return false;
}

// Does nothing when no process is held, so repeated calls are fine; port() keeps returning the
// last number.
void TlsFront::stop() {
  if (process) {
    endProcess(*process, SIGTERM);
    process.reset();
  }
}

}  // namespace kvttest
