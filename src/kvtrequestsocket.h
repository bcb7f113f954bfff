// Connecting and writing for the Ntrip request with interruptible waits: the
// host lookup, the connection and the write all watch the thread's stop signal.
#ifndef KVTREQUESTSOCKET_H
#define KVTREQUESTSOCKET_H

#include <QByteArray>
#include <QString>

// A connected, non-blocking TCP descriptor, or -1 when the host cannot be
// resolved, every address refuses, timeOutMs passes or a stop is requested.
int connectTcp(const QString& host, int port, int timeOutMs);

// Writes all of data to the descriptor within timeOutMs; false on time-out,
// error or stop request.
bool writeAll(int fd, const QByteArray& data, int timeOutMs);

#endif
