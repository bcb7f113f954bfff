// The public skeleton: found through the caster's source-table and fetched
// from a real HTTP server on loopback once per UTC day.
#include "golden.h"
#include "skeletonfixture.h"

namespace {

TEST_F(PublicSkeletonTest, DownloadedOncePerDay) {
  HttpServer http(webRoot.path());
  ASSERT_TRUE(http.ready);
  kvttest::FakeServer caster(
      {kvttest::answering(sourceTable(QStringLiteral("http://127.0.0.1:%1/skl").arg(http.port)))});
  configure(0);
  publishSkeleton(true);

  // A network without skeleton directory: no request, default header; the
  // source-table is read once more afresh before giving up.
  auto none = writer(QStringLiteral("127.0.0.1"), caster.port(), "NONE0");
  const QByteArray noneFile = writeFileAt(*none, utc(2008, 4, 15, 12, 37));
  EXPECT_TRUE(noneFile.contains("unknown             unknown"));
  EXPECT_FALSE(hasSkeleton(noneFile));
  EXPECT_EQ(caster.requestCount(), 2);

  // MOUN0 asks for moun.skl, found through the cached source-table.
  auto rinex = writer(QStringLiteral("127.0.0.1"), caster.port(), "MOUN0");
  const QByteArray first = writeFileAt(*rinex, utc(2008, 4, 15, 12, 37, 5));
  expectGolden(first, "file_public_211.txt");
  expectReadable(first);
  EXPECT_EQ(caster.requestCount(), 2);
  EXPECT_EQ(http.requests(1).join('|').toStdString(), "\"GET /skl/moun.skl HTTP/1.0\" 200 -");

  // The same UTC day: no second download, the skeleton is kept.
  publishSkeleton(false);
  const QByteArray second = writeFileAt(*rinex, utc(2008, 4, 15, 12, 45));
  EXPECT_TRUE(hasSkeleton(second));
  expectReadable(second);

  // The next day: the download fails (404) twice, with the cached and with a
  // fresh source-table, and the default header is used.
  kvtClock::setFixed(utc(2008, 4, 17, 0, 0, 5));
  const QByteArray third = writeFileAt(*rinex, utc(2008, 4, 15, 13, 0));
  EXPECT_FALSE(hasSkeleton(third));
  EXPECT_TRUE(third.contains("unknown             unknown"));
  expectReadable(third);
  EXPECT_EQ(caster.requestCount(), 3);
  EXPECT_EQ(http.requests(3).size(), 3);

  // Later files try again with the cached table only, until one succeeds.
  publishSkeleton(true);
  const QByteArray fourth = writeFileAt(*rinex, utc(2008, 4, 15, 13, 15));
  EXPECT_TRUE(hasSkeleton(fourth));
  expectReadable(fourth);
  EXPECT_EQ(caster.requestCount(), 3);
  const QStringList requests = http.requests(4);
  ASSERT_EQ(requests.size(), 4);
  EXPECT_TRUE(requests[1].contains(QLatin1String(" 404 ")));
  EXPECT_TRUE(requests[2].contains(QLatin1String(" 404 ")));
  EXPECT_TRUE(requests[3].contains(QLatin1String(" 200 ")));
}

TEST_F(PublicSkeletonTest, Version3Header) {
  HttpServer http(webRoot.path());
  ASSERT_TRUE(http.ready);
  kvttest::FakeServer caster(
      {kvttest::answering(sourceTable(QStringLiteral("http://127.0.0.1:%1/skl/").arg(http.port)))});
  configure(2);
  publishSkeleton(true);
  // localhost: a host of its own in the source-table cache.
  auto rinex = writer(QStringLiteral("localhost"), caster.port(), "MOUN0");
  const QByteArray file = writeFileAt(*rinex, utc(2008, 4, 15, 12, 37, 5));
  expectGolden(file, "file_public_300.txt");
  expectReadable(file);
}

}  // namespace
