// The bytes of the Ntrip request, and the request function against a
// scripted loopback server.
#include <gtest/gtest.h>

#include <QTcpSocket>
#include <memory>

#include "fakeserver.h"
#include "kvtgetthread.h"
#include "kvtrequest.h"
#include "kvtversion.h"
#include "testsupport.h"

namespace {

// The milliseconds matter: 12:34:56.789 has to appear as 123456 in a GGA sentence, so the fraction
// is cut off and not rounded up to 57.
const QDateTime exampleTime(QDate(2008, 3, 17), QTime(12, 34, 56, 789), Qt::UTC);

// A request as it is built: its request line, the program's User-Agent, the rest.
QByteArray expectedRequest(const char* requestLine, const char* rest) {
  // The version comes from the program's own constant, so a new release does not break these
  // expectations.
  return QByteArray(requestLine) + "User-Agent: NTRIP KVT/" + kvtVersion + "\r\n" + rest;
}

// One call of ntripRequest and the bytes it must return. Position and NMEA flag are text, as in a
// stream entry, so their conversion is tested along with the rest.
struct RequestCase {
  const char* name;
  const char* url;
  const char* latitude;
  const char* longitude;
  const char* nmea;
  // Empty means a direct connection. Otherwise the request line has to carry the absolute URL.
  const char* proxyHost;
  const char* requestLine;
  const char* rest;  // after the User-Agent line
};

// A direct request names only the path, or "/" when there is none. Through a proxy it names
// scheme, host and port, but leaves out user and password. The Host line carries no port in either
// form. The position follows the empty line as degrees and minutes: 50.09 is 50 degrees and 0.09 *
// 60 = 5.4 minutes, hence 5005.4000, and 8.66 is 8 degrees and 39.6 minutes, hence 00839.6000.
const RequestCase requestCases[] = {
    {"stream with credentials", "//user:pass@caster.example:2101/MOUNT0", "50.09", "8.66", "no", "",
     "GET /MOUNT0 HTTP/1.0\r\n",
     "Host: caster.example\r\n"
     "Authorization: Basic dXNlcjpwYXNz\r\n"
     "\r\n"},
    {"source-table root", "//caster.example:2101", "", "", "", "", "GET / HTTP/1.0\r\n",
     "Host: caster.example\r\n"
     "\r\n"},
    {"source-table root through proxy", "//caster.example:2101", "", "", "", "proxy.example",
     "GET http://caster.example:2101 HTTP/1.0\r\n",
     "Host: caster.example\r\n"
     "\r\n"},
    {"stream through proxy", "//user:pass@caster.example:2101/MOUNT0", "50.09", "8.66", "no",
     "proxy.example", "GET http://caster.example:2101/MOUNT0 HTTP/1.0\r\n",
     "Host: caster.example\r\n"
     "Authorization: Basic dXNlcjpwYXNz\r\n"
     "\r\n"},
    {"nmea position", "//user:pass@caster.example:2101/MOUNT0", "50.09", "8.66", "yes", "",
     "GET /MOUNT0 HTTP/1.0\r\n",
     "Host: caster.example\r\n"
     "Authorization: Basic dXNlcjpwYXNz\r\n"
     "\r\n"
     "$GPGGA,123456,5005.4000,N,00839.6000,E,1,05,1.00,+00100,M,10.000,M,,*44\r\n"},
    {"nmea through proxy", "//caster.example:2101/MOUNT0", "50.09", "8.66", "yes", "proxy.example",
     "GET http://caster.example:2101/MOUNT0 HTTP/1.0\r\n",
     "Host: caster.example\r\n"
     "\r\n"
     "$GPGGA,123456,5005.4000,N,00839.6000,E,1,05,1.00,+00100,M,10.000,M,,*44\r\n"},
    {"nmea flag must be exactly yes", "//caster.example:2101/MOUNT0", "50.09", "8.66", "Yes", "",
     "GET /MOUNT0 HTTP/1.0\r\n",
     "Host: caster.example\r\n"
     "\r\n"},
    {"no nmea for a two-character path", "//caster.example:2101/A", "50.09", "8.66", "yes", "",
     "GET /A HTTP/1.0\r\n",
     "Host: caster.example\r\n"
     "\r\n"},
    {"no nmea for a skeleton", "//igs.example:80/root/FFMJ.skl", "50.09", "8.66", "yes", "",
     "GET /root/FFMJ.skl HTTP/1.0\r\n",
     "Host: igs.example\r\n"
     "\r\n"},
    {"password only", "//:secret@caster.example:2101/MOUNT0", "", "", "no", "",
     "GET /MOUNT0 HTTP/1.0\r\n",
     "Host: caster.example\r\n"
     "Authorization: Basic OnNlY3JldA==\r\n"
     "\r\n"},
    {"user only", "//u@caster.example:2101/MOUNT0", "", "", "no", "", "GET /MOUNT0 HTTP/1.0\r\n",
     "Host: caster.example\r\n"
     "Authorization: Basic dTo=\r\n"
     "\r\n"},
    {"empty user and password", "//:@caster.example:2101/MOUNT0", "", "", "no", "",
     "GET /MOUNT0 HTTP/1.0\r\n",
     "Host: caster.example\r\n"
     "\r\n"},
    {"percent-encoded credentials", "//us%40er:pa%2Bss@caster.example:2101/MOUNT0", "", "", "no",
     "", "GET /MOUNT0 HTTP/1.0\r\n",
     "Host: caster.example\r\n"
     "Authorization: Basic dXNAZXI6cGErc3M=\r\n"
     "\r\n"},
    {"line ends in a mount point stay encoded", "//caster.example:2101/M%0D%0AX-Evil:%201", "", "",
     "no", "", "GET /M%0D%0AX-Evil:%201 HTTP/1.0\r\n",
     "Host: caster.example\r\n"
     "\r\n"},
};

// Has no state of its own; it ties the parameter type to the test below, which runs once for each
// entry of requestCases.
class RequestBytes : public ::testing::TestWithParam<RequestCase> {};

TEST_P(RequestBytes, EqualTheExpectedBytes) {
  const RequestCase& c = GetParam();
  // The time is passed in and not read from the clock, which is what allows a comparison of whole
  // requests, checksum included.
  EXPECT_EQ(ntripRequest(QUrl(QString::fromLatin1(c.url)), c.latitude, c.longitude, c.nmea,
                         QString::fromLatin1(c.proxyHost), exampleTime),
            expectedRequest(c.requestLine, c.rest));
}

INSTANTIATE_TEST_SUITE_P(Cases, RequestBytes, ::testing::ValuesIn(requestCases),
                         [](const ::testing::TestParamInfo<RequestCase>& info) {
                           // GoogleTest does not accept blanks or hyphens in a test name, so "no
                           // nmea for a skeleton" becomes no_nmea_for_a_skeleton. Two case names
                           // that differ only in such characters would collide, and GoogleTest
                           // refuses duplicates.
                           std::string name = info.param.name;
                           for (char& c : name) {
                             // isalnum is undefined for negative values, which a plain char can
                             // hold; hence the cast.
                             if (!isalnum(static_cast<unsigned char>(c))) {
                               c = '_';
                             }
                           }
                           return name;
                         });

struct GgaCase {
  double latitude;
  double longitude;
  const char* position;
};

TEST(GgaSentence, HemisphereRules) {
  // Longitudes outside -180 to 180 are brought back by a full turn: 351.60 - 360 = -8.40, which is
  // 8 degrees 24 minutes west, and -190 + 360 = 170 east. The two ends of the range stay as they
  // are, so 180 is written as east and -180 as west.
  const GgaCase cases[] = {
      {50.09, 8.66, "5005.4000,N,00839.6000,E"}, {50.09, 351.60, "5005.4000,N,00824.0000,W"},
      {50.09, -8.4, "5005.4000,N,00824.0000,W"}, {50.09, -190.0, "5005.4000,N,17000.0000,E"},
      {-33.5, -8.4, "3330.0000,S,00824.0000,W"}, {0.0, 180.0, "0000.0000,N,18000.0000,E"},
      {0.0, -180.0, "0000.0000,N,18000.0000,W"}, {0.0, 0.0, "0000.0000,N,00000.0000,E"},
  };
  for (const GgaCase& c : cases) {
    const QByteArray body = ggaBody(c.latitude, c.longitude, QTime(12, 34, 56, 789));
    // The body has neither the leading dollar sign nor the asterisk with the checksum;
    // ntripRequest puts those around it. Latitude degrees take two digits and longitude degrees
    // three, both padded with zeros.
    EXPECT_EQ(body, QByteArray("GPGGA,123456,") + c.position + ",1,05,1.00,+00100,M,10.000,M,,")
        << c.latitude << " " << c.longitude;
  }
}

TEST(GgaSentence, ChecksumIsTheExclusiveOrInLowerCaseHex) {
  // The same sentence as in the request cases above, where it ends in *44.
  EXPECT_EQ(nmeaChecksum("GPGGA,123456,5005.4000,N,00839.6000,E,1,05,1.00,+00100,M,10.000,M,,"),
            "44");
  EXPECT_EQ(nmeaChecksum("GPGGA,000000,3352.0000,S,00824.0000,W,1,05,1.00,+00100,M,10.000,M,,"),
            "45");
  // A single byte is its own checksum, so this pins the leading zero and the lower-case letter.
  // The next one combines two bytes: 7e xor 01 is 7f.
  EXPECT_EQ(nmeaChecksum(QByteArray("\x0a", 1)), "0a");
  EXPECT_EQ(nmeaChecksum(QByteArray("\x7e\x01", 2)), "7f");
  // With nothing to combine the result is still two digits.
  EXPECT_EQ(nmeaChecksum(""), "00");
}

TEST(GgaSentence, TextThatIsNotANumberGivesZeroDegrees) {
  // "north" is no number at all, while "1e999" is well formed but beyond the range of a double.
  // Both have to end as zero degrees, and the sentence is sent all the same. The expected checksum
  // comes from nmeaChecksum itself, so this test is about the position alone.
  const QByteArray request = ntripRequest(QUrl("//caster.example:2101/MOUNT0"), "north", "1e999",
                                          "yes", QString(), exampleTime);
  EXPECT_TRUE(
      request.endsWith("$GPGGA,123456,0000.0000,N,00000.0000,E,1,05,1.00,+00100,M,"
                       "10.000,M,,*" +
                       nmeaChecksum("GPGGA,123456,0000.0000,N,00000.0000,E,1,05,1.00,"
                                    "+00100,M,10.000,M,,") +
                       "\r\n"))
      << request.constData();
}

// The request function itself, against a loopback server that records what arrives.
class RequestFunction : public ::testing::Test {
 protected:
  // One test below configures a proxy; without the reset that setting could redirect the requests
  // of the tests after it.
  void SetUp() override { kvttest::resetSettings(); }

  // One call of the request function with the position and NMEA answer of a stream entry.
  static std::unique_ptr<QTcpSocket> request(const QUrl& url, QByteArray latitude,
                                             QByteArray longitude, QByteArray nmea, int timeOutMs,
                                             QString& msg) {
    // The request function hands out a raw pointer that the caller has to delete, and a null
    // pointer when no connection came about.
    return std::unique_ptr<QTcpSocket>(
        kvtGetThread::request(url, latitude, longitude, nmea, timeOutMs, msg));
  }
};

TEST_F(RequestFunction, WritesTheRequestAndReadsNothing) {
  // The server answers at once and then holds the connection, so that the socket is still
  // connected when its state is checked.
  kvttest::FakeServer server(
      {{kvttest::FakeStep::readRequest(), kvttest::FakeStep::send("ICY 200 OK\r\n"),
        kvttest::FakeStep::hold()}});
  const QUrl url(QStringLiteral("//user:pass@127.0.0.1:%1/MOUNT0").arg(server.port()));
  QString msg;
  const std::unique_ptr<QTcpSocket> socket = request(url, "50.09", "8.66", "no", 5000, msg);
  ASSERT_TRUE(socket);
  EXPECT_TRUE(msg.isEmpty());
  EXPECT_EQ(socket->state(), QAbstractSocket::ConnectedState);
  // The answer may have reached the machine by now, but the socket counts only what it has read
  // into its own buffer. Zero therefore shows that the request function did not wait for or read
  // any of it, and that the answer is left to the caller.
  EXPECT_EQ(socket->bytesAvailable(), 0);
  ASSERT_TRUE(socket->waitForReadyRead(5000));
  EXPECT_EQ(socket->readAll(), "ICY 200 OK\r\n");
  // The server records on its own side, so the test waits for the request to be complete before it
  // looks at it.
  ASSERT_TRUE(server.waitForRequests(1, 5000));
  EXPECT_EQ(server.requests()[0], expectedRequest("GET /MOUNT0 HTTP/1.0\r\n",
                                                  "Host: 127.0.0.1\r\n"
                                                  "Authorization: Basic dXNlcjpwYXNz\r\n"
                                                  "\r\n"));
}

TEST_F(RequestFunction, GoesThroughTheConfiguredProxy) {
  kvttest::FakeServer proxy({{kvttest::FakeStep::readRequest(), kvttest::FakeStep::hold()}});
  // A second reset, because the proxy's port is known only once the fake server is listening.
  kvttest::resetSettings({{QStringLiteral("proxyHost"), QStringLiteral("127.0.0.1")},
                          {QStringLiteral("proxyPort"), QString::number(proxy.port())}});
  // The caster itself is unreachable: only the proxy is contacted.
  const QUrl url(QStringLiteral("//user:pass@caster.invalid:%1/MOUNT0").arg(kvttest::freePort()));
  // Names under .invalid are reserved and do not resolve, so a socket can come back only if the
  // proxy was used.
  QString msg;
  const std::unique_ptr<QTcpSocket> socket = request(url, "50.09", "8.66", "yes", 5000, msg);
  ASSERT_TRUE(socket);
  ASSERT_TRUE(proxy.waitForRequests(1, 5000));
  const QByteArray sent = proxy.requests()[0];
  const QByteArray requestLine =
      QStringLiteral("GET http://caster.invalid:%1/MOUNT0 HTTP/1.0\r\n").arg(url.port()).toLatin1();
  // The request function takes no time, so the sentence carries the current one. The comparison
  // stops just before it, and the check below takes up again after it.
  EXPECT_TRUE(sent.startsWith(expectedRequest(requestLine.constData(),
                                              "Host: caster.invalid\r\n"
                                              "Authorization: Basic dXNlcjpwYXNz\r\n"
                                              "\r\n$GPGGA,")))
      << sent.constData();
  EXPECT_TRUE(sent.contains(",5005.4000,N,00839.6000,E,1,05,1.00,+00100,M,10.000,M,,*"));
}

TEST_F(RequestFunction, RefusedConnectionIsAConnectTimeout) {
  // Nothing listens on this port, so the connection is refused at once; the message is the same as
  // for a caster that does not react.
  const QUrl url(QStringLiteral("//127.0.0.1:%1/MOUNT0").arg(kvttest::freePort()));
  // The earlier text must survive: the request function appends to the message and does not
  // replace it.
  QString msg = QStringLiteral("before\n");
  EXPECT_EQ(request(url, {}, {}, {}, 2000, msg), nullptr);
  EXPECT_EQ(msg, "before\nConnect timeout\n");
}

TEST_F(RequestFunction, UnreachableProxyHasNoFallBack) {
  // This caster could be reached directly. It is there to show, by its connection count of zero,
  // that a dead proxy does not lead to a direct attempt, which would go around the configured
  // route.
  kvttest::FakeServer caster({{kvttest::FakeStep::readRequest(), kvttest::FakeStep::hold()}});
  kvttest::resetSettings({{QStringLiteral("proxyHost"), QStringLiteral("127.0.0.1")},
                          {QStringLiteral("proxyPort"), kvttest::freePort()}});
  const QUrl url(QStringLiteral("//127.0.0.1:%1/MOUNT0").arg(caster.port()));
  QString msg;
  EXPECT_EQ(request(url, {}, {}, {}, 2000, msg), nullptr);
  EXPECT_EQ(msg, "Connect timeout\n");
  EXPECT_EQ(caster.connectionCount(), 0);
}

}  // namespace
