// The bytes of an Ntrip request: request line, headers and the optional NMEA
// GGA sentence with the client's position.
#ifndef KVTREQUEST_H
#define KVTREQUEST_H

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

// Body of the GGA sentence (without "$", "*" and checksum) for a position in
// degrees (north and east positive) at the given UTC time.
QByteArray ggaBody(double latitude, double longitude, const QTime& utc);

// Exclusive-or of all bytes of a sentence body, as two lower-case hex digits.
QByteArray nmeaChecksum(const QByteArray& body);

// Whether a request for url carries the GGA sentence: only when nmea is "yes"
// and the path names a stream (longer than two characters, not a skeleton).
bool sendsNmea(const QUrl& url, const QByteArray& nmea);

// The whole request as written to the caster (or to the proxy when proxyHost
// is not empty), including the GGA sentence when sendsNmea says so.
QByteArray ntripRequest(const QUrl& mountPoint, const QByteArray& latitude,
                        const QByteArray& longitude, const QByteArray& nmea,
                        const QString& proxyHost, const QDateTime& utcNow);

#endif
