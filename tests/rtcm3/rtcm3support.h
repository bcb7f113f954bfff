// Helpers of the RTCM 3 decoder tests: records taken out of a decoder as plain
// values, ephemerides collected from its sender.
#ifndef RTCM3SUPPORT_H
#define RTCM3SUPPORT_H

#include <QDateTime>
#include <QObject>
#include <string>
#include <vector>

#include "RTCM3/RTCM3Decoder.h"

namespace rtcm3test {

// The observation block of one t_obs, as a value.
struct record {
  char satSys = 0;
  int satNum = 0;
  int GPSWeek = 0;
  double GPSWeeks = 0;
  double C1 = 0, C2 = 0, P1 = 0, P2 = 0, L1 = 0, L2 = 0, S1 = 0, S2 = 0;
  int SNR1 = 0, SNR2 = 0;
  bool operator==(const record& other) const;
};

// Copies and deletes the decoder's records and empties its list.
std::vector<record> takeRecords(RTCM3Decoder& decoder);

// Decodes bytes in one call.
int decode(RTCM3Decoder& decoder, const std::string& bytes);

// Collects (and owns) every ephemeris the sender emits.
class ephemerisCollector : public QObject {
 public:
  explicit ephemerisCollector(ephSender& sender);
  std::vector<gpsephemeris> gps;
  std::vector<glonassephemeris> glonass;
};

// Sets the host clock of the decoders to a UTC time for the lifetime of the object.
class fixedClock {
 public:
  explicit fixedClock(const QDateTime& utc);
  ~fixedClock();
};

// GPS week and second of week of a UTC instant for the given GPS-UTC.
void gpsTimeOf(const QDateTime& utc, int gpsMinusUtc, int& week, double& secondOfWeek);

}  // namespace rtcm3test

#endif
