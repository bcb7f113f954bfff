// Helpers of the RTCM 3 decoder tests: records taken out of a decoder as plain
// values, ephemerides collected from its sender.
#ifndef RTCM3SUPPORT_H
#define RTCM3SUPPORT_H

#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "RTCM3/RTCM3Decoder.h"

namespace rtcm3test {

// The observation block of one t_obs and its signals, as a value.
struct record {
  char satSys = 0;
  int satNum = 0;
  int GPSWeek = 0;
  double GPSWeeks = 0;
  double C1 = 0, C2 = 0, P1 = 0, P2 = 0, L1 = 0, L2 = 0, S1 = 0, S2 = 0;
  int SNR1 = 0, SNR2 = 0;
  std::vector<t_signalObs> signalObs;
  int glonassChannel = glonassChannelUnknown;
  bool operator==(const record& other) const;
  // The signal of a band and attribute; null when the record has none.
  const t_signalObs* signal(char band, char attribute) const;
};

bool sameSignal(const t_signalObs& a, const t_signalObs& b);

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
  std::vector<galileoephemeris> galileo;
  std::vector<beidouephemeris> beidou;
  std::vector<qzssephemeris> qzss;
};

// What a decoder made of a recording of tests/data/streams.
struct decodedStream {
  std::vector<record> records;
  std::vector<gpsephemeris> gps;
  std::vector<glonassephemeris> glonass;
  std::vector<galileoephemeris> galileo;
  std::vector<beidouephemeris> beidou;
  std::vector<qzssephemeris> qzss;
};

// Decodes a recording in pieces of the sizes the chooser returns, the host
// clock at clockTime; decodeWhole in one piece.
decodedStream decodeFile(const QString& name, const QDateTime& clockTime,
                         const std::function<int()>& pieceSize);
decodedStream decodeWhole(const QString& name, const QDateTime& clockTime);

// The same ephemerides, byte for byte, in the same order.
bool sameEphemerides(const decodedStream& a, const decodedStream& b);

// Consecutive records of one time form an epoch.
std::vector<std::vector<record>> epochsOf(const std::vector<record>& records);

// The record of a satellite in an epoch; null when the epoch has none.
const record* findSatellite(const std::vector<record>& epoch, char system, int number);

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
