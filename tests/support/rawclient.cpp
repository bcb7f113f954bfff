// A blocking loopback TCP client for the tests of the output ports.
#include "rawclient.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kvttest {

namespace {
// Wraps one socket whose descriptor is -1 when connecting failed or after close(), a state the
// methods check before they use it. The blocking reads go through read(), which polls before it
// receives, so that a silent peer cannot hang a test. drain() takes what is there, and
// drainUntil() repeats it between polls.
constexpr int silenceMs = 10000;
constexpr int drainSilenceMs = 5000;
constexpr size_t chunkBytes = 65536;
}  // namespace

RawClient::RawClient(int port, int receiveBuffer) {
  fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) {
    return;
  }
  // Has to precede connect(): the window scaling that TCP agrees on in the handshake depends on
  // the buffer size.
  if (receiveBuffer > 0) {
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(quint16(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    close();
  }
}

RawClient::~RawClient() { close(); }

void RawClient::shutdownSending() {
  if (fd >= 0) {
    ::shutdown(fd, SHUT_WR);
  }
}

void RawClient::close() {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

// A close by the peer gives true, as does reaching the limit. The waiting time starts anew with
// each piece received.
bool RawClient::read(QByteArray& data, qsizetype limit, int waitMs) {
  char buffer[chunkBytes];
  while (fd >= 0 && (limit < 0 || data.size() < limit)) {
    pollfd wait{fd, POLLIN, 0};
    if (::poll(&wait, 1, waitMs) <= 0) {
      return false;
    }
    // Asking for no more than is missing leaves later bytes in the socket for the next call.
    const size_t wanted =
        limit < 0 ? chunkBytes : std::min(chunkBytes, size_t(limit - data.size()));
    const ssize_t got = ::recv(fd, buffer, wanted, 0);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      break;
    }
    data.append(buffer, qsizetype(got));
  }
  return true;
}

QByteArray RawClient::readExactly(qsizetype n) {
  QByteArray data;
  read(data, n, silenceMs);
  return data;
}

QByteArray RawClient::readToEnd() {
  QByteArray data;
  if (!read(data, -1, silenceMs)) {
    ADD_FAILURE() << "peer neither sent nor closed";
  }
  return data;
}

QByteArray RawClient::drain() {
  QByteArray received;
  char buffer[chunkBytes];
  while (fd >= 0) {
    const ssize_t n = ::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (n <= 0) {
      break;
    }
    received.append(buffer, qsizetype(n));
  }
  return received;
}

QByteArray RawClient::drainUntil(qsizetype size) {
  QByteArray received;
  pollfd readable{fd, POLLIN, 0};
  // poll() also reports a closed connection as readable; the empty drain() then ends the loop.
  while (fd >= 0 && received.size() < size && ::poll(&readable, 1, drainSilenceMs) > 0) {
    const QByteArray more = drain();
    if (more.isEmpty()) {
      break;  // closed
    }
    received += more;
  }
  return received;
}

bool RawClient::sendBytes(const QByteArray& data) {
  // A partial send counts as failure, and MSG_NOSIGNAL turns a closed peer into an error instead
  // of SIGPIPE.
  return fd >= 0 && ::send(fd, data.constData(), size_t(data.size()), MSG_NOSIGNAL) == data.size();
}

}  // namespace kvttest
