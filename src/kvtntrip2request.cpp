// The way a URL asks its caster and the bytes of an Ntrip 2.0 request.
#include "kvtntrip2request.h"

#include "kvtrequest.h"

namespace {

const QByteArray crlf = QByteArrayLiteral("\r\n");

constexpr int httpPort = 80;
constexpr int httpsPort = 443;

// host:port as the Host field and CONNECT carry it (an IPv6 address in brackets).
QByteArray authority(const QUrl& url) {
  // Building a new URL from host and port alone leaves out user, password and path, and QUrl adds
  // the brackets of an IPv6 address. The encoded form is ASCII, so toLatin1 loses nothing.
  QUrl hostAndPort;
  hostAndPort.setHost(url.host());
  hostAndPort.setPort(ntripPort(url));
  return hostAndPort.authority(QUrl::FullyEncoded).toLatin1();
}

}  // namespace

kvtNtripWay ntripWay(const QUrl& url) {
  const QString scheme = url.scheme();
  // QUrl keeps schemes in lower case, so an entry written with "HTTPS" matches too.
  if (scheme == QLatin1String("https")) {
    return kvtNtripWay::ntrip2Tls;
  }
  if (scheme == QLatin1String("http")) {
    return kvtNtripWay::ntrip2;
  }
  return kvtNtripWay::ntrip1;
}

QString ntripScheme(kvtNtripWay way) {
  switch (way) {
    case kvtNtripWay::ntrip1:
      break;
    case kvtNtripWay::ntrip2:
      return QStringLiteral("http");
    case kvtNtripWay::ntrip2Tls:
      return QStringLiteral("https");
  }
  return QString();
}

int ntripPort(const QUrl& url) {
  switch (ntripWay(url)) {
    case kvtNtripWay::ntrip1:
      break;
    case kvtNtripWay::ntrip2:
      return url.port(httpPort);
    case kvtNtripWay::ntrip2Tls:
      return url.port(httpsPort);
  }
  return url.port();
}

QByteArray ntrip2Request(const QUrl& mountPoint, const QByteArray& latitude,
                         const QByteArray& longitude, const QByteArray& nmea, bool viaProxy,
                         const QDateTime& utcNow) {
  const QByteArray path = requestPath(mountPoint);
  // A proxy needs the absolute URL to know where to forward the request. User and password are not
  // part of it; they go into the Authorization field below.
  const QByteArray target = viaProxy ? "http://" + authority(mountPoint) + path : path;

  QByteArray request = "GET " + target + " HTTP/1.1" + crlf;
  request += "Host: " + authority(mountPoint) + crlf;
  request += "Ntrip-Version: Ntrip/2.0" + crlf;
  request += "User-Agent: " + userAgent() + crlf;
  const QByteArray credentials = basicCredentials(mountPoint);
  if (!credentials.isEmpty()) {
    request += "Authorization: Basic " + credentials + crlf;
  }
  if (sendsNmea(mountPoint, nmea)) {
    request += "Ntrip-GGA: " + ggaSentence(latitude, longitude, utcNow.time()) + crlf;
  }
  request += "Connection: close" + crlf;
  // The empty line ends the head; without it the caster would go on waiting for fields.
  request += crlf;
  return request;
}

// Carries no Authorization field: the caster's credentials follow later inside the tunnel, where
// the proxy cannot read them.
QByteArray tunnelRequest(const QUrl& url) {
  const QByteArray target = authority(url);
  QByteArray request = "CONNECT " + target + " HTTP/1.1" + crlf;
  request += "Host: " + target + crlf;
  request += "User-Agent: " + userAgent() + crlf;
  request += crlf;
  return request;
}
