// The project's own Ntrip 2.0 caster for the tests.
#include "ntrip2caster.h"

#include "chunkencoder.h"

namespace kvttest {

namespace {

// Turns a request from the fake server into a script of send, pause, hold and close steps.
// answer() looks at the Ntrip version first, then the path, then the credentials, and the first
// check that decides ends the matter. Table and error replies close the connection, while a stream
// ends in a hold step. Everything it needs comes from the options fixed at construction.
const QByteArray crlf = "\r\n";

// The path of the request line, also of an absolute URL (through a proxy).
QByteArray requestPath(const QByteArray& request) {
  const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
  if (words.size() < 2) {
    return QByteArray();
  }
  QByteArray target = words[1];
  const qsizetype scheme = target.indexOf("://");
  if (scheme >= 0) {
    const qsizetype path = target.indexOf('/', scheme + 3);
    target = path >= 0 ? target.mid(path) : QByteArray("/");
  }
  return target;
}

// The request has been read when the route runs.
FakeScript replying(const QByteArray& bytes) { return {FakeStep::send(bytes), FakeStep::close()}; }

// The line breaks on both sides make this match whole header lines, not parts of one. The request
// line has no break before it and cannot match.
bool hasField(const QByteArray& request, const QByteArray& field) {
  return request.toLower().contains("\r\n" + field.toLower() + "\r\n");
}

}  // namespace

// The callback holds this, so the object must stay at its address while the server lives. options
// is declared before server and is therefore ready before a request can arrive.
Ntrip2Caster::Ntrip2Caster(const Options& options)
    : options(options), server(std::make_unique<FakeServer>([this](const QByteArray& request) {
        return answer(request);
      })) {}

QByteArray Ntrip2Caster::sourceTable() const {
  return "STR;" + options.mountPoint.toLatin1() + ";" + options.mountPoint.toLatin1() + ";" +
         options.format +
         ";1004(1);2;GPS;NET;DEU;50.09;8.66;0;0;kvt test caster;none;B;N;2400;\r\n"
         "NET;NET;kvt;B;N;https://net.example;none;https://register.example;none\r\n"
         "ENDSOURCETABLE\r\n";
}

QString Ntrip2Caster::entryUrl(const QString& scheme, int port) const {
  return QStringLiteral("%1://%2:%3@127.0.0.1:%4/%5")
      .arg(scheme, options.user, options.password)
      .arg(port > 0 ? port : this->port())
      .arg(options.mountPoint);
}

FakeScript Ntrip2Caster::answer(const QByteArray& request) const {
  const bool ntrip2 = hasField(request, "Ntrip-Version: Ntrip/2.0");
  const QByteArray path = requestPath(request);
  const QByteArray credentials =
      "Authorization: Basic " + (options.user + ':' + options.password).toLatin1().toBase64();
  const QByteArray version = "Ntrip-Version: Ntrip/2.0\r\n";

  // An Ntrip 1.0 client that names an unknown mount point gets the table here; an Ntrip 2.0 client
  // falls through to the 404 below.
  if (path == "/" || (!ntrip2 && path != "/" + options.mountPoint.toLatin1())) {
    if (!ntrip2) {
      return replying("SOURCETABLE 200 OK\r\nContent-Type: text/plain\r\n\r\n" + sourceTable());
    }
    return replying("HTTP/1.1 200 OK\r\n" + version +
                    "Content-Type: gnss/sourcetable\r\nTransfer-Encoding: chunked\r\n"
                    "Connection: close\r\n\r\n" +
                    chunked(sourceTable(), options.chunkSizes));
  }
  if (path != "/" + options.mountPoint.toLatin1()) {
    return replying("HTTP/1.1 404 Not Found\r\n" + version +
                    "Content-Length: 0\r\nConnection: close\r\n\r\n");
  }
  if (!hasField(request, credentials)) {
    return replying(ntrip2 ? "HTTP/1.1 401 Unauthorized\r\n" + version +
                                 "WWW-Authenticate: Basic realm=\"" + path +
                                 "\"\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
                           : QByteArray("HTTP/1.0 401 Unauthorized\r\n\r\n"));
  }

  FakeScript script;
  QByteArray bytes = options.stream;
  if (ntrip2) {
    script << FakeStep::send("HTTP/1.1 200 OK\r\n" + version +
                             "Content-Type: gnss/data\r\nTransfer-Encoding: chunked\r\n\r\n");
    bytes = chunked(options.stream, options.chunkSizes, {{}, {}, false, false});
  } else {
    script << FakeStep::send("ICY 200 OK\r\n");
  }
  // With the default sizes, 1400 bytes go out as 1000, 3, 2, 333 and 62. qMax keeps a size of 0
  // from stalling the loop; writeSizes must not be empty, because its size is the divisor.
  for (qsizetype at = 0, k = 0; at < bytes.size(); ++k) {
    const QByteArray piece =
        bytes.mid(at, qMax(1, options.writeSizes[k % options.writeSizes.size()]));
    at += piece.size();
    if (options.pauseMs > 0) {
      script << FakeStep::pause(options.pauseMs);
    }
    script << FakeStep::send(piece);
  }
  script << FakeStep::hold();
  return script;
}

}  // namespace kvttest
