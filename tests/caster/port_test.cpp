// The binary observation port with real loopback clients.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <csignal>
#include <memory>

#include "castersupport.h"
#include "kvtcaster.h"
#include "rawclient.h"
#include "testsupport.h"

namespace {

using kvttest::RawClient;

constexpr int week = 1562;
constexpr double second0 = 515300.0;
constexpr int markerAndRecord = 1 + castertest::recordBytes;

int epochBytes(int observations) { return observations * markerAndRecord + 2; }

class PortTest : public ::testing::Test {
 protected:
  void start(QVariantMap settings = {}) {
    ASSERT_TRUE(dir.isValid());
    outPath = dir.filePath(QStringLiteral("sync.txt"));
    port = kvttest::freePort();
    settings.insert(QStringLiteral("waitTime"), 1);
    settings.insert(QStringLiteral("outFile"), outPath);
    settings.insert(QStringLiteral("outPort"), QString::number(port));
    kvttest::resetSettings(settings);
    caster = std::make_unique<kvtCaster>(outPath, port);
    messages = std::make_unique<QSignalSpy>(caster.get(), &kvtCaster::newMessage);
  }

  // Connects a client and waits until the synchroniser has taken it; the
  // message tells how many clients the list holds after it.
  std::unique_ptr<RawClient> connectClient(int expectedClients, int receiveBuffer = 0) {
    auto client = std::make_unique<RawClient>(port, receiveBuffer);
    EXPECT_TRUE(client->connected());
    const qsizetype before = messages->size();
    while (messages->size() == before && messages->wait(10000)) {
    }
    EXPECT_EQ(messages->size(), before + 1);
    if (messages->size() > before) {
      EXPECT_EQ(messages->last().at(0).toByteArray(),
                "New Connection # " + QByteArray::number(expectedClients));
    }
    return client;
  }

  // n observations (satellites 1..n) of one second; the first one releases
  // the second before it.
  void feedSecond(double seconds, int n, const QByteArray& staID = "STA1") {
    for (int sat = 1; sat <= n; ++sat) {
      caster->newObs(staID, sat == 1, castertest::makeObs(week, seconds, sat));
    }
  }

  QTemporaryDir dir;
  QString outPath;
  int port = 0;
  std::unique_ptr<kvtCaster> caster;
  std::unique_ptr<QSignalSpy> messages;
};

TEST_F(PortTest, OnlyGpsGlonassAndSbasHaveARecordInBothOutputs) {
  start();
  auto client = connectClient(1);
  // Galileo, BeiDou, QZSS and NavIC records of a multiple signal stream:
  // the record has no room for them; a second with nothing else gives no epoch.
  const char systems[] = {'E', 'G', 'C', 'R', 'J', 'S', 'I'};
  for (int i = 0; i < 7; ++i) {
    caster->newObs("STA1", i == 0, castertest::makeObs(week, second0, 5, systems[i]));
  }
  caster->newObs("STA1", true, castertest::makeObs(week, second0 + 1, 5, 'E'));
  feedSecond(second0 + 2, 1);
  feedSecond(second0 + 3, 1);
  const QByteArray received = client->readExactly(epochBytes(3) + epochBytes(1));
  const std::vector<std::vector<castertest::t_record>> epochs = castertest::splitStream(received);
  ASSERT_EQ(epochs.size(), 2u);
  ASSERT_EQ(epochs[0].size(), 3u);
  EXPECT_EQ(epochs[0][0].satSys, 'S');  // newest first
  EXPECT_EQ(epochs[0][1].satSys, 'R');
  EXPECT_EQ(epochs[0][2].satSys, 'G');
  EXPECT_EQ(epochs[1][0].GPSWeeks, second0 + 2);
  const std::vector<std::vector<castertest::t_line>> lines =
      castertest::splitFile(kvttest::readFile(outPath));
  ASSERT_EQ(lines.size(), 2u);
  ASSERT_EQ(lines[0].size(), 3u);
  EXPECT_EQ(lines[0][0].sat, "S05");
  EXPECT_EQ(lines[0][2].sat, "G05");
}

TEST_F(PortTest, EpochsOf123And365Bytes) {
  start();
  auto client = connectClient(1);
  // What a client sends is ignored.
  ASSERT_TRUE(client->sendBytes(QByteArray(65536, 'x')));

  feedSecond(second0, 1, "ABCDEFGHIJKLMNOPQRSTU");
  feedSecond(second0 + 1, 3);
  feedSecond(second0 + 2, 1);

  const QByteArray one = client->readExactly(epochBytes(1));
  ASSERT_EQ(one.size(), 123);
  EXPECT_EQ(one[0], 'A');
  EXPECT_EQ(one[1], 'B');
  EXPECT_EQ(one[122], 'C');
  const QByteArray three = client->readExactly(epochBytes(3));
  ASSERT_EQ(three.size(), 365);
  for (int at : {1, 122, 243}) {
    EXPECT_EQ(three[at], 'B') << at;
  }
  EXPECT_EQ(three[364], 'C');

  const auto epochs = castertest::splitStream(one + three);
  ASSERT_EQ(epochs.size(), 2u);
  const castertest::t_record& cut = epochs[0][0];
  EXPECT_EQ(cut.statID, "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(cut.statIDRaw, QByteArray("ABCDEFGHIJKLMNOPQRST\0", 21));
  EXPECT_EQ(cut.satSys, 'G');
  EXPECT_EQ(cut.satNum, 1);
  EXPECT_EQ(cut.GPSWeek, week);
  EXPECT_EQ(cut.GPSWeeks, second0);
  EXPECT_EQ(cut.C1, 20000001.0);
  EXPECT_EQ(cut.L1, 105000001.0);
  EXPECT_EQ(cut.SNR1, 7);
  ASSERT_EQ(epochs[1].size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(epochs[1][i].statID, "STA1");
    EXPECT_EQ(epochs[1][i].satNum, 3 - i) << "newest first";
    EXPECT_EQ(epochs[1][i].GPSWeeks, second0 + 1);
  }

  // The file carries the same observations in the same order.
  const auto lines = castertest::splitFile(kvttest::readFile(outPath));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0][0].statID, "ABCDEFGHIJKLMNOPQRST");
  ASSERT_EQ(lines[1].size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(lines[1][i].sat, "G0" + std::to_string(3 - i));
  }
}

TEST_F(PortTest, SecondsOutsideTheSamplingSendNothing) {
  start({{QStringLiteral("binSampl"), 2}});
  auto client = connectClient(1);
  // Key of second0 is even; second0 + 1 and + 3 are left out.
  for (int i = 0; i <= 5; ++i) {
    feedSecond(second0 + i, 2);
  }
  const QByteArray stream = client->readExactly(3 * epochBytes(2));
  const auto epochs = castertest::splitStream(stream);
  ASSERT_EQ(epochs.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(epochs[i][0].GPSWeeks, second0 + 2 * i);
  }
}

// SIGPIPE back to its default for the duration: a write to a peer that went
// away must still come back as an error instead of ending the test process.
class DefaultSigpipe {
 public:
  DefaultSigpipe() { previous = std::signal(SIGPIPE, SIG_DFL); }
  ~DefaultSigpipe() { std::signal(SIGPIPE, previous); }

 private:
  void (*previous)(int);
};

// Without a pass of the event loop the closed connection shows only as a
// failing write; the process must survive the broken pipe.
TEST_F(PortTest, ClientWhoseWriteFailsIsDropped) {
  DefaultSigpipe sigpipe;
  start();
  auto reader = connectClient(1);
  auto closer = connectClient(2);
  feedSecond(second0, 2);
  feedSecond(second0 + 1, 2);
  ASSERT_EQ(closer->readExactly(epochBytes(2)).size(), epochBytes(2));
  closer->close();
  for (int i = 2; i < 5; ++i) {
    feedSecond(second0 + i, 2);
  }
  const QByteArray stream = reader->readExactly(4 * epochBytes(2));
  EXPECT_EQ(castertest::splitStream(stream).size(), 4u);
  auto probe = connectClient(2);
}

TEST_F(PortTest, ClosingAndStalledClientsAreDroppedOthersGetEveryEpoch) {
  DefaultSigpipe sigpipe;
  start();
  auto reader = connectClient(1);
  auto closer = connectClient(2);
  // A small receive window so that the stalled client's side fills soon.
  auto stalled = connectClient(3, 4096);

  QByteArray toReader;
  double second = second0;
  int released = 0;
  int buffered = 0;  // observations of the second fed last, not yet released
  // Feeds a second of n observations; returns the size of the one it released.
  auto feedNext = [&](int n) {
    feedSecond(second++, n);
    const int releasedSize = buffered;
    buffered = n;
    released += releasedSize > 0 ? 1 : 0;
    return releasedSize;
  };

  feedNext(3);
  int size = feedNext(3);
  toReader += reader->readExactly(epochBytes(size));
  EXPECT_EQ(closer->readExactly(epochBytes(size)), toReader);

  // The running program handles the socket's events between two releases. A
  // closed connection looks like one that only ended its sending until a write
  // is refused: the first epoch after the close still goes out, the peer's
  // reset fails the next.
  closer->close();
  QCoreApplication::processEvents();
  for (int i = 0; i < 2; ++i) {
    size = feedNext(30);
    toReader += reader->readExactly(epochBytes(size));
    QCoreApplication::processEvents();
  }
  ASSERT_EQ(toReader.size(), 2 * epochBytes(3) + epochBytes(30));

  // Reader, stalled and this one: the closed client has left the list.
  auto lateJoiner = connectClient(3);
  QByteArray toLateJoiner;

  // Enough for any send buffer the kernel may grant the stalled client.
  const long enough = 2 * castertest::tcpSendBufferCeiling() + (1 << 20);
  while (toLateJoiner.size() < enough) {
    size = feedNext(30);
    const QByteArray epoch = reader->readExactly(epochBytes(size));
    ASSERT_EQ(epoch.size(), epochBytes(size)) << "reader lost at epoch " << released;
    ASSERT_EQ(lateJoiner->readExactly(epoch.size()), epoch);
    toReader += epoch;
    toLateJoiner += epoch;
  }

  // Reader, late joiner and this one: the stalled client is gone.
  auto last = connectClient(3);

  const QByteArray toStalled = stalled->readToEnd();
  EXPECT_LT(toStalled.size(), toReader.size());
  EXPECT_GT(toStalled.size(), 0);
  EXPECT_TRUE(toReader.startsWith(toStalled)) << "a prefix of the stream, then the end";

  const auto epochs = castertest::splitStream(toReader);
  ASSERT_EQ(int(epochs.size()), released);
  for (int i = 0; i < released; ++i) {
    ASSERT_EQ(epochs[i].front().GPSWeeks, second0 + i);
  }
  // A client always begins with the 'A' of an epoch.
  EXPECT_EQ(castertest::splitStream(toLateJoiner).size(), epochs.size() - 3);
}

// Shutting down its sending side is a client's way to say it will send
// nothing; it keeps receiving every epoch.
TEST_F(PortTest, ClientThatEndsItsSendingKeepsReceiving) {
  start();
  auto quiet = connectClient(1);
  quiet->sendBytes("hello, and nothing more");
  quiet->shutdownSending();
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::processEvents();
    feedSecond(second0 + i, 2);
  }
  QCoreApplication::processEvents();
  const QByteArray stream = quiet->readExactly(4 * epochBytes(2));
  EXPECT_EQ(castertest::splitStream(stream).size(), 4u);
  auto second = connectClient(2);
}

}  // namespace
