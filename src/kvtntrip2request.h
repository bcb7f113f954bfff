// How a URL asks its caster (Ntrip 1.0, Ntrip 2.0 over TCP or over TLS, by
// its scheme) and the bytes of an Ntrip 2.0 request (RTCM 10410.1): an
// HTTP/1.1 GET, and the CONNECT that opens a tunnel through a proxy.
#ifndef KVTNTRIP2REQUEST_H
#define KVTNTRIP2REQUEST_H

#include <QByteArray>
#include <QDateTime>
#include <QUrl>

// The scheme of a "mountPoints" entry or of a caster's URL: none (the
// entry form "//user:password@host:port/MOUNT") is Ntrip 1.0, "http" Ntrip
// 2.0 over TCP, "https" Ntrip 2.0 over TLS. Other schemes ask as Ntrip 1.0,
// as they always did.
enum class kvtNtripWay { ntrip1, ntrip2, ntrip2Tls };

kvtNtripWay ntripWay(const QUrl& url);

// The scheme that writes a way into a URL: empty, "http" or "https".
QString ntripScheme(kvtNtripWay way);

// The port to connect to: the URL's own, else 443 for "https" and 80 for
// "http"; an Ntrip 1.0 URL without port gives -1 (no connection), as before.
int ntripPort(const QUrl& url);

// The whole Ntrip 2.0 request: "GET /MOUNT HTTP/1.1" (the absolute URL when
// it goes to an HTTP proxy, viaProxy), Host with the port, Ntrip-Version,
// the User-Agent of every request, Basic authorisation when the URL has a
// user or a password, Connection: close and, for a stream with NMEA "yes",
// the GGA sentence in Ntrip-GGA. Then the empty line; no body.
QByteArray ntrip2Request(const QUrl& mountPoint, const QByteArray& latitude,
                         const QByteArray& longitude, const QByteArray& nmea, bool viaProxy,
                         const QDateTime& utcNow);

// The request that asks an HTTP proxy for a tunnel to the URL's host and
// port: "CONNECT host:port HTTP/1.1" with Host and User-Agent.
QByteArray tunnelRequest(const QUrl& url);

#endif
