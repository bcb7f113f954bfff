// Observation records as plain values, grouped into epochs of the test
// reader's form so that they can be compared with reference RINEX.
#ifndef RECORDS_H
#define RECORDS_H

#include <vector>

#include "RTCM/GPSDecoder.h"
#include "rinexreader.h"

namespace e2ertcm3 {

struct t_record {
  char satSys = 'G';
  int satNum = 0;
  int GPSWeek = 0;
  double GPSWeeks = 0.0;
  double C1 = 0, C2 = 0, P1 = 0, P2 = 0, L1 = 0, L2 = 0, S1 = 0, S2 = 0;
  int SNR1 = 0, SNR2 = 0;
};

t_record copyOf(const t_obsBlock& obs);

// Consecutive records of one time form an epoch; the values go under the
// RINEX 2.11 types C1 C2 P1 P2 L1 L2 S1 S2, a zero as a blank field, SNR1
// and SNR2 as the strength digits of L1 and L2.
std::vector<rinexreader::Epoch> epochsOf(const std::vector<t_record>& records);

}  // namespace e2ertcm3

#endif
