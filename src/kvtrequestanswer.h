// Reading an answer from a socket into a parser that takes the bytes as they
// arrive: until the parser is complete, the peer closes, the answer falls
// silent or the calling thread is asked to stop.
#ifndef KVTREQUESTANSWER_H
#define KVTREQUESTANSWER_H

#include <QByteArray>

class QTcpSocket;

// Why no more bytes of an answer come: the peer closed, a wait brought
// nothing, or the answer took longer than its total limit.
enum class kvtAnswerEnd { closed, silent, overdue };

// A parser fed with the bytes of an answer that are still unread.
class kvtAnswerParser {
 public:
  virtual ~kvtAnswerParser() = default;

  // Takes what it can use from the front of unread; returns how many bytes
  // it took. The rest is offered again, with more bytes behind it.
  virtual qsizetype feed(const QByteArray& unread) = 0;
  virtual bool complete() const = 0;
  // No more bytes come; unread is what is left of the answer. Returns how
  // many of them it took; the others stay in the socket.
  virtual qsizetype endOfAnswer(const QByteArray& unread, kvtAnswerEnd why) = 0;
};

struct kvtAnswerLimits {
  // What starts the wait limit afresh: bytes arriving, or bytes taken by the
  // parser (a limit per line for a parser that takes whole lines).
  enum class Restart { onArrival, onTaken };

  int waitMs = 10000;  // the answer falls silent after this long without a restart
  Restart restart = Restart::onArrival;
  int totalMs = -1;  // limit of the whole answer; negative: none
};

// Feeds the socket's unread bytes to parser until it is complete or the
// answer ends, which parser.endOfAnswer hears once. Bytes the parser does
// not take stay in the socket. False when a stop request of the calling
// thread cut the reading short; the parser is not told then.
bool readAnswer(QTcpSocket& socket, kvtAnswerParser& parser, const kvtAnswerLimits& limits);

#endif
