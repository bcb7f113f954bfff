// scripts/rtcm3replay.py: re-dated frames decode to the recorded values with
// times moved to the present by one whole number of seconds, on stdout, over
// TCP, and served by a real Ntrip caster (str2str) reading the replay.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QThread>
#include <cmath>
#include <csignal>
#include <cstring>

#include "kvtgpstime.h"
#include "kvtutils.h"
#include "ntripcaster.h"
#include "rtcm3support.h"
#include "testsupport.h"

using namespace rtcm3test;

namespace {

const QDateTime recordingDay(QDate(2009, 12, 18), QTime(23, 7, 0), Qt::UTC);
const QString recording = QStringLiteral("streams/testglo.rtcm3");

struct decodedStream {
  std::vector<record> records;
  std::vector<gpsephemeris> gps;
  std::vector<glonassephemeris> glonass;
};

decodedStream decodeBytes(QByteArray bytes) {
  RTCM3Decoder decoder;
  ephemerisCollector collected(decoder.ephemerisSender());
  decoder.Decode(bytes.data(), int(bytes.size()));
  decodedStream out;
  out.records = takeRecords(decoder);
  out.gps = collected.gps;
  out.glonass = collected.glonass;
  return out;
}

decodedStream decodeOriginal() {
  fixedClock clock(recordingDay);
  return decodeBytes(kvttest::readFile(kvttest::dataPath(recording)));
}

double gpsSeconds(const record& r) { return r.GPSWeek * secondsPerWeek + r.GPSWeeks; }

// Host clock as GPS seconds, with today's GPS-UTC.
double hostGpsSeconds() {
  const QDateTime now = kvtClock::currentDateTimeUtc();
  int week;
  double second;
  gpsWeeksFromDateTime(now, week, second);
  return week * secondsPerWeek + second +
         gnumleap(now.date().year(), now.date().month(), now.date().day());
}

QStringList replayArguments(const QStringList& options) {
  return QStringList{QStringLiteral(KVT_SOURCE_DIR "/scripts/rtcm3replay.py")} + options +
         QStringList{QStringLiteral("--source-gps-utc"), QStringLiteral("15"),
                     kvttest::dataPath(recording)};
}

// The same records in the same order, every time moved by one whole number of
// seconds; returns that shift.
double expectRedated(const std::vector<record>& original, const std::vector<record>& redated) {
  EXPECT_EQ(redated.size(), original.size());
  if (redated.empty() || redated.size() != original.size()) {
    return 0;
  }
  const double shift = gpsSeconds(redated.front()) - gpsSeconds(original.front());
  EXPECT_EQ(shift, std::round(shift));
  for (size_t i = 0; i < original.size(); ++i) {
    record moved = original[i];
    const double seconds = gpsSeconds(original[i]) + shift;
    moved.GPSWeek = int(std::floor(seconds / secondsPerWeek));
    moved.GPSWeeks = seconds - moved.GPSWeek * secondsPerWeek;
    if (!(redated[i] == moved)) {
      ADD_FAILURE() << "record " << i << " differs";
      break;
    }
  }
  return shift;
}

// 1019 and 1020 pass unchanged: equal records, but for what the decoder takes
// from its time reference.
void expectSameEphemerides(const decodedStream& original, const decodedStream& redated) {
  ASSERT_EQ(redated.gps.size(), original.gps.size());
  ASSERT_EQ(redated.glonass.size(), original.glonass.size());
  for (size_t i = 0; i < original.gps.size(); ++i) {
    gpsephemeris a = original.gps[i];
    gpsephemeris b = redated.gps[i];
    EXPECT_EQ(b.gpsWeek % 1024, a.gpsWeek % 1024);
    a.gpsWeek = b.gpsWeek = 0;
    EXPECT_EQ(std::memcmp(&a, &b, sizeof(a)), 0) << i;
  }
  for (size_t i = 0; i < original.glonass.size(); ++i) {
    glonassephemeris a = original.glonass[i];
    glonassephemeris b = redated.glonass[i];
    a.gpsWeek = b.gpsWeek = a.gpsTow = b.gpsTow = 0;
    EXPECT_EQ(std::memcmp(&a, &b, sizeof(a)), 0) << i;
  }
}

class Replay : public testing::Test {
 protected:
  void SetUp() override {
    if (QStringLiteral(KVT_PYTHON3).isEmpty()) {
      GTEST_SKIP() << "no python3";
    }
  }
};

TEST_F(Replay, StdoutFramesDecodeToTheRecordingDatedToday) {
  const decodedStream original = decodeOriginal();
  const double before = hostGpsSeconds();
  QProcess replay;
  replay.start(QStringLiteral(KVT_PYTHON3), replayArguments({"--speed", "1000"}));
  ASSERT_TRUE(replay.waitForFinished(60000));
  ASSERT_EQ(replay.exitCode(), 0) << replay.readAllStandardError().toStdString();
  const decodedStream redated = decodeBytes(replay.readAllStandardOutput());
  const double after = hostGpsSeconds();
  const double shift = expectRedated(original.records, redated.records);
  const double first = gpsSeconds(original.records.front()) + shift;
  EXPECT_GE(first, std::floor(before) - 1);
  EXPECT_LE(first, after);
  expectSameEphemerides(original, redated);
}

QByteArray readUntilClosed(QTcpSocket& socket) {
  QByteArray received;
  while (socket.state() == QAbstractSocket::ConnectedState) {
    socket.waitForReadyRead(5000);
    received += socket.readAll();
  }
  return received + socket.readAll();
}

bool connectWithRetries(QTcpSocket& socket, int port) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    if (socket.waitForConnected(1000)) {
      return true;
    }
    socket.abort();
    QThread::msleep(50);
  }
  return false;
}

TEST_F(Replay, TcpClientReceivesTheRedatedStream) {
  const decodedStream original = decodeOriginal();
  const int port = kvttest::freePort();
  QProcess replay;
  replay.start(QStringLiteral(KVT_PYTHON3),
               replayArguments({"--speed", "1000", "--tcp-listen", QString::number(port)}));
  ASSERT_TRUE(replay.waitForStarted());
  QTcpSocket socket;
  ASSERT_TRUE(connectWithRetries(socket, port));
  const QByteArray received = readUntilClosed(socket);
  ASSERT_TRUE(replay.waitForFinished(60000));
  EXPECT_EQ(replay.exitCode(), 0) << replay.readAllStandardError().toStdString();
  expectRedated(original.records, decodeBytes(received).records);
}

bool sameValues(std::vector<record> a, const std::vector<record>& b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    a[i].GPSWeek = b[i].GPSWeek;
    a[i].GPSWeeks = b[i].GPSWeeks;
    if (!(a[i] == b[i])) {
      return false;
    }
  }
  return true;
}

// The replay behind a real caster: str2str reads it as a TCP client and serves
// it as mount point TEST; an Ntrip client joins and decodes what it gets.
TEST_F(Replay, RealCasterServesTheRedatedStream) {
  if (QStandardPaths::findExecutable(QStringLiteral("str2str")).isEmpty()) {
    GTEST_SKIP() << "no str2str";
  }
  const std::vector<std::vector<record>> originalEpochs = epochsOf(decodeOriginal().records);
  const int replayPort = kvttest::freePort();
  int casterPort = kvttest::freePort();
  while (casterPort == replayPort) {
    casterPort = kvttest::freePort();
  }
  QProcess replay;
  replay.start(QStringLiteral(KVT_PYTHON3),
               replayArguments({"--speed", "40", "--start-delay", "1.5", "--tcp-listen",
                                QString::number(replayPort)}));
  ASSERT_TRUE(replay.waitForStarted());
  // str2str retries its input connection every 200 ms until the replay listens.
  QProcess caster;
  QString error;
  ASSERT_TRUE(kvttest::startStr2str(
      caster,
      {"-r", "200", "-in", QStringLiteral("tcpcli://127.0.0.1:%1").arg(replayPort), "-out",
       QStringLiteral("ntripc://user:pass@:%1/TEST:TEST;RTCM 3.0;1004(1),1012(1)").arg(casterPort)},
      casterPort, error, [&replay]() { return replay.state() == QProcess::Running; }))
      << error.toStdString();

  QTcpSocket socket;
  ASSERT_TRUE(connectWithRetries(socket, casterPort));

  socket.write("GET /TEST HTTP/1.0\r\nUser-Agent: NTRIP kvt-test\r\nAuthorization: Basic " +
               QByteArray("user:pass").toBase64() + "\r\n\r\n");
  QByteArray received;
  while (!received.contains("\r\n") && socket.waitForReadyRead(10000)) {
    received += socket.readAll();
  }
  ASSERT_TRUE(received.startsWith("ICY 200 OK\r\n")) << received.left(100).toStdString();
  received.remove(0, 12);

  // Decode as the bytes arrive, until the last epoch of the recording is there
  // or the replay has ended and the caster has nothing more.
  RTCM3Decoder decoder;
  std::vector<record> records;
  const size_t lastEpochSize = originalEpochs.back().size();
  auto lastEpochArrived = [&] {
    return records.size() >= lastEpochSize &&
           sameValues(originalEpochs.back(),
                      std::vector<record>(records.end() - long(lastEpochSize), records.end()));
  };
  for (;;) {
    decoder.Decode(received.data(), int(received.size()));
    const std::vector<record> more = takeRecords(decoder);
    records.insert(records.end(), more.begin(), more.end());
    if (lastEpochArrived() ||
        !socket.waitForReadyRead(replay.state() == QProcess::Running ? 10000 : 2000)) {
      break;
    }
    received = socket.readAll();
  }
  socket.abort();
  kvttest::endProcess(caster, SIGTERM);  // str2str does not stop at the end of its input
  replay.waitForFinished(30000);

  // The first epoch may have been joined half-way; every later one must be a
  // recorded epoch, in order, dated by one shift.
  const std::vector<std::vector<record>> epochs = epochsOf(records);
  ASSERT_GE(epochs.size(), 20u);
  size_t start = 0;
  while (start < originalEpochs.size() && !sameValues(originalEpochs[start], epochs[1])) {
    ++start;
  }
  ASSERT_LT(start, originalEpochs.size());
  const double shift = gpsSeconds(epochs[1].front()) - gpsSeconds(originalEpochs[start].front());
  EXPECT_EQ(shift, std::round(shift));
  ASSERT_EQ(epochs.size() - 1, originalEpochs.size() - start);
  for (size_t e = 1; e < epochs.size(); ++e) {
    const std::vector<record>& expected = originalEpochs[start + e - 1];
    EXPECT_TRUE(sameValues(expected, epochs[e])) << e;
    for (const record& r : epochs[e]) {
      EXPECT_EQ(gpsSeconds(r), gpsSeconds(expected.front()) + shift) << e;
    }
  }
}

}  // namespace
