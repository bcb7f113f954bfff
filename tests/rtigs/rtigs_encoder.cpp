// Test-only RTIGS encoder.
#include "rtigs_encoder.h"

#include <cmath>

namespace rtigstest {

namespace {

// Turns field values into the byte layout of RTIGS records, the reverse of what the decoder does.
// Observations go from SatValues through socFromValues to SocFields and through socBlock to 21
// bytes; ephemerides go from gpsephemeris through navFromEphemeris to NavFields and through
// subframes to 72 bytes. The record functions put a 12-byte header in front. Converting and
// packing are separate steps, so a test can also fill the raw fields itself. Values that do not
// fit make the converting functions return false.
constexpr double pi = 3.141592653589793;

// Writes the low `bits` bits of value at bit `start` of buf (bit 0 = most
// significant bit of byte 0).
void putBits(QByteArray& buf, unsigned start, unsigned bits, uint64_t value) {
  // Bits are taken from the top down and may cross a byte border: value 5 in 3 bits at start 6
  // sets bit 6, clears bit 7 and sets bit 8, the top bit of the next byte.
  for (unsigned i = 0; i < bits; ++i) {
    const unsigned bit = start + i;
    const bool set = (value >> (bits - 1 - i)) & 1u;
    char& byte = buf[int(bit / 8)];
    const char mask = char(0x80u >> (bit % 8));
    byte = set ? char(byte | mask) : char(byte & ~mask);
  }
}

// Unlike putBits, this counts in bytes: 200 in 2 bytes becomes 00 C8.
void putBigEndian(QByteArray& buf, int offset, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    buf[offset + i] = char((value >> (8 * (bytes - 1 - i))) & 0xFF);
  }
}

// Sign-magnitude code difference and phase residual of a P1 or P2 block.
QByteArray codeBlock(bool dNegative, uint32_t dMillimetres, bool rNegative, uint32_t rUnits) {
  // The four fields fill the five bytes exactly: 1 + 17 + 1 + 21 = 40 bits.
  QByteArray block(5, '\0');
  putBits(block, 0, 1, dNegative);
  putBits(block, 1, 17, dMillimetres);
  putBits(block, 18, 1, rNegative);
  putBits(block, 19, 21, rUnits);
  return block;
}

// A residual beyond the field's range is shortened by phaseExtension and flagged. The sign is
// taken first and the shortening applies to the magnitude, so it works alike for both signs. If
// the rest is still too large, the result is false and units is left unset.
bool encodeResidual(double residual, bool& negative, uint32_t& units, bool& extension) {
  negative = residual < 0;
  double magnitude = std::fabs(residual);
  extension = magnitude > maxResidualMagnitude * residualUnit;
  if (extension) {
    magnitude -= phaseExtension;
  }
  const double rounded = std::round(magnitude / residualUnit);
  if (rounded > maxResidualMagnitude) {
    return false;
  }
  units = uint32_t(rounded);
  return true;
}

// Rounds to whole millimetres and splits off the sign: -0.321 m gives negative and 321.
bool encodeDifference(double metres, bool& negative, uint32_t& millimetres) {
  const double mm = std::round(metres * 1000.0);
  negative = mm < 0;
  if (std::fabs(mm) > maxCodeDiffMagnitude) {
    return false;
  }
  millimetres = uint32_t(std::fabs(mm));
  return true;
}

// For 8 bits this accepts -128 up to, but not including, 128. The test is done in double, before
// any conversion to an integer, and a NaN fails it too.
bool fitsSigned(double value, unsigned bits) {
  return value >= -std::ldexp(1.0, int(bits) - 1) && value < std::ldexp(1.0, int(bits) - 1);
}

bool fitsUnsigned(double value, unsigned bits) {
  return value >= 0 && value < std::ldexp(1.0, int(bits));
}

// value / 2^-scaleExponent rounded, checked against the field width.
bool scaledSigned(double value, int scaleExponent, unsigned bits, int32_t& out) {
  // Rounding comes before the range check, because it can push a value out: 127.6 becomes 128,
  // which no longer fits 8 signed bits.
  const double raw = std::round(std::ldexp(value, scaleExponent));
  const bool fits = fitsSigned(raw, bits);
  out = fits ? int32_t(raw) : 0;
  return fits;
}

bool scaledUnsigned(double value, int scaleExponent, unsigned bits, uint32_t& out) {
  // A negative exponent divides: with -4, a toe of 7200 s becomes 450 units of 16 s.
  const double raw = std::round(std::ldexp(value, scaleExponent));
  const bool fits = fitsUnsigned(raw, bits);
  out = fits ? uint32_t(raw) : 0;
  return fits;
}

// Widening to 64 bits first copies the sign upwards, then the mask keeps the field: -11 in 8 bits
// is 0xF5. The mask is also correct for 32 bits, since the shift is done in 64.
uint64_t twosComplement(int32_t value, unsigned bits) {
  return uint64_t(int64_t(value)) & ((uint64_t(1) << bits) - 1);
}

}  // namespace

QByteArray socBlock(const SocFields& f) {
  QByteArray block(21, '\0');
  block[0] = char(f.prn);
  block[1] = char(f.unused & 0xFF);  // little-endian
  block[2] = char(f.unused >> 8);
  QByteArray ca(5, '\0');
  putBits(ca, 0, 1, f.caValid);
  putBits(ca, 1, 1, f.spareFlag);
  putBits(ca, 2, 1, f.l2Extension);
  putBits(ca, 3, 1, f.l1Extension);
  // Four flag bits and 36 bits of range make up the five bytes.
  putBits(ca, 4, 36, f.caMillimetres);
  block.replace(3, 5, ca);
  block[8] = char(f.caSnr);
  // The P2 block comes before the P1 block.
  block.replace(9, 5, codeBlock(f.d2Negative, f.d2Millimetres, f.r2Negative, f.r2Units));
  block[14] = char(f.p2Snr);
  block.replace(15, 5, codeBlock(f.d1Negative, f.d1Millimetres, f.r1Negative, f.r1Units));
  block[20] = char(f.p1Snr);
  return block;
}

// f is reset first, but after a false return it may be partly filled and must not be used.
bool socFromValues(const SatValues& sat, SocFields& f) {
  f = SocFields{};
  f.prn = uint8_t(sat.prn);
  const double caMm = std::round(sat.C1 * 1000.0);
  // The 36-bit field ends just below 2^36 mm, about 68719 km.
  if (caMm < 0 || caMm >= std::ldexp(1.0, 36)) {
    return false;
  }
  f.caMillimetres = uint64_t(caMm);
  // From here on the rounded range is used, as a decoder will see it. The rounding error then goes
  // into the residual instead of shifting the decoded phase; d2 below is rebuilt from its
  // millimetres for the same reason.
  const double ca = caMm / 1000.0;
  // The format has no marker for a missing code: it goes out equal to C/A.
  const double p1 = sat.P1 != 0.0 ? sat.P1 : sat.C1;
  const double p2 = sat.P2 != 0.0 ? sat.P2 : sat.C1;
  if (!encodeDifference(p2 - sat.C1, f.d2Negative, f.d2Millimetres) ||
      !encodeDifference(p1 - sat.C1, f.d1Negative, f.d1Millimetres)) {
    return false;
  }
  const double d2 = (f.d2Negative ? -1.0 : 1.0) * f.d2Millimetres / 1000.0;
  // The receiver-side prediction the residuals are taken against.
  const double r1 = sat.L1 * l1Wavelength - (ca - d2 * l1PhasePrediction);
  const double r2 = sat.L2 * l2Wavelength - (ca - d2 * l2PhasePrediction);
  if (!encodeResidual(r1, f.r1Negative, f.r1Units, f.l1Extension) ||
      !encodeResidual(r2, f.r2Negative, f.r2Units, f.l2Extension)) {
    return false;
  }
  f.caSnr = uint8_t(std::lround(sat.S1));
  f.p1Snr = f.caSnr;
  f.p2Snr = uint8_t(std::lround(sat.S2));
  return true;
}

QByteArray recordHeader(uint16_t type, uint16_t stationId, uint32_t gpsTime, uint16_t numBytes,
                        uint8_t iods, uint8_t lastByte) {
  QByteArray header(12, '\0');
  putBigEndian(header, 0, type, 2);
  putBigEndian(header, 2, stationId, 2);
  putBigEndian(header, 4, gpsTime, 4);
  putBigEndian(header, 8, numBytes, 2);
  header[10] = char(iods);
  header[11] = char(lastByte);
  return header;
}

// A negative announced means the true number of blocks. Other values go into the header as they
// are, while the byte count still follows the body, so the two can be made to disagree.
QByteArray observationRecord(uint32_t gpsTime, const std::vector<SocFields>& blocks, int announced,
                             uint16_t stationId) {
  QByteArray body;
  for (const SocFields& block : blocks) {
    body += socBlock(block);
  }
  const int count = announced < 0 ? int(blocks.size()) : announced;
  return recordHeader(200, stationId, gpsTime, uint16_t(12 + body.size()), 0, uint8_t(count)) +
         body;
}

QByteArray subframes(const NavFields& f) {
  // Three subframes of eight 24-bit words give 576 bits, which is 72 bytes and the reason for the
  // offsets 192 and 384. Bits not written below stay zero.
  QByteArray data(72, '\0');
  // Bit offsets within the 24-bit data words 3..10 of each subframe.
  constexpr unsigned sf1 = 0, sf2 = 192, sf3 = 384;
  putBits(data, sf1 + 0, 10, f.week10);
  putBits(data, sf1 + 10, 2, f.l2Codes);
  putBits(data, sf1 + 12, 4, f.uraIndex);
  putBits(data, sf1 + 16, 6, f.health);
  // The 10-bit iodc is split: 0x155 puts 1 here and 0x55 at offset 120.
  putBits(data, sf1 + 22, 2, f.iodc >> 8);
  putBits(data, sf1 + 24, 1, f.l2PData);
  putBits(data, sf1 + 112, 8, twosComplement(f.tgd, 8));
  putBits(data, sf1 + 120, 8, f.iodc & 0xFF);
  putBits(data, sf1 + 128, 16, f.toc);
  putBits(data, sf1 + 144, 8, twosComplement(f.af2, 8));
  putBits(data, sf1 + 152, 16, twosComplement(f.af1, 16));
  putBits(data, sf1 + 168, 22, twosComplement(f.af0, 22));

  putBits(data, sf2 + 0, 8, f.iode);
  putBits(data, sf2 + 8, 16, twosComplement(f.crs, 16));
  putBits(data, sf2 + 24, 16, twosComplement(f.deltaN, 16));
  putBits(data, sf2 + 40, 32, twosComplement(f.m0, 32));
  putBits(data, sf2 + 72, 16, twosComplement(f.cuc, 16));
  putBits(data, sf2 + 88, 32, f.e);
  putBits(data, sf2 + 120, 16, twosComplement(f.cus, 16));
  putBits(data, sf2 + 136, 32, f.sqrtA);
  putBits(data, sf2 + 168, 16, f.toe);

  putBits(data, sf3 + 0, 16, twosComplement(f.cic, 16));
  putBits(data, sf3 + 16, 32, twosComplement(f.omega0, 32));
  putBits(data, sf3 + 48, 16, twosComplement(f.cis, 16));
  putBits(data, sf3 + 64, 32, twosComplement(f.i0, 32));
  putBits(data, sf3 + 96, 16, twosComplement(f.crc, 16));
  putBits(data, sf3 + 112, 32, twosComplement(f.omega, 32));
  putBits(data, sf3 + 144, 24, twosComplement(f.omegaDot, 24));
  // The iode is repeated from the second subframe, so both parts belong to the same data set.
  putBits(data, sf3 + 168, 8, f.iode);
  putBits(data, sf3 + 176, 14, twosComplement(f.idot, 14));
  return data;
}

bool navFromEphemeris(const gpsephemeris& eph, uint32_t week10, NavFields& f) {
  f = NavFields{};
  f.week10 = week10 & 0x3FF;
  // The L2 code bits sit at bits 1 and 2 of flags.
  f.l2Codes = (eph.flags >> 1) & 0x3;
  f.uraIndex = uint32_t(eph.uraIndex) & 0xF;
  f.health = uint32_t(eph.svHealth) & 0x3F;
  f.iodc = uint32_t(eph.iodc) & 0x3FF;
  f.l2PData = eph.flags & gpsEphL2PCodeData;
  f.iode = uint32_t(eph.iode) & 0xFF;
  bool ok = scaledSigned(eph.tgd, 31, 8, f.tgd);
  // The call stands to the left of && so that it runs even after an earlier failure. Every field
  // is thus converted, and those that do not fit are zero.
  ok = scaledUnsigned(eph.toc, -4, 16, f.toc) && ok;
  ok = scaledSigned(eph.af2, 55, 8, f.af2) && ok;
  ok = scaledSigned(eph.af1, 43, 16, f.af1) && ok;
  ok = scaledSigned(eph.af0, 31, 22, f.af0) && ok;
  ok = scaledSigned(eph.crs, 5, 16, f.crs) && ok;
  ok = scaledSigned(eph.deltaN / pi, 43, 16, f.deltaN) && ok;
  // Radians become semicircles. Exactly pi would give 2^31 and does not fit 32 signed bits, while
  // -pi does.
  ok = scaledSigned(eph.m0 / pi, 31, 32, f.m0) && ok;
  ok = scaledSigned(eph.cuc, 29, 16, f.cuc) && ok;
  ok = scaledUnsigned(eph.e, 33, 32, f.e) && ok;
  ok = scaledSigned(eph.cus, 29, 16, f.cus) && ok;
  ok = scaledUnsigned(eph.sqrtA, 19, 32, f.sqrtA) && ok;
  ok = scaledUnsigned(eph.toe, -4, 16, f.toe) && ok;
  ok = scaledSigned(eph.cic, 29, 16, f.cic) && ok;
  ok = scaledSigned(eph.omega0 / pi, 31, 32, f.omega0) && ok;
  ok = scaledSigned(eph.cis, 29, 16, f.cis) && ok;
  ok = scaledSigned(eph.i0 / pi, 31, 32, f.i0) && ok;
  ok = scaledSigned(eph.crc, 5, 16, f.crc) && ok;
  ok = scaledSigned(eph.omega / pi, 31, 32, f.omega) && ok;
  ok = scaledSigned(eph.omegaDot / pi, 43, 24, f.omegaDot) && ok;
  ok = scaledSigned(eph.iDot / pi, 43, 14, f.idot) && ok;
  return ok;
}

QByteArray ephemerisRecord(uint32_t gpsTime, uint8_t prn, const QByteArray& subframeBytes,
                           uint16_t stationId) {
  // The PRN travels in the last header byte, where observation records have their satellite count.
  // With 72 subframe bytes the byte count is 84.
  return recordHeader(300, stationId, gpsTime, uint16_t(12 + subframeBytes.size()), 0, prn) +
         subframeBytes;
}

}  // namespace rtigstest
