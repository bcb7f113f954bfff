// The public skeleton of a stream from a caster over TLS: the source-table
// comes in Ntrip 2.0 over TLS, the skeleton from an "https" directory, both
// through stunnel4 fronts with certificates of a test CA that the CA-file
// setting names; the header is the one of a download in the clear.
#include "chunkencoder.h"
#include "golden.h"
#include "skeletonfixture.h"
#include "testcertificates.h"
#include "tlsfront.h"

namespace {

TEST_F(PublicSkeletonTest, FromATlsCasterAndAnHttpsDirectory) {
  kvttest::TestCertificates certificates;
  QString error;
  ASSERT_TRUE(certificates.make(error)) << error.toStdString();

  HttpServer http(webRoot.path());
  ASSERT_TRUE(http.ready);
  kvttest::TlsFront web;
  ASSERT_TRUE(web.start(http.port, certificates.trusted(), error)) << error.toStdString();

  // The caster's table in an Ntrip 2.0 answer, chunked.
  const QByteArray table = sourceTable(QStringLiteral("https://127.0.0.1:%1/skl").arg(web.port()));
  const QByteArray body = table.mid(table.indexOf("\r\n\r\n") + 4);
  kvttest::FakeServer caster(
      {kvttest::answering("HTTP/1.1 200 OK\r\nContent-Type: gnss/sourcetable\r\n"
                          "Transfer-Encoding: chunked\r\n\r\n" +
                          kvttest::chunked(body, {100, 1, 33}))});
  kvttest::TlsFront casterFront;
  ASSERT_TRUE(casterFront.start(caster.port(), certificates.trusted(), error))
      << error.toStdString();

  kvttest::resetSettings({{QStringLiteral("rnxPath"), rnxDir.path()},
                          {QStringLiteral("rnxIntr"), QStringLiteral("15 min")},
                          {QStringLiteral("rnxSkel"), QStringLiteral("skl")},
                          {QStringLiteral("tlsCaFile"), certificates.caFile()}});
  publishSkeleton(true);
  kvtRinex rinex("MOUN0",
                 QUrl(QStringLiteral("https://127.0.0.1:%1/MOUN0").arg(casterFront.port())),
                 "RTCM_3.0", "50.09", "8.66", "no");
  const QByteArray file = writeFileAt(rinex, utc(2008, 4, 15, 12, 37, 5));
  expectGolden(file, "file_public_211.txt");
  ASSERT_EQ(caster.requestCount(), 1);
  EXPECT_TRUE(caster.requests()[0].startsWith("GET / HTTP/1.1\r\n"));
  EXPECT_TRUE(caster.requests()[0].contains("\r\nNtrip-Version: Ntrip/2.0\r\n"));
  EXPECT_EQ(http.requests(1).join('|').toStdString(), "\"GET /skl/moun.skl HTTP/1.1\" 200 -");
}

}  // namespace
