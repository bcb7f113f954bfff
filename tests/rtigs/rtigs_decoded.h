// Runs RTIGSDecoder over a byte stream in chunks and keeps what it produced as
// one canonical text line per record (all digits, so lines compare exactly).
#ifndef RTIGS_DECODED_H
#define RTIGS_DECODED_H

#include <QByteArray>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "RTCM/GPSDecoder.h"
#include "RTCM3/ephemeris.h"

namespace rtigstest {

QString obsLine(const t_obs& obs);
QString ephLine(const gpsephemeris& eph);

struct Decoded {
  QStringList obs;
  QStringList ephs;
  std::vector<std::unique_ptr<gpsephemeris>> ephRecords;
  std::vector<std::unique_ptr<t_obs>> obsRecords;
  int callsWithRecords = 0;
  int maxBuffered = 0;
};

// nextChunk returns the size of the next chunk (at least 1).
Decoded decodeStream(const QByteArray& stream, const std::function<int()>& nextChunk);

}  // namespace rtigstest

#endif
