// Connecting and writing for the Ntrip request with interruptible waits.
#include "kvtrequestsocket.h"

#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QTcpSocket>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "kvtntrip2connect.h"
#include "kvtntrip2request.h"
#include "kvtrequest.h"
#include "kvtrequestwait.h"
#include "kvtsettingkeys.h"
#include "kvtsettings.h"
#include "kvtutils.h"

namespace {

struct AddrInfoDeleter {
  void operator()(addrinfo* info) const {
    if (info) {
      ::freeaddrinfo(info);
    }
  }
};
using AddrInfoList = std::unique_ptr<addrinfo, AddrInfoDeleter>;

// Result of a host lookup that runs in a helper thread, so that the waiting
// thread can give up on a slow resolver; the helper finishes on its own.
struct PendingLookup {
  // The counter starts at 0, so the descriptor becomes readable only when the helper has written
  // to it, and the waiting thread can poll it like a socket.
  PendingLookup() : doneFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~PendingLookup() {
    if (doneFd >= 0) {
      ::close(doneFd);
    }
  }
  std::mutex mutex;
  AddrInfoList result;
  int doneFd;
};

// getaddrinfo requires the unused fields to be zero. AF_UNSPEC admits IPv4 and IPv6 addresses, and
// SOCK_STREAM avoids one entry per socket type for the same address.
addrinfo lookupHints(int flags) {
  addrinfo hints;
  std::memset(&hints, 0, sizeof(hints));
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags;
  return hints;
}

AddrInfoList resolve(const QByteArray& host, const QByteArray& service,
                     const QDeadlineTimer& deadline, kvtConnectFailure& why) {
  // Address literals need no resolver.
  const addrinfo numericHints = lookupHints(AI_NUMERICHOST | AI_NUMERICSERV);
  addrinfo* numeric = nullptr;
  if (::getaddrinfo(host.constData(), service.constData(), &numericHints, &numeric) == 0) {
    return AddrInfoList(numeric);
  }

  // Owned jointly by this function and the helper thread. After a time-out or stop this function
  // returns while getaddrinfo may still be running, and whichever lets go last frees the result
  // and closes the descriptor. The helper holds copies of host and service for the same reason.
  auto pending = std::make_shared<PendingLookup>();
  if (pending->doneFd < 0) {
    why = kvtConnectFailure::hostNotFound;
    return nullptr;
  }
  std::thread([pending, host, service]() {
    const addrinfo hints = lookupHints(AI_NUMERICSERV);
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.constData(), service.constData(), &hints, &found) != 0) {
      found = nullptr;
    }
    {
      std::lock_guard<std::mutex> lock(pending->mutex);
      pending->result.reset(found);
    }
    // Written after the result is stored, so a waiter woken by it finds the lookup finished. An
    // eventfd takes exactly eight bytes, the size of eventfd_t.
    const eventfd_t one = 1;
    ssize_t ignored = ::write(pending->doneFd, &one, sizeof(one));
    (void)ignored;
  }).detach();

  switch (kvtWait::forDescriptor(pending->doneFd, POLLIN, int(deadline.remainingTime()))) {
    case kvtWait::Result::ready:
      break;
    case kvtWait::Result::timeout:
      why = kvtConnectFailure::timeout;
      return nullptr;
    case kvtWait::Result::stopped:
      why = kvtConnectFailure::stopped;
      return nullptr;
  }
  std::lock_guard<std::mutex> lock(pending->mutex);
  if (!pending->result) {
    why = kvtConnectFailure::hostNotFound;
  }
  // The result is a member of the shared object, so it has to be moved out explicitly; the caller
  // then owns the address list.
  return std::move(pending->result);
}

kvtConnectFailure failureOf(int error) {
  switch (error) {
    case ECONNREFUSED:
      return kvtConnectFailure::refused;
    case ETIMEDOUT:
      return kvtConnectFailure::timeout;
    default:
      return kvtConnectFailure::unreachable;
  }
}

// Returns a connected, non-blocking descriptor that the caller must close, or -1 with the reason
// in why and nothing left open.
int connectAddress(const addrinfo& address, const QDeadlineTimer& deadline,
                   kvtConnectFailure& why) {
  const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    why = kvtConnectFailure::unreachable;
    return -1;
  }
  if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0) {
    return fd;
  }
  if (errno != EINPROGRESS) {
    // The reason is read before the descriptor is closed, since close may overwrite errno.
    why = failureOf(errno);
    ::close(fd);
    return -1;
  }
  switch (kvtWait::forDescriptor(fd, POLLOUT, int(deadline.remainingTime()))) {
    case kvtWait::Result::ready: {
      int error = 0;
      socklen_t length = sizeof(error);
      // A writable descriptor says only that the attempt has ended. SO_ERROR holds its outcome: 0
      // when connected, ECONNREFUSED, for example, when the port is closed.
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) {
        return fd;
      }
      why = failureOf(error);
      break;
    }
    case kvtWait::Result::timeout:
      why = kvtConnectFailure::timeout;
      break;
    case kvtWait::Result::stopped:
      why = kvtConnectFailure::stopped;
      break;
  }
  ::close(fd);
  return -1;
}

}  // namespace

// One deadline covers the lookup and all connection attempts: with 10000 ms and a lookup of 3000,
// the addresses share the remaining 7000. The caller owns the returned descriptor; -1 means
// failure, with the reason in why unless that is null.
int connectTcp(const QString& host, int port, int timeOutMs, kvtConnectFailure* why) {
  // Stands as the reason when the host is empty or the port lies outside 1 to 65535; later steps
  // replace it with their own.
  kvtConnectFailure failure = kvtConnectFailure::badAddress;
  const int fd = [&]() {
    if (host.isEmpty() || port <= 0 || port > 65535) {
      return -1;
    }
    const QDeadlineTimer deadline(timeOutMs);
    const AddrInfoList addresses =
        resolve(host.toLatin1(), QByteArray::number(port), deadline, failure);
    // Addresses are tried in the resolver's order until one connects. If none does, the reason of
    // the last attempt is reported; an empty list leaves the one set by resolve.
    for (const addrinfo* address = addresses.get(); address; address = address->ai_next) {
      if (kvtWait::stopRequested()) {
        failure = kvtConnectFailure::stopped;
        break;
      }
      if (deadline.hasExpired()) {
        failure = kvtConnectFailure::timeout;
        break;
      }
      const int connected = connectAddress(*address, deadline, failure);
      if (connected >= 0) {
        return connected;
      }
    }
    return -1;
  }();
  if (why) {
    *why = fd >= 0 ? kvtConnectFailure::none : failure;
  }
  return fd;
}

// False can also mean that part of the data has gone out already, so the connection is of no
// further use for a request.
bool writeAll(int fd, const QByteArray& data, int timeOutMs) {
  const QDeadlineTimer deadline(timeOutMs);
  qsizetype written = 0;
  while (written < data.size()) {
    // The socket may accept less than offered: if 200 of 300 bytes go, the next round sends the
    // last 100. MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE
    // that would end the process.
    const ssize_t n =
        ::send(fd, data.constData() + written, size_t(data.size() - written), MSG_NOSIGNAL);
    if (n > 0) {
      written += n;
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    // The send buffer is full: wait for room within what is left of the deadline. A time-out or
    // stop falls through to the failure below.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
        kvtWait::forDescriptor(fd, POLLOUT, int(deadline.remainingTime())) ==
            kvtWait::Result::ready) {
      continue;
    }
    return false;
  }
  return true;
}

// Returns a socket without a parent, which the caller must delete, with the request already
// written and the answer still unread. On the Ntrip 1.0 path a null result comes with a line
// appended to msg, and reason is left untouched.
QTcpSocket* connectAndRequest(const QUrl& mountPoint, const QByteArray& latitude,
                              const QByteArray& longitude, const QByteArray& nmea, int timeOutMs,
                              QString& msg, kvtConnectFailure* why, QString* reason) {
  if (ntripWay(mountPoint) != kvtNtripWay::ntrip1) {
    // connectNtrip2 takes references, while why and reason may be null, so locals stand in
    // between.
    kvtConnectFailure failure = kvtConnectFailure::none;
    QString text;
    QTcpSocket* socket =
        connectNtrip2(mountPoint, latitude, longitude, nmea, timeOutMs, msg, failure, text);
    if (why) {
      *why = failure;
    }
    if (reason) {
      *reason = text;
    }
    return socket;
  }
  kvtSettingsStore settings;
  const QString proxyHost = kvtSetting::proxyHost.read(settings);
  const int proxyPort = kvtSetting::proxyPort.number(settings);

  // With a proxy the connection goes to its address, and ntripRequest then puts the full URL of
  // the mount point into the request line, from which the proxy learns the caster.
  const int fd = proxyHost.isEmpty()
                     ? connectTcp(mountPoint.host(), mountPoint.port(), timeOutMs, why)
                     : connectTcp(proxyHost, proxyPort, timeOutMs, why);
  if (fd < 0) {
    msg += QLatin1String("Connect timeout\n");
    return nullptr;
  }
  const QByteArray bytes = ntripRequest(mountPoint, latitude, longitude, nmea, proxyHost,
                                        kvtClock::currentDateTimeUtc());
  // Writing gets the whole timeOutMs afresh, so with 10000 ms connecting and writing together may
  // take up to 20000.
  if (!writeAll(fd, bytes, timeOutMs)) {
    ::close(fd);
    msg += QLatin1String("Write timeout\n");
    if (why) {
      *why = kvtWait::stopRequested() ? kvtConnectFailure::stopped : kvtConnectFailure::timeout;
    }
    return nullptr;
  }
  auto* socket = new QTcpSocket();
  // On success the socket takes over the descriptor and closes it itself. On failure it has not,
  // so the descriptor is closed by hand.
  if (!socket->setSocketDescriptor(fd, QAbstractSocket::ConnectedState, QIODevice::ReadWrite)) {
    ::close(fd);
    delete socket;
    msg += QLatin1String("Connect timeout\n");
    if (why) {
      *why = kvtConnectFailure::unreachable;
    }
    return nullptr;
  }
  return socket;
}
