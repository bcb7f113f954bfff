// TLS towards a caster with Qt's own TLS (QSslSocket): the handshake on a
// connected descriptor with interruptible waits, the verification of the
// caster's certificate against the system's certificate store, an extra CA
// file and the caster's host name, and writing through it. There is no way
// to skip the verification.
#ifndef KVTTLS_H
#define KVTTLS_H

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>

class QSslSocket;

// The certificates of a CA file (PEM, several in a row allowed) that the
// caster's chain may end in besides the system's store. An empty path: none
// and true. False, with why, when the file cannot be read or holds none.
bool readCaFile(const QString& path, QList<QSslCertificate>& certificates, QString& why);

// Takes over fd, a connected TCP descriptor, and runs the TLS handshake as
// client of host (also the name the certificate must carry, and the server
// name sent). Returns the encrypted socket (the caller owns it) or null, fd
// closed, with why: the verification errors ("certificate has expired",
// "host name mismatch", ...) or what else ended the handshake ("no answer in time",
// the peer's close, a stop request of the calling thread).
QSslSocket* startTls(int fd, const QString& host, const QList<QSslCertificate>& extraCas,
                     int timeOutMs, QString& why);

// Writes all of data through the encrypted socket within timeOutMs; false on
// time-out, error or stop request.
bool writeTls(QSslSocket& socket, const QByteArray& data, int timeOutMs);

#endif
