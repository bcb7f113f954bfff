// Debian's stunnel4 as the TLS front of a caster on 127.0.0.1: it accepts
// TLS connections on a port of its own with the given certificate and hands
// the decrypted bytes to the caster's port, and the caster's back.
#ifndef TLSFRONT_H
#define TLSFRONT_H

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

#include "testcertificates.h"

namespace kvttest {

class TlsFront {
 public:
  TlsFront() = default;
  ~TlsFront();
  TlsFront(const TlsFront&) = delete;
  TlsFront& operator=(const TlsFront&) = delete;

  // Starts stunnel4 on a free port in front of casterPort and waits until it
  // accepts connections; false with why in error.
  bool start(int casterPort, const CertificateFiles& certificate, QString& error);
  void stop();
  int port() const { return frontPort; }

 private:
  std::unique_ptr<QProcess> process;
  QTemporaryDir dir;
  int frontPort = 0;
};

}  // namespace kvttest

#endif
