// The source-table reader: cache, forced downloads, one download at a time
// per caster, silent, trickling and unreachable casters, and stop requests.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <memory>

#include "fakeserver.h"
#include "kvtrequestresponse.h"
#include "kvtrequestwait.h"
#include "kvtsourcetable.h"
#include "kvtversion.h"
#include "testsupport.h"

namespace {

using kvttest::answering;
using kvttest::FakeScript;
using kvttest::FakeServer;
using kvttest::FakeStep;

// The Server line and the empty line are sent but are missing from tableLines below, so each
// comparison of the two also shows that the header is dropped.
const QByteArray table =
    "SOURCETABLE 200 OK\r\n"
    "Server: NTRIP test caster\r\n"
    "\r\n"
    "STR;MOUNT0;Frankfurt;RTCM 3.0;1004(1);2;GPS;EUREF;DEU;50.09;8.66;0;0;x;none;B;N;2400;\r\n"
    "NET;EUREF;EUREF;B;N;http://www.euref.eu;none;http://register.example/euref;none\r\n"
    "ENDSOURCETABLE\r\n";

// The status line, the records and the end: what the reader keeps.
const QStringList tableLines = {
    "SOURCETABLE 200 OK\r\n",
    "STR;MOUNT0;Frankfurt;RTCM 3.0;1004(1);2;GPS;EUREF;DEU;50.09;8.66;0;0;x;none;B;N;2400;\r\n",
    "NET;EUREF;EUREF;B;N;http://www.euref.eu;none;http://register.example/euref;none\r\n",
    "ENDSOURCETABLE\r\n",
};

// Most tests share this host and thereby one cache entry. They begin with a forced download, so
// that what an earlier test left in the cache has no effect.
const QString host = QStringLiteral("127.0.0.1");

// The two limits outlive the test that sets them. They are put back both before and after each
// test, so that a short limit does not cut off the downloads of other tests.
class SourceTable : public ::testing::Test {
 protected:
  void SetUp() override {
    kvttest::resetSettings();
    setSourceTableLimits(defaultTableWaitMs, defaultTableTotalMs);
  }
  void TearDown() override { setSourceTableLimits(defaultTableWaitMs, defaultTableTotalMs); }
};

TEST_F(SourceTable, DownloadsAndRequestsTheRoot) {
  FakeServer server({answering(table)});
  QStringList lines;
  EXPECT_EQ(getFullTable(host, server.port(), lines, true), 0);
  EXPECT_EQ(lines, tableLines);
  ASSERT_EQ(server.requests().size(), 1);
  // No Authorization line, because no user is given, and no position.
  EXPECT_EQ(server.requests()[0], QByteArray("GET / HTTP/1.0\r\nUser-Agent: NTRIP KVT/") +
                                      kvtVersion + "\r\nHost: 127.0.0.1\r\n\r\n");
}

TEST_F(SourceTable, CachedCopyServesAnyPortWithoutTraffic) {
  FakeServer server({answering(table)});
  QStringList lines;
  ASSERT_EQ(getFullTable(host, server.port(), lines, true), 0);
  // The old content has to be replaced, not added to.
  QStringList cached = {QStringLiteral("stale")};
  // Nobody listens on this port, so success can come only from the cache. The entry goes by the
  // host alone, whatever the port.
  EXPECT_EQ(getFullTable(host, kvttest::freePort(), cached, false), 0);
  EXPECT_EQ(cached, tableLines);
  EXPECT_EQ(server.connectionCount(), 1);
}

TEST_F(SourceTable, AlwaysReadReplacesTheCacheAlsoWithAnEmptyAnswer) {
  FakeServer first({answering(table)});
  QStringList lines;
  ASSERT_EQ(getFullTable(host, first.port(), lines, true), 0);
  // The connection closes without a byte of answer. That still counts as a completed read: the
  // result is 0 and the empty table replaces the cached one.
  FakeServer second({{FakeStep::readRequest(), FakeStep::close()}});
  EXPECT_EQ(getFullTable(host, second.port(), lines, true), 0);
  EXPECT_TRUE(lines.isEmpty());
  EXPECT_EQ(getFullTable(host, second.port(), lines, false), 0);
  EXPECT_TRUE(lines.isEmpty());
  // Still one connection: an empty entry is served from the cache like a full one and does not
  // cause a new download.
  EXPECT_EQ(second.connectionCount(), 1);
}

TEST_F(SourceTable, UnreachableCasterKeepsTheCachedTable) {
  FakeServer server({answering(table)});
  QStringList lines;
  ASSERT_EQ(getFullTable(host, server.port(), lines, true), 0);
  lines = QStringList{QStringLiteral("old")};
  // Without a connection the caller's lines are cleared, but the cache entry stays. The next call,
  // which permits the cache, finds it although port 1 would not answer.
  EXPECT_EQ(getFullTable(host, kvttest::freePort(), lines, true), -1);
  EXPECT_TRUE(lines.isEmpty());
  EXPECT_EQ(getFullTable(host, 1, lines, false), 0);
  EXPECT_EQ(lines, tableLines);
}

TEST_F(SourceTable, SilentCasterKeepsWhatArrived) {
  // A short wait for more data, so that the held connection is given up after 300 ms and not after
  // the default time.
  setSourceTableLimits(300, defaultTableTotalMs);
  FakeServer server({{FakeStep::readRequest(), FakeStep::send(table.left(table.indexOf("NET;"))),
                      FakeStep::hold()}});
  QStringList lines;
  EXPECT_EQ(getFullTable(host, server.port(), lines, true), 0);
  // The status and the STR record came before the silence. They are returned as a success and also
  // stored, as the second call shows.
  EXPECT_EQ(lines, tableLines.mid(0, 2));
  QStringList cached;
  EXPECT_EQ(getFullTable(host, server.port(), cached, false), 0);
  EXPECT_EQ(cached, lines);
}

// A caster that trickles its table, each byte well within the wait for more,
// is cut off at the limit of the whole download.
TEST_F(SourceTable, TricklingCasterIsCutOffAtTheTotalLimit) {
  // The wait for more data is longer than the total limit, and the bytes come 50 ms apart, so only
  // the total limit can end this download.
  setSourceTableLimits(1000, 800);
  FakeScript trickle = {FakeStep::readRequest(), FakeStep::send(table.left(table.indexOf("NET;")))};
  // 100 bytes at 50 ms take about 5 s, well beyond the 3 s allowed below. A reader without a total
  // limit would fail the test.
  for (int i = 0; i < 100; ++i) {
    trickle << FakeStep::send("x") << FakeStep::pause(50);
  }
  FakeServer server({trickle});
  QStringList lines;
  QElapsedTimer timer;
  timer.start();
  EXPECT_EQ(getFullTable(host, server.port(), lines, true), 0);
  EXPECT_GE(timer.elapsed(), 800);
  EXPECT_LT(timer.elapsed(), 3000);
  // The run of x did not reach a line end and is not kept.
  EXPECT_EQ(lines, tableLines.mid(0, 2));

  // Without a whole line by then, the caster did not answer in time.
  FakeScript noLine = {FakeStep::readRequest()};
  for (int i = 0; i < 100; ++i) {
    noLine << FakeStep::send("S") << FakeStep::pause(50);
  }
  FakeServer nothing({noLine});
  kvtTableFailure why;
  // The result is 0 because the connection was made; only the reason tells that no line came.
  // Bytes kept arriving, yet without a whole line this counts as silence.
  EXPECT_EQ(getFullTable(host, nothing.port(), lines, true, why), 0);
  EXPECT_TRUE(lines.isEmpty());
  EXPECT_EQ(why.reason, kvtTableFailure::Reason::silent);
}

TEST_F(SourceTable, ErrorAnswerIsStoredAlone) {
  FakeServer server({answering("HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: x\r\n\r\n")});
  QStringList lines;
  EXPECT_EQ(getFullTable(host, server.port(), lines, true), 0);
  EXPECT_EQ(lines, QStringList{"HTTP/1.0 401 Unauthorized\r\n"});
}

TEST_F(SourceTable, SaysWhyNoTableCame) {
  setSourceTableLimits(300, defaultTableTotalMs);
  using Reason = kvtTableFailure::Reason;
  // The result tells whether a connection came about, the reason tells what became of the table.
  // The answer is filled in only when the caster sent something that is no table.
  struct Case {
    const char* what;
    FakeScript script;
    int result;
    Reason reason;
    kvtConnectFailure connection;
    QString answer;
  };
  // All five cases connect and so give 0, even silence and a bare close. A caller that looks at
  // the result alone cannot tell them from a table. The rejected answer is reported without its
  // line end.
  const QList<Case> cases = {
      {"a table", answering(table), 0, Reason::none, kvtConnectFailure::none, {}},
      {"a table behind an HTTP header",
       answering("HTTP/1.1 200 OK\r\nContent-Type: gnss/sourcetable\r\n\r\n"
                 "STR;MOUNT0;Frankfurt;RTCM 3.0\r\nENDSOURCETABLE\r\n"),
       0,
       Reason::none,
       kvtConnectFailure::none,
       {}},
      {"silence",
       {FakeStep::readRequest(), FakeStep::hold()},
       0,
       Reason::silent,
       kvtConnectFailure::none,
       {}},
      {"a close",
       {FakeStep::readRequest(), FakeStep::close()},
       0,
       Reason::closed,
       kvtConnectFailure::none,
       {}},
      {"a rejection", answering("HTTP/1.0 401 Unauthorized\r\n\r\n"), 0, Reason::notATable,
       kvtConnectFailure::none, QStringLiteral("HTTP/1.0 401 Unauthorized")},
  };
  for (const Case& c : cases) {
    // A server of its own for each case, so that a held or closed connection does not affect the
    // next one.
    FakeServer server({c.script});
    QStringList lines;
    kvtTableFailure why;
    EXPECT_EQ(getFullTable(host, server.port(), lines, true, why), c.result) << c.what;
    EXPECT_EQ(why.reason, c.reason) << c.what;
    EXPECT_EQ(why.connection, c.connection) << c.what;
    EXPECT_EQ(why.answer, c.answer) << c.what;
  }

  QStringList lines;
  // This object is reused for all the calls below, so each of them must also overwrite what the
  // one before left in it.
  kvtTableFailure why;
  EXPECT_EQ(getFullTable(host, kvttest::freePort(), lines, true, why), -1);
  EXPECT_EQ(why.reason, Reason::noConnection);
  EXPECT_EQ(why.connection, kvtConnectFailure::refused);
  // An empty host and port 0 are reported as a bad address, unlike the refused connection above,
  // though the result is -1 for each.
  EXPECT_EQ(getFullTable(QString(), 2101, lines, true, why), -1);
  EXPECT_EQ(why.connection, kvtConnectFailure::badAddress);
  EXPECT_EQ(getFullTable(host, 0, lines, true, why), -1);
  EXPECT_EQ(why.connection, kvtConnectFailure::badAddress);
  // A table from the cache is no failure.
  EXPECT_EQ(getFullTable(host, 1, lines, false, why), 0);
  EXPECT_EQ(why.reason, Reason::none);
}

TEST_F(SourceTable, TheTableArrivingInPiecesIsTheSame) {
  FakeScript script = {FakeStep::readRequest()};
  // Seven bytes do not match the line lengths, so lines are cut at changing places. The pauses
  // make it likely that the pieces arrive as separate reads.
  for (qsizetype i = 0; i < table.size(); i += 7) {
    script.append(FakeStep::send(table.mid(i, 7)));
    script.append(FakeStep::pause(2));
  }
  FakeServer server({script});
  QStringList lines;
  EXPECT_EQ(getFullTable(host, server.port(), lines, true), 0);
  EXPECT_EQ(lines, tableLines);
}

// Tables of other hosts give way to a new one beyond the cache's budget,
// oldest first.
TEST_F(SourceTable, TheCacheKeepsToItsBudget) {
  // Each table takes most of the reader's budget; two fit into the cache.
  QByteArray big = "SOURCETABLE 200 OK\r\n";
  const QByteArray record = "STR;" + QByteArray(200, 'x') +
                            ";RTCM 3.0;1004(1);2;GPS;NET;DEU;50;8;0;0;x;none;B;N;2400;\r\n";
  // As many records as take three quarters of what the reader keeps, so that the table itself is
  // not cut. The division rounds down, and the remaining quarter has room for the status and the
  // end line.
  const qsizetype wanted =
      kvtSourceTableReader::maxKeptCost * 3 / 4 / kvtSourceTableReader::lineCost(record);
  for (qsizetype i = 0; i < wanted; ++i) {
    big += record;
  }
  big += "ENDSOURCETABLE\r\n";
  FakeServer server({answering(big)});
  // Three spellings of the loopback address reach the same server but count as different hosts, so
  // each gets a cache entry of its own.
  const QStringList hosts = {"127.0.0.1", "localhost", "127.1"};
  for (const QString& each : hosts) {
    QStringList lines;
    ASSERT_EQ(getFullTable(each, server.port(), lines, true), 0);
    // The records plus the status and the end line: the table came through whole.
    ASSERT_EQ(lines.size(), wanted + 2);
  }
  EXPECT_EQ(server.connectionCount(), 3);
  // The first host's table went; the later two are served from the cache.
  QStringList lines;
  for (const QString& each : {hosts[1], hosts[2]}) {
    EXPECT_EQ(getFullTable(each, server.port(), lines, false), 0);
    EXPECT_EQ(lines.size(), wanted + 2);
  }
  EXPECT_EQ(server.connectionCount(), 3);
  // The cache is permitted here, but the entry is gone, so the table is downloaded again. The
  // fourth connection is the evidence that the oldest entry was the one removed.
  EXPECT_EQ(getFullTable(hosts[0], server.port(), lines, false), 0);
  EXPECT_EQ(server.connectionCount(), 4);
}

// Runs getFullTable in a thread of its own, optionally with a stop signal.
class TableThread {
 public:
  explicit TableThread(int port, bool stoppable) {
    // The thread uses this object's members, so the object must stay in place until the thread has
    // ended. It starts in the constructor body, when all members are initialized.
    thread.reset(QThread::create([this, port, stoppable]() {
      if (stoppable) {
        // Set from inside the new thread, because the signal applies to the thread that makes the
        // call. Without it stop has no effect on the download.
        kvtWait::setThreadStopSignal(&stopSignal);
      }
      QStringList lines;
      result = getFullTable(host, port, lines, true, why);
      received = lines;
      kvtWait::setThreadStopSignal(nullptr);
    }));
    thread->start();
  }
  ~TableThread() {
    // The thread must end before its members are destroyed. A thread that was not made stoppable
    // does not see the signal, so the destructor then waits for the download to finish by itself.
    stopSignal.raise();
    thread->wait();
  }
  void stop() { stopSignal.raise(); }
  bool wait(int ms) { return thread->wait(ms); }

  std::unique_ptr<QThread> thread;
  kvtStopSignal stopSignal;
  // Starts at 1, which the downloads here do not return, so an unfinished run differs from success
  // (0) and failure (-1). The two members below are not atomic and may be read only after wait has
  // succeeded.
  std::atomic<int> result{1};
  QStringList received;
  kvtTableFailure why;
};

TEST_F(SourceTable, OneDownloadAtATimeFromACaster) {
  // The pause keeps the first download open for 300 ms, long enough for the second thread to
  // overlap with it if nothing held it back.
  FakeServer server(
      {{FakeStep::readRequest(), FakeStep::pause(300), FakeStep::send(table), FakeStep::close()}});
  {
    TableThread first(server.port(), false);
    TableThread second(server.port(), false);
    ASSERT_TRUE(first.wait(10000));
    ASSERT_TRUE(second.wait(10000));
    EXPECT_EQ(first.result.load(), 0);
    EXPECT_EQ(second.result.load(), 0);
    EXPECT_EQ(first.received, tableLines);
    EXPECT_EQ(second.received, tableLines);
  }
  // The second thread waits for its turn and then downloads for itself, since both calls force a
  // read; it does not take over the first one's table.
  EXPECT_EQ(server.connectionCount(), 2);
  EXPECT_EQ(server.maxConcurrent(), 1);
}

TEST_F(SourceTable, StopEndsADownloadInProgress) {
  FakeServer server(
      {{FakeStep::readRequest(), FakeStep::send("SOURCETABLE 200 OK\r\n"), FakeStep::hold()}});
  TableThread reader(server.port(), true);
  // Makes sure that the stop meets a running download and not one that has yet to connect.
  ASSERT_TRUE(server.waitForRequests(1, 10000));
  reader.stop();
  // Without the stop the silent caster would hold it for 10 s.
  ASSERT_TRUE(reader.wait(5000));
  // Unlike silence, a stop discards the status line that had already arrived and counts as a
  // failure.
  EXPECT_EQ(reader.result.load(), -1);
  EXPECT_EQ(reader.why.reason, kvtTableFailure::Reason::stopped);
  QStringList lines = {QStringLiteral("kept")};
  // The lock is free again and nothing was cached from the cut download.
  FakeServer next({answering(table)});
  EXPECT_EQ(getFullTable(host, next.port(), lines, true), 0);
  EXPECT_EQ(lines, tableLines);
}

TEST_F(SourceTable, StopEndsTheWaitForAnotherThreadsDownload) {
  // The holder is busy for 3 s, and the waiter is given 2.5 s, so the waiter cannot have ended
  // because the holder finished.
  FakeServer slow(
      {{FakeStep::readRequest(), FakeStep::pause(3000), FakeStep::send(table), FakeStep::close()}});
  TableThread holder(slow.port(), false);
  // The holder must have its connection before the waiter starts; otherwise the waiter might
  // become the one that downloads.
  ASSERT_TRUE(slow.waitForRequests(1, 10000));
  TableThread waiter(slow.port(), true);
  waiter.stop();
  ASSERT_TRUE(waiter.wait(2500));
  EXPECT_EQ(waiter.result.load(), -1);
  EXPECT_EQ(waiter.why.reason, kvtTableFailure::Reason::stopped);
  // The waiter gave up before it opened a connection of its own, and the holder's download goes on
  // undisturbed.
  EXPECT_EQ(slow.connectionCount(), 1);
  ASSERT_TRUE(holder.wait(10000));
  EXPECT_EQ(holder.result.load(), 0);
}

// A caster that withholds or trickles its table holds up no download from
// another caster, also on the same host.
TEST_F(SourceTable, ADownloadFromAnotherCasterDoesNotWait) {
  FakeServer withholding({{FakeStep::readRequest(), FakeStep::hold()}});
  // Stoppable, so that the destructor can end the held download at once and need not wait for its
  // limit.
  TableThread holder(withholding.port(), true);
  ASSERT_TRUE(withholding.waitForRequests(1, 10000));
  FakeServer other({answering(table)});
  QElapsedTimer timer;
  timer.start();
  QStringList lines;
  EXPECT_EQ(getFullTable(host, other.port(), lines, true), 0);
  EXPECT_LT(timer.elapsed(), 2000);
  EXPECT_EQ(lines, tableLines);
  // The first download is still running, so the two did overlap. Had it ended before, the short
  // time measured above would prove nothing.
  EXPECT_FALSE(holder.wait(0));
}

}  // namespace
