// The retrieval thread with Ntrip 2.0 entries: chunked streams from the
// project's Ntrip 2.0 test caster, over TCP and behind stunnel4 over TLS, a
// real caster (str2str) behind stunnel4 answering in Ntrip 1.0 form, real
// proxies (tinyproxy); refused certificates, HTTP error statuses and broken
// chunks with their log lines; no request byte before the handshake, and a
// stop during a handshake.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <csignal>
#include <memory>
#include <vector>

#include "chunkencoder.h"
#include "fakeserver.h"
#include "kvtgetthread.h"
#include "kvtmountpoints.h"
#include "kvtutils.h"
#include "ntrip2caster.h"
#include "ntripcaster.h"
#include "streamrecorder.h"
#include "streamthreads.h"
#include "testcertificates.h"
#include "testsupport.h"
#include "tlsfront.h"

namespace {

using kvttest::FakeScript;
using kvttest::FakeServer;
using kvttest::FakeStep;
using kvttest::Ntrip2Caster;
using kvttest::waitUntil;

const QString recording = kvttest::dataPath(QStringLiteral("streams/oemv-1004.rtcm3"));
const QDateTime recordingStartUtc(QDate(2009, 12, 18), QTime(23, 6, 45), Qt::UTC);
constexpr int patienceMs = 30000;

QString entry(const QString& url) { return url + QStringLiteral(" ZERO 50.09 8.66 no"); }

Ntrip2Caster::Options streamOptions() {
  Ntrip2Caster::Options options;
  options.stream = kvttest::readFile(recording);
  return options;
}

QString fakeUrl(const FakeServer& server, const char* scheme = "http") {
  return QStringLiteral("%1://user:pass@127.0.0.1:%2/TEST")
      .arg(QLatin1String(scheme))
      .arg(server.port());
}

// tinyproxy, a real HTTP proxy with CONNECT, on a free port of 127.0.0.1.
class Proxy {
 public:
  bool start(QString& error) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("tinyproxy"));
    if (program.isEmpty() || !dir.isValid()) {
      error = QStringLiteral("tinyproxy not found (package tinyproxy-bin)");
      return false;
    }
    proxyPort = kvttest::freePort();
    QFile config(dir.filePath(QStringLiteral("tinyproxy.conf")));
    const QByteArray text = QStringLiteral(
                                "Port %1\nListen 127.0.0.1\nTimeout 60\n"
                                "LogLevel Info\nMaxClients 10\nAllow 127.0.0.1\n")
                                .arg(proxyPort)
                                .toLatin1();
    if (!config.open(QIODevice::WriteOnly) || config.write(text) != text.size()) {
      error = QStringLiteral("cannot write the tinyproxy configuration");
      return false;
    }
    config.close();
    process.start(program, {QStringLiteral("-d"), QStringLiteral("-c"), config.fileName()});
    const bool up = waitUntil(
        [&]() {
          QTcpSocket probe;
          probe.connectToHost(QStringLiteral("127.0.0.1"), quint16(proxyPort));
          return probe.waitForConnected(100);
        },
        10000);
    if (!up) {
      error = QStringLiteral("tinyproxy does not accept connections");
    }
    return up;
  }
  ~Proxy() { kvttest::endProcess(process, SIGTERM); }
  int port() const { return proxyPort; }

 private:
  QTemporaryDir dir;
  QProcess process;
  int proxyPort = 0;
};

class Ntrip2Retrieval : public kvttest::CertificateSuite, protected kvttest::StreamThreads {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(certificatesMade());
    kvtClock::setFixed(recordingStartUtc);
  }
  void TearDown() override {
    threads.clear();
    kvtClock::reset();
  }

  // The test CA trusted unless extra says otherwise.
  void configure(const QStringList& entries, QVariantMap extra = {}) {
    if (!extra.contains(QStringLiteral("tlsCaFile"))) {
      extra.insert(QStringLiteral("tlsCaFile"), certificates->caFile());
    }
    StreamThreads::configure(entries, extra);
  }

  // Waits until the stream's raw file holds expected, and checks it does exactly.
  void expectRawFile(const QByteArray& staID, const QByteArray& expected) {
    EXPECT_TRUE(waitUntil([&]() { return QFileInfo(rawFile(staID)).size() >= expected.size(); },
                          patienceMs))
        << recorder.messages.join('\n').toStdString();
    EXPECT_TRUE(kvttest::readFile(rawFile(staID)) == expected);
  }

  bool waitForMessage(const QByteArray& text) {
    return waitUntil([&]() { return recorder.hasMessage(text); }, patienceMs);
  }
};

TEST_F(Ntrip2Retrieval, ChunkedStreamIsStoredExactlyAndCountedWithoutChunks) {
  const Ntrip2Caster caster(streamOptions());
  configure({entry(caster.entryUrl(QStringLiteral("http")))});
  start(0);
  const QByteArray served = kvttest::readFile(recording);
  expectRawFile("TEST", served);
  ASSERT_TRUE(waitUntil([&]() { return recorder.bytes >= served.size(); }, patienceMs));
  EXPECT_EQ(recorder.bytes, double(served.size()));
  EXPECT_EQ(recorder.messages, QList<QByteArray>{"Get Data: TEST in original format"});

  const QByteArray request = caster.requests().value(0);
  EXPECT_TRUE(request.startsWith(
      "GET /TEST HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(caster.port()) +
      "\r\nNtrip-Version: Ntrip/2.0\r\n"))
      << request.toStdString();
  EXPECT_TRUE(request.contains("\r\nAuthorization: Basic dXNlcjpwYXNz\r\n"));
  EXPECT_TRUE(request.endsWith("\r\nConnection: close\r\n\r\n"));
}

TEST_F(Ntrip2Retrieval, TlsStreamFromTheTestCasterBehindStunnel) {
  Ntrip2Caster::Options options = streamOptions();
  options.chunkSizes = {1, 2, 3, 700};
  const Ntrip2Caster caster(options);
  kvttest::TlsFront front;
  QString error;
  ASSERT_TRUE(front.start(caster.port(), certificates->trusted(), error)) << error.toStdString();
  configure({entry(caster.entryUrl(QStringLiteral("https"), front.port()))});
  start(0);
  expectRawFile("TEST", options.stream);
  EXPECT_EQ(recorder.messages, QList<QByteArray>{"Get Data: TEST in original format"});
}

TEST_F(Ntrip2Retrieval, TlsStreamFromStr2strBehindStunnelAnsweringInNtrip1Form) {
  kvttest::NtripCaster caster;
  // The first epoch waits two seconds, for the client to join through the front.
  ASSERT_TRUE(caster.start({recording, QStringLiteral("TEST"), QStringLiteral("user"),
                            QStringLiteral("pass"), 10, 0, 2000}))
      << caster.error().toStdString();
  kvttest::TlsFront front;
  QString error;
  ASSERT_TRUE(front.start(caster.port(), certificates->trusted(), error)) << error.toStdString();
  configure({entry(QStringLiteral("https://user:pass@127.0.0.1:%1/TEST").arg(front.port()))});
  start(0);
  expectRawFile("TEST", kvttest::readFile(recording));
}

struct Refusal {
  const char* name;
  kvttest::CertificateFiles (kvttest::TestCertificates::*certificate)() const;
  bool withCaFile;
  const char* reason;
};

const Refusal refusals[] = {
    {"self-signed", &kvttest::TestCertificates::selfSigned, false,
     "self-signed certificate not trusted"},
    {"expired", &kvttest::TestCertificates::expired, true, "certificate has expired"},
    {"wrong host name", &kvttest::TestCertificates::wrongHost, true, "host name mismatch"},
};

TEST_F(Ntrip2Retrieval, RefusedCertificatesAreLoggedAndTheCasterSeesNoRequest) {
  for (const Refusal& refusal : refusals) {
    const Ntrip2Caster caster(streamOptions());
    kvttest::TlsFront front;
    QString error;
    ASSERT_TRUE(front.start(caster.port(), (certificates->*refusal.certificate)(), error))
        << error.toStdString();
    recorder.messages.clear();
    configure(
        {entry(caster.entryUrl(QStringLiteral("https"), front.port()))},
        {{QStringLiteral("tlsCaFile"), refusal.withCaFile ? certificates->caFile() : QString()}});
    start(0, 2000, 50);
    const QByteArray line =
        "TEST: TLS handshake with 127.0.0.1:" + QByteArray::number(front.port()) +
        " failed: " + refusal.reason;
    ASSERT_TRUE(waitUntil([&]() { return recorder.countMessage(line) >= 2; }, patienceMs))
        << refusal.name << ": " << recorder.messages.join('\n').toStdString();
    EXPECT_EQ(recorder.messages.value(1), "TEST: initRun failed, reconnecting") << refusal.name;
    threads.clear();
    front.stop();
    EXPECT_EQ(caster.connectionCount(), 0) << refusal.name;
    EXPECT_FALSE(QFileInfo::exists(rawFile("TEST"))) << refusal.name;
  }
}

TEST_F(Ntrip2Retrieval, NoRequestByteLeavesBeforeTheHandshake) {
  // A caster that is no TLS server: it sees the client's first TLS message
  // and the end of the connection, never the request or the password.
  FakeServer plain({{FakeStep::readRequest(), FakeStep::send("ICY 200 OK\r\n")}});
  configure({entry(fakeUrl(plain, "https"))});
  start(0, 500, 50);
  ASSERT_TRUE(waitUntil([&]() { return plain.requestCount() >= 2; }, patienceMs));
  ASSERT_TRUE(
      waitUntil([&]() { return recorder.hasMessageContaining("TLS handshake"); }, patienceMs));
  threads.clear();
  for (const QByteArray& received : plain.requests()) {
    ASSERT_FALSE(received.isEmpty());
    EXPECT_EQ(received[0], '\x16');  // a TLS handshake record
    EXPECT_FALSE(received.contains("GET"));
    EXPECT_FALSE(received.contains("pass"));
    EXPECT_FALSE(received.contains("dXNlcjpwYXNz"));
  }
}

TEST_F(Ntrip2Retrieval, StoppingDuringAHandshakeIsQuick) {
  FakeServer silent({{FakeStep::hold()}});
  configure({entry(fakeUrl(silent, "https"))});
  kvtGetThread* thread = start(0);
  ASSERT_TRUE(waitUntil([&]() { return silent.connectionCount() == 1; }, patienceMs));
  QElapsedTimer timer;
  timer.start();
  thread->stop();
  ASSERT_TRUE(thread->wait(patienceMs));
  EXPECT_LT(timer.elapsed(), 1000);
  EXPECT_TRUE(recorder.messages.isEmpty());
}

struct StatusCase {
  const char* name;
  QByteArray answer;
  QByteArray line;
};

const StatusCase statusCases[] = {
    {"forbidden", "HTTP/1.1 403 Forbidden\r\n\r\n",
     "TEST: Caster Response: access forbidden (HTTP/1.1 403 Forbidden)"},
    {"not found", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n",
     "TEST: Caster Response: mount point not found (HTTP/1.1 404 Not Found)"},
    {"server error", "HTTP/1.1 500 Internal Server Error\r\n\r\n",
     "TEST: Caster Response: caster error (HTTP/1.1 500 Internal Server Error)"},
    // The caster's text cannot forge log lines or send terminal escapes.
    {"control characters", "HTTP/1.1 404 Not\x1b[2J\x7f Found\r\n\r\n",
     "TEST: Caster Response: mount point not found (HTTP/1.1 404 Not_[2J_ Found)"},
    {"no answer of either form", "\x01\xfe garbage\x1b[2J\r\n",
     "TEST: Wrong Caster Response:\n_\xfe garbage_[2J\r\n"},
};

TEST_F(Ntrip2Retrieval, ErrorStatusesAreLoggedAndRetried) {
  for (const StatusCase& c : statusCases) {
    const QByteArray payload("raw bytes");
    FakeServer server({kvttest::answering(c.answer),
                       {FakeStep::readRequest(),
                        FakeStep::send("HTTP/1.1 200 OK\r\n\r\n" + payload), FakeStep::hold()}});
    recorder.messages.clear();
    configure({entry(fakeUrl(server))});
    start(0, 2000, 20);
    ASSERT_TRUE(waitUntil([&]() { return recorder.messages.size() >= 3; }, patienceMs)) << c.name;
    EXPECT_EQ(recorder.messages.value(0), c.line) << c.name;
    EXPECT_EQ(recorder.messages.value(1), "TEST: initRun failed, reconnecting") << c.name;
    EXPECT_EQ(recorder.messages.value(2), "Get Data: TEST in original format") << c.name;
    expectRawFile("TEST", payload);
    threads.clear();
    QFile::remove(rawFile("TEST"));
  }
}

// Header lines that come slowly, each well within the wait for more, for ten
// minutes: the whole head has one time-out, then it is a response time-out.
TEST_F(Ntrip2Retrieval, EndlessHeaderLinesAreAResponseTimeout) {
  FakeScript trickle = {FakeStep::readRequest(), FakeStep::send("HTTP/1.1 200 OK\r\n")};
  for (int i = 0; i < 1200; ++i) {
    trickle << FakeStep::send("X-Header: value\r\n") << FakeStep::pause(500);
  }
  FakeServer server({trickle});
  configure({entry(fakeUrl(server))});
  start(0, 1000, 20);
  ASSERT_TRUE(waitUntil([&]() { return server.connectionCount() >= 2; }, patienceMs));
  ASSERT_GE(recorder.messages.size(), 2);
  EXPECT_EQ(recorder.messages[0], "TEST: Response Timeout");
  EXPECT_EQ(recorder.messages[1], "TEST: initRun failed, reconnecting");
}

TEST_F(Ntrip2Retrieval, UnauthorizedEndsTheThreadWithTheRegistrationPage) {
  FakeServer server(
      {kvttest::answering("HTTP/1.1 401 Unauthorized\r\n"
                          "WWW-Authenticate: Basic realm=\"/TEST\"\r\n\r\n"),
       kvttest::answering("HTTP/1.1 200 OK\r\nContent-Type: gnss/sourcetable\r\n"
                          "Transfer-Encoding: chunked\r\n\r\n" +
                          kvttest::chunked(Ntrip2Caster(streamOptions()).sourceTable(), {10, 3}))});
  configure({entry(fakeUrl(server))});
  kvtGetThread* thread = start(0);
  ASSERT_TRUE(thread->wait(patienceMs));
  ASSERT_TRUE(waitUntil([&]() { return !recorder.messages.isEmpty(); }, patienceMs));
  EXPECT_EQ(recorder.messages,
            QList<QByteArray>{"TEST: Caster Response: HTTP/1.1 401 Unauthorized\n"
                              "          Adjust User-ID and Password Register, see\n"
                              "          https://register.example"});
  ASSERT_EQ(server.requests().size(), 2);
  EXPECT_TRUE(server.requests()[1].startsWith("GET / HTTP/1.1\r\n"));
  EXPECT_FALSE(server.requests()[1].contains("Authorization"));
}

TEST_F(Ntrip2Retrieval, BrokenChunksEndTheConnectionAndTheStreamGoesOn) {
  const QByteArray first("first part of the stream");
  const QByteArray second("second part");
  const QByteArray head("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
  FakeServer server(
      {{FakeStep::readRequest(),
        FakeStep::send(head + kvttest::chunked(first, {5}, {{}, {}, false, false}) + "zz\r\n"),
        FakeStep::hold()},
       {FakeStep::readRequest(), FakeStep::send(head + kvttest::chunked(second, {4})),
        FakeStep::hold()},
       {FakeStep::readRequest(), FakeStep::hold()}});
  configure({entry(fakeUrl(server))});
  start(0, 2000, 20);
  expectRawFile("TEST", first + second);
  ASSERT_TRUE(waitForMessage("TEST: Caster ended the stream, reconnecting"));
  EXPECT_EQ(recorder.messages.mid(0, 3),
            (QList<QByteArray>{"Get Data: TEST in original format",
                               "TEST: Broken chunked transfer, malformed chunk size, reconnecting",
                               "TEST: Caster ended the stream, reconnecting"}));
}

TEST_F(Ntrip2Retrieval, HugeChunkSizeEndsTheConnection) {
  FakeServer server({{FakeStep::readRequest(),
                      FakeStep::send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                     "FFFFFFFFFFFF\r\n"),
                      FakeStep::hold()}});
  configure({entry(fakeUrl(server))});
  start(0, 2000, 20);
  EXPECT_TRUE(waitForMessage("TEST: Broken chunked transfer, chunk size too large, reconnecting"));
  EXPECT_TRUE(waitUntil([&]() { return server.connectionCount() >= 2; }, patienceMs));
}

TEST_F(Ntrip2Retrieval, ThroughAProxyBothWays) {
  Proxy proxy;
  QString error;
  ASSERT_TRUE(proxy.start(error)) << error.toStdString();
  const Ntrip2Caster caster(streamOptions());
  kvttest::TlsFront front;
  ASSERT_TRUE(front.start(caster.port(), certificates->trusted(), error)) << error.toStdString();
  const QString clear = caster.entryUrl(QStringLiteral("http"));
  const QString tls = caster.entryUrl(QStringLiteral("https"), front.port());
  configure({entry(clear), entry(tls)},
            {{QStringLiteral("proxyHost"), QStringLiteral("127.0.0.1")},
             {QStringLiteral("proxyPort"), QString::number(proxy.port())}});
  start(0);
  start(1);
  const QByteArray served = kvttest::readFile(recording);
  expectRawFile("TEST", served);
  expectRawFile("TES1", served);
  ASSERT_EQ(caster.requests().size(), 2);
  // tinyproxy passes the absolute URL on in origin form; the tunnel carries the request as it is.
  for (const QByteArray& request : caster.requests()) {
    EXPECT_TRUE(request.startsWith("GET /TEST HTTP/1.1\r\n")) << request.toStdString();
    EXPECT_TRUE(request.contains("Authorization: Basic dXNlcjpwYXNz\r\n"));
  }
}

TEST_F(Ntrip2Retrieval, AProxyRefusingTheTunnelIsLoggedAndSeesNoRequest) {
  FakeServer proxy({kvttest::answering("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")});
  configure({entry(QStringLiteral("https://user:pass@caster.example/TEST"))},
            {{QStringLiteral("proxyHost"), QStringLiteral("127.0.0.1")},
             {QStringLiteral("proxyPort"), QString::number(proxy.port())}});
  start(0, 2000, 50);
  ASSERT_TRUE(
      waitForMessage("TEST: The proxy refused the tunnel to caster.example:443 "
                     "(HTTP/1.1 403 Forbidden)"))
      << recorder.messages.join('\n').toStdString();
  threads.clear();
  const QByteArray request = proxy.requests().value(0);
  EXPECT_TRUE(
      request.startsWith("CONNECT caster.example:443 HTTP/1.1\r\n"
                         "Host: caster.example:443\r\n"))
      << request.toStdString();
  EXPECT_FALSE(request.contains("Authorization"));
  EXPECT_FALSE(request.contains("GET"));
}

}  // namespace
