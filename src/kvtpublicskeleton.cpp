// The public RINEX skeleton of a stream, fetched from the network.
#include "kvtpublicskeleton.h"

#include <poll.h>

#include <QDeadlineTimer>
#include <QStringList>
#include <QTcpSocket>
#include <algorithm>
#include <memory>

#include "kvtrequestsocket.h"
#include "kvtrequestwait.h"
#include "kvtsourcetable.h"

namespace {

constexpr int skeletonTimeoutMs = 10000;        // request and every line of the answer
constexpr int skeletonTotalLimitMs = 30000;     // a trickling server cannot hold the stream
constexpr qint64 skeletonMaxBytes = 64 * 1024;  // a skeleton is a few kB

// Next line of a skeleton answer. False when no complete line arrives within
// the line time-out, the total limit is reached, the answer grows too large or
// the thread is asked to stop; the last line of a closed connection counts
// even without its line end.
bool receiveLine(QTcpSocket& socket, const QDeadlineTimer& total, QByteArray& line) {
  const QDeadlineTimer lineDeadline(skeletonTimeoutMs);
  for (;;) {
    if (socket.canReadLine()) {
      line = socket.readLine();
      return true;
    }
    if (socket.bytesAvailable() >= skeletonMaxBytes) {
      return false;
    }
    if (socket.state() != QAbstractSocket::ConnectedState) {
      line = socket.readAll();
      return !line.isEmpty();
    }
    if (lineDeadline.hasExpired() || total.hasExpired()) {
      return false;
    }
    const qint64 remaining = std::min(lineDeadline.remainingTime(), total.remainingTime());
    if (kvtWait::forDescriptor(int(socket.socketDescriptor()), POLLIN, int(remaining)) ==
        kvtWait::Result::stopped) {
      return false;
    }
    // This thread runs no event loop: let the socket take what arrived.
    socket.waitForReadyRead(0);
  }
}

}  // namespace

std::optional<kvtSkeletonReader> fetchPublicSkeleton(const QUrl& mountPoint, int rinexVersion,
                                                     bool freshTable) {
  QStringList table;
  getFullTable(mountPoint.host(), mountPoint.port(), table, freshTable);
  const QString mountName = mountPoint.path().mid(1);
  const QString directory = rnxSkeletonDirectory(table, mountName);
  if (directory.isEmpty() || directory == QLatin1String("none")) {
    return std::nullopt;
  }
  const QUrl url = rnxSkeletonUrl(directory, mountName);
  if (url.isEmpty()) {
    return std::nullopt;
  }

  QString unusedMessage;
  std::unique_ptr<QTcpSocket> socket(
      connectAndRequest(url, {}, {}, {}, skeletonTimeoutMs, unusedMessage));
  if (!socket) {
    return std::nullopt;
  }
  socket->setReadBufferSize(skeletonMaxBytes);

  kvtSkeletonReader reader(rinexVersion);
  const QDeadlineTimer total(skeletonTotalLimitMs);
  QByteArray line;
  qint64 received = 0;
  while (receiveLine(*socket, total, line)) {
    received += line.size();
    if (received > skeletonMaxBytes || !reader.addLine(line)) {
      break;
    }
  }
  return reader;
}
