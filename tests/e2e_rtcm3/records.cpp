// Observation records as plain values, grouped into epochs.
#include "records.h"

#include <QDateTime>
#include <cmath>

#include "kvtgpstime.h"

namespace e2ertcm3 {

namespace {

// A negative strength leaves the digit unset. One above 9 does not fit the single character and
// becomes '?', which can equal no expected digit.
rinexreader::Value valueOf(double value, int strength = -1) {
  rinexreader::Value out;
  out.value = value;
  out.present = value != 0.0;
  if (strength >= 0) {
    out.ssi = strength <= 9 ? char('0' + strength) : '?';
  }
  return out;
}

// Counts from the start of GPS time without leap seconds, so the fields are GPS time, not UTC.
// Week 1562 with 515220.25 s gives 2009-12-18 23:07 and 0.25 s.
rinexreader::Epoch epochAt(int week, double secondsOfWeek) {
  // addSecs takes whole seconds only; the fraction is put back into epoch.second at the end.
  const double whole = std::floor(secondsOfWeek);
  const QDateTime time = QDateTime(QDate(1980, 1, 6), QTime(0, 0), Qt::UTC)
                             .addSecs(qint64(week) * secondsPerWeek + qint64(whole));
  rinexreader::Epoch epoch;
  epoch.year = time.date().year();
  epoch.month = time.date().month();
  epoch.day = time.date().day();
  epoch.hour = time.time().hour();
  epoch.minute = time.time().minute();
  epoch.second = time.time().second() + (secondsOfWeek - whole);
  return epoch;
}
}  // namespace

// The copy holds plain values only, so the decoder's block can be deleted right after it.
t_record copyOf(const t_obsBlock& obs) {
  t_record r;
  r.satSys = obs.satSys;
  r.satNum = obs.satNum;
  r.GPSWeek = obs.GPSWeek;
  r.GPSWeeks = obs.GPSWeeks;
  r.C1 = obs.C1;
  r.C2 = obs.C2;
  r.P1 = obs.P1;
  r.P2 = obs.P2;
  r.L1 = obs.L1;
  r.L2 = obs.L2;
  r.S1 = obs.S1;
  r.S2 = obs.S2;
  r.SNR1 = obs.SNR1;
  r.SNR2 = obs.SNR2;
  return r;
}

std::vector<rinexreader::Epoch> epochsOf(const std::vector<t_record>& records) {
  std::vector<rinexreader::Epoch> epochs;
  const t_record* previous = nullptr;
  for (const t_record& r : records) {
    // Compares with the preceding record only, and exactly. Records of one time must be adjacent:
    // a time that returns after another one opens a second epoch.
    if (!previous || previous->GPSWeek != r.GPSWeek || previous->GPSWeeks != r.GPSWeeks) {
      epochs.push_back(epochAt(r.GPSWeek, r.GPSWeeks));
    }
    // Points into the caller's vector, which does not change during the loop.
    previous = &r;
    rinexreader::Satellite sat;
    // The number is padded to two digits, as in RINEX: 'G' and 7 give "G07".
    sat.id =
        QStringLiteral("%1%2").arg(QLatin1Char(r.satSys)).arg(r.satNum, 2, 10, QLatin1Char('0'));
    sat.values[QStringLiteral("C1")] = valueOf(r.C1);
    sat.values[QStringLiteral("C2")] = valueOf(r.C2);
    sat.values[QStringLiteral("P1")] = valueOf(r.P1);
    sat.values[QStringLiteral("P2")] = valueOf(r.P2);
    sat.values[QStringLiteral("L1")] = valueOf(r.L1, r.SNR1);
    sat.values[QStringLiteral("L2")] = valueOf(r.L2, r.SNR2);
    sat.values[QStringLiteral("S1")] = valueOf(r.S1);
    sat.values[QStringLiteral("S2")] = valueOf(r.S2);
    epochs.back().satellites.push_back(sat);
  }
  return epochs;
}

}  // namespace e2ertcm3
