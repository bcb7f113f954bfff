// A real Ntrip caster for integration tests: RTKLIB's str2str serving a
// recording from tests/data on a free loopback port.
#ifndef NTRIPCASTER_H
#define NTRIPCASTER_H

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>

namespace kvttest {

// Starts str2str (package rtklib) with arguments and waits until it accepts
// connections on port, while it and whatever feeds it (inputRunning, when
// given) keep running. On failure false, and why in error.
bool startStr2str(QProcess& process, const QStringList& arguments, int port, QString& error,
                  const std::function<bool()>& inputRunning = {});

// Ends a process with signal, and with SIGKILL when it has not ended within 5 s.
void endProcess(QProcess& process, int signal);

class NtripCaster {
 public:
  struct Options {
    QString file;  // path of the recording; its ".tag" file paces the replay
    QString mountPoint = QStringLiteral("TEST");
    QString user = QStringLiteral("user");
    QString password = QStringLiteral("pass");
    int speed = 1;        // replay speed factor
    int startOffset = 0;  // seconds into the recording where the replay starts
    // Extra real time before the first epoch. The recording's own lead shrinks
    // with the speed (0.3 s at ten times), too little for a program to join.
    int leadMs = 0;
  };

  NtripCaster() = default;
  ~NtripCaster();
  NtripCaster(const NtripCaster&) = delete;
  NtripCaster& operator=(const NtripCaster&) = delete;

  // Starts str2str on port (a free one when 0) and waits until it accepts
  // connections. The replay releases its first epoch 3 s / speed + leadMs after
  // the start; a client that joins before that receives the whole file.
  bool start(const Options& options, int port = 0);

  // Ends the caster with SIGINT (SIGKILL if it does not end within 5 s).
  void stop();

  bool running() const;
  int port() const { return casterPort; }
  QString error() const { return lastError; }

  // The URL text of a stream entry for this caster, without scheme.
  QString entryUrl(const QString& user, const QString& password) const;

 private:
  std::unique_ptr<QProcess> process;
  std::unique_ptr<QTemporaryDir> workDir;
  int casterPort = 0;
  QString lastError;
  QString mount;
};

}  // namespace kvttest

#endif
