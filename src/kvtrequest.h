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

// "NTRIP KVT/" and the version: the User-Agent of every request.
QByteArray userAgent();

// The path of the request line: the URL's path percent-encoded, "/" when it
// does not begin with one.
QByteArray requestPath(const QUrl& url);

// The Base64 text of user ":" password for Basic authorisation, both
// percent-decoded from the URL; empty when both are empty.
QByteArray basicCredentials(const QUrl& url);

// "$", the GGA body for the position texts (not a number: 0 degrees) at the
// given UTC time, "*" and the checksum; no line end.
QByteArray ggaSentence(const QByteArray& latitude, const QByteArray& longitude, const QTime& utc);

// The whole request as written to the caster (or to the proxy when proxyHost
// is not empty), including the GGA sentence when sendsNmea says so.
QByteArray ntripRequest(const QUrl& mountPoint, const QByteArray& latitude,
                        const QByteArray& longitude, const QByteArray& nmea,
                        const QString& proxyHost, const QDateTime& utcNow);

#endif
