// TLS towards a caster behind Debian's stunnel4, with certificates made in
// the test: a certificate of the test CA is trusted through the CA file; a
// self-signed or expired one, one for another host name and one of a CA
// that is not trusted are refused with their reason before the caster sees
// a connection; a handshake that gets no answer ends at its time-out or at
// once on a stop request.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSslSocket>
#include <memory>
#include <thread>

#include "fakeserver.h"
#include "kvtrequestsocket.h"
#include "kvtrequestwait.h"
#include "kvttls.h"
#include "testcertificates.h"
#include "testsupport.h"
#include "tlsfront.h"

namespace {

using kvttest::CertificateFiles;
using kvttest::FakeServer;
using kvttest::FakeStep;

// Runs the client side of TLS against local servers. In the certificate tests a TlsFront presents
// a chosen certificate and passes the decrypted bytes on to a FakeServer, so the caster must exist
// first to supply its port. The time-out and stop tests connect straight to a FakeServer that
// stays silent. The handshake helper joins connectTcp and startTls; a null socket means failure,
// with the reason in why.
constexpr int waitMs = 10000;

class Tls : public kvttest::CertificateSuite {
 protected:
  // A fatal failure here keeps the test body from running, and the bodies dereference
  // certificates.
  void SetUp() override { ASSERT_TRUE(certificatesMade()); }

  QList<QSslCertificate> testCa() const {
    QList<QSslCertificate> cas;
    QString why;
    EXPECT_TRUE(readCaFile(certificates->caFile(), cas, why)) << why.toStdString();
    return cas;
  }

  // Connects to the front and runs the handshake; why holds the reason of a failure.
  std::unique_ptr<QSslSocket> handshake(int port, const QList<QSslCertificate>& cas, QString& why,
                                        int timeOutMs = waitMs) {
    // The TCP connection gets the full waitMs; timeOutMs limits the handshake alone.
    const int fd = connectTcp(QStringLiteral("127.0.0.1"), port, waitMs);
    EXPECT_GE(fd, 0);
    return std::unique_ptr<QSslSocket>(
        startTls(fd, QStringLiteral("127.0.0.1"), cas, timeOutMs, why));
  }
};

TEST_F(Tls, ACertificateOfTheCaFileIsTrustedAndCarriesTheBytes) {
  // The caster holds the connection after its answer, so the read loop below ends by length and
  // not by a close.
  FakeServer caster(
      {{FakeStep::readRequest(), FakeStep::send("ICY 200 OK\r\nstream"), FakeStep::hold()}});
  kvttest::TlsFront front;
  QString error;
  ASSERT_TRUE(front.start(caster.port(), certificates->trusted(), error)) << error.toStdString();

  QString why;
  const std::unique_ptr<QSslSocket> socket = handshake(front.port(), testCa(), why);
  ASSERT_TRUE(socket) << why.toStdString();
  EXPECT_TRUE(socket->isEncrypted());
  const QByteArray request = "GET /TEST HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ASSERT_TRUE(writeTls(*socket, request, waitMs));
  ASSERT_TRUE(caster.waitForRequests(1, waitMs));
  EXPECT_EQ(caster.requests().first(), request);

  QByteArray answer;
  // The answer may arrive in pieces, so they are joined up to 18 bytes: 12 for the status line
  // with its line end and 6 for "stream". Ready without bytes also ends the loop, which could
  // otherwise spin.
  while (answer.size() < 18 &&
         kvtWait::forReadyRead(*socket, waitMs, 0) == kvtWait::Result::ready &&
         socket->bytesAvailable() > 0) {
    answer += socket->readAll();
  }
  EXPECT_EQ(answer, QByteArray("ICY 200 OK\r\nstream"));
}

// One refused handshake: the certificate the front presents, whether the client is given the test
// CA, and a text that the reported reason must contain. The certificate is a pointer to a member
// function, so the table needs no certificates to exist when it is initialised.
struct Refusal {
  const char* name;
  CertificateFiles (kvttest::TestCertificates::*certificate)() const;
  bool withCaFile;
  const char* reason;
};

// The expired and wrong-host cases do pass the CA, so that the issuer is not what gets them
// refused. The last case presents the certificate that the test above accepts and only withholds
// the CA.
const Refusal refusals[] = {
    {"self-signed", &kvttest::TestCertificates::selfSigned, false,
     "self-signed certificate not trusted"},
    {"expired", &kvttest::TestCertificates::expired, true, "certificate has expired"},
    {"wrong host name", &kvttest::TestCertificates::wrongHost, true, "host name mismatch"},
    {"CA not trusted", &kvttest::TestCertificates::trusted, false,
     "certificate issuer not trusted"},
};

TEST_F(Tls, RefusedCertificatesSayWhyAndTheCasterSeesNothing) {
  for (const Refusal& refusal : refusals) {
    FakeServer caster({{FakeStep::readRequest(), FakeStep::send("ICY 200 OK\r\n")}});
    kvttest::TlsFront front;
    QString error;
    ASSERT_TRUE(front.start(caster.port(), (certificates->*refusal.certificate)(), error))
        << error.toStdString();
    QString why;
    const std::unique_ptr<QSslSocket> socket =
        handshake(front.port(), refusal.withCaFile ? testCa() : QList<QSslCertificate>(), why);
    EXPECT_FALSE(socket) << refusal.name;
    EXPECT_TRUE(why.contains(QLatin1String(refusal.reason)))
        << refusal.name << ": " << why.toStdString();
    // The front is stopped before the count, so that it cannot open a connection to the caster
    // afterwards.
    front.stop();
    EXPECT_EQ(caster.connectionCount(), 0) << refusal.name;
  }
}

TEST_F(Tls, CaFilesThatCannotServeAreNamed) {
  QList<QSslCertificate> cas;
  QString why;
  EXPECT_TRUE(readCaFile(QString(), cas, why));
  EXPECT_TRUE(cas.isEmpty());
  EXPECT_FALSE(readCaFile(QStringLiteral("/nonexistent/ca.pem"), cas, why));
  EXPECT_TRUE(why.startsWith(QLatin1String("cannot read CA file /nonexistent/ca.pem")))
      << why.toStdString();
  // A key file can be read but holds no certificate, which gives a different reason from an
  // unreadable file.
  EXPECT_FALSE(readCaFile(certificates->trusted().key, cas, why));
  EXPECT_EQ(why, QStringLiteral("no certificate in CA file ") + certificates->trusted().key);
}

TEST_F(Tls, APeerThatNeverAnswersEndsTheHandshakeAtItsTimeOut) {
  FakeServer silent({{FakeStep::hold()}});
  QString why;
  QElapsedTimer timer;
  timer.start();
  EXPECT_FALSE(handshake(silent.port(), {}, why, 300));
  EXPECT_EQ(why, QStringLiteral("no answer in time"));
  // The bound leaves a slow machine ample room over 300 ms, yet stays below waitMs, so a handshake
  // that used the default limit would fail here.
  EXPECT_LT(timer.elapsed(), 5000);
}

TEST_F(Tls, AStopRequestEndsTheHandshakeAtOnce) {
  FakeServer silent({{FakeStep::hold()}});
  kvtStopSignal stop;
  QString why;
  bool failed = false;
  QElapsedTimer timer;
  std::thread client([&]() {
    // The stop signal is registered for the calling thread, so this must happen inside the client
    // thread, before it waits.
    kvtWait::setThreadStopSignal(&stop);
    const int fd = connectTcp(QStringLiteral("127.0.0.1"), silent.port(), waitMs);
    std::unique_ptr<QSslSocket> socket(startTls(fd, QStringLiteral("127.0.0.1"), {}, 60000, why));
    failed = !socket;
    // The socket is destroyed in the thread that created it, while the stop signal is still
    // registered.
    socket.reset();
    kvtWait::setThreadStopSignal(nullptr);
  });
  // Once the caster has the connection, the stop request falls in the handshake rather than in
  // connecting.
  kvttest::waitUntil([&]() { return silent.connectionCount() > 0; }, waitMs);
  timer.start();
  stop.raise();
  // The join orders the client's writes to failed and why before the reads below.
  client.join();
  EXPECT_LT(timer.elapsed(), 1000);
  EXPECT_TRUE(failed);
  EXPECT_EQ(why, QStringLiteral("stopped"));
}

}  // namespace
