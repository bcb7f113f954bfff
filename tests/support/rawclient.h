// A blocking TCP client on 127.0.0.1, plain POSIX so that a test controls
// exactly when (and whether) it reads: clients of the synchronised and the
// ephemeris ports that stall, close early or read byte counts.
#ifndef RAWCLIENT_H
#define RAWCLIENT_H

#include <QByteArray>

namespace kvttest {

class RawClient {
 public:
  // receiveBuffer > 0 sets SO_RCVBUF before connecting.
  explicit RawClient(int port, int receiveBuffer = 0);
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return fd >= 0; }
  // Exactly n bytes, or what came before the peer closed or 10 s of silence.
  QByteArray readExactly(qsizetype n);
  // Everything until the peer closes; fails the test after 10 s of silence.
  QByteArray readToEnd();
  // Everything that has arrived so far, without waiting.
  QByteArray drain();
  // At least size more bytes and whatever came with them; stops early when the
  // peer closes or nothing arrives for 5 s.
  QByteArray drainUntil(qsizetype size);
  bool sendBytes(const QByteArray& data);
  // Ends the sending side only (shutdown SHUT_WR): "I will send nothing".
  void shutdownSending();
  void close();

 private:
  // Reads until limit bytes (limit < 0: no limit), the peer closes, or
  // silenceMs pass; false on silence.
  bool read(QByteArray& data, qsizetype limit, int silenceMs);

  int fd = -1;
};

}  // namespace kvttest

#endif
