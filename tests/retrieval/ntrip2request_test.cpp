// The way an entry's scheme chooses, the port it connects to, and the bytes
// of the Ntrip 2.0 request and of the CONNECT request.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QUrl>

#include "kvtntrip2request.h"
#include "kvtversion.h"

namespace {

const QDateTime exampleTime(QDate(2008, 3, 17), QTime(12, 34, 56, 789), Qt::UTC);
const QByteArray userAgentLine = QByteArray("User-Agent: NTRIP KVT/") + kvtVersion + "\r\n";

struct WayCase {
  const char* url;
  kvtNtripWay way;
  int port;
};

const WayCase wayCases[] = {
    {"//user:pass@caster.example:2101/MOUNT0", kvtNtripWay::ntrip1, 2101},
    {"//caster.example/MOUNT0", kvtNtripWay::ntrip1, -1},
    {"http://user:pass@caster.example:2101/MOUNT0", kvtNtripWay::ntrip2, 2101},
    {"http://caster.example/MOUNT0", kvtNtripWay::ntrip2, 80},
    {"https://user:pass@caster.example/MOUNT0", kvtNtripWay::ntrip2Tls, 443},
    {"HTTPS://caster.example:2102/MOUNT0", kvtNtripWay::ntrip2Tls, 2102},
    {"ntrip://caster.example:2101/MOUNT0", kvtNtripWay::ntrip1, 2101},
};

TEST(NtripWay, TheSchemeChoosesVersionTransportAndDefaultPort) {
  for (const WayCase& c : wayCases) {
    const QUrl url(QString::fromLatin1(c.url));
    EXPECT_EQ(ntripWay(url), c.way) << c.url;
    EXPECT_EQ(ntripPort(url), c.port) << c.url;
  }
}

TEST(NtripWay, SchemesWriteTheWayBack) {
  for (const kvtNtripWay way : {kvtNtripWay::ntrip1, kvtNtripWay::ntrip2, kvtNtripWay::ntrip2Tls}) {
    QUrl url(QStringLiteral("//caster.example:2101/M"));
    url.setScheme(ntripScheme(way));
    EXPECT_EQ(ntripWay(url), way) << url.toString().toStdString();
  }
  EXPECT_TRUE(ntripScheme(kvtNtripWay::ntrip1).isEmpty());
}

struct RequestCase {
  const char* name;
  const char* url;
  const char* nmea;
  bool viaProxy;
  QByteArray expected;
};

const RequestCase requestCases[] = {
    {"stream with credentials", "https://user:pass@caster.example/MOUNT0", "no", false,
     "GET /MOUNT0 HTTP/1.1\r\n"
     "Host: caster.example:443\r\n"
     "Ntrip-Version: Ntrip/2.0\r\n" +
         userAgentLine +
         "Authorization: Basic dXNlcjpwYXNz\r\n"
         "Connection: close\r\n"
         "\r\n"},
    {"source-table root", "http://caster.example:2101", "", false,
     "GET / HTTP/1.1\r\n"
     "Host: caster.example:2101\r\n"
     "Ntrip-Version: Ntrip/2.0\r\n" +
         userAgentLine +
         "Connection: close\r\n"
         "\r\n"},
    {"stream through an HTTP proxy", "http://user:pass@caster.example:2101/MOUNT0", "no", true,
     "GET http://caster.example:2101/MOUNT0 HTTP/1.1\r\n"
     "Host: caster.example:2101\r\n"
     "Ntrip-Version: Ntrip/2.0\r\n" +
         userAgentLine +
         "Authorization: Basic dXNlcjpwYXNz\r\n"
         "Connection: close\r\n"
         "\r\n"},
    {"position in Ntrip-GGA", "http://caster.example:2101/MOUNT0", "yes", false,
     "GET /MOUNT0 HTTP/1.1\r\n"
     "Host: caster.example:2101\r\n"
     "Ntrip-Version: Ntrip/2.0\r\n" +
         userAgentLine +
         "Ntrip-GGA: $GPGGA,123456,5005.4000,N,00839.6000,E,1,05,1.00,+00100,M,10.000,M,,*44\r\n"
         "Connection: close\r\n"
         "\r\n"},
    {"encoded credentials and path", "https://us%40er:pa%3Ass@127.0.0.1:8443/M%20X", "no", false,
     "GET /M%20X HTTP/1.1\r\n"
     "Host: 127.0.0.1:8443\r\n"
     "Ntrip-Version: Ntrip/2.0\r\n" +
         userAgentLine +
         "Authorization: Basic dXNAZXI6cGE6c3M=\r\n"
         "Connection: close\r\n"
         "\r\n"},
    {"IPv6 caster", "http://[::1]:2101/M", "no", false,
     "GET /M HTTP/1.1\r\n"
     "Host: [::1]:2101\r\n"
     "Ntrip-Version: Ntrip/2.0\r\n" +
         userAgentLine +
         "Connection: close\r\n"
         "\r\n"},
};

TEST(Ntrip2Request, EqualsTheExpectedBytes) {
  for (const RequestCase& c : requestCases) {
    const QByteArray request = ntrip2Request(QUrl(QString::fromLatin1(c.url)), "50.09", "8.66",
                                             c.nmea, c.viaProxy, exampleTime);
    EXPECT_EQ(request, c.expected) << c.name;
  }
}

TEST(Ntrip2Request, ShortPathsAndSkeletonsCarryNoPosition) {
  for (const char* url : {"http://caster.example:2101/A", "https://host.example/dir/moun.skl"}) {
    const QByteArray request =
        ntrip2Request(QUrl(QString::fromLatin1(url)), "50.09", "8.66", "yes", false, exampleTime);
    EXPECT_FALSE(request.contains("Ntrip-GGA")) << url;
  }
}

TEST(TunnelRequest, AsksTheProxyForTheCastersHostAndPort) {
  EXPECT_EQ(tunnelRequest(QUrl(QStringLiteral("https://user:pass@caster.example/MOUNT0"))),
            "CONNECT caster.example:443 HTTP/1.1\r\n"
            "Host: caster.example:443\r\n" +
                userAgentLine + "\r\n");
}

}  // namespace
