// TLS towards a caster: handshake, verification and writing, without an event loop.
#include "kvttls.h"

#include <poll.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QStringList>
#include <memory>

#include "kvtrequestwait.h"

namespace {

// Both self-signed cases share one wording, as do the three issuer cases; verificationText()
// relies on this to merge them into one reason.
QString errorWords(const QSslError& error) {
  switch (error.error()) {
    case QSslError::CertificateExpired:
      return QStringLiteral("certificate has expired");
    case QSslError::CertificateNotYetValid:
      return QStringLiteral("certificate is not yet valid");
    case QSslError::HostNameMismatch:
      return QStringLiteral("host name mismatch");
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain:
      return QStringLiteral("self-signed certificate not trusted");
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
      return QStringLiteral("certificate issuer not trusted");
    case QSslError::CertificateRevoked:
      return QStringLiteral("certificate revoked");
    default:
      return error.errorString();
  }
}

// The reasons of a failed verification in short words, each once.
QString verificationText(const QList<QSslError>& errors) {
  QStringList words;
  for (const QSslError& error : errors) {
    const QString text = errorWords(error);
    if (!words.contains(text)) {
      words << text;
    }
  }
  return words.join(QStringLiteral(", "));
}

// The socket's handshake ended without encryption: why, in short words.
QString handshakeFailure(const QSslSocket& socket) {
  // Verification errors come first because they name the cause; the socket's general error text
  // serves only when there are none.
  const QList<QSslError> errors = socket.sslHandshakeErrors();
  if (!errors.isEmpty()) {
    return verificationText(errors);
  }
  return socket.errorString();
}

// Gives 0, not a negative number, once the deadline has passed; -1 would mean a deadline that
// never expires.
int remainingMs(const QDeadlineTimer& deadline) { return int(deadline.remainingTime()); }

// Waits until the descriptor can take the socket's pending encrypted bytes
// or has bytes for it, and lets the socket handle them.
kvtWait::Result pump(QSslSocket& socket, const QDeadlineTimer& deadline) {
  socket.flush();
  // Writability is asked for only while encrypted bytes are pending. An idle connection is nearly
  // always writable, so asking every time would end the wait at once and make the handshake loop
  // spin.
  const short events = socket.encryptedBytesToWrite() > 0 ? POLLIN | POLLOUT : POLLIN;
  const kvtWait::Result result =
      kvtWait::forDescriptor(int(socket.socketDescriptor()), events, remainingMs(deadline));
  if (result == kvtWait::Result::ready) {
    // Takes what arrived without blocking: this thread runs no event loop.
    socket.waitForReadyRead(0);
    // Handling the input may have produced an answer, such as the next handshake message, which
    // should leave without waiting for another round.
    socket.flush();
  }
  return result;
}

}  // namespace

// An empty path is a success with no certificates, and startTls() then keeps the default
// configuration. A file that opens but holds no PEM certificate is a failure. The list is emptied
// first, so no earlier content survives.
bool readCaFile(const QString& path, QList<QSslCertificate>& certificates, QString& why) {
  certificates.clear();
  if (path.isEmpty()) {
    return true;
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    why = QStringLiteral("cannot read CA file %1: %2").arg(path, file.errorString());
    return false;
  }
  certificates = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
  if (certificates.isEmpty()) {
    why = QStringLiteral("no certificate in CA file %1").arg(path);
    return false;
  }
  return true;
}

// Takes over the descriptor whatever the outcome: it is closed here if the socket cannot adopt it,
// and by the socket's destructor on later failures. On success the caller owns the returned
// socket; on failure the result is null and why holds the reason.
QSslSocket* startTls(int fd, const QString& host, const QList<QSslCertificate>& extraCas,
                     int timeOutMs, QString& why) {
  auto socket = std::make_unique<QSslSocket>();
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  if (!extraCas.isEmpty()) {
    // Setting certificates ends the loading of the system's store on demand:
    // the store comes in whole, with the extra ones behind it.
    configuration.setCaCertificates(QSslConfiguration::systemCaCertificates() + extraCas);
  }
  // With this mode a failed verification ends the connection, as nothing here ignores the errors;
  // the state check in the loop below then reports it.
  configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
  socket->setSslConfiguration(configuration);
  // The socket adopts an existing connection and does not know the host's name, so it must be told
  // which name the certificate has to match.
  socket->setPeerVerifyName(host);
  if (!socket->setSocketDescriptor(fd, QAbstractSocket::ConnectedState, QIODevice::ReadWrite)) {
    ::close(fd);
    why = QStringLiteral("TLS not available: %1").arg(socket->errorString());
    return nullptr;
  }

  // One deadline for the whole handshake: a peer that sends a little at a time cannot extend it
  // with each round.
  const QDeadlineTimer deadline(timeOutMs);
  socket->startClientEncryption();
  while (!socket->isEncrypted()) {
    if (socket->state() != QAbstractSocket::ConnectedState) {
      why = handshakeFailure(*socket);
      return nullptr;
    }
    const kvtWait::Result result = pump(*socket, deadline);
    if (result == kvtWait::Result::stopped) {
      why = QStringLiteral("stopped");
      return nullptr;
    }
    // Time-out counts only if the handshake is still incomplete after this round.
    if (result == kvtWait::Result::timeout && !socket->isEncrypted()) {
      why = QStringLiteral("no answer in time");
      return nullptr;
    }
  }
  return socket.release();
}

bool writeTls(QSslSocket& socket, const QByteArray& data, int timeOutMs) {
  // This only queues the data in the socket; the loop below brings it to the descriptor.
  if (socket.write(data) != data.size()) {
    return false;
  }
  const QDeadlineTimer deadline(timeOutMs);
  for (;;) {
    socket.flush();
    if (socket.state() != QAbstractSocket::ConnectedState) {
      return false;
    }
    // Both buffers must be empty: the first counts plain bytes not yet encrypted, the second
    // encrypted bytes not yet written. True means that the system has taken everything, not that
    // the peer has received it.
    if (socket.bytesToWrite() == 0 && socket.encryptedBytesToWrite() == 0) {
      return true;
    }
    // A stop and a time-out both end in false. Part of the data may have gone out by then, so the
    // same data cannot simply be sent again on this connection.
    if (kvtWait::forDescriptor(int(socket.socketDescriptor()), POLLOUT, remainingMs(deadline)) !=
        kvtWait::Result::ready) {
      return false;
    }
  }
}
