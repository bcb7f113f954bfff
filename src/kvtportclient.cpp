// Clients of the output ports as plain connected descriptors.
#include "kvtportclient.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <limits>

kvtPortClient::kvtPortClient(qintptr descriptor) : fd(int(descriptor)) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  // Items leave at once, not after an acknowledgement of the one before.
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  reader = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  QObject::connect(reader.get(), &QSocketNotifier::activated, reader.get(), [this]() { drain(); });
}

kvtPortClient::~kvtPortClient() {
  reader.reset();
  ::close(fd);
}

bool kvtPortClient::send(const char* data, qsizetype length, bool more) {
  // MSG_NOSIGNAL: a peer that went away gives EPIPE instead of ending the
  // process; MSG_DONTWAIT: a full send buffer gives a short write instead of
  // blocking the main thread.
  const int flags = MSG_NOSIGNAL | MSG_DONTWAIT | (more ? MSG_MORE : 0);
  ssize_t sent;
  do {
    sent = ::send(fd, data, size_t(length), flags);
  } while (sent < 0 && errno == EINTR);
  return sent == length;
}

void kvtPortClient::useLargestSendBuffer() {
  const int largest = std::numeric_limits<int>::max();
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &largest, sizeof(largest));
}

void kvtPortClient::drain() {
  char dropped[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, dropped, sizeof(dropped), MSG_DONTWAIT);
    if (n > 0) {
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return;
    }
    // End of input or a broken connection: nothing more to read. Whether the
    // client still takes data, the next write tells.
    reader->setEnabled(false);
    return;
  }
}

kvtPortServer::~kvtPortServer() {
  for (const qintptr descriptor : waiting) {
    ::close(int(descriptor));
  }
}

std::unique_ptr<kvtPortClient> kvtPortServer::nextClient() {
  if (waiting.isEmpty()) {
    return nullptr;
  }
  return std::make_unique<kvtPortClient>(waiting.takeFirst());
}

void kvtPortServer::incomingConnection(qintptr descriptor) {
  waiting.append(descriptor);
  emit newConnection();
}
