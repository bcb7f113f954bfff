// Clients of the two output ports (synchronised observations, ephemerides)
// as plain connected descriptors: the program only writes to them.
#ifndef KVTPORTCLIENT_H
#define KVTPORTCLIENT_H

#include <QList>
#include <QTcpServer>
#include <QtGlobal>
#include <memory>

class QSocketNotifier;

// One client. What it sends is read and dropped, so that it cannot fill the
// program's memory; its end of input (a client that shuts down its sending
// side says it will send nothing) is not the end of the connection. Only a
// failed or short write ends a client, and its owner drops it then.
class kvtPortClient {
 public:
  explicit kvtPortClient(qintptr descriptor);
  ~kvtPortClient();
  kvtPortClient(const kvtPortClient&) = delete;
  kvtPortClient& operator=(const kvtPortClient&) = delete;

  // One system write call straight to the descriptor, never blocking and never
  // raising SIGPIPE; true when every byte was taken. more: further bytes of
  // the same item follow at once (the kernel may fill whole segments).
  bool send(const char* data, qsizetype length, bool more = false);
  // Asks for the largest send buffer the system grants (it caps the request),
  // for a client that takes large items in one write.
  void useLargestSendBuffer();

 private:
  void drain();

  int fd;
  std::unique_ptr<QSocketNotifier> reader;
};

// A listening port on all IPv4 interfaces that hands out its connections as
// port clients; newConnection() tells that one is waiting.
class kvtPortServer : public QTcpServer {
  Q_OBJECT
 public:
  using QTcpServer::QTcpServer;
  ~kvtPortServer() override;

  // The next accepted connection; null when none is waiting.
  std::unique_ptr<kvtPortClient> nextClient();

 protected:
  void incomingConnection(qintptr descriptor) override;

 private:
  QList<qintptr> waiting;
};

#endif
