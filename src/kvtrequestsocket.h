// Connecting and writing for the Ntrip request with interruptible waits: the
// host lookup, the connection and the write all watch the thread's stop signal.
#ifndef KVTREQUESTSOCKET_H
#define KVTREQUESTSOCKET_H

#include <QByteArray>
#include <QString>
#include <QUrl>

class QTcpSocket;

// Why no connection was made.
enum class kvtConnectFailure {
  none,
  badAddress,
  hostNotFound,
  refused,
  unreachable,
  timeout,
  stopped,
  tls,    // the TLS handshake failed or the caster's certificate was refused
  tunnel  // the HTTP proxy gave no tunnel to the caster
};

// A connected, non-blocking TCP descriptor, or -1 when the host cannot be
// resolved, every address refuses, timeOutMs passes or a stop is requested;
// then why (when given) says which.
int connectTcp(const QString& host, int port, int timeOutMs, kvtConnectFailure* why = nullptr);

// Writes all of data to the descriptor within timeOutMs; false on time-out,
// error or stop request.
bool writeAll(int fd, const QByteArray& data, int timeOutMs);

// Connects to the caster of mountPoint (or to the proxy of the settings
// store) and writes the Ntrip request; the one way of every network fetch.
// Returns the connected socket, nothing read from it yet (the caller owns
// it), or null with "Connect timeout\n" or "Write timeout\n" appended to msg
// and the reason in why (when given); for a failure of TLS or of a proxy's
// tunnel also its text in reason (when given), as a log line says it. The
// URL's scheme chooses Ntrip 1.0 (none), Ntrip 2.0 over TCP ("http") or over
// TLS ("https"), see kvtntrip2connect.h. timeOutMs limits the connection and
// the write, each on its own.
QTcpSocket* connectAndRequest(const QUrl& mountPoint, const QByteArray& latitude,
                              const QByteArray& longitude, const QByteArray& nmea, int timeOutMs,
                              QString& msg, kvtConnectFailure* why = nullptr,
                              QString* reason = nullptr);

#endif
