// The bytes of an Ntrip request (HTTP/1.0 style, Ntrip 1.0).
#include "kvtrequest.h"

#include <cmath>
#include <cstdio>

#include "kvtversion.h"

namespace {
const QByteArray crlf = QByteArrayLiteral("\r\n");

// The fixed rest of the GGA sentence (NMEA 0183): fix quality 1, 5 satellites,
// HDOP 1.00, altitude +00100 m, geoid separation 10.000 m, no DGPS age or id.
const char ggaTail[] = ",1,05,1.00,+00100,M,10.000,M,,";

// Anything beyond a full turn is no position; text that is not a number
// counts as 0 degrees, and so does a value that would not fit the format.
constexpr double maxDegrees = 360.0;

double degreesFromText(const QByteArray& text) {
  bool ok = false;
  const double value = text.toDouble(&ok);
  if (!ok || !std::isfinite(value) || std::fabs(value) > maxDegrees) {
    return 0.0;
  }
  return value;
}

// Whole degrees with the given number of digits, then minutes as mm.mmmm.
QByteArray degreesMinutes(double value, int degreeDigits) {
  const int degrees = int(value);
  const double minutes = (value - degrees) * 60.0;
  char text[32];
  std::snprintf(text, sizeof(text), "%0*d%07.4f", degreeDigits, degrees, minutes);
  return QByteArray(text);
}

QByteArray percentDecoded(const QString& encoded) {
  return QByteArray::fromPercentEncoding(encoded.toLatin1());
}

QUrl requestUrl(const QUrl& mountPoint) {
  QUrl url;
  url.setScheme(QStringLiteral("http"));
  url.setHost(mountPoint.host());
  url.setPort(mountPoint.port());
  url.setPath(mountPoint.path(QUrl::FullyEncoded), QUrl::StrictMode);
  return url;
}
}  // namespace

QByteArray ggaBody(double latitude, double longitude, const QTime& utc) {
  char eastWest = 'E';
  if (longitude > 180.0) {
    longitude = 360.0 - longitude;
    eastWest = 'W';
  }
  if (longitude < 0.0 && longitude >= -180.0) {
    longitude = -longitude;
    eastWest = 'W';
  }
  if (longitude < -180.0) {
    longitude += 360.0;
    eastWest = 'E';
  }
  char northSouth = 'N';
  if (latitude < 0.0) {
    latitude = -latitude;
    northSouth = 'S';
  }
  char time[8];
  std::snprintf(time, sizeof(time), "%02d%02d%02d", utc.hour(), utc.minute(), utc.second());

  QByteArray body("GPGGA,");
  body += time;
  body += ',' + degreesMinutes(latitude, 2) + ',' + northSouth;
  body += ',' + degreesMinutes(longitude, 3) + ',' + eastWest;
  body += ggaTail;
  return body;
}

QByteArray nmeaChecksum(const QByteArray& body) {
  unsigned char sum = 0;
  for (const char c : body) {
    sum ^= static_cast<unsigned char>(c);
  }
  char text[3];
  std::snprintf(text, sizeof(text), "%02x", sum);
  return QByteArray(text);
}

bool sendsNmea(const QUrl& url, const QByteArray& nmea) {
  const QString path = requestUrl(url).path(QUrl::FullyEncoded);
  return nmea == "yes" && path.length() > 2 && !path.contains(QLatin1String(".skl"));
}

QByteArray userAgent() { return QByteArrayLiteral("NTRIP KVT/") + kvtVersion; }

QByteArray requestPath(const QUrl& url) {
  // The path goes percent-encoded: a mount point name from a source-table
  // or the settings can never break the request line or add a header.
  QByteArray path = requestUrl(url).path(QUrl::FullyEncoded).toLatin1();
  if (!path.startsWith('/')) {
    path = "/";
  }
  return path;
}

QByteArray basicCredentials(const QUrl& url) {
  const QByteArray user = percentDecoded(url.userName(QUrl::FullyEncoded));
  const QByteArray password = percentDecoded(url.password(QUrl::FullyEncoded));
  if (user.isEmpty() && password.isEmpty()) {
    return QByteArray();
  }
  return (user + ':' + password).toBase64();
}

QByteArray ggaSentence(const QByteArray& latitude, const QByteArray& longitude, const QTime& utc) {
  const QByteArray body = ggaBody(degreesFromText(latitude), degreesFromText(longitude), utc);
  return '$' + body + '*' + nmeaChecksum(body);
}

QByteArray ntripRequest(const QUrl& mountPoint, const QByteArray& latitude,
                        const QByteArray& longitude, const QByteArray& nmea,
                        const QString& proxyHost, const QDateTime& utcNow) {
  const QUrl url = requestUrl(mountPoint);
  const QByteArray target = proxyHost.isEmpty() ? requestPath(mountPoint) : url.toEncoded();

  QByteArray request = "GET " + target + " HTTP/1.0" + crlf;
  request += "User-Agent: " + userAgent() + crlf;
  request += "Host: " + url.host(QUrl::FullyEncoded).toLatin1() + crlf;
  const QByteArray credentials = basicCredentials(mountPoint);
  if (!credentials.isEmpty()) {
    request += "Authorization: Basic " + credentials + crlf;
  }
  request += crlf;

  if (sendsNmea(mountPoint, nmea)) {
    request += ggaSentence(latitude, longitude, utcNow.time()) + crlf;
  }
  return request;
}
