// Ephemeris messages 1019 (GPS) and 1020 (GLONASS) of RTCM 10403.
#include <cmath>
#include <cstring>

#include "RTCM3/rtcm3messages.h"

namespace {

// 1019 scale factors (RTCM 10403 DF071-DF103, IS-GPS-200 20.3.3).
constexpr double idotScale = gpsPi * p2(-43);      // DF079
constexpr int tocScale = 16;                       // DF081, s
constexpr double af2Scale = p2(-55);               // DF082
constexpr double af1Scale = p2(-43);               // DF083
constexpr double af0Scale = p2(-31);               // DF084
constexpr double harmonicRangeScale = p2(-5);      // DF086 DF098, m
constexpr double deltaNScale = gpsPi * p2(-43);    // DF087
constexpr double angleScale = gpsPi * p2(-31);     // DF088 DF095 DF097 DF099
constexpr double harmonicAngleScale = p2(-29);     // DF089 DF091 DF094 DF096, rad
constexpr double eccentricityScale = p2(-33);      // DF090
constexpr double sqrtAScale = p2(-19);             // DF092
constexpr int toeScale = 16;                       // DF093, s
constexpr double omegaDotScale = gpsPi * p2(-43);  // DF100
constexpr double tgdScale = p2(-31);               // DF101
constexpr int gpsWeekCycle = 1024;                 // DF076 is the week modulo 1024

// 1020 scale factors (RTCM 10403 DF104-DF120, GLONASS ICD).
constexpr double velocityScale = p2(-20);      // DF111, km/s
constexpr double positionScale = p2(-11);      // DF112, km
constexpr double accelerationScale = p2(-30);  // DF113, km/s^2
constexpr double gammaScale = p2(-40);         // DF115
constexpr double tauScale = p2(-30);           // DF118, s
constexpr int tbScale = 900;                   // DF110, s

double signedScaled(rtcm3BitReader& reader, int bits, double scale) {
  return double(reader.getSigned(bits)) * scale;
}

// Position, velocity and acceleration of one axis: DF111-DF113 and their y, z twins.
void decodeAxis(rtcm3BitReader& reader, double& position, double& velocity, double& acceleration) {
  velocity = reader.getSignMagnitude(24) * velocityScale;
  position = reader.getSignMagnitude(27) * positionScale;
  acceleration = reader.getSignMagnitude(5) * accelerationScale;
}

}  // namespace

int resolveWeek(int weekModulo, int cycle, int referenceWeek) {
  const int difference = referenceWeek - weekModulo + cycle / 2;
  const int cycles = difference >= 0 ? difference / cycle : -((-difference + cycle - 1) / cycle);
  return weekModulo + cycles * cycle;
}

int decodeGpsEphemeris(RTCM3ParserState& state, rtcm3BitReader& reader) {
  gpsephemeris eph;
  std::memset(&eph, 0, sizeof(eph));
  eph.satellite = int(reader.getUnsigned(6));  // DF009
  if (eph.satellite >= sbasIdFirst) {
    eph.satellite += sbasIdOffset;
  }
  eph.gpsWeek = resolveWeek(int(reader.getUnsigned(10)), gpsWeekCycle, state.gpsWeek);  // DF076
  eph.uraIndex = int(reader.getUnsigned(4));                                            // DF077
  eph.flags |= unsigned(reader.getUnsigned(2))
               << 1;                               // DF078 codes on L2 -> gpsEphL2PCode / L2CACODE
  eph.iDot = signedScaled(reader, 14, idotScale);  // DF079
  eph.iode = int(reader.getUnsigned(8));           // DF071
  eph.toc = int(reader.getUnsigned(16)) * tocScale;            // DF081
  eph.af2 = signedScaled(reader, 8, af2Scale);                 // DF082
  eph.af1 = signedScaled(reader, 16, af1Scale);                // DF083
  eph.af0 = signedScaled(reader, 22, af0Scale);                // DF084
  eph.iodc = int(reader.getUnsigned(10));                      // DF085
  eph.crs = signedScaled(reader, 16, harmonicRangeScale);      // DF086
  eph.deltaN = signedScaled(reader, 16, deltaNScale);          // DF087
  eph.m0 = signedScaled(reader, 32, angleScale);               // DF088
  eph.cuc = signedScaled(reader, 16, harmonicAngleScale);      // DF089
  eph.e = double(reader.getUnsigned(32)) * eccentricityScale;  // DF090
  eph.cus = signedScaled(reader, 16, harmonicAngleScale);      // DF091
  eph.sqrtA = double(reader.getUnsigned(32)) * sqrtAScale;     // DF092
  eph.toe = int(reader.getUnsigned(16)) * toeScale;            // DF093
  eph.cic = signedScaled(reader, 16, harmonicAngleScale);      // DF094
  eph.omega0 = signedScaled(reader, 32, angleScale);           // DF095
  eph.cis = signedScaled(reader, 16, harmonicAngleScale);      // DF096
  eph.i0 = signedScaled(reader, 32, angleScale);               // DF097
  eph.crc = signedScaled(reader, 16, harmonicRangeScale);      // DF098
  eph.omega = signedScaled(reader, 32, angleScale);            // DF099
  eph.omegaDot = signedScaled(reader, 24, omegaDotScale);      // DF100
  eph.tgd = signedScaled(reader, 8, tgdScale);                 // DF101
  eph.svHealth = int(reader.getUnsigned(6));                   // DF102
  if (reader.getFlag()) {                                      // DF103
    eph.flags |= gpsEphL2PCodeData;
  }
  // The fit interval (DF137) is not used; tow stays 0: 1019 does not carry it.
  if (reader.overrun()) {
    return RTCM3_NOTHING;
  }
  state.decodedGpsEph = eph;
  return RTCM3_GPSEPHEMERIS;
}

int decodeGlonassEphemeris(RTCM3ParserState& state, rtcm3BitReader& reader) {
  glonassephemeris eph;
  std::memset(&eph, 0, sizeof(eph));
  eph.flags = gloEphPAvailable;
  eph.almanacNumber = int(reader.getUnsigned(6));                           // DF038
  eph.frequencyNumber = int(reader.getUnsigned(5)) - glonassChannelOffset;  // DF040
  if (reader.getFlag()) {                                                   // DF104
    eph.flags |= gloEphAlmanacHealthy;
  }
  if (reader.getFlag()) {  // DF105
    eph.flags |= gloEphAlmanacHealthOk;
  }
  eph.flags |= unsigned(reader.getUnsigned(2)) << 4;  // DF106 P1 -> gloEphP10True / P11TRUE
  eph.tk = int(reader.getUnsigned(5)) * 3600;         // DF107 hours, minutes, 30 s
  eph.tk += int(reader.getUnsigned(6)) * 60;
  eph.tk += int(reader.getUnsigned(1)) * 30;
  if (reader.getFlag()) {  // DF108 MSB of Bn
    eph.flags |= gloEphUnhealthy;
  }
  if (reader.getFlag()) {  // DF109
    eph.flags |= gloEphP2True;
  }
  eph.tb = int(reader.getUnsigned(7)) * tbScale;  // DF110
  decodeAxis(reader, eph.xPos, eph.xVel, eph.xAcc);
  decodeAxis(reader, eph.yPos, eph.yVel, eph.yAcc);
  decodeAxis(reader, eph.zPos, eph.zVel, eph.zAcc);
  if (reader.getFlag()) {  // DF114
    eph.flags |= gloEphP3True;
  }
  eph.gamma = reader.getSignMagnitude(11) * gammaScale;  // DF115
  reader.skip(3);                                        // DF116 P, DF117 ln
  eph.tau = reader.getSignMagnitude(22) * tauScale;      // DF118
  reader.skip(5);                                        // DF119 delta tau
  eph.age = int(reader.getUnsigned(5));                  // DF120 En
  if (reader.overrun()) {
    return RTCM3_NOTHING;
  }
  eph.gpsWeek = state.gpsWeek;
  eph.gpsTow = state.gpsTow;
  // The channel also converts the MSM phases of the slot into cycles.
  if (eph.almanacNumber >= 1 && eph.almanacNumber <= msmMaxSatellites) {
    state.glonassChannel[eph.almanacNumber - 1] = int8_t(eph.frequencyNumber);
    state.glonassChannelKnown |= uint64_t(1) << (eph.almanacNumber - 1);
  }
  state.decodedGloEph = eph;
  return RTCM3_GLONASSEPHEMERIS;
}
