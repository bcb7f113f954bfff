// The project's own Ntrip 2.0 caster for the tests (RTCM 10410.1, on
// HTTP/1.1), a routed scripted server on 127.0.0.1: "GET /" gets the
// source-table, "GET /MOUNT" with the right Basic authorisation the stream,
// both in chunked transfer with chunk sizes of the test's choice; wrong
// credentials get 401, other mount points 404. A request without
// "Ntrip-Version: Ntrip/2.0" is answered in Ntrip 1.0 form.
#ifndef NTRIP2CASTER_H
#define NTRIP2CASTER_H

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>

#include "fakeserver.h"

namespace kvttest {

class Ntrip2Caster {
 public:
  struct Options {
    QString mountPoint = QStringLiteral("TEST");
    QString user = QStringLiteral("user");
    QString password = QStringLiteral("pass");
    QByteArray format = "RTCM 3.0";  // of the STR record
    QByteArray stream;               // sent to each client, then the connection stays open
    QList<int> chunkSizes{512, 7, 1, 1500, 64};  // of stream and table, in turn
    // The chunked stream goes out in writes of these sizes, in turn, so that
    // reads end anywhere, inside size lines too; pauseMs between them.
    QList<int> writeSizes{1000, 3, 2, 333};
    int pauseMs = 0;
  };

  explicit Ntrip2Caster(const Options& options);

  int port() const { return server->port(); }
  QList<QByteArray> requests() const { return server->requests(); }
  int connectionCount() const { return server->connectionCount(); }

  // The source-table the caster serves: one STR record for the mount point.
  QByteArray sourceTable() const;

  // The URL text of a stream entry, with the scheme given ("http", "https"),
  // at this caster's port or at another one (its TLS front).
  QString entryUrl(const QString& scheme, int port = 0) const;

 private:
  FakeScript answer(const QByteArray& request) const;

  Options options;
  std::unique_ptr<FakeServer> server;
};

}  // namespace kvttest

#endif
