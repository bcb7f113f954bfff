// The public skeleton from a server that misbehaves: line ends, size, no skeleton.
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
  TableServer web({httpAnswer(QByteArray(skeleton).replace("\n", "\r\n").chopped(2)),
                   httpAnswer(endless), httpAnswer("<html>MARKER NAME</html>\n")});
  TableServer caster({sourceTable(QStringLiteral("http://127.0.0.1:%1/skl").arg(web.port()))});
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
  EXPECT_EQ(web.requests(), 3);  // the endless one, then with a fresh table the empty one

  const QByteArray third = writeFileAt(*rinex, utc(2008, 4, 15, 13, 0));
  EXPECT_FALSE(third.contains("html"));
  expectReadable(third);
  EXPECT_EQ(web.requests(), 4);
  EXPECT_EQ(caster.requests(), 2);
}

}  // namespace
