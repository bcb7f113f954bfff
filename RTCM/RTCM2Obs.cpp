// One observation set of RTCM 2 messages 18 (carrier phase) and 19 (pseudorange).
#include "RTCM2Obs.h"

#include <cmath>

#include "RTCM/RTCM2.h"
#include "kvtconst.h"
#include "kvtgpstime.h"

namespace rtcm2 {

namespace {

// RTCM 10402.3 messages 18 and 19: types and field layout.
constexpr int carrierPhaseType = 18;
constexpr int pseudorangeType = 19;
constexpr int minDataWords = 3;  // the common word and one satellite

constexpr unsigned int frequencyBit = 0;  // 0 L1, 1 L2
constexpr unsigned int reservedFrequencyBit = 1;
constexpr unsigned int timeOfMeasurementBit = 4;
constexpr unsigned int timeOfMeasurementBits = 20;

constexpr unsigned int firstSatelliteBit = 24;
constexpr unsigned int bitsPerSatellite = 48;
constexpr unsigned int codeIndicatorBit = 1;  // within a satellite: 0 C/A, 1 P
constexpr unsigned int systemBit = 2;         // 0 GPS, 1 GLONASS
constexpr unsigned int satIdBit = 3;
constexpr unsigned int satIdBits = 5;
constexpr unsigned int measurementBit = 16;
constexpr unsigned int measurementBits = 32;
constexpr int satIdOf32 = 0;  // a 5-bit satellite ID of 0 means satellite 32
constexpr int satellite32 = 32;

constexpr double zCountUnit = 0.6;                // s, modified Z-count
constexpr double microsecond = 1e-6;              // s, time of measurement
constexpr double timeTagSteps = 100.0;            // per s: the tag is rounded to 1/100 s
constexpr double sameTimeTolerance = 1e-6;        // s
constexpr double pseudorangeUnit = 0.02;          // m
constexpr double carrierPhaseUnit = 1.0 / 256.0;  // cycles
constexpr double ambiguityCycles = 8388608.0;     // 2^23 cycles, the step of phase resolution

// Bits of RTCM2_Obs::received.
constexpr int gpsRangeL1 = 0;
constexpr int gpsRangeL2 = 1;
constexpr int gpsPhaseL1 = 2;
constexpr int gpsPhaseL2 = 3;
constexpr int glonassKinds = 4;  // GLONASS kinds follow the GPS ones in the same order
// The masks cover bits 0 to 3 and 4 to 7 of received, so they must change together with the kind
// numbers above and glonassKinds.
constexpr unsigned long gpsPartBits = 0x0F;
constexpr unsigned long glonassPartBits = 0xF0;

}  // namespace

void RTCM2_Obs::clear() {
  timeTag = 0.0;
  satCount = 0;
  satIds.clear();
  rangeCA.clear();
  rangeP1.clear();
  rangeP2.clear();
  phaseL1.clear();
  phaseL2.clear();
  received.reset();
}

bool RTCM2_Obs::anyGPS() const { return (received.to_ulong() & gpsPartBits) != 0; }
bool RTCM2_Obs::anyGLONASS() const { return (received.to_ulong() & glonassPartBits) != 0; }
bool RTCM2_Obs::allGPS() const { return (received.to_ulong() & gpsPartBits) == gpsPartBits; }
bool RTCM2_Obs::allGLONASS() const {
  return (received.to_ulong() & glonassPartBits) == glonassPartBits;
}

// A satellite number above glonassOffset is judged by the GLONASS part, any other by the GPS part,
// so one part can be used while the other is still open.
bool RTCM2_Obs::partComplete(int satId) const { return isGLONASS(satId) ? allGLONASS() : allGPS(); }

// Finds the satellite by linear search or appends it. A new satellite gets 0.0, meaning "none", in
// all five value vectors at once, which keeps them parallel to satIds and as long as satCount; the
// index returned is the count before the increment.
int RTCM2_Obs::satelliteIndex(int satId) {
  for (int i = 0; i < satCount; ++i) {
    if (satIds[static_cast<std::size_t>(i)] == satId) {
      return i;
    }
  }
  satIds.push_back(satId);
  rangeCA.push_back(0.0);
  rangeP1.push_back(0.0);
  rangeP2.push_back(0.0);
  phaseL1.push_back(0.0);
  phaseL2.push_back(0.0);
  return satCount++;
}

// Checks the packet, decides its satellite system, opens or joins a set, marks the message kind
// and then stores the values. The rejections come before any change, so a refused packet leaves
// the set as it was.
CompletedPart RTCM2_Obs::extract(const RTCM2packet& packet) {
  if (!packet.valid()) {
    return CompletedPart::none;
  }
  const int type = packet.msgType();
  const int words = packet.nWords();
  // One common word plus two words per satellite makes the count odd: 5 words hold 2 satellites,
  // while 4 words cannot be a whole message.
  if ((type != carrierPhaseType && type != pseudorangeType) || words < minDataWords ||
      words % 2 == 0) {
    return CompletedPart::none;
  }
  if (packet.getUnsignedBits(reservedFrequencyBit, 1) != 0) {
    return CompletedPart::none;
  }
  const bool onL2 = packet.getUnsignedBits(frequencyBit, 1) != 0;
  const double microseconds =
      packet.getUnsignedBits(timeOfMeasurementBit, timeOfMeasurementBits) * microsecond;
  // Adding 0.5 before floor rounds to the nearest 1/100 s. A Z-count of 1 with 4000 microseconds
  // gives 0.604 s, and floor(60.4 + 0.5) / 100 makes it 0.60 s.
  const double time =
      std::floor((packet.modZCount() * zCountUnit + microseconds) * timeTagSteps + 0.5) /
      timeTagSteps;

  const int satellites = (words - 1) / 2;
  auto satelliteBit = [](int k, unsigned int field) {
    return firstSatelliteBit + bitsPerSatellite * static_cast<unsigned int>(k) + field;
  };
  bool glonass = false;
  if (type == carrierPhaseType) {
    // For carrier phase the first satellite's system bit decides for the whole message.
    glonass = packet.getUnsignedBits(satelliteBit(0, systemBit), 1) != 0;
  } else {
    int gpsSatellites = 0;
    for (int k = 0; k < satellites; ++k) {
      gpsSatellites += packet.getUnsignedBits(satelliteBit(k, systemBit), 1) == 0 ? 1 : 0;
    }
    // For pseudoranges the majority decides, and a tie counts as GLONASS: with 2 GPS satellites
    // out of 4, 2 * 2 > 4 is false.
    glonass = !(2 * gpsSatellites > satellites);
  }

  if (glonass) {
    // GLONASS messages carry UTC-based time tags; they belong to the GPS set
    // they follow and leave its time alone.
    if (!anyGPS() || allGLONASS()) {
      return CompletedPart::none;
    }
  } else {
    // A complete GPS part forces a new set even when the time is unchanged. Clearing also discards
    // an unfinished part and the GLONASS data, so values of two epochs never mix.
    if (allGPS() || (satCount > 0 && std::fabs(time - timeTag) > sameTimeTolerance)) {
      clear();
    }
    timeTag = time;
  }

  // The sum is the bit number in received: phase on L2 is 3 for GPS and 3 + 4 = 7 for GLONASS.
  const int kind = (type == pseudorangeType ? (onL2 ? gpsRangeL2 : gpsRangeL1)
                                            : (onL2 ? gpsPhaseL2 : gpsPhaseL1)) +
                   (glonass ? glonassKinds : 0);
  // Taken before the bit is set, so that completion is reported only by the packet that brings it
  // about.
  const bool wasComplete = glonass ? allGLONASS() : allGPS();
  received.set(static_cast<std::size_t>(kind));

  for (int k = 0; k < satellites; ++k) {
    // The system chosen for the message applies to all its satellites here, whatever their own
    // system bits say. An ID of 5 becomes 205 in a GLONASS message.
    int id = static_cast<int>(packet.getUnsignedBits(satelliteBit(k, satIdBit), satIdBits));
    if (id == satIdOf32) {
      id = satellite32;
    }
    const std::size_t i =
        static_cast<std::size_t>(satelliteIndex(glonass ? id + glonassOffset : id));
    const unsigned int measurement = satelliteBit(k, measurementBit);
    if (type == carrierPhaseType) {
      // Sent with the sign opposite to the RINEX convention.
      const double phase = -packet.getBits(measurement, measurementBits) * carrierPhaseUnit;
      (onL2 ? phaseL2 : phaseL1)[i] = phase;
    } else {
      // Read unsigned, so raw values from 2^31 up stay positive; 1000000000 gives 20000000 m.
      const double range = packet.getUnsignedBits(measurement, measurementBits) * pseudorangeUnit;
      // The code indicator matters on L1 only; on L2 both codes land in rangeP2.
      const bool pCode = packet.getUnsignedBits(satelliteBit(k, codeIndicatorBit), 1) != 0;
      (onL2 ? rangeP2 : (pCode ? rangeP1 : rangeCA))[i] = range;
    }
  }

  const bool complete = glonass ? allGLONASS() : allGPS();
  if (complete && !wasComplete) {
    return glonass ? CompletedPart::glonass : CompletedPart::gps;
  }
  return CompletedPart::none;
}

// Picks the multiple of 2^23 cycles that brings the phase nearest to the pseudorange. Both
// frequencies use the L1 range, so without one the L2 phase comes out as 0 too.
double RTCM2_Obs::resolvedPhase(int i, const std::vector<double>& phases, double wavelength) const {
  if (i < 0 || i >= satCount) {
    return 0.0;
  }
  const std::size_t s = static_cast<std::size_t>(i);
  if (!partComplete(satIds[s])) {
    return 0.0;
  }
  // C/A code is preferred, and P code stands in only when no C/A range was stored.
  const double range = rangeCA[s] != 0.0 ? rangeCA[s] : rangeP1[s];
  const double phase = phases[s];
  if (range == 0.0 || phase == 0.0) {
    return 0.0;
  }
  // With range / wavelength = 110000000 and phase = 1000000, the quotient is about 12.99 and
  // rounds to 13, giving 13 * 8388608 + 1000000 = 110051904 cycles.
  const double ambiguity = std::floor((range / wavelength - phase) / ambiguityCycles + 0.5);
  return ambiguity * ambiguityCycles + phase;
}

// GLONASS satellites use the GPS wavelengths too: messages 18 and 19 do not
// tell their frequency channel.
double RTCM2_Obs::resolvedPhase_L1(int i) const {
  return resolvedPhase(i, phaseL1, t_CST::lambda1);
}
double RTCM2_Obs::resolvedPhase_L2(int i) const {
  return resolvedPhase(i, phaseL2, t_CST::lambda2);
}

// Rounds the difference between reference and tag to whole hours and adds the tag back. A
// reference of 7205 s and a tag of 3595 s give 1 hour, hence 7195 s.
void RTCM2_Obs::resolveEpoch(int refWeek, double refSecs, int& week, double& secs) const {
  week = refWeek;
  const double hours = std::floor((refSecs - timeTag) / secondsPerHour + 0.5);
  secs = hours * secondsPerHour + timeTag;
  // Just after the week starts, the nearest hour can lie in the week before: reference 5 s and tag
  // 3595 s give -5 s, which becomes 604795 s of the previous week.
  if (secs < 0.0) {
    secs += secondsPerWeek;
    week -= 1;
  }
  // The opposite case at the end of the week: reference 604795 s and tag 5 s give 604805 s, which
  // becomes 5 s of the next week.
  if (secs > secondsPerWeek) {
    secs -= secondsPerWeek;
    week += 1;
  }
}

}  // namespace rtcm2
