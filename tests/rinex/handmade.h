// The hand-made epochs shared by the golden tests of the RINEX writer.
#ifndef RINEX_HANDMADE_H
#define RINEX_HANDMADE_H

#include <limits>
#include <vector>

#include "obsfactory.h"

// GPS 2008-04-15 12:37:05.25: thirteen writable satellites (a continuation
// line in RINEX 2), the L2 column rule, negative values, SNR 0, signal
// strengths outside 0..9, values too wide for F14.3, and two records that
// RINEX cannot hold (an unknown system, a three-digit satellite number).
inline std::vector<ObsValues> handmadeEpoch() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<ObsValues> list;
  // Only the C2 code: L2 goes to the C-code columns in RINEX 3.
  list.push_back(
      {'G', 5, 21000000.125, 21000000.5, 0, 0, 110355000.456, 86000000.789, 45.25, 30.0, 7, 5});
  // P2 only.
  list.push_back({'G', 12, 22123456.789, 0, 22123457.001, 22123458.25, 116260000.001, 90592000.002,
                  48.0, 40.5, 8, 6});
  // C2 and P2: L2 goes to the P-code columns.
  list.push_back(
      {'G', 31, 23000000.0, 23000001.5, 0, 23000002.5, 120867000.0, 94182000.0, 50.0, 44.0, 9, 9});
  // Negative phases, SNR 0.
  list.push_back({'G', 1, 20000000.0, 0, 0, 20000003.0, -1234567.891, -98765.432, 0, 0, 0, 0});
  // Signal strengths outside 0..9 (the RTIGS decoder gives up to 11).
  list.push_back(
      {'G', 2, 20500000.0, 0, 0, 20500002.0, 107728000.5, 83944000.25, 60.0, 55.0, 11, -3});
  // Too wide for F14.3, not finite, and the widest values that fit.
  list.push_back({'G', 7, 21500000.0, 0, 0, 9999999999.999, 12345678901.234, -1000000000.0,
                  -999999999.999, nan, 4, 4});
  list.push_back(
      {'G', 9, 24000000.5, 0, 0, 24000001.5, 126119000.75, 98274000.5, 38.5, 30.25, 5, 3});
  list.push_back({'E', 11, 24100000.0, 0, 0, 0, 126600000.0, 0, 40.0, 0, 5, 0});
  list.push_back(
      {'G', 14, 20900000.0, 0, 0, 20900002.0, 109830000.0, 85582000.0, 47.0, 41.0, 7, 6});
  list.push_back(
      {'G', 16, 22500000.0, 0, 0, 22500001.0, 118240000.0, 92135000.0, 44.0, 36.0, 6, 5});
  list.push_back({'G', 120, 38000000.0, 0, 0, 0, 199700000.0, 0, 41.0, 0, 5, 0});
  list.push_back(
      {'G', 18, 23300000.0, 0, 0, 23300001.0, 122440000.0, 95408000.0, 43.0, 37.0, 6, 5});
  list.push_back(
      {'G', 20, 21100000.0, 0, 0, 21100001.0, 110880000.0, 86400000.0, 49.0, 43.0, 8, 7});
  // GLONASS with the C/A code on L2.
  list.push_back(
      {'R', 3, 19100000.25, 19100001.75, 0, 0, 102100000.125, 79400000.375, 42.0, 35.0, 6, 4});
  // SBAS: RINEX 3 writes only C1C L1C S1C.
  list.push_back({'S', 20, 37000000.5, 0, 0, 0, 194400000.25, 1.0, 40.0, 0, 5, 0});
  return list;
}

// The next epoch, one second later, with one satellite.
inline std::vector<ObsValues> handmadeNextEpoch() {
  return {{'G', 5, 21000300.0, 21000300.5, 0, 0, 110356576.5, 86001228.25, 45.5, 30.5, 7, 5}};
}

inline QDateTime handmadeEpochTime() {
  return QDateTime(QDate(2008, 4, 15), QTime(12, 37, 5, 250), Qt::UTC);
}

#endif
