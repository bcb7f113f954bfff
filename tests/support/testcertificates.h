// Certificates for the TLS tests, made in the test with the openssl command
// line tool: a test CA and server certificates for 127.0.0.1 that it signs
// (valid, expired, for another host name), and a self-signed one.
#ifndef TESTCERTIFICATES_H
#define TESTCERTIFICATES_H

#include <gtest/gtest.h>

#include <QString>
#include <QTemporaryDir>
#include <string>

namespace kvttest {

struct CertificateFiles {
  QString certificate;  // PEM
  QString key;          // PEM, unencrypted
};

class TestCertificates {
 public:
  // Makes them all in a temporary directory; false with why in error.
  bool make(QString& error);

  // The test CA's certificate, for the CA-file setting.
  QString caFile() const { return path(QStringLiteral("ca.pem")); }

  // Signed by the test CA for IP 127.0.0.1 and DNS localhost, valid from a
  // day ago for two days.
  CertificateFiles trusted() const { return files(QStringLiteral("trusted")); }
  // The same, valid only in January 2020.
  CertificateFiles expired() const { return files(QStringLiteral("expired")); }
  // Signed by the test CA, valid, but for the host name caster.invalid only.
  CertificateFiles wrongHost() const { return files(QStringLiteral("wronghost")); }
  // For 127.0.0.1, valid, its own issuer.
  CertificateFiles selfSigned() const { return files(QStringLiteral("selfsigned")); }

 private:
  QString path(const QString& name) const { return dir.filePath(name); }
  CertificateFiles files(const QString& name) const {
    return {path(name + QStringLiteral(".pem")), path(name + QStringLiteral(".key"))};
  }
  bool openssl(const QStringList& arguments, QString& error) const;
  bool sign(const QString& name, const QString& altNames, const QString& notBefore,
            const QString& notAfter, QString& error) const;

  QTemporaryDir dir;
};

// A suite whose tests share one set of certificates, made once for the suite.
class CertificateSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  // Success, or why the certificates could not be made; for ASSERT_TRUE in SetUp.
  static ::testing::AssertionResult certificatesMade();

  static TestCertificates* certificates;

 private:
  static bool made;
  static std::string makeError;
};

}  // namespace kvttest

#endif
