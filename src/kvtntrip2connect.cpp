// Connecting to an Ntrip 2.0 caster over TCP or TLS and writing the request.
#include "kvtntrip2connect.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QSslSocket>
#include <QTcpSocket>
#include <cerrno>

#include "kvtanswerhead.h"
#include "kvtntrip2request.h"
#include "kvtrequestsocket.h"
#include "kvtrequestwait.h"
#include "kvtsettingkeys.h"
#include "kvtsettings.h"
#include "kvttls.h"
#include "kvtutils.h"

namespace {

// Names the caster in reasons for the log. It takes host and port alone, so a user or password in
// the URL stays out; an https URL for caster.example without a port gives "caster.example:443".
QString casterName(const QUrl& url) {
  return url.host() + QLatin1Char(':') + QString::number(ntripPort(url));
}

// Reads the proxy's answer to the CONNECT request from fd, its head only:
// the caster behind the tunnel says nothing before the client's first TLS
// message. True for a 2xx status; else false with why.
bool readTunnelAnswer(int fd, const QUrl& url, int timeOutMs, QString& why) {
  // One deadline covers the whole answer: a proxy that sends its head in small pieces cannot
  // stretch the wait beyond timeOutMs.
  const QDeadlineTimer deadline(timeOutMs);
  kvtAnswerHead head;
  QByteArray unread;
  while (head.phase == kvtAnswerHead::Phase::start || head.phase == kvtAnswerHead::Phase::fields) {
    const kvtWait::Result wait = kvtWait::forDescriptor(fd, POLLIN, int(deadline.remainingTime()));
    if (wait != kvtWait::Result::ready) {
      // When the wait ends for another reason, such as a stop, why stays empty and connectNtrip2
      // chooses the kind of failure and the text.
      if (wait == kvtWait::Result::timeout) {
        why = QStringLiteral("No answer of the proxy to the tunnel to %1").arg(casterName(url));
      }
      return false;
    }
    char bytes[4096];
    const ssize_t n = ::recv(fd, bytes, sizeof(bytes), 0);
    // A descriptor reported as ready can still give no bytes; the loop then waits again against
    // the same deadline.
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
      continue;
    }
    if (n <= 0) {
      why = QStringLiteral("The proxy closed the tunnel to %1").arg(casterName(url));
      return false;
    }
    unread.append(bytes, qsizetype(n));
    // The parser returns how many bytes it used. The rest, such as half a line, stays in unread
    // and is completed by the next recv.
    unread.remove(0,
                  qsizetype(feedAnswerHead(head, unread.constData(), std::size_t(unread.size()))));
  }
  // Bytes left behind the head also count as a refusal: they have already been read from fd, so
  // the TLS handshake would miss them.
  if (head.kind != kvtAnswerHead::Kind::http || head.phase != kvtAnswerHead::Phase::done ||
      head.status < 200 || head.status > 299 || !unread.isEmpty()) {
    why = QStringLiteral("The proxy refused the tunnel to %1 (%2)")
              .arg(casterName(url), QString::fromStdString(head.statusLine).left(200));
    return false;
  }
  return true;
}

// Takes over fd in either case: a failed wrap closes it, and otherwise the socket owns it. The
// socket has no parent, so the caller must delete it.
QTcpSocket* wrapTcp(int fd) {
  auto* socket = new QTcpSocket();
  if (!socket->setSocketDescriptor(fd, QAbstractSocket::ConnectedState, QIODevice::ReadWrite)) {
    ::close(fd);
    delete socket;
    return nullptr;
  }
  return socket;
}

}  // namespace

QTcpSocket* connectNtrip2(const QUrl& url, const QByteArray& latitude, const QByteArray& longitude,
                          const QByteArray& nmea, int timeOutMs, QString& msg,
                          kvtConnectFailure& why, QString& reason) {
  why = kvtConnectFailure::none;
  kvtSettingsStore settings;
  const QString proxyHost = kvtSetting::proxyHost.read(settings);
  const int proxyPort = kvtSetting::proxyPort.number(settings);
  QString caFile = kvtSetting::tlsCaFile.read(settings);
  expandEnvVar(caFile);

  const bool tls = ntripWay(url) == kvtNtripWay::ntrip2Tls;
  const bool viaProxy = !proxyHost.isEmpty();
  // Fails with why tls (or stopped) and, when there is one, the reason.
  const auto tlsFailure = [&](const QString& text) {
    // A requested stop goes before the TLS reason, so an interrupted handshake is not logged as a
    // certificate problem.
    why = kvtWait::stopRequested() ? kvtConnectFailure::stopped : kvtConnectFailure::tls;
    if (why == kvtConnectFailure::tls) {
      reason = text;
    }
    msg += QLatin1String("Connect timeout\n");
    return nullptr;
  };

  QList<QSslCertificate> extraCas;
  QString caWhy;
  // Read before connecting, so that a CA file that cannot serve fails without any traffic.
  if (tls && !readCaFile(caFile, extraCas, caWhy)) {
    return tlsFailure(QStringLiteral("TLS: ") + caWhy);
  }

  const int fd = viaProxy ? connectTcp(proxyHost, proxyPort, timeOutMs, &why)
                          : connectTcp(url.host(), ntripPort(url), timeOutMs, &why);
  if (fd < 0) {
    msg += QLatin1String("Connect timeout\n");
    return nullptr;
  }
  // Through a proxy, TLS goes end to end in a tunnel; the proxy sees only
  // the caster's name and port.
  if (tls && viaProxy) {
    QString tunnelWhy;
    // Until a socket takes fd over, each failure path has to close it here. A failed write leaves
    // tunnelWhy empty and gets the general text below.
    if (!writeAll(fd, tunnelRequest(url), timeOutMs) ||
        !readTunnelAnswer(fd, url, timeOutMs, tunnelWhy)) {
      ::close(fd);
      msg += QLatin1String("Connect timeout\n");
      why = kvtWait::stopRequested() ? kvtConnectFailure::stopped : kvtConnectFailure::tunnel;
      if (why == kvtConnectFailure::tunnel) {
        reason = tunnelWhy.isEmpty()
                     ? QStringLiteral("No tunnel of the proxy to %1").arg(casterName(url))
                     : tunnelWhy;
      }
      return nullptr;
    }
  }

  // Built after the connection stands, so that a GGA sentence carries a fresh time. Inside a
  // tunnel the caster itself reads the request and gets the plain path.
  const QByteArray request = ntrip2Request(url, latitude, longitude, nmea, viaProxy && !tls,
                                           kvtClock::currentDateTimeUtc());
  const auto writeFailure = [&]() {
    msg += QLatin1String("Write timeout\n");
    why = kvtWait::stopRequested() ? kvtConnectFailure::stopped : kvtConnectFailure::timeout;
    return nullptr;
  };
  if (!tls) {
    if (!writeAll(fd, request, timeOutMs)) {
      ::close(fd);
      return writeFailure();
    }
    QTcpSocket* socket = wrapTcp(fd);
    if (!socket) {
      msg += QLatin1String("Connect timeout\n");
      why = kvtConnectFailure::unreachable;
    }
    return socket;
  }

  QString tlsWhy;
  // The name given is the caster's, also behind a proxy. From here on this function no longer
  // closes fd, not even on failure.
  QSslSocket* socket = startTls(fd, url.host(), extraCas, timeOutMs, tlsWhy);
  if (!socket) {
    return tlsFailure(
        QStringLiteral("TLS handshake with %1 failed: %2").arg(casterName(url), tlsWhy));
  }
  if (!writeTls(*socket, request, timeOutMs)) {
    delete socket;
    return writeFailure();
  }
  return socket;
}
