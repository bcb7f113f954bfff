// Reading an answer into a parser: complete, closed, silent (per wait or per
// taken line), the total limit, and a stop request.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>
#include <memory>
#include <optional>
#include <thread>

#include "fakeserver.h"
#include "kvtrequestanswer.h"
#include "kvtrequestsocket.h"
#include "kvtrequestwait.h"
#include "testsupport.h"

namespace {

using kvttest::FakeStep;
using Restart = kvtAnswerLimits::Restart;

// Takes whole lines until the line "END"; records how the answer ended.
class LineParser : public kvtAnswerParser {
 public:
  // Takes whole lines only and returns how many bytes that was, so a partial line stays unread and
  // must be offered again with more bytes behind it. For "A\nlast" the first newline is at 1, so
  // "A\n" is stored and taken becomes 2; the next search finds nothing and 2 is returned, leaving
  // "last".
  qsizetype feed(const QByteArray& unread) override {
    ++feeds;
    qsizetype taken = 0;
    while (!done) {
      const qsizetype end = unread.indexOf('\n', taken);
      if (end < 0) {
        break;
      }
      lines << unread.mid(taken, end + 1 - taken);
      // The comparison includes the newline and no CR. Setting done also ends the loop, so bytes
      // behind "END\n" are never taken: "A\r\nEND\nstream bytes" returns 7.
      done = lines.last() == "END\n";
      taken = end + 1;
    }
    return taken;
  }
  bool complete() const override { return done; }
  // Runs when the reading ends before the parser is complete. It notes the reason and the untaken
  // bytes; the result counts taken bytes as in feed(), so 0 leaves them where they are.
  qsizetype endOfAnswer(const QByteArray& unread, kvtAnswerEnd why) override {
    ended = why;
    rest = unread;
    done = true;
    return takeRest ? unread.size() : 0;
  }

  QList<QByteArray> lines;
  std::optional<kvtAnswerEnd> ended;
  QByteArray rest;
  bool takeRest = false;
  bool done = false;
  int feeds = 0;
};

// No proxy: the sockets go straight to the scripted server.
class ReadAnswer : public ::testing::Test {
 protected:
  void SetUp() override { kvttest::resetSettings(); }
};

std::unique_ptr<QTcpSocket> connectTo(const kvttest::FakeServer& server) {
  QString msg;
  return std::unique_ptr<QTcpSocket>(connectAndRequest(
      QUrl(QStringLiteral("//127.0.0.1:%1/MOUNT0").arg(server.port())), {}, {}, {}, 5000, msg));
}

// Waits until the socket holds count unread bytes.
void waitForBytes(QTcpSocket& socket, qint64 count) {
  // The limit of 5000 holds for each wait, not for the whole loop. A timeout or a lost connection
  // ends the loop without a report, so callers must check the bytes themselves.
  while (socket.bytesAvailable() < count &&
         kvtWait::forReadyRead(socket, 5000, socket.bytesAvailable()) == kvtWait::Result::ready &&
         socket.state() == QAbstractSocket::ConnectedState) {
  }
}

TEST_F(ReadAnswer, CompleteParserLeavesTheRestInTheSocket) {
  kvttest::FakeServer server(
      {{FakeStep::readRequest(), FakeStep::send("A\r\nEND\nstream bytes"), FakeStep::hold()}});
  auto socket = connectTo(server);
  ASSERT_TRUE(socket);
  LineParser parser;
  EXPECT_TRUE(readAnswer(*socket, parser, {5000}));
  EXPECT_EQ(parser.lines, (QList<QByteArray>{"A\r\n", "END\n"}));
  EXPECT_FALSE(parser.ended.has_value());
  // The 12 bytes of "stream bytes" may arrive later than "END\n"; reading at once could see only
  // some of them.
  waitForBytes(*socket, 12);
  EXPECT_EQ(socket->readAll(), "stream bytes");
}

TEST_F(ReadAnswer, ClosedConnectionHandsOverWhatIsLeft) {
  for (const bool takeRest : {false, true}) {
    kvttest::FakeServer server(
        {{FakeStep::readRequest(), FakeStep::send("A\nlast"), FakeStep::close()}});
    auto socket = connectTo(server);
    ASSERT_TRUE(socket);
    LineParser parser;
    parser.takeRest = takeRest;
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(readAnswer(*socket, parser, {20000}));
    // Far below the wait limit of 20000, so it was the close that ended the answer and not
    // silence.
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_EQ(parser.lines, QList<QByteArray>{"A\n"});
    EXPECT_EQ(parser.ended, kvtAnswerEnd::closed);
    EXPECT_EQ(parser.rest, "last");
    // What the parser does not take stays in the socket.
    EXPECT_EQ(socket->bytesAvailable(), takeRest ? 0 : 4);
  }
}

TEST_F(ReadAnswer, SilenceEndsTheAnswerAfterTheWaitLimit) {
  // The pause of 1000 ms is longer than the wait limit of 300 ms used below, so the answer must
  // end before "ial\n" can complete the line, and "part" is handed over as the rest.
  kvttest::FakeServer server({{FakeStep::readRequest(), FakeStep::send("A\npart"),
                               FakeStep::pause(1000), FakeStep::send("ial\n"), FakeStep::hold()}});
  auto socket = connectTo(server);
  ASSERT_TRUE(socket);
  LineParser parser;
  QElapsedTimer timer;
  timer.start();
  EXPECT_TRUE(readAnswer(*socket, parser, {300}));
  const qint64 elapsed = timer.elapsed();
  EXPECT_GE(elapsed, 300);
  EXPECT_LT(elapsed, 1000);
  EXPECT_EQ(parser.lines, QList<QByteArray>{"A\n"});
  EXPECT_EQ(parser.ended, kvtAnswerEnd::silent);
  EXPECT_EQ(parser.rest, "part");
}

// One line in eight pieces, 200 ms apart, then the end.
kvttest::FakeScript tricklingLine() {
  // The newline comes after seven pauses, about 1400 ms, and "END" after 1600 ms. Both exceed a
  // wait limit of 1000 ms, while each single gap stays well below it.
  kvttest::FakeScript script{FakeStep::readRequest()};
  for (const char piece : QByteArray("trickle\n")) {
    script << FakeStep::send(QByteArray(1, piece)) << FakeStep::pause(200);
  }
  script << FakeStep::send("END\n") << FakeStep::hold();
  return script;
}

TEST_F(ReadAnswer, ArrivingBytesRestartTheWait) {
  kvttest::FakeServer server({tricklingLine()});
  auto socket = connectTo(server);
  ASSERT_TRUE(socket);
  LineParser parser;
  // Each piece restarts the wait of 1000 ms, so the slow line is read to its end although it takes
  // longer than that in all.
  EXPECT_TRUE(readAnswer(*socket, parser, {1000, Restart::onArrival}));
  EXPECT_EQ(parser.lines, (QList<QByteArray>{"trickle\n", "END\n"}));
  EXPECT_FALSE(parser.ended.has_value());
  EXPECT_GT(parser.feeds, 2);
}

TEST_F(ReadAnswer, OnlyTakenBytesRestartALineWait) {
  kvttest::FakeServer server({tricklingLine()});
  auto socket = connectTo(server);
  ASSERT_TRUE(socket);
  LineParser parser;
  QElapsedTimer timer;
  timer.start();
  // LineParser takes nothing until the newline at about 1400 ms, so the arriving letters do not
  // restart the wait and it runs out at 1000 ms.
  EXPECT_TRUE(readAnswer(*socket, parser, {1000, Restart::onTaken}));
  EXPECT_GE(timer.elapsed(), 1000);
  EXPECT_LT(timer.elapsed(), 1600);
  EXPECT_TRUE(parser.lines.isEmpty());
  EXPECT_EQ(parser.ended, kvtAnswerEnd::silent);
  // How many letters have arrived by then depends on timing, so the rest is only required to be a
  // beginning of the word.
  EXPECT_TRUE(QByteArray("trickle").startsWith(parser.rest));
}

TEST_F(ReadAnswer, TotalLimitEndsAnAnswerThatKeepsComing) {
  kvttest::FakeScript lines{FakeStep::readRequest()};
  // The lines would go on for about 4 s. Each taken line restarts the wait of 1000 ms, so only the
  // total limit of 800 ms can end this answer.
  for (int i = 0; i < 40; ++i) {
    lines << FakeStep::send("line\n") << FakeStep::pause(100);
  }
  kvttest::FakeServer server({lines});
  auto socket = connectTo(server);
  ASSERT_TRUE(socket);
  LineParser parser;
  QElapsedTimer timer;
  timer.start();
  EXPECT_TRUE(readAnswer(*socket, parser, {1000, Restart::onTaken, 800}));
  EXPECT_GE(timer.elapsed(), 800);
  EXPECT_LT(timer.elapsed(), 3000);
  EXPECT_EQ(parser.ended, kvtAnswerEnd::overdue);
  EXPECT_GE(parser.lines.size(), 2);
  EXPECT_LT(parser.lines.size(), 40);
}

TEST_F(ReadAnswer, StopRequestCutsTheReadingShort) {
  kvttest::FakeServer server({{FakeStep::readRequest(), FakeStep::send("A\n"), FakeStep::hold()}});
  kvtStopSignal stop;
  std::optional<bool> result;
  qint64 elapsedMs = -1;
  LineParser parser;
  std::thread reader([&]() {
    // Set inside the reader thread and before connecting, and cleared again before the thread
    // ends, as the signal is a local of the test.
    kvtWait::setThreadStopSignal(&stop);
    auto socket = connectTo(server);
    if (socket) {
      QElapsedTimer timer;
      timer.start();
      result = readAnswer(*socket, parser, {20000});
      elapsedMs = timer.elapsed();
    }
    kvtWait::setThreadStopSignal(nullptr);
  });
  const bool requested = server.waitForRequests(1, 5000);
  // The request has been seen by now; the delay gives the reader time to take "A\n" and to be
  // waiting when the stop is raised.
  QThread::msleep(300);
  stop.raise();
  reader.join();
  // Asserted only after the join: a failed ASSERT returns from the test, and destroying a thread
  // that is still joinable would terminate the program.
  ASSERT_TRUE(requested);
  // If the connection failed, result is still empty, which does not equal false, so that case
  // fails here too.
  EXPECT_EQ(result, false);
  EXPECT_LT(elapsedMs, 5000);
  // A stop is not an end of the answer: the parser is not told, and readAnswer() returns false
  // instead.
  EXPECT_FALSE(parser.ended.has_value());
}

}  // namespace
