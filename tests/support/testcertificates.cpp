// Certificates for the TLS tests, made with the openssl command line tool.
#include "testcertificates.h"

#include <QFile>
#include <QProcess>

namespace kvttest {

namespace {

// Builds a small certificate authority in a temporary directory by running openssl commands, and
// shares the results with a test suite. make writes the authority's files, creates its key and
// certificate, and then has sign issue the server certificates, each with its own key. The
// commands run inside that directory, so their file arguments are relative names, and the
// authority's database and serial file carry state from one signing to the next. CertificateSuite
// runs make once for a suite and keeps the outcome until a test asks for it.
constexpr int opensslWaitMs = 20000;

// Wide validity, so that a program run with its clock shifted to an old
// recording (tests/support/clockshift.c) trusts them too.
const QString validFrom = QStringLiteral("20000101000000Z");
const QString validUntil = QStringLiteral("20991231235959Z");

// The server certificates that sign issues share one subject, so unique_subject = no is needed: by
// default openssl would refuse the second while the first is still listed as valid in index.txt.
// The policy demands only a common name, which is all the requests carry.
const char caConfig[] =
    "[ca]\n"
    "default_ca = test\n"
    "[test]\n"
    "database = index.txt\n"
    "new_certs_dir = .\n"
    "serial = serial\n"
    "default_md = sha256\n"
    "unique_subject = no\n"
    "policy = any\n"
    "[any]\n"
    "commonName = supplied\n";

// Shared by every req call. -nodes leaves the private key unencrypted, so openssl does not stop to
// ask for a passphrase.
const QStringList newKey = {QStringLiteral("-newkey"), QStringLiteral("ec"),
                            QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:P-256"),
                            QStringLiteral("-nodes")};

// A short write counts as failure too, since write returns the number of bytes taken, or -1.
bool writeText(const QString& path, const QByteArray& text) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

}  // namespace

// Blocks until the process ends or the wait runs out. error is set only on failure, so calls
// chained with && leave the message of the one that failed.
bool TestCertificates::openssl(const QStringList& arguments, QString& error) const {
  QProcess process;
  process.setWorkingDirectory(dir.path());
  process.start(QStringLiteral("openssl"), arguments);
  // The exit code has a meaning only after a normal exit, so a crash is ruled out first.
  if (!process.waitForFinished(opensslWaitMs) || process.exitStatus() != QProcess::NormalExit ||
      process.exitCode() != 0) {
    error = QStringLiteral("openssl %1 failed: %2")
                .arg(arguments.join(QLatin1Char(' ')),
                     QString::fromLocal8Bit(process.readAllStandardError()));
    return false;
  }
  return true;
}

bool TestCertificates::sign(const QString& name, const QString& altNames, const QString& notBefore,
                            const QString& notAfter, QString& error) const {
  // The alternative names go in through an extension file at signing time, because openssl ca
  // ignores extensions in a request unless its configuration says to copy them.
  const QString extensions = name + QStringLiteral(".ext");
  if (!writeText(path(extensions),
                 "basicConstraints = CA:FALSE\n"
                 "extendedKeyUsage = serverAuth\n"
                 "subjectAltName = " +
                     altNames.toLatin1() + "\n")) {
    error = QStringLiteral("cannot write %1").arg(extensions);
    return false;
  }
  // The request must exist before ca can sign it. -batch suppresses the confirmation prompts, and
  // the explicit dates make it possible to issue a certificate that has already expired.
  return openssl(QStringList{QStringLiteral("req")} + newKey +
                     QStringList{QStringLiteral("-keyout"), name + QStringLiteral(".key"),
                                 QStringLiteral("-out"), name + QStringLiteral(".csr"),
                                 QStringLiteral("-subj"), QStringLiteral("/CN=kvt test caster")},
                 error) &&
         openssl({QStringLiteral("ca"), QStringLiteral("-batch"), QStringLiteral("-notext"),
                  QStringLiteral("-config"), QStringLiteral("ca.cnf"), QStringLiteral("-cert"),
                  QStringLiteral("ca.pem"), QStringLiteral("-keyfile"), QStringLiteral("ca.key"),
                  QStringLiteral("-in"), name + QStringLiteral(".csr"), QStringLiteral("-out"),
                  name + QStringLiteral(".pem"), QStringLiteral("-startdate"), notBefore,
                  QStringLiteral("-enddate"), notAfter, QStringLiteral("-extfile"), extensions},
                 error);
}

bool TestCertificates::make(QString& error) {
  // These files must be in place before the first ca call. The serial starts at 01, which the CA's
  // own certificate takes; trusted, expired and wronghost then get 02, 03 and 04.
  if (!dir.isValid() || !writeText(path(QStringLiteral("ca.cnf")), caConfig) ||
      !writeText(path(QStringLiteral("index.txt")), "") ||
      !writeText(path(QStringLiteral("serial")), "01\n") ||
      !writeText(path(QStringLiteral("ca.ext")),
                 "basicConstraints = critical, CA:TRUE\n"
                 "keyUsage = critical, keyCertSign, cRLSign\n"
                 "subjectKeyIdentifier = hash\n")) {
    error = QStringLiteral("cannot write the CA's files");
    return false;
  }
  // -selfsign signs the request with the key that made it, so no issuer certificate is needed yet.
  // The resulting ca.pem is what sign passes as -cert.
  const bool ca =
      openssl(QStringList{QStringLiteral("req")} + newKey +
                  QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"),
                              QStringLiteral("-out"), QStringLiteral("ca.csr"),
                              QStringLiteral("-subj"), QStringLiteral("/CN=kvt test CA")},
              error) &&
      openssl({QStringLiteral("ca"), QStringLiteral("-batch"), QStringLiteral("-notext"),
               QStringLiteral("-selfsign"), QStringLiteral("-config"), QStringLiteral("ca.cnf"),
               QStringLiteral("-keyfile"), QStringLiteral("ca.key"), QStringLiteral("-in"),
               QStringLiteral("ca.csr"), QStringLiteral("-out"), QStringLiteral("ca.pem"),
               QStringLiteral("-startdate"), validFrom, QStringLiteral("-enddate"), validUntil,
               QStringLiteral("-extfile"), QStringLiteral("ca.ext")},
              error);
  const QString loopback = QStringLiteral("IP:127.0.0.1, DNS:localhost");
  // The self-signed certificate bypasses the CA and its database; its 36500 days count from the
  // moment of the run, not from validFrom.
  return ca && sign(QStringLiteral("trusted"), loopback, validFrom, validUntil, error) &&
         sign(QStringLiteral("expired"), loopback, QStringLiteral("20200101000000Z"),
              QStringLiteral("20200102000000Z"), error) &&
         sign(QStringLiteral("wronghost"), QStringLiteral("DNS:caster.invalid"), validFrom,
              validUntil, error) &&
         openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + newKey +
                     QStringList{QStringLiteral("-keyout"), QStringLiteral("selfsigned.key"),
                                 QStringLiteral("-out"), QStringLiteral("selfsigned.pem"),
                                 QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                                 QStringLiteral("-days"), QStringLiteral("36500"),
                                 QStringLiteral("-addext"),
                                 QStringLiteral("subjectAltName = IP:127.0.0.1")},
                 error);
}

TestCertificates* CertificateSuite::certificates = nullptr;
bool CertificateSuite::made = false;
std::string CertificateSuite::makeError;

// A failure is only stored here, so that each test can report it through certificatesMade.
void CertificateSuite::SetUpTestSuite() {
  certificates = new TestCertificates;
  QString error;
  made = certificates->make(error);
  makeError = error.toStdString();
}

// Deleting the object also removes its temporary directory, so paths handed out earlier end with
// the suite.
void CertificateSuite::TearDownTestSuite() {
  delete certificates;
  certificates = nullptr;
}

::testing::AssertionResult CertificateSuite::certificatesMade() {
  // << binds tighter than ?:, so the message is attached to the failure alone.
  return made ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << makeError;
}

}  // namespace kvttest
