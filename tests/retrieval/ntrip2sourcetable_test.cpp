// Source-tables of Ntrip 2.0 casters: chunked from the project's test caster
// in the clear and behind stunnel4 over TLS, in Ntrip 1.0 form from a real
// caster (str2str) asked in Ntrip 2.0, other answers, refused certificates,
// and a cache that keeps the ways to a host apart.
#include <gtest/gtest.h>

#include <QUrl>

#include "fakeserver.h"
#include "kvtsourcetable.h"
#include "ntrip2caster.h"
#include "ntripcaster.h"
#include "testcertificates.h"
#include "testsupport.h"
#include "tlsfront.h"

namespace {

using kvttest::FakeServer;
using kvttest::Ntrip2Caster;

const QString recording = kvttest::dataPath(QStringLiteral("streams/oemv-1004.rtcm3"));

QUrl caster(const char* scheme, int port, const char* host = "127.0.0.1") {
  return QUrl(
      QStringLiteral("%1://%2:%3").arg(QLatin1String(scheme), QLatin1String(host)).arg(port));
}

// The lines of a table text, each with its line end.
QStringList linesOf(const QByteArray& text) {
  QStringList lines;
  for (const QByteArray& line : text.split('\n')) {
    if (!line.isEmpty()) {
      lines << QString::fromLatin1(line + '\n');
    }
  }
  return lines;
}

class Ntrip2SourceTable : public kvttest::CertificateSuite {
 protected:
  void SetUp() override {
    ASSERT_TRUE(certificatesMade());
    kvttest::resetSettings({{QStringLiteral("tlsCaFile"), certificates->caFile()}});
  }
};

TEST_F(Ntrip2SourceTable, ChunkedTableInTheClearAndOverTls) {
  Ntrip2Caster::Options options;
  options.chunkSizes = {1, 5, 64};
  const Ntrip2Caster ntrip2(options);
  kvttest::TlsFront front;
  QString error;
  ASSERT_TRUE(front.start(ntrip2.port(), certificates->trusted(), error)) << error.toStdString();

  for (const QUrl& url : {caster("http", ntrip2.port()), caster("https", front.port())}) {
    QStringList lines;
    EXPECT_EQ(getFullTable(url, lines, true), 0) << url.toString().toStdString();
    EXPECT_EQ(lines, linesOf(ntrip2.sourceTable())) << url.toString().toStdString();
  }
  ASSERT_EQ(ntrip2.requests().size(), 2);
  for (const QByteArray& request : ntrip2.requests()) {
    EXPECT_TRUE(request.startsWith("GET / HTTP/1.1\r\n")) << request.toStdString();
    EXPECT_TRUE(request.contains("\r\nNtrip-Version: Ntrip/2.0\r\n"));
    EXPECT_FALSE(request.contains("Authorization"));
  }
}

TEST_F(Ntrip2SourceTable, RealCasterAnswersInNtrip1Form) {
  kvttest::NtripCaster str2str;
  ASSERT_TRUE(str2str.start(
      {recording, QStringLiteral("TEST"), QStringLiteral("user"), QStringLiteral("pass"), 10, 0}))
      << str2str.error().toStdString();
  kvttest::TlsFront front;
  QString error;
  ASSERT_TRUE(front.start(str2str.port(), certificates->trusted(), error)) << error.toStdString();
  QStringList lines;
  EXPECT_EQ(getFullTable(caster("https", front.port()), lines, true), 0);
  ASSERT_GE(lines.size(), 3);
  EXPECT_EQ(lines.first(), QStringLiteral("SOURCETABLE 200 OK\r\n"));
  EXPECT_TRUE(lines.filter(QStringLiteral("STR;TEST;")).size() == 1)
      << lines.join("").toStdString();
  EXPECT_EQ(lines.last(), QStringLiteral("ENDSOURCETABLE\r\n"));
}

TEST_F(Ntrip2SourceTable, AnotherAnswerLeavesItsStatusLine) {
  FakeServer server({kvttest::answering("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")});
  QStringList lines;
  EXPECT_EQ(getFullTable(caster("http", server.port()), lines, true), 0);
  EXPECT_EQ(lines, QStringList{QStringLiteral("HTTP/1.1 404 Not Found\r\n")});
}

TEST_F(Ntrip2SourceTable, ARefusedCertificateIsNoConnection) {
  FakeServer server({kvttest::answering("SOURCETABLE 200 OK\r\n\r\nENDSOURCETABLE\r\n")});
  kvttest::TlsFront front;
  QString error;
  ASSERT_TRUE(front.start(server.port(), certificates->selfSigned(), error)) << error.toStdString();
  QStringList lines{QStringLiteral("left over")};
  EXPECT_EQ(getFullTable(caster("https", front.port()), lines, true), -1);
  EXPECT_TRUE(lines.isEmpty());
  front.stop();
  EXPECT_EQ(server.connectionCount(), 0);
}

TEST_F(Ntrip2SourceTable, TheCacheKeepsTheWaysToAHostApart) {
  FakeServer ntrip1(
      {kvttest::answering("SOURCETABLE 200 OK\r\n\r\nSTR;ONE;\r\nENDSOURCETABLE\r\n")});
  FakeServer ntrip2({kvttest::answering(
      "HTTP/1.1 200 OK\r\nContent-Type: gnss/sourcetable\r\nContent-Length: 26\r\n\r\n"
      "STR;TWO;\r\nENDSOURCETABLE\r\n")});
  // A host no other test of this program asks, so that nothing is cached for it yet.
  QStringList first;
  ASSERT_EQ(getFullTable(QStringLiteral("localhost"), ntrip1.port(), first, true), 0);
  QStringList second;
  ASSERT_EQ(getFullTable(caster("http", ntrip2.port(), "localhost"), second, false), 0);
  EXPECT_EQ(second,
            (QStringList{QStringLiteral("STR;TWO;\r\n"), QStringLiteral("ENDSOURCETABLE\r\n")}));
  // Each way's own copy from the cache now.
  QStringList again;
  EXPECT_EQ(getFullTable(QStringLiteral("localhost"), 1, again, false), 0);
  EXPECT_EQ(again, first);
  EXPECT_EQ(getFullTable(caster("http", 1, "localhost"), again, false), 0);
  EXPECT_EQ(again, second);
  EXPECT_EQ(ntrip1.requestCount() + ntrip2.requestCount(), 2);
}

}  // namespace
