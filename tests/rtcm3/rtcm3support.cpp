// Helpers of the RTCM 3 decoder tests.
#include "rtcm3support.h"

#include "kvtutils.h"

namespace rtcm3test {

bool record::operator==(const record& o) const {
  return satSys == o.satSys && satNum == o.satNum && GPSWeek == o.GPSWeek &&
         GPSWeeks == o.GPSWeeks && C1 == o.C1 && C2 == o.C2 && P1 == o.P1 && P2 == o.P2 &&
         L1 == o.L1 && L2 == o.L2 && S1 == o.S1 && S2 == o.S2 && SNR1 == o.SNR1 && SNR2 == o.SNR2;
}

std::vector<record> takeRecords(RTCM3Decoder& decoder) {
  std::vector<record> records;
  for (const p_obs& obs : decoder.obsList) {
    record r;
    r.satSys = obs->satSys;
    r.satNum = obs->satNum;
    r.GPSWeek = obs->GPSWeek;
    r.GPSWeeks = obs->GPSWeeks;
    r.C1 = obs->C1;
    r.C2 = obs->C2;
    r.P1 = obs->P1;
    r.P2 = obs->P2;
    r.L1 = obs->L1;
    r.L2 = obs->L2;
    r.S1 = obs->S1;
    r.S2 = obs->S2;
    r.SNR1 = obs->SNR1;
    r.SNR2 = obs->SNR2;
    records.push_back(r);
    delete obs.data();
  }
  decoder.obsList.clear();
  return records;
}

int decode(RTCM3Decoder& decoder, const std::string& bytes) {
  std::string copy = bytes;
  return decoder.Decode(copy.data(), int(copy.size()));
}

ephemerisCollector::ephemerisCollector(ephSender& sender) {
  connect(&sender, &ephSender::newGPSEph, this, [this](gpsephemeris* eph) {
    gps.push_back(*eph);
    delete eph;
  });
  connect(&sender, &ephSender::newGlonassEph, this, [this](glonassephemeris* eph) {
    glonass.push_back(*eph);
    delete eph;
  });
}

fixedClock::fixedClock(const QDateTime& utc) { kvtClock::setFixed(utc); }

fixedClock::~fixedClock() { kvtClock::reset(); }

void gpsTimeOf(const QDateTime& utc, int gpsMinusUtc, int& week, double& secondOfWeek) {
  const QDateTime gpsEpoch(QDate(1980, 1, 6), QTime(0, 0), Qt::UTC);
  const long long ms = gpsEpoch.msecsTo(utc) + gpsMinusUtc * 1000LL;
  week = int(ms / 604800000LL);
  secondOfWeek = double(ms % 604800000LL) / 1000.0;
}

}  // namespace rtcm3test
