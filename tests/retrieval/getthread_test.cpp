// The retrieval thread against a real Ntrip caster (str2str) and, for the
// answers a real caster does not give, against a scripted loopback server.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <iostream>
#include <memory>
#include <vector>

#include "fakeserver.h"
#include "kvtcaster.h"
#include "kvtgetthread.h"
#include "kvtmountpoints.h"
#include "kvtutils.h"
#include "ntripcaster.h"
#include "rinexreader.h"
#include "streamrecorder.h"
#include "streamthreads.h"
#include "testsupport.h"

namespace {

using kvttest::FakeScript;
using kvttest::FakeServer;
using kvttest::FakeStep;
using kvttest::waitUntil;

const QString recording = kvttest::dataPath(QStringLiteral("streams/oemv-1004.rtcm3"));
// GPS 2009-12-18 23:07:00 is UTC 23:06:45 (GPS-UTC 15 s): the recording's first epoch.
const QDateTime recordingStartUtc(QDate(2009, 12, 18), QTime(23, 6, 45), Qt::UTC);

// Long enough for every wait of these tests on a loaded machine.
constexpr int patienceMs = 30000;
// Real time before the caster's first epoch, so that every thread has joined on a loaded machine.
constexpr int leadMs = 2000;

QString entry(const QString& url, const char* format = "ZERO") {
  return url + QLatin1Char(' ') + QLatin1String(format) + QStringLiteral(" 50.09 8.66 no");
}

QString fakeUrl(const FakeServer& server, const char* mount = "TEST") {
  return QStringLiteral("//user:pass@127.0.0.1:%1/%2").arg(server.port()).arg(mount);
}

class Retrieval : public ::testing::Test, protected kvttest::StreamThreads {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    kvtClock::setFixed(recordingStartUtc);
  }
  void TearDown() override {
    threads.clear();
    kvtClock::reset();
  }

  // Starts the first stream and waits until its thread has ended by itself and
  // its log lines have arrived.
  void runUntilTheThreadEnds() {
    kvtGetThread* thread = start(0);
    ASSERT_TRUE(thread->wait(patienceMs));
    waitUntil([&]() { return !recorder.messages.isEmpty(); }, patienceMs);
  }

  bool rawFileReaches(const QByteArray& staID, qint64 size) {
    return waitUntil([&]() { return QFileInfo(rawFile(staID)).size() >= size; }, patienceMs);
  }
};

TEST_F(Retrieval, TwoZeroStreamsFromARealCasterStoreItsBytesExactly) {
  kvttest::NtripCaster caster;
  ASSERT_TRUE(caster.start({recording, QStringLiteral("TEST"), QStringLiteral("user"),
                            QStringLiteral("pass"), 10, 0, leadMs}))
      << caster.error().toStdString();
  const QString url = caster.entryUrl(QStringLiteral("user"), QStringLiteral("pass"));
  configure({entry(url), entry(url)});
  start(0);
  start(1);

  const QByteArray served = kvttest::readFile(recording);
  ASSERT_TRUE(rawFileReaches("TEST", served.size()));
  ASSERT_TRUE(rawFileReaches("TES1", served.size()));
  EXPECT_EQ(kvttest::readFile(rawFile("TEST")), served);
  EXPECT_EQ(kvttest::readFile(rawFile("TES1")), served);
  ASSERT_TRUE(waitUntil([&]() { return recorder.bytes >= 2.0 * served.size(); }, patienceMs));
  EXPECT_EQ(recorder.bytes, 2.0 * served.size());
  EXPECT_EQ(recorder.countMessage("Get Data: TEST in original format"), 1);
  EXPECT_EQ(recorder.countMessage("Get Data: TES1 in original format"), 1);
  EXPECT_FALSE(recorder.hasMessageContaining("reconnecting"));
}

TEST_F(Retrieval, WrongPasswordAtARealCasterEndsTheThread) {
  kvttest::NtripCaster caster;
  ASSERT_TRUE(caster.start(
      {recording, QStringLiteral("TEST"), QStringLiteral("user"), QStringLiteral("pass"), 10, 0}))
      << caster.error().toStdString();
  configure({entry(caster.entryUrl(QStringLiteral("user"), QStringLiteral("wrong")))});
  ASSERT_NO_FATAL_FAILURE(runUntilTheThreadEnds());
  // The caster's source-table has no NET record: the page stays empty.
  EXPECT_EQ(recorder.messages,
            QList<QByteArray>{"TEST: Caster Response: HTTP/1.0 401 Unauthorized\r\n"
                              "          Adjust User-ID and Password Register, see\n"
                              "          "});
  EXPECT_FALSE(QFileInfo::exists(rawFile("TEST")));
  EXPECT_EQ(recorder.stateKinds(), QList<kvtStreamState::Kind>({kvtStreamState::Kind::connecting,
                                                                kvtStreamState::Kind::rejected}));
}

TEST_F(Retrieval, RejectionNamesTheRegistrationPageOfTheNetwork) {
  const QByteArray table =
      "SOURCETABLE 200 OK\r\n\r\n"
      "STR;OTHER;x;RTCM 3.0;1004(1);2;GPS;NETB;DEU;50;8;0;0;x;none;B;N;2400;\r\n"
      "STR;TEST;Frankfurt;RTCM 3.0;1004(1);2;GPS;NETA;DEU;50;8;0;0;x;none;B;N;2400;\r\n"
      "NET;NETB;B;B;N;http://b.example;none;http://register.b.example;none\r\n"
      "NET;NETA;A;B;N;http://a.example;none;http://register.a.example/form;none\r\n"
      "ENDSOURCETABLE\r\n";
  FakeServer server(kvttest::answeringInTurn({"HTTP/1.0 401 Unauthorized\r\n", table}));
  configure({entry(fakeUrl(server))});
  ASSERT_NO_FATAL_FAILURE(runUntilTheThreadEnds());
  EXPECT_EQ(recorder.messages,
            QList<QByteArray>{"TEST: Caster Response: HTTP/1.0 401 Unauthorized\r\n"
                              "          Adjust User-ID and Password Register, see\n"
                              "          http://register.a.example/form"});
  ASSERT_EQ(server.requests().size(), 2);
  EXPECT_TRUE(server.requests()[1].startsWith("GET / HTTP/1.0\r\n"));
  EXPECT_FALSE(server.requests()[1].contains("Authorization"));
}

TEST_F(Retrieval, ProxyHeaderBeforeTheCastersAnswerIsAccepted) {
  const QByteArray payload = kvttest::readFile(recording).left(3000);
  FakeServer server(
      {{FakeStep::readRequest(),
        FakeStep::send("HTTP/1.0 200 OK\r\nVia: 1.0 proxy\r\nConnection: close\r\n\r\n"
                       "ICY 200 OK\r\n" +
                       payload),
        FakeStep::hold()}});
  configure({entry(fakeUrl(server))});
  start(0);
  ASSERT_TRUE(rawFileReaches("TEST", payload.size()));
  EXPECT_EQ(kvttest::readFile(rawFile("TEST")), payload);
  ASSERT_TRUE(waitUntil([&]() { return !recorder.messages.isEmpty(); }, patienceMs));
  EXPECT_EQ(recorder.messages, QList<QByteArray>{"Get Data: TEST in original format"});
}

TEST_F(Retrieval, AnswerSplitOverSeveralReadsWithDataBehindIt) {
  const QByteArray payload = kvttest::readFile(recording).left(500);
  FakeServer server({{FakeStep::readRequest(), FakeStep::send("IC"), FakeStep::pause(50),
                      FakeStep::send("Y 200 OK\r"), FakeStep::pause(50),
                      FakeStep::send("\n" + payload), FakeStep::hold()}});
  configure({entry(fakeUrl(server))});
  start(0);
  ASSERT_TRUE(rawFileReaches("TEST", payload.size()));
  EXPECT_EQ(kvttest::readFile(rawFile("TEST")), payload);
}

TEST_F(Retrieval, SourceTableAnswerIsAWrongResponseAndRetried) {
  const QByteArray payload("raw bytes");
  FakeServer server(
      {{FakeStep::readRequest(),
        FakeStep::send("SOURCETABLE 200 OK\r\nServer: x\r\nContent-Type: text/plain\r\n\r\n"
                       "STR;OTHER;x;RTCM 3.0\r\nENDSOURCETABLE\r\n"),
        FakeStep::close()},
       {FakeStep::readRequest(), FakeStep::send("ICY 200 OK\r\n" + payload), FakeStep::hold()}});
  configure({entry(fakeUrl(server))});
  start(0, 2000, 20);
  ASSERT_TRUE(rawFileReaches("TEST", payload.size()));
  ASSERT_TRUE(waitUntil([&]() { return recorder.messages.size() >= 3; }, patienceMs));
  EXPECT_EQ(recorder.messages.value(0), "TEST: Wrong Caster Response:\nSTR;OTHER;x;RTCM 3.0\r\n");
  EXPECT_EQ(recorder.messages.value(1), "TEST: initRun failed, reconnecting");
  EXPECT_EQ(recorder.messages.value(2), "Get Data: TEST in original format");
}

// The caster's line reaches the log with its own line end only: control
// characters in it cannot forge log lines or send terminal escapes.
TEST_F(Retrieval, GarbageAnswerIsAWrongResponse) {
  const QByteArray garbage("\x01\xfe\x7f garbage\r\x1b[2J\r\n", 18);
  FakeServer server({{FakeStep::readRequest(), FakeStep::send(garbage), FakeStep::hold()}});
  configure({entry(fakeUrl(server))});
  start(0, 2000, 20);
  ASSERT_TRUE(waitUntil([&]() { return recorder.messages.size() >= 2; }, patienceMs));
  EXPECT_EQ(recorder.messages[0], "TEST: Wrong Caster Response:\n_\xfe_ garbage__[2J\r\n");
  EXPECT_EQ(recorder.messages[1], "TEST: initRun failed, reconnecting");
}

TEST_F(Retrieval, SilenceAfterTheRequestIsAResponseTimeout) {
  FakeServer server({{FakeStep::readRequest(), FakeStep::hold()}});
  configure({entry(fakeUrl(server))});
  start(0, 300, 20);
  ASSERT_TRUE(waitUntil([&]() { return server.connectionCount() >= 3; }, patienceMs));
  ASSERT_GE(recorder.messages.size(), 2);
  EXPECT_EQ(recorder.messages[0], "TEST: Response Timeout");
  EXPECT_EQ(recorder.messages[1], "TEST: initRun failed, reconnecting");
}

// Header lines that never end, slowly or all at once, are a response time-out.
TEST_F(Retrieval, EndlessHeaderLinesAreAResponseTimeout) {
  FakeScript trickle = {FakeStep::readRequest(), FakeStep::send("HTTP/1.0 200 OK\r\n")};
  for (int i = 0; i < 200; ++i) {
    trickle << FakeStep::send("X-Header: value\r\n") << FakeStep::pause(50);
  }
  QByteArray header = "HTTP/1.0 200 OK\r\n";
  while (header.size() < 100000) {
    header += "X-Header: value\r\n";
  }
  const FakeScript flood = {FakeStep::readRequest(), FakeStep::send(header), FakeStep::hold()};
  for (const FakeScript& script : {trickle, flood}) {
    recorder.messages.clear();
    FakeServer server({script});
    configure({entry(fakeUrl(server))});
    start(0, 1000, 20);
    ASSERT_TRUE(waitUntil([&]() { return server.connectionCount() >= 2; }, patienceMs));
    ASSERT_GE(recorder.messages.size(), 2);
    EXPECT_EQ(recorder.messages[0], "TEST: Response Timeout");
    EXPECT_EQ(recorder.messages[1], "TEST: initRun failed, reconnecting");
    threads.clear();
  }
}

TEST_F(Retrieval, DataTimeoutReconnectsAndKeepsTheDecoder) {
  const QByteArray data = kvttest::readFile(recording);
  const QByteArray first = data.left(2000);
  const QByteArray second = data.mid(2000, 3000);
  FakeServer server(
      {{FakeStep::readRequest(), FakeStep::send("ICY 200 OK\r\n" + first), FakeStep::hold()},
       {FakeStep::readRequest(), FakeStep::send("ICY 200 OK\r\n" + second), FakeStep::hold()}});
  configure({entry(fakeUrl(server))});
  start(0, 500, 20);
  ASSERT_TRUE(rawFileReaches("TEST", first.size() + second.size()));
  EXPECT_EQ(kvttest::readFile(rawFile("TEST")), first + second);
  ASSERT_TRUE(waitUntil([&]() { return recorder.hasMessage("TEST: Data Timeout, reconnecting"); },
                        patienceMs));
  EXPECT_EQ(recorder.countMessage("Get Data: TEST in original format"), 1);
  EXPECT_EQ(recorder.countMessage("TEST: Data Timeout, reconnecting"), 1);
  // Without monitoring no outage is reported: the window sees a reconnection.
  using Kind = kvtStreamState::Kind;
  ASSERT_TRUE(waitUntil([&]() { return recorder.states.size() >= 5; }, patienceMs));
  EXPECT_EQ(recorder.stateKinds().mid(0, 5),
            QList<Kind>({Kind::connecting, Kind::receiving, Kind::reconnecting, Kind::connecting,
                         Kind::receiving}));
  EXPECT_EQ(recorder.states[2].delayMs, 20);
}

// A caster that closes the connection ends the wait for data without bytes,
// however the close and the last bytes arrive.
TEST_F(Retrieval, DroppedConnectionMidStreamReconnects) {
  const QByteArray data = kvttest::readFile(recording);
  const QByteArray first = data.left(2000);
  const QByteArray second = data.mid(2000);
  for (const int pauseBeforeClose : {0, 200}) {
    SCOPED_TRACE(pauseBeforeClose);
    recorder.messages.clear();
    FakeServer server(
        {{FakeStep::readRequest(), FakeStep::send("ICY 200 OK\r\n" + first),
          FakeStep::pause(pauseBeforeClose), FakeStep::close()},
         {FakeStep::readRequest(), FakeStep::pause(100), FakeStep::send("ICY 200 OK\r\n"),
          FakeStep::send(second), FakeStep::hold()}});
    configure({entry(fakeUrl(server))});
    start(0, 5000, 20);
    ASSERT_TRUE(rawFileReaches("TEST", data.size()));
    EXPECT_EQ(kvttest::readFile(rawFile("TEST")), data);
    ASSERT_TRUE(waitUntil([&]() { return recorder.hasMessage("TEST: Data Timeout, reconnecting"); },
                          patienceMs));
    EXPECT_EQ(recorder.countMessage("TEST: Data Timeout, reconnecting"), 1);
    EXPECT_FALSE(recorder.hasMessageContaining("Socket not connected"));
    EXPECT_EQ(recorder.countMessage("Get Data: TEST in original format"), 1);
    threads.clear();
  }
}

TEST_F(Retrieval, UnknownFormatEndsTheThread) {
  FakeServer server(
      {{FakeStep::readRequest(), FakeStep::send("ICY 200 OK\r\n"), FakeStep::hold()}});
  configure({entry(fakeUrl(server), "RTCM3")});
  ASSERT_NO_FATAL_FAILURE(runUntilTheThreadEnds());
  EXPECT_EQ(recorder.messages, QList<QByteArray>{"TEST: Unknown data format RTCM3"});
  EXPECT_EQ(recorder.stateKinds(), QList<kvtStreamState::Kind>({kvtStreamState::Kind::connecting,
                                                                kvtStreamState::Kind::ended}));
}

TEST_F(Retrieval, MountPointWithPathPartsStaysInTheConfiguredDirectory) {
  const QByteArray payload("raw bytes");
  FakeServer server(
      {{FakeStep::readRequest(), FakeStep::send("ICY 200 OK\r\n" + payload), FakeStep::hold()}});
  configure({entry(QStringLiteral("//127.0.0.1:%1/../../evil").arg(server.port()))});
  start(0);
  ASSERT_TRUE(waitUntil([&]() { return recorder.hasMessageContaining("Get Data"); }, patienceMs));
  ASSERT_TRUE(waitUntil([&]() { return recorder.bytes >= payload.size(); }, patienceMs));
  threads.clear();
  const QStringList written = QDir(dir.path()).entryList(QDir::Files);
  ASSERT_EQ(written.size(), 1);
  EXPECT_FALSE(written[0].contains(QLatin1Char('/')));
  EXPECT_EQ(kvttest::readFile(dir.filePath(written[0])), payload);
}

// RTCM 3 records are checked against the host clock.
TEST_F(Retrieval, RecordsNearTheHostClockAreHandedOver) {
  kvttest::NtripCaster caster;
  ASSERT_TRUE(caster.start({recording, QStringLiteral("TEST"), QStringLiteral("user"),
                            QStringLiteral("pass"), 10, 0, leadMs}))
      << caster.error().toStdString();
  configure({entry(caster.entryUrl(QStringLiteral("user"), QStringLiteral("pass")), "RTCM_3.0")});
  kvtClock::setOffset(QDateTime::currentDateTimeUtc().msecsTo(recordingStartUtc));
  start(0);
  // 46 epochs of at least 9 GPS satellites each.
  ASSERT_TRUE(waitUntil([&]() { return recorder.records >= 40 * 9; }, patienceMs));
  EXPECT_FALSE(recorder.hasMessage("TEST: Wrong observation epoch(s)"));
  EXPECT_TRUE(recorder.hasMessage("Get Data: TEST in RTCM 3.x format"));
  EXPECT_GE(recorder.firstObsFlags, 1);
  // One hand-over per decoder call: each holds whole epochs of 9 satellites or more.
  EXPECT_LE(9 * recorder.batches, recorder.records);
}

// Files that cannot be written are said in the stream's log lines, once per
// file: RINEX files in a directory that is a plain file, and the raw file of
// a stream in a directory that does not exist.
TEST_F(Retrieval, FilesThatCannotBeOpenedAreLoggedOnce) {
  kvttest::NtripCaster caster;
  ASSERT_TRUE(caster.start(
      {recording, QStringLiteral("TEST"), QStringLiteral("user"), QStringLiteral("pass"), 10, 0}))
      << caster.error().toStdString();
  const QString plainFile = dir.filePath(QStringLiteral("plain"));
  QFile plain(plainFile);
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  configure({entry(caster.entryUrl(QStringLiteral("user"), QStringLiteral("pass")), "RTCM_3.0")},
            {{QStringLiteral("rnxPath"), plainFile}, {QStringLiteral("rnxIntr"), "1 day"}});
  kvtClock::setOffset(QDateTime::currentDateTimeUtc().msecsTo(recordingStartUtc));
  start(0);
  ASSERT_TRUE(waitUntil([&]() { return recorder.records >= 40 * 9; }, patienceMs));
  EXPECT_EQ(recorder.messages,
            QList<QByteArray>({"Get Data: TEST in RTCM 3.x format",
                               "TEST: cannot open RINEX file " + QFile::encodeName(plainFile) +
                                   "/TEST3520.09O: Not a directory"}));
  threads.clear();

  const QString missing = dir.filePath(QStringLiteral("missing"));
  recorder.messages.clear();
  FakeServer server(
      {{FakeStep::readRequest(), FakeStep::send("ICY 200 OK\r\nraw"), FakeStep::hold()}});
  configure({entry(fakeUrl(server))}, {{QStringLiteral("rnxPath"), missing}});
  start(0);
  ASSERT_TRUE(waitUntil([&]() { return recorder.messages.size() >= 2; }, patienceMs));
  EXPECT_EQ(
      recorder.messages,
      QList<QByteArray>({"Get Data: TEST in original format",
                         "TEST: cannot open raw file " + QFile::encodeName(missing) + "/TEST_" +
                             kvtClock::currentDateTimeUtc().toString("yyMMdd").toLatin1() +
                             ": No such file or directory"}));
}

// A mount point name with a line end and a terminal escape (percent-encoded
// in the entry, as the source-table dialog writes it) names the stream in the
// log, the RINEX file, its header and the synchronised output harmlessly.
TEST_F(Retrieval, ControlCharactersOfAMountPointNameReachNoOutput) {
  const QByteArray stream = kvttest::readFile(recording);
  // The RINEX writer asks the caster for its source-table: one without streams.
  FakeServer server(
      {{FakeStep::readRequest(), FakeStep::send("ICY 200 OK\r\n" + stream), FakeStep::hold()},
       kvttest::answering("SOURCETABLE 200 OK\r\n\r\nENDSOURCETABLE\r\n")});
  const QString url =
      QStringLiteral("//127.0.0.1:") + QString::number(server.port()) + "/MO%0AUN%1B%5B2J";
  configure({entry(url, "RTCM_3.0")}, {{QStringLiteral("rnxIntr"), "1 day"}});
  kvtClock::setOffset(QDateTime::currentDateTimeUtc().msecsTo(recordingStartUtc));
  const QString outPath = dir.filePath(QStringLiteral("sync.txt"));
  {
    kvtCaster caster(outPath, 0);
    kvtMountPointEntry parsed;
    ASSERT_TRUE(parseMountPointEntry(mountPoints[0], parsed));
    auto* thread = new kvtGetThread(parsed.url, parsed.format, parsed.latitude, parsed.longitude,
                                    parsed.nmea, 0);
    QObject::connect(thread, &kvtGetThread::newMessage, &recorder,
                     &kvttest::StreamRecorder::slotMessage);
    caster.addGetThread(thread);
    thread->start();
    EXPECT_EQ(thread->staID(), "MO_UN_[2J");
    ASSERT_TRUE(
        waitUntil([&]() { return kvttest::readFile(outPath).count("\nC\n") >= 40; }, patienceMs));
  }
  EXPECT_EQ(recorder.messages, QList<QByteArray>{"Get Data: MO_UN_[2J in RTCM 3.x format"});

  EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*O")}, QDir::Files),
            QStringList{QStringLiteral("MO_U3520.09O")});
  const QByteArray rinex = kvttest::readFile(dir.filePath(QStringLiteral("MO_U3520.09O")));
  rinexreader::File parsedRinex;
  QString error;
  ASSERT_TRUE(rinexreader::read(rinex, parsedRinex, error)) << error.toStdString();
  EXPECT_EQ(parsedRinex.epochs.size(), 46u);
  EXPECT_EQ(
      parsedRinex.header.filter(QStringLiteral("MARKER NAME")),
      QStringList{QStringLiteral("MO_UN_[2J").leftJustified(60) + QStringLiteral("MARKER NAME")});
  EXPECT_EQ(parsedRinex.header.filter(QStringLiteral("COMMENT")),
            QStringList{QStringLiteral("RTCM_3 127.0.0.1/MO_UN_[2J").leftJustified(60) +
                        QStringLiteral("COMMENT")});
  for (const QString& line : parsedRinex.header) {
    EXPECT_LE(line.size(), 80) << line.toStdString();
  }

  // Every line of the synchronised output is "A", "C" or an observation of the stream.
  const QList<QByteArray> lines = kvttest::readFile(outPath).split('\n');
  for (const QByteArray& line : lines.mid(0, lines.size() - 1)) {
    EXPECT_TRUE(line == "A" || line == "C" || line.startsWith("MO_UN_[2J ")) << line.constData();
  }
  const QByteArray rinexNames = QFile::encodeName(dir.path()) + "/MO_U3520.09O";
  for (const QByteArray& text : {rinex, kvttest::readFile(outPath), rinexNames}) {
    EXPECT_FALSE(std::any_of(text.begin(), text.end(), [](char c) {
      return (static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == '\x7f';
    }));
  }
}

TEST_F(Retrieval, RecordsFarFromTheHostClockAreRejectedWithOneLine) {
  kvttest::NtripCaster caster;
  ASSERT_TRUE(caster.start({recording, QStringLiteral("TEST"), QStringLiteral("user"),
                            QStringLiteral("pass"), 10, 0, leadMs}))
      << caster.error().toStdString();
  configure({entry(caster.entryUrl(QStringLiteral("user"), QStringLiteral("pass")), "RTCM_3.0")});
  kvtClock::setFixed(recordingStartUtc.addSecs(700));
  start(0);
  ASSERT_TRUE(waitUntil([&]() { return recorder.bytes >= 13713; }, patienceMs));
  threads.clear();
  QCoreApplication::processEvents();
  EXPECT_EQ(recorder.records, 0);
  EXPECT_EQ(recorder.countMessage("TEST: Wrong observation epoch(s)"), 1);
}

// Fifty streams in mixed states end together when the synchroniser goes.
TEST_F(Retrieval, StoppingFiftyStreamsInMixedStatesIsQuick) {
  FakeServer streaming({{FakeStep::readRequest(), FakeStep::send("ICY 200 OK\r\n"),
                         FakeStep::send("data"), FakeStep::hold()}});
  FakeServer silent({{FakeStep::readRequest(), FakeStep::hold()}});
  const int refusedPort = kvttest::freePort();

  constexpr int perState = 17;
  QStringList entries;
  for (int i = 0; i < 50; ++i) {
    const int state = i % 3;
    const QString url = state == 0   ? fakeUrl(streaming, "CONN")
                        : state == 1 ? fakeUrl(silent, "SILE")
                                     : QStringLiteral("//127.0.0.1:%1/REFU").arg(refusedPort);
    entries.append(entry(url));
  }
  configure(entries);

  auto* caster = new kvtCaster(QString(), 0);
  std::atomic<int> finished{0};
  for (int i = 0; i < entries.size(); ++i) {
    kvtMountPointEntry parsed;
    ASSERT_TRUE(parseMountPointEntry(entries[i], parsed));
    auto* thread = new kvtGetThread(parsed.url, parsed.format, parsed.latitude, parsed.longitude,
                                    parsed.nmea, i);
    QObject::connect(
        thread, &QThread::finished, thread, [&finished]() { ++finished; }, Qt::DirectConnection);
    recorder.watch(thread);
    caster->addGetThread(thread);
    thread->start();
  }
  // Connected, waiting for a silent caster's answer, sleeping before a reconnect.
  ASSERT_TRUE(waitUntil(
      [&]() {
        int connected = 0;
        int sleeping = 0;
        for (const QByteArray& message : recorder.messages) {
          connected += message.startsWith("Get Data: CON") ? 1 : 0;
          sleeping += message.endsWith(": initRun failed, reconnecting") ? 1 : 0;
        }
        return connected == perState && sleeping == 16 && silent.connectionCount() == perState;
      },
      patienceMs));

  QElapsedTimer stopTime;
  stopTime.start();
  delete caster;
  const qint64 elapsed = stopTime.elapsed();
  EXPECT_EQ(finished.load(), 50);
  EXPECT_LT(elapsed, 1000) << "stopping took " << elapsed << " ms";
  std::cout << "stopping 50 streams took " << elapsed << " ms\n";
  QCoreApplication::processEvents();
}

}  // namespace
