// A scripted loopback server for the public skeleton tests: it answers the
// n-th request with the n-th of its answers (the last one repeated), as a
// caster's source-table with NET records (a real caster's table has none) or
// as a skeleton server that misbehaves.
#ifndef RINEX_TABLESERVER_H
#define RINEX_TABLESERVER_H

#include <QByteArray>
#include <QList>
#include <atomic>
#include <thread>

class TableServer {
 public:
  explicit TableServer(const QList<QByteArray>& answers);
  ~TableServer();
  TableServer(const TableServer&) = delete;
  TableServer& operator=(const TableServer&) = delete;

  int port() const { return listenPort; }
  int requests() const { return served.load(); }

 private:
  void serve();

  QList<QByteArray> answers;
  int listener = -1;
  int listenPort = 0;
  std::atomic<bool> stopping{false};
  std::atomic<int> served{0};
  std::thread worker;
};

#endif
