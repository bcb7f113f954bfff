// A real MQTT broker for integration tests: Debian's mosquitto on a free
// loopback port, optionally with TLS (a CA and a server certificate made for
// the run) and a password file.
#ifndef MQTTBROKER_H
#define MQTTBROKER_H

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace kvttest {

class MqttBroker {
 public:
  struct Options {
    bool tls = false;  // the listener speaks TLS with a certificate for 127.0.0.1
    QString user;      // with a user, anonymous clients are refused
    QString password;
  };

  MqttBroker() = default;
  ~MqttBroker();
  MqttBroker(const MqttBroker&) = delete;
  MqttBroker& operator=(const MqttBroker&) = delete;

  // Starts mosquitto on port (a free one when 0) and waits until it accepts
  // connections. On failure false, and why in error().
  bool start(const Options& options, int port = 0);
  bool start() { return start(Options()); }
  // Ends the broker at once (SIGKILL), as a crash would.
  void kill();
  // Starts it again on the same port with the same options.
  bool restart();

  int port() const { return brokerPort; }
  // The CA certificate that signed the broker's certificate (TLS only).
  QString caFile() const;
  QString error() const { return lastError; }
  // The broker's own log, for failure messages.
  QString log() const;

 private:
  bool makeCertificates();
  bool run();

  Options options;
  std::unique_ptr<QTemporaryDir> dir;
  std::unique_ptr<QProcess> process;
  int brokerPort = 0;
  QString lastError;
};

}  // namespace kvttest

#endif
