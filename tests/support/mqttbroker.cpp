// A real MQTT broker for integration tests: mosquitto on a free loopback port.
#include "mqttbroker.h"

#include <sys/prctl.h>

#include <QFile>
#include <QStandardPaths>
#include <QThread>
#include <csignal>

#include "ntripcaster.h"
#include "testsupport.h"

namespace kvttest {

namespace {
// Each wait gets this limit for itself: every tool run, the start of the process and the probing
// of the port.
constexpr int startWaitMs = 10000;
// With 10000 ms in steps of 20 ms the port is probed at most 500 times.
constexpr int probeIntervalMs = 20;
const QString broker = QStringLiteral("/usr/sbin/mosquitto");

// Runs a tool to its end. The exit code is looked at only after a normal exit, as it means nothing
// after a crash. error is written on failure only.
bool runTool(const QString& program, const QStringList& arguments, QString& error) {
  QProcess tool;
  tool.start(program, arguments);
  if (!tool.waitForFinished(startWaitMs) || tool.exitStatus() != QProcess::NormalExit ||
      tool.exitCode() != 0) {
    error =
        program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(tool.readAllStandardError());
    return false;
  }
  return true;
}

bool writeText(const QString& path, const QByteArray& text) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}
}  // namespace

// Ends the broker while its directory still exists; the members, and with them the temporary
// files, go afterwards.
MqttBroker::~MqttBroker() { kill(); }

// Empty before start(), which creates the directory.
QString MqttBroker::caFile() const {
  return dir ? dir->filePath(QStringLiteral("ca.crt")) : QString();
}

QString MqttBroker::log() const {
  return dir ? QString::fromLocal8Bit(readFile(dir->filePath(QStringLiteral("mosquitto.log"))))
             : QString();
}

// Writes everything the broker needs into a new temporary directory, the configuration last, then
// hands over to run(). The options, port and directory are kept, as restart() relies on them.
bool MqttBroker::start(const Options& wanted, int port) {
  options = wanted;
  dir = std::make_unique<QTemporaryDir>();
  if (!dir->isValid()) {
    lastError = QStringLiteral("no temporary directory");
    return false;
  }
  brokerPort = port != 0 ? port : freePort();
  QByteArray config = "listener " + QByteArray::number(brokerPort) + " 127.0.0.1\n" +
                      "persistence false\n" + "log_dest file " +
                      QFile::encodeName(dir->filePath(QStringLiteral("mosquitto.log"))) + "\n" +
                      // As root the broker would otherwise become user mosquitto,
                      // who cannot read the run's files.
                      "user root\n";
  // allow_anonymous is written in both cases, so the outcome does not hang on the broker's
  // default.
  if (options.user.isEmpty()) {
    config += "allow_anonymous true\n";
  } else {
    const QString passwords = dir->filePath(QStringLiteral("passwords"));
    // Without its -c option mosquitto_passwd only changes an existing file, so an empty one is
    // made first. The -b option takes the password from the command line instead of asking for it.
    if (!writeText(passwords, QByteArray()) ||
        !runTool(QStringLiteral("mosquitto_passwd"),
                 {QStringLiteral("-b"), passwords, options.user, options.password}, lastError)) {
      return false;
    }
    config += "allow_anonymous false\npassword_file " + QFile::encodeName(passwords) + "\n";
  }
  if (options.tls) {
    // The certificates must exist before the broker starts, since the lines below name their
    // files.
    if (!makeCertificates()) {
      return false;
    }
    config += "cafile " + QFile::encodeName(caFile()) + "\ncertfile " +
              QFile::encodeName(dir->filePath(QStringLiteral("server.crt"))) + "\nkeyfile " +
              QFile::encodeName(dir->filePath(QStringLiteral("server.key"))) + "\n";
  }
  if (!writeText(dir->filePath(QStringLiteral("mosquitto.conf")), config)) {
    lastError = QStringLiteral("cannot write the broker's configuration");
    return false;
  }
  return run();
}

// kill() drops only the process, so run() finds the same configuration, passwords and
// certificates, and clients can reconnect to the same port. Needs an earlier start(), because
// run() uses dir.
bool MqttBroker::restart() {
  kill();
  return run();
}

// Starts the process and probes the port until it answers. The modifier must be set before
// start(), as it runs in the child ahead of the program. Linux ties the death signal to the thread
// that created the child, so that thread has to outlive the broker's use.
bool MqttBroker::run() {
  process = std::make_unique<QProcess>();
  // A test that crashes must not leave its broker running.
  process->setChildProcessModifier([]() { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
  process->start(broker, {QStringLiteral("-c"), dir->filePath(QStringLiteral("mosquitto.conf"))});
  if (!process->waitForStarted(startWaitMs)) {
    lastError = QStringLiteral("mosquitto did not start (package mosquitto)");
    return false;
  }
  for (int waited = 0; waited < startWaitMs; waited += probeIntervalMs) {
    // Checked before each probe, so that a broker which gave up, over a bad configuration for
    // instance, is reported with its log instead of after the whole wait.
    if (process->state() != QProcess::Running) {
      lastError = QStringLiteral("mosquitto ended at start: ") + log() +
                  QString::fromLocal8Bit(process->readAllStandardError());
      return false;
    }
    if (acceptsConnections(brokerPort)) {
      return true;
    }
    QThread::msleep(probeIntervalMs);
  }
  lastError = QStringLiteral("mosquitto does not accept connections");
  return false;
}

// Does nothing without a process, so the destructor may follow an explicit kill().
void MqttBroker::kill() {
  if (process) {
    endProcess(*process, SIGKILL);
    process.reset();
  }
}

// Makes a self-signed CA, then a server key with a signing request, then the server certificate
// signed by that CA. Each step reads files of the ones before, and the chain stops at the first
// failure. The -nodes option leaves the keys unencrypted, so nothing asks for a passphrase.
bool MqttBroker::makeCertificates() {
  const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
  if (openssl.isEmpty()) {
    lastError = QStringLiteral("openssl not found");
    return false;
  }
  auto file = [this](const char* name) { return dir->filePath(QString::fromLatin1(name)); };
  const QString extensions = file("server.ext");
  // Clients match the address they connect to against these names. They are passed when signing,
  // since openssl x509 does not take extensions over from the request by default.
  return writeText(extensions, "subjectAltName=IP:127.0.0.1,DNS:localhost\n") &&
         runTool(openssl,
                 {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                  "/CN=kvt test CA", "-keyout", file("ca.key"), "-out", file("ca.crt")},
                 lastError) &&
         runTool(openssl,
                 {"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout",
                  file("server.key"), "-out", file("server.csr")},
                 lastError) &&
         runTool(openssl,
                 {"x509", "-req", "-in", file("server.csr"), "-CA", file("ca.crt"), "-CAkey",
                  file("ca.key"), "-CAcreateserial", "-days", "2", "-extfile", extensions, "-out",
                  file("server.crt")},
                 lastError);
}

}  // namespace kvttest
