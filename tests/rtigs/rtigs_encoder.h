// Test-only RTIGS encoder, written from the record layout: record headers,
// SOC observation blocks and ephemeris subframes (IS-GPS-200 words 3 to 10).
#ifndef RTIGS_ENCODER_H
#define RTIGS_ENCODER_H

#include <QByteArray>
#include <cstdint>
#include <vector>

#include "RTCM3/ephemeris.h"

namespace rtigstest {

// Field widths and units of the SOC block.
constexpr double residualUnit = 0.00002;  // m
constexpr uint32_t maxResidualMagnitude = (1u << 21) - 1;
constexpr double phaseExtension = 41.94302;                // m
constexpr uint32_t maxCodeDiffMagnitude = (1u << 17) - 1;  // mm
constexpr double l1PhasePrediction = 3.0914555603263203;
constexpr double l2PhasePrediction = 4.09145556032632;
constexpr double l1Wavelength = 299792458.0 / 1575420000.0;
constexpr double l2Wavelength = 299792458.0 / 1227600000.0;

// One 21-byte SOC block as raw fields.
struct SocFields {
  uint8_t prn = 1;
  uint16_t unused = 0;
  bool caValid = true;
  bool spareFlag = false;
  bool l2Extension = false;
  bool l1Extension = false;
  uint64_t caMillimetres = 0;  // 36 bits
  uint8_t caSnr = 0;
  bool d2Negative = false;
  uint32_t d2Millimetres = 0;  // 17 bits
  bool r2Negative = false;
  uint32_t r2Units = 0;  // 21 bits of 0.00002 m
  uint8_t p2Snr = 0;
  bool d1Negative = false;
  uint32_t d1Millimetres = 0;
  bool r1Negative = false;
  uint32_t r1Units = 0;
  uint8_t p1Snr = 0;
};

// Observation values of one GPS satellite (ranges in m, phases in cycles).
struct SatValues {
  int prn = 0;
  double C1 = 0, P1 = 0, P2 = 0, L1 = 0, L2 = 0, S1 = 0, S2 = 0;
};

// Raw subframe fields, in the units of IS-GPS-200 table 20-III.
struct NavFields {
  uint32_t week10 = 0, l2Codes = 0, uraIndex = 0, health = 0, iodc = 0, l2PData = 0;
  int32_t tgd = 0;
  uint32_t toc = 0;  // units of 16 s
  int32_t af2 = 0, af1 = 0, af0 = 0;
  uint32_t iode = 0;
  int32_t crs = 0, deltaN = 0, m0 = 0, cuc = 0;
  uint32_t e = 0;
  int32_t cus = 0;
  uint32_t sqrtA = 0;
  uint32_t toe = 0;  // units of 16 s
  int32_t cic = 0, omega0 = 0, cis = 0, i0 = 0, crc = 0, omega = 0, omegaDot = 0, idot = 0;
};

QByteArray socBlock(const SocFields& fields);
// SOC fields that carry the values: code differences to C/A in mm, phases as
// residuals against the phase predicted from C/A and P2 - C/A; a missing (0)
// P1 or P2 is sent equal to C/A. False when a value does not fit its field.
bool socFromValues(const SatValues& sat, SocFields& fields);

QByteArray recordHeader(uint16_t type, uint16_t stationId, uint32_t gpsTime, uint16_t numBytes,
                        uint8_t iods, uint8_t lastByte);
// Observation record; announced < 0 announces blocks.size() satellites.
QByteArray observationRecord(uint32_t gpsTime, const std::vector<SocFields>& blocks,
                             int announced = -1, uint16_t stationId = 1);

// The 72 subframe bytes of the raw fields.
QByteArray subframes(const NavFields& fields);
// Raw fields of an ephemeris (values rounded to their scale factors; codes on
// L2 from flags bits 1-2, health as the 6-bit value); week10 is the
// transmission week modulo 1024. False when a value does not fit its field.
bool navFromEphemeris(const gpsephemeris& eph, uint32_t week10, NavFields& fields);
QByteArray ephemerisRecord(uint32_t gpsTime, uint8_t prn, const QByteArray& subframeBytes,
                           uint16_t stationId = 1);

}  // namespace rtigstest

#endif
