// Helpers of the RTCM 3 decoder tests.
#include "rtcm3support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "kvtutils.h"
#include "testsupport.h"

namespace rtcm3test {

// Turns what an RTCM 3 decoder produces into plain values that tests can compare. Observation
// records are moved out of the decoder's list, while ephemerides arrive through the sender's
// signals and are copied by a collector. decodeFile joins both paths: it fixes the host clock,
// feeds a recording piece by piece and empties the list after each piece. The remaining functions
// compare streams, group records by time and look up single records.
bool sameSignal(const t_signalObs& a, const t_signalObs& b) {
  return a.band == b.band && a.attribute == b.attribute && a.carried == b.carried &&
         a.valid == b.valid && a.lli == b.lli && a.code == b.code && a.phase == b.phase &&
         a.doppler == b.doppler && a.cnr == b.cnr;
}

// Doubles are compared exactly, without a tolerance. The four-iterator std::equal also makes
// signal lists of different length unequal, and the order of the signals counts.
bool record::operator==(const record& o) const {
  return satSys == o.satSys && satNum == o.satNum && GPSWeek == o.GPSWeek &&
         GPSWeeks == o.GPSWeeks && C1 == o.C1 && C2 == o.C2 && P1 == o.P1 && P2 == o.P2 &&
         L1 == o.L1 && L2 == o.L2 && S1 == o.S1 && S2 == o.S2 && SNR1 == o.SNR1 && SNR2 == o.SNR2 &&
         glonassChannel == o.glonassChannel &&
         std::equal(signalObs.begin(), signalObs.end(), o.signalObs.begin(), o.signalObs.end(),
                    sameSignal);
}

const t_signalObs* record::signal(char band, char attribute) const {
  for (const t_signalObs& s : signalObs) {
    if (s.band == band && s.attribute == attribute) {
      return &s;
    }
  }
  return nullptr;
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
    r.signalObs = obs->signalObs;
    r.glonassChannel = obs->glonassChannel;
    records.push_back(r);
    // The copy in records is complete by now, so the original can go. The list still holds its
    // entries until the clear below, so nothing may use them in between.
    delete obs.data();
  }
  decoder.obsList.clear();
  return records;
}

int decode(RTCM3Decoder& decoder, const std::string& bytes) {
  // Decode gets a private, writable buffer, so the caller's string stays as it was.
  std::string copy = bytes;
  return decoder.Decode(copy.data(), int(copy.size()));
}

// Each handler copies the ephemeris and then deletes it, so a sender may have just one such
// collector: a second one would read and delete the same object again.
ephemerisCollector::ephemerisCollector(ephSender& sender) {
  connect(&sender, &ephSender::newGPSEph, this, [this](gpsephemeris* eph) {
    gps.push_back(*eph);
    delete eph;
  });
  connect(&sender, &ephSender::newGlonassEph, this, [this](glonassephemeris* eph) {
    glonass.push_back(*eph);
    delete eph;
  });
  connect(&sender, &ephSender::newGalileoEph, this, [this](galileoephemeris* eph) {
    galileo.push_back(*eph);
    delete eph;
  });
  connect(&sender, &ephSender::newBeidouEph, this, [this](beidouephemeris* eph) {
    beidou.push_back(*eph);
    delete eph;
  });
  connect(&sender, &ephSender::newQzssEph, this, [this](qzssephemeris* eph) {
    qzss.push_back(*eph);
    delete eph;
  });
}

decodedStream decodeFile(const QString& name, const QDateTime& clockTime,
                         const std::function<int()>& pieceSize) {
  // Set before the decoder exists and destroyed after it, so all decoding here runs at clockTime.
  fixedClock clock(clockTime);
  const QByteArray bytes = kvttest::readFile(kvttest::dataPath("streams/" + name));
  EXPECT_FALSE(bytes.isEmpty()) << name.toStdString();
  RTCM3Decoder decoder;
  ephemerisCollector collected(decoder.ephemerisSender());
  decodedStream out;
  std::string copy = bytes.toStdString();
  for (size_t position = 0; position < copy.size();) {
    // The last piece is cut to what is left: 1000 bytes in pieces of 400 give 400, 400 and 200.
    // pieceSize must return at least 1, since 0 would keep position where it is and the loop would
    // not end.
    const int size = std::min<int>(pieceSize(), int(copy.size() - position));
    decoder.Decode(copy.data() + position, size);
    position += size_t(size);
    std::vector<record> records = takeRecords(decoder);
    out.records.insert(out.records.end(), records.begin(), records.end());
  }
  out.gps = collected.gps;
  out.glonass = collected.glonass;
  out.galileo = collected.galileo;
  out.beidou = collected.beidou;
  out.qzss = collected.qzss;
  return out;
}

decodedStream decodeWhole(const QString& name, const QDateTime& clockTime) {
  // A size of 2^30 bytes exceeds any recording up to 1 GiB, so the minimum in decodeFile reduces
  // it to the whole file.
  return decodeFile(name, clockTime, [] { return 1 << 30; });
}

namespace {

template <typename Record>
bool sameRecords(const std::vector<Record>& a, const std::vector<Record>& b) {
  // The sizes are checked first because this form of std::equal reads as many elements of b as a
  // has. memcmp covers padding bytes too and tells 0.0 from -0.0.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](const Record& x, const Record& y) {
           return std::memcmp(&x, &y, sizeof(Record)) == 0;
         });
}

}  // namespace

bool sameEphemerides(const decodedStream& a, const decodedStream& b) {
  return sameRecords(a.gps, b.gps) && sameRecords(a.glonass, b.glonass) &&
         sameRecords(a.galileo, b.galileo) && sameRecords(a.beidou, b.beidou) &&
         sameRecords(a.qzss, b.qzss);
}

std::vector<std::vector<record>> epochsOf(const std::vector<record>& records) {
  std::vector<std::vector<record>> epochs;
  for (const record& r : records) {
    // A record is compared with the latest epoch alone, so times A, A, B, A give three epochs. An
    // epoch gets its first record as soon as it is created, which keeps front() valid.
    if (epochs.empty() || epochs.back().front().GPSWeek != r.GPSWeek ||
        epochs.back().front().GPSWeeks != r.GPSWeeks) {
      epochs.emplace_back();
    }
    epochs.back().push_back(r);
  }
  return epochs;
}

// The pointer refers into the caller's vector and is valid as long as that vector is unchanged.
// With duplicates the first one wins.
const record* findSatellite(const std::vector<record>& epoch, char system, int number) {
  for (const record& r : epoch) {
    if (r.satSys == system && r.satNum == number) {
      return &r;
    }
  }
  return nullptr;
}

// The clock setting is shared, and no earlier value is saved: when nested objects end, the inner
// one resets the clock for the outer one as well.
fixedClock::fixedClock(const QDateTime& utc) { kvtClock::setFixed(utc); }

fixedClock::~fixedClock() { kvtClock::reset(); }

void gpsTimeOf(const QDateTime& utc, int gpsMinusUtc, int& week, double& secondOfWeek) {
  const QDateTime gpsEpoch(QDate(1980, 1, 6), QTime(0, 0), Qt::UTC);
  // Whole milliseconds keep the division exact. For 2017-01-01 00:00 UTC and an offset of 18 the
  // result is week 1930, second 18.0. The week is not reduced modulo 1024, and utc must not lie
  // before the GPS epoch.
  const long long ms = gpsEpoch.msecsTo(utc) + gpsMinusUtc * 1000LL;
  week = int(ms / 604800000LL);
  secondOfWeek = double(ms % 604800000LL) / 1000.0;
}

}  // namespace rtcm3test
