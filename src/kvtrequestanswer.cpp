// Reading an answer from a socket into a parser, with interruptible waits.
#include "kvtrequestanswer.h"

#include <QDeadlineTimer>
#include <QTcpSocket>
#include <algorithm>

#include "kvtrequestwait.h"

namespace {

// The shorter of the two limits in milliseconds: 4000 left of the wait and 1500 of the total give
// 1500. A timer that runs forever reports -1 as its remaining time, which std::min would choose
// over a real limit, so both such cases are picked out first.
int remainingMs(const QDeadlineTimer& wait, const QDeadlineTimer& total) {
  if (total.isForever()) {
    return int(wait.remainingTime());
  }
  if (wait.isForever()) {
    return int(total.remainingTime());
  }
  return int(std::min(wait.remainingTime(), total.remainingTime()));
}

}  // namespace

bool readAnswer(QTcpSocket& socket, kvtAnswerParser& parser, const kvtAnswerLimits& limits) {
  using Restart = kvtAnswerLimits::Restart;
  const QDeadlineTimer total(limits.totalMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever)
                                                : QDeadlineTimer(limits.totalMs));
  QDeadlineTimer wait(limits.waitMs);
  for (;;) {
    const qint64 buffered = socket.bytesAvailable();
    if (buffered > 0) {
      // Peeking leaves the bytes in the socket, and only those the parser took are skipped. Half a
      // line thus stays buffered and is offered again once more bytes have come.
      const qsizetype taken = parser.feed(socket.peek(buffered));
      socket.skip(taken);
      if (taken > 0 && limits.restart == Restart::onTaken) {
        wait = QDeadlineTimer(limits.waitMs);
      }
    }
    if (parser.complete()) {
      return true;
    }

    kvtAnswerEnd end = kvtAnswerEnd::silent;
    // The state is looked at only after the buffered bytes went to the parser, so an answer whose
    // peer closed right after sending it is still read.
    if (socket.state() != QAbstractSocket::ConnectedState) {
      end = kvtAnswerEnd::closed;
    } else if (!wait.hasExpired() && !total.hasExpired()) {
      // Bytes the parser left behind keep bytesAvailable() above zero, so only growth beyond this
      // count shows that something new arrived.
      const qint64 pending = socket.bytesAvailable();
      const kvtWait::Result result =
          kvtWait::forReadyRead(socket, remainingMs(wait, total), pending);
      if (result == kvtWait::Result::stopped) {
        return false;
      }
      if (socket.bytesAvailable() > pending) {
        if (limits.restart == Restart::onArrival) {
          wait = QDeadlineTimer(limits.waitMs);
        }
        continue;
      }
      if (socket.state() != QAbstractSocket::ConnectedState) {
        end = kvtAnswerEnd::closed;
      }
    }
    // Only silence turns into overdue; a closed connection stays closed even when the total limit
    // has passed as well.
    if (end == kvtAnswerEnd::silent && total.hasExpired()) {
      end = kvtAnswerEnd::overdue;
    }
    socket.skip(parser.endOfAnswer(socket.peek(socket.bytesAvailable()), end));
    return true;
  }
}
