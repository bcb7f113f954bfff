// A small scripted loopback server for the answers a real caster does not
// give: proxy headers, time-outs, silence, garbage, a connection dropped in
// the middle of a stream, source-tables with network records, skeleton
// servers that misbehave. Each accepted connection runs a script of steps in
// a thread of its own.
#ifndef FAKESERVER_H
#define FAKESERVER_H

#include <QByteArray>
#include <QList>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kvttest {

struct FakeStep {
  enum class Kind { readRequest, send, pause, close, hold };
  Kind kind;
  QByteArray bytes;
  int ms = 0;

  // Reads the client's request up to the empty line, and a GGA line behind it.
  static FakeStep readRequest() { return {Kind::readRequest, {}, 0}; }
  static FakeStep send(const QByteArray& bytes) { return {Kind::send, bytes, 0}; }
  static FakeStep pause(int ms) { return {Kind::pause, {}, ms}; }
  // Closes the connection (also what happens after the last step).
  static FakeStep close() { return {Kind::close, {}, 0}; }
  // Keeps the connection open without sending until the client closes it.
  static FakeStep hold() { return {Kind::hold, {}, 0}; }
};
using FakeScript = QList<FakeStep>;

// Chooses the script of a connection by its request, which the server has
// read already; for a server that answers like a caster, by path and
// credentials.
using FakeRoute = std::function<FakeScript(const QByteArray& request)>;

// One exchange: reads the request, sends bytes and closes.
FakeScript answering(const QByteArray& bytes);

// Connection i is answered with answers[i], the last one repeated.
QList<FakeScript> answeringInTurn(const QList<QByteArray>& answers);

class FakeServer {
 public:
  // Connection i runs scripts[i]; connections beyond the list run the last one.
  explicit FakeServer(const QList<FakeScript>& scripts);
  // Every connection reads its request, then runs the script route gives.
  explicit FakeServer(FakeRoute route);
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  int port() const { return listenPort; }
  int connectionCount() const { return accepted.load(); }
  // The most connections that were open at the same time.
  int maxConcurrent() const { return peakOpen.load(); }
  // Connections whose script still runs (a hold runs until the client closes).
  int openConnections() const { return open.load(); }
  // Requests read (by readRequest steps, or for the route), in the order they were completed.
  QList<QByteArray> requests() const;
  int requestCount() const { return int(requests().size()); }
  // Waits until at least count requests have been read; false after timeOutMs.
  bool waitForRequests(int count, int timeOutMs) const;

 private:
  void listen();
  void acceptLoop();
  void serve(int fd, const FakeScript& script);
  // Reads a request and records it; false when the client went or the server stops.
  bool readRequest(int fd, QByteArray& request);

  QList<FakeScript> scripts;
  FakeRoute route;
  int listenFd = -1;
  int listenPort = 0;
  int stopFd = -1;
  std::atomic<int> accepted{0};
  std::atomic<int> open{0};
  std::atomic<int> peakOpen{0};
  mutable std::mutex mutex;
  QList<QByteArray> received;
  std::vector<std::thread> handlers;
  std::thread acceptor;
};

}  // namespace kvttest

#endif
