// A scripted loopback server that answers each request with the next of its answers.
#include "tableserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace {
constexpr int pollSliceMs = 50;

// Reads the request up to its empty line (or what arrives within a second).
void readRequest(int fd) {
  QByteArray request;
  for (int waited = 0; !request.contains("\r\n\r\n") && waited < 1000; waited += pollSliceMs) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, pollSliceMs) <= 0) {
      continue;
    }
    char buffer[1024];
    const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
    if (n <= 0) {
      return;
    }
    request.append(buffer, int(n));
  }
}
}  // namespace

TableServer::TableServer(const QList<QByteArray>& answers) : answers(answers) {
  listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  const int yes = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      ::listen(listener, 8) == 0) {
    socklen_t length = sizeof(address);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    listenPort = ntohs(address.sin_port);
  }
  worker = std::thread([this]() { serve(); });
}

TableServer::~TableServer() {
  stopping.store(true);
  worker.join();
  ::close(listener);
}

void TableServer::serve() {
  while (!stopping.load()) {
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, pollSliceMs) <= 0) {
      continue;
    }
    const int client = ::accept(listener, nullptr, nullptr);
    if (client < 0) {
      continue;
    }
    readRequest(client);
    // Counted before the answer, so that a client that has it sees the count.
    const int index = served.fetch_add(1);
    const QByteArray& answer = answers[std::min(index, int(answers.size()) - 1)];
    ::send(client, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL);
    ::shutdown(client, SHUT_WR);
    ::close(client);
  }
}
