// One observation set of RTCM 2 messages 18 (carrier phase) and 19 (pseudorange).
#ifndef RTCM2OBS_H
#define RTCM2OBS_H

#include <bitset>
#include <vector>

namespace rtcm2 {

class RTCM2packet;

// The satellite system whose part of a set a message completed.
enum class CompletedPart { none, gps, glonass };

// The messages 18 and 19 of one measurement time. GPS and GLONASS form two
// parts of the set, each complete when its four message kinds (range and
// phase on L1 and L2) are in, so that each can be released on its own: a
// station sends its GPS messages first and its GLONASS messages after them,
// and may stop sending GLONASS at any time.
class RTCM2_Obs {
 public:
  // Satellite numbers: GPS PRN 1..32, GLONASS slot + glonassOffset.
  static constexpr int glonassOffset = 200;

  RTCM2_Obs() { clear(); }

  void clear();

  bool anyGPS() const;
  bool anyGLONASS() const;
  bool allGPS() const;
  bool allGLONASS() const;
  static bool isGLONASS(int satId) { return satId > glonassOffset; }

  // Merges one packet into the set. A GPS message of another time, or one
  // arriving after the GPS part is complete, starts a new set; a GLONASS
  // message joins the set only when it already holds GPS messages and its
  // GLONASS part is not yet complete. Returns the part this packet completed.
  CompletedPart extract(const RTCM2packet& packet);

  // Full carrier phase of satellite i in cycles: the phase as sent, modulo
  // 2^23 cycles, with the ambiguity that brings it nearest to the pseudorange.
  // 0 when the satellite's part is incomplete or range or phase is missing.
  double resolvedPhase_L1(int i) const;
  double resolvedPhase_L2(int i) const;

  // GPS week and seconds of week of the set: the hour of the time tag nearest
  // to the reference time, which must be within half an hour of it.
  void resolveEpoch(int refWeek, double refSecs, int& week, double& secs) const;

  double timeTag;  // GPS seconds within the hour
  int satCount;
  std::vector<int> satIds;
  std::vector<double> rangeCA;  // L1 C/A code pseudorange, m (0 = none)
  std::vector<double> rangeP1;  // L1 P code pseudorange, m (0 = none)
  std::vector<double> rangeP2;  // L2 pseudorange, m (0 = none)
  std::vector<double> phaseL1;  // L1 carrier phase, cycles, modulo 2^23 (0 = none)
  std::vector<double> phaseL2;  // L2 carrier phase, cycles, modulo 2^23 (0 = none)

  // Message kinds received, by bit: 0 GPS range L1, 1 GPS range L2, 2 GPS
  // phase L1, 3 GPS phase L2, 4 to 7 the same for GLONASS.
  std::bitset<8> received;

 private:
  bool partComplete(int satId) const;
  double resolvedPhase(int i, const std::vector<double>& phases, double wavelength) const;
  int satelliteIndex(int satId);
};

}  // namespace rtcm2

#endif
