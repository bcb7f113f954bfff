// Connecting to an Ntrip 2.0 caster and writing the request: over TCP for
// an "http" URL, over TLS for an "https" one, directly or through the HTTP
// proxy of the settings store (the absolute URL for TCP, a CONNECT tunnel
// for TLS). Every wait watches the calling thread's stop signal.
#ifndef KVTNTRIP2CONNECT_H
#define KVTNTRIP2CONNECT_H

#include <QByteArray>
#include <QString>
#include <QUrl>

#include "kvtrequestsocket.h"

class QTcpSocket;

// Returns the connected socket with the whole request written (a QSslSocket
// for TLS, its handshake done), nothing read from it yet, or null with
// "Connect timeout\n" or "Write timeout\n" appended to msg like the Ntrip
// 1.0 request and the kind of failure in why. What only TLS and tunnels
// bring (a refused certificate, a CA file that cannot serve, a proxy that
// refuses the tunnel: why tls or tunnel) is said in reason as a log line's
// text. No byte of the request leaves before the handshake has succeeded.
QTcpSocket* connectNtrip2(const QUrl& url, const QByteArray& latitude, const QByteArray& longitude,
                          const QByteArray& nmea, int timeOutMs, QString& msg,
                          kvtConnectFailure& why, QString& reason);

#endif
