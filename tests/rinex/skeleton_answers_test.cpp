// The public skeleton from a server that misbehaves: line ends, size, no skeleton.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <thread>

#include "kvtrequestwait.h"
#include "skeletonfixture.h"

namespace {

QByteArray httpAnswer(const QByteArray& body) {
  return "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + body;
}

TEST_F(PublicSkeletonTest, AnswersOfAMisbehavingServer) {
  const QByteArray skeleton =
      kvttest::readFile(kvttest::dataPath(QStringLiteral("rinex/moun.skl")));
  ASSERT_TRUE(skeleton.endsWith('\n'));
  QByteArray endless =
      "     2.11           OBSERVATION DATA    M (MIXED)           RINEX VERSION / TYPE\n"
      "MOUN                                                        MARKER NAME\n";
  while (endless.size() < 1024 * 1024) {
    endless += QByteArray(79, 'x') + '\n';
  }
  // 1: CR LF line ends and no line end after END OF HEADER; 2: a megabyte
  // without END OF HEADER; 3: no skeleton at all.
  kvttest::FakeServer web(
      kvttest::answeringInTurn({httpAnswer(QByteArray(skeleton).replace("\n", "\r\n").chopped(2)),
                                httpAnswer(endless), httpAnswer("<html>MARKER NAME</html>\n")}));
  kvttest::FakeServer caster(
      {kvttest::answering(sourceTable(QStringLiteral("http://127.0.0.1:%1/skl").arg(web.port())))});
  configure(0);
  auto rinex = writer(QStringLiteral("127.0.0.1"), caster.port(), "MOUN0");

  const QByteArray first = writeFileAt(*rinex, utc(2008, 4, 15, 12, 37, 5));
  EXPECT_TRUE(hasSkeleton(first));
  EXPECT_FALSE(first.contains('\r'));
  expectReadable(first);

  kvtClock::setFixed(utc(2008, 4, 17, 0, 0, 5));
  const QByteArray second = writeFileAt(*rinex, utc(2008, 4, 15, 12, 45));
  EXPECT_FALSE(second.contains("xxxxxxxxxx"));
  EXPECT_LT(second.size(), 4096);
  expectReadable(second);
  EXPECT_EQ(web.requestCount(), 3);  // the endless one, then with a fresh table the empty one

  const QByteArray third = writeFileAt(*rinex, utc(2008, 4, 15, 13, 0));
  EXPECT_FALSE(third.contains("html"));
  expectReadable(third);
  EXPECT_EQ(web.requestCount(), 4);
  EXPECT_EQ(caster.requestCount(), 2);
}

// A port that accepts connections (in the kernel's backlog) and never says a word.
class SilentServer {
 public:
  SilentServer() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::listen(fd, 4);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
  }
  ~SilentServer() { ::close(fd); }
  int fd = -1;
  int port = 0;
};

TEST_F(PublicSkeletonTest, StopEndsAWaitForASilentServer) {
  SilentServer silent;
  kvttest::FakeServer caster({kvttest::answering(
      sourceTable(QStringLiteral("http://127.0.0.1:%1/skl").arg(silent.port)))});
  configure(0);
  kvtStopSignal stop;
  qint64 elapsedMs = -1;
  int result = 0;
  std::thread retrieval([&]() {
    kvtWait::setThreadStopSignal(&stop);
    // localhost: a host of its own in the source-table cache.
    auto rinex = writer(QStringLiteral("localhost"), caster.port(), "MOUN0");
    QElapsedTimer timer;
    timer.start();
    result = rinex->downloadSkeleton();
    elapsedMs = timer.elapsed();
  });
  while (caster.requestCount() == 0) {
    QThread::msleep(10);
  }
  QThread::msleep(200);
  stop.raise();
  retrieval.join();
  EXPECT_EQ(result, -1);
  // Well before the 10 s a silent server is granted per line.
  EXPECT_LT(elapsedMs, 5000);
}

}  // namespace
