// Helpers of the synchroniser tests: observations, an independent reader of the
// binary record and of the ASCII file, and plain loopback clients.
#ifndef CASTERSUPPORT_H
#define CASTERSUPPORT_H

#include <QByteArray>
#include <QList>
#include <QString>
#include <string>
#include <thread>
#include <vector>

#include "RTCM/GPSDecoder.h"

namespace castertest {

// A heap observation as a decoder hands it over (status 1, StatID left by the decoder).
p_obs makeObs(int week, double secondsOfWeek, int satNum = 1, char satSys = 'G');

// The 120-byte record read back field by field from the published layout
// (offsets and little-endian order written out here, not taken from the product).
struct t_record {
  int flags;
  std::string statID;    // up to the first NUL
  QByteArray statIDRaw;  // all 21 bytes
  char satSys;
  QByteArray padding;  // bytes 26 and 27
  int satNum, slot, GPSWeek;
  double GPSWeeks, C1, C2, P1, P2, L1, L2, S1, S2;
  int SNR1, SNR2;
};
constexpr int recordBytes = 120;
t_record readRecord(const char* bytes);

// The binary stream cut into epochs; fails the calling test on any framing fault.
std::vector<std::vector<t_record>> splitStream(const QByteArray& stream);

// One observation line of the ASCII file, split at its blanks.
struct t_line {
  std::string statID, sat;
  int week;
  double seconds;
  std::vector<double> values;  // C1 C2 P1 P2 L1 L2 S1 S2
  int snr1, snr2;
};
// The file cut into epochs ("A" ... "C"); fails the calling test on any framing fault.
std::vector<std::vector<t_line>> splitFile(const QByteArray& text);

// A client on 127.0.0.1 that reads in a thread of its own from the moment it
// has connected, so that the server never finds its send buffer full, until
// the server closes the connection.
class t_streamReader {
 public:
  explicit t_streamReader(int port);
  ~t_streamReader();
  t_streamReader(const t_streamReader&) = delete;
  t_streamReader& operator=(const t_streamReader&) = delete;

  bool connected() const { return isConnected; }
  // Everything received; waits until the server has closed the connection.
  QByteArray received();

 private:
  void join();
  int fd = -1;
  bool isConnected = false;
  QByteArray data;  // the reader's until it is joined
  std::thread reader;
};

// The kernel's ceiling of a TCP send buffer, in bytes: the most it grows to
// (net.ipv4.tcp_wmem) or grants on request (twice net.core.wmem_max).
long tcpSendBufferCeiling();

}  // namespace castertest

#endif
