// A small scripted loopback server for the tests.
#include "fakeserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "testsupport.h"

namespace kvttest {

namespace {

// Waits for fd to become readable (or the stop descriptor); false on stop or time-out.
bool waitReadable(int fd, int stopFd, int timeOutMs) {
  // A time-out of -1 waits without limit, so only data, a hang-up or the stop descriptor ends the
  // wait.
  pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
  for (;;) {
    const int rc = ::poll(fds, 2, timeOutMs);
    if (rc < 0 && errno == EINTR) {
      continue;
    }
    // Stop wins when both descriptors are ready. A hang-up or error also sets revents, so it
    // counts as readable and the caller's recv() then reports it.
    return rc > 0 && fds[1].revents == 0 && fds[0].revents != 0;
  }
}
}  // namespace

// The request is read first because closing a socket with unread input resets the connection,
// which can cost the client the answer.
FakeScript answering(const QByteArray& bytes) {
  return {FakeStep::readRequest(), FakeStep::send(bytes), FakeStep::close()};
}

QList<FakeScript> answeringInTurn(const QList<QByteArray>& answers) {
  QList<FakeScript> scripts;
  for (const QByteArray& bytes : answers) {
    scripts.append(answering(bytes));
  }
  return scripts;
}

FakeServer::FakeServer(const QList<FakeScript>& scripts) : scripts(scripts) { listen(); }

FakeServer::FakeServer(FakeRoute route) : route(std::move(route)) { listen(); }

// The thread starts last, since acceptLoop() uses both descriptors at once. Clients may connect
// before it runs: the kernel queues them from ::listen() on.
void FakeServer::listen() {
  stopFd = ::eventfd(0, EFD_CLOEXEC);
  listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address;
  std::memset(&address, 0, sizeof(address));
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname() below reads back which one.
  address.sin_port = 0;
  ::bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  ::listen(listenFd, 128);
  socklen_t length = sizeof(address);
  ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&address), &length);
  listenPort = ntohs(address.sin_port);
  acceptor = std::thread([this]() { acceptLoop(); });
}

FakeServer::~FakeServer() {
  const eventfd_t one = 1;
  // Nothing reads the eventfd, so it stays readable and this one write wakes every thread that
  // waits on it.
  ssize_t ignored = ::write(stopFd, &one, sizeof(one));
  (void)ignored;
  // The acceptor is joined first because it appends to handlers; after that the list no longer
  // changes and can be walked.
  acceptor.join();
  for (std::thread& handler : handlers) {
    handler.join();
  }
  ::close(listenFd);
  ::close(stopFd);
}

QList<QByteArray> FakeServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex);
  return received;
}

bool FakeServer::waitForRequests(int count, int timeOutMs) const {
  return waitUntil([this, count]() { return requests().size() >= count; }, timeOutMs);
}

void FakeServer::acceptLoop() {
  for (;;) {
    if (!waitReadable(listenFd, stopFd, -1)) {
      return;
    }
    const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      continue;
    }
    const int index = accepted.fetch_add(1);
    // The index is clamped to the last script: with two scripts, connections 0, 1, 2 and 3 run
    // scripts 0, 1, 1 and 1.
    const FakeScript& script =
        scripts.isEmpty() ? FakeScript() : scripts[std::min<int>(index, int(scripts.size()) - 1)];
    const int nowOpen = open.fetch_add(1) + 1;
    int peak = peakOpen.load();
    // A failed exchange reloads peak, so the loop ends once the stored peak is at least nowOpen.
    while (nowOpen > peak && !peakOpen.compare_exchange_weak(peak, nowOpen)) {
    }
    if (route) {
      // The route runs in the connection's own thread, so calls of it can overlap. If the read
      // fails, the empty script makes serve() just count down and close.
      handlers.emplace_back([this, fd]() {
        QByteArray request;
        serve(fd, readRequest(fd, request) ? route(request) : FakeScript());
      });
    } else {
      handlers.emplace_back([this, fd, script]() { serve(fd, script); });
    }
  }
}

bool FakeServer::readRequest(int fd, QByteArray& request) {
  // Up to the empty line, and a GGA line behind it to its line end.
  auto complete = [&request]() {
    // Complete when nothing follows the empty line, or when what follows ends in CR LF; half a GGA
    // line keeps the loop reading.
    const qsizetype end = request.indexOf("\r\n\r\n");
    return end >= 0 && (request.size() == end + 4 || request.endsWith("\r\n"));
  };
  bool goOn = true;
  while (!complete() && (goOn = waitReadable(fd, stopFd, -1))) {
    char chunk[4096];
    const ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
    if (n <= 0) {
      goOn = false;
      break;
    }
    request.append(chunk, n);
  }
  // Recorded whatever the outcome, so a client that leaves early adds a partial or empty entry.
  std::lock_guard<std::mutex> lock(mutex);
  received.append(request);
  return goOn;
}

void FakeServer::serve(int fd, const FakeScript& script) {
  for (const FakeStep& step : script) {
    bool goOn = true;
    switch (step.kind) {
      case FakeStep::Kind::readRequest: {
        QByteArray request;
        goOn = readRequest(fd, request);
        break;
      }
      case FakeStep::Kind::send:
        // MSG_NOSIGNAL turns a write to a closed connection into an error; SIGPIPE would end the
        // test program.
        goOn = ::send(fd, step.bytes.constData(), size_t(step.bytes.size()), MSG_NOSIGNAL) ==
               ssize_t(step.bytes.size());
        break;
      case FakeStep::Kind::pause: {
        pollfd stop = {stopFd, POLLIN, 0};
        // Zero means the full time passed; a stop makes poll() return early and ends the script.
        goOn = ::poll(&stop, 1, step.ms) == 0;
        break;
      }
      case FakeStep::Kind::close:
        goOn = false;
        break;
      case FakeStep::Kind::hold: {
        char chunk[4096];
        // Input is read and dropped, because only recv() returning 0 shows that the client has
        // closed.
        while (waitReadable(fd, stopFd, -1) && ::recv(fd, chunk, sizeof(chunk), 0) > 0) {
        }
        goOn = false;
        break;
      }
    }
    if (!goOn) {
      break;
    }
  }
  // Counted down before the close, so a client that has seen the connection end finds
  // openConnections() already lowered.
  open.fetch_sub(1);
  ::close(fd);
}

}  // namespace kvttest
