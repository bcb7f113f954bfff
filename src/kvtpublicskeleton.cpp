// The public RINEX skeleton of a stream, fetched from the network.
#include "kvtpublicskeleton.h"

#include <QStringList>
#include <QTcpSocket>
#include <memory>

#include "kvtntrip2request.h"
#include "kvtntrip2response.h"
#include "kvtrequestanswer.h"
#include "kvtrequestsocket.h"
#include "kvtsourcetable.h"

namespace {

constexpr int skeletonTimeoutMs = 10000;        // request and every line of the answer
constexpr int skeletonTotalLimitMs = 30000;     // a trickling server cannot hold the stream
constexpr qint64 skeletonMaxBytes = 64 * 1024;  // a skeleton is a few kB

// A skeleton answer line by line into the reader, until END OF HEADER or
// more than skeletonMaxBytes; a line longer than that ends it as well.
class SkeletonAnswer : public kvtAnswerParser {
 public:
  explicit SkeletonAnswer(kvtSkeletonReader& reader) : reader(reader) {}

  qsizetype feed(const QByteArray& unread) override {
    qsizetype taken = 0;
    while (!done) {
      const qsizetype end = unread.indexOf('\n', taken);
      if (end < 0) {
        break;
      }
      takeLine(unread.mid(taken, end + 1 - taken));
      taken = end + 1;
    }
    if (unread.size() - taken >= skeletonMaxBytes) {
      done = true;
    }
    return taken;
  }

  bool complete() const override { return done; }

  // The last line of a closed connection counts even without its line end;
  // a line cut short by silence does not.
  qsizetype endOfAnswer(const QByteArray& unread, kvtAnswerEnd why) override {
    done = true;
    if (why != kvtAnswerEnd::closed || unread.isEmpty()) {
      return 0;
    }
    takeLine(unread);
    return unread.size();
  }

 private:
  void takeLine(const QByteArray& line) {
    received += line.size();
    if (received > skeletonMaxBytes || !reader.addLine(line)) {
      done = true;
    }
  }

  kvtSkeletonReader& reader;
  qint64 received = 0;
  bool done = false;
};

}  // namespace

std::optional<kvtSkeletonReader> fetchPublicSkeleton(const QUrl& mountPoint, int rinexVersion,
                                                     bool freshTable) {
  QStringList table;
  getStreamCasterTable(mountPoint, table, freshTable);
  const QString mountName = mountPoint.path().mid(1);
  const QString directory = rnxSkeletonDirectory(table, mountName);
  if (directory.isEmpty() || directory == QLatin1String("none")) {
    return std::nullopt;
  }
  QUrl url = rnxSkeletonUrl(directory, mountName);
  if (url.isEmpty()) {
    return std::nullopt;
  }
  // A skeleton directory is a web server: an "http" one is asked as ever,
  // an "https" one in HTTP/1.1 over TLS, its certificate verified.
  const bool tls = ntripWay(url) == kvtNtripWay::ntrip2Tls;
  if (!tls) {
    url.setScheme(QString());
  }

  QString unusedMessage;
  std::unique_ptr<QTcpSocket> socket(
      connectAndRequest(url, {}, {}, {}, skeletonTimeoutMs, unusedMessage));
  if (!socket) {
    return std::nullopt;
  }
  socket->setReadBufferSize(skeletonMaxBytes);

  kvtSkeletonReader reader(rinexVersion);
  SkeletonAnswer answer(reader);
  const kvtAnswerLimits limits{skeletonTimeoutMs, kvtAnswerLimits::Restart::onTaken,
                               skeletonTotalLimitMs};
  // A stop request leaves the reader as it is: a skeleton cut short.
  if (tls) {
    // The body of an HTTP/1.1 answer, decoded; an answer in another form is read whole.
    SkeletonAnswer body(reader);
    kvtNtrip2Body httpAnswer(body, answer);
    readAnswer(*socket, httpAnswer, limits);
  } else {
    readAnswer(*socket, answer, limits);
  }
  return reader;
}
