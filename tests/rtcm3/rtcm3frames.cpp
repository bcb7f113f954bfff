// Test-only RTCM 3 encoder.
#include "rtcm3frames.h"

#include <algorithm>

namespace rtcm3test {

// Appends the lowest bits of value, most significant first; higher bits are dropped, so a GPS week
// of 1562 in 10 bits goes out as 538.
void bitWriter::putUnsigned(uint64_t value, int bits) {
  for (int bit = bits - 1; bit >= 0; --bit) {
    // Widths above 64 are allowed and give leading zeros. The test of bit comes first because
    // shifting a 64-bit value by 64 or more is undefined.
    bitsUsed.push_back(bit < 64 && ((value >> bit) & 1) != 0);
  }
}

// The conversion to unsigned keeps the two's complement pattern, so cutting it to the field width
// is correct for any value that fits: -1 in 14 bits is fourteen ones.
void bitWriter::putSigned(int64_t value, int bits) { putUnsigned(uint64_t(value), bits); }

// The GLONASS form of signed numbers: bits counts the sign as well, so -5 in 5 bits is 10101. Sign
// and magnitude come separately, which makes a negative zero possible.
void bitWriter::putSignMagnitude(bool negative, uint64_t magnitude, int bits) {
  putUnsigned(negative ? 1 : 0, 1);
  putUnsigned(magnitude, bits - 1);
}

// Packs the bits from the top of each byte down and fills the last byte with zeros: 12 bits give 2
// bytes, the last 4 bits being 0.
std::string bitWriter::bytes() const {
  std::string out((bitsUsed.size() + 7) / 8, '\0');
  for (size_t i = 0; i < bitsUsed.size(); ++i) {
    if (bitsUsed[i]) {
      out[i / 8] = char(out[i / 8] | (0x80 >> (i % 8)));
    }
  }
  return out;
}

uint32_t crc24q(const std::string& bytes) {
  uint32_t crc = 0;
  for (unsigned char byte : bytes) {
    // Each byte enters at the top of the 24-bit register, and whenever a shift pushes a one into
    // bit 24 the polynomial is subtracted, which also clears that bit. The register starts at 0.
    crc ^= uint32_t(byte) << 16;
    for (int i = 0; i < 8; ++i) {
      crc <<= 1;
      if (crc & 0x1000000) {
        crc ^= 0x1864CFB;
      }
    }
  }
  return crc & 0xFFFFFF;
}

// Wraps a payload as preamble, 6 zero bits with a 10-bit length, payload and checksum. The length
// limits a payload to 1023 bytes. One of 300 bytes has the length bytes 01 2C.
std::string frame(const std::string& payload) {
  std::string out;
  out += char(0xD3);
  out += char((payload.size() >> 8) & 0x03);
  out += char(payload.size() & 0xFF);
  out += payload;
  // The checksum covers the preamble and the length too, so it is taken only after the payload has
  // been appended and before its own three bytes are.
  const uint32_t crc = crc24q(out);
  out += char(crc >> 16);
  out += char((crc >> 8) & 0xFF);
  out += char(crc & 0xFF);
  return out;
}

namespace {

// The common start of 1001 to 1004 and 1009 to 1012. It takes 64 bits with the 30-bit GPS time of
// week and 61 with the 27-bit GLONASS time of day.
void putHeader(bitWriter& w, int messageNumber, uint32_t epochMs, int timeBits, bool synchronous,
               int count) {
  w.putUnsigned(messageNumber, 12);
  w.putUnsigned(1234, 12);  // station id
  w.putUnsigned(epochMs, timeBits);
  w.putUnsigned(synchronous ? 1 : 0, 1);
  // Five bits, so a message can announce at most 31 satellites.
  w.putUnsigned(count, 5);
  w.putUnsigned(0, 4);  // smoothing
}

// Writes one satellite block. The three flags choose the message type: GPS blocks have 58, 74, 101
// and 125 bits for 1001 to 1004, GLONASS blocks 64, 79, 107 and 130 for 1009 to 1012.
void putSatellite(bitWriter& w, const satelliteFields& s, bool glonass, bool extended, bool l2,
                  bool l2Cnr) {
  w.putUnsigned(s.id, 6);
  w.putUnsigned(s.pCode ? 1 : 0, 1);
  if (glonass) {
    w.putUnsigned(s.channel, 5);
  }
  w.putUnsigned(s.range, glonass ? 25 : 24);
  w.putSigned(s.phase1, 20);
  w.putUnsigned(s.lock1, 7);
  if (extended) {
    // Whole light milliseconds that were taken off the range; without this field, in the short
    // messages, the receiver of the stream has only the remainder.
    w.putUnsigned(s.ambiguity, glonass ? 7 : 8);
    w.putUnsigned(s.cnr1, 8);
  }
  if (l2) {
    w.putUnsigned(s.l2Code, 2);
    w.putSigned(s.rangeDifference, 14);
    w.putSigned(s.phase2, 20);
    w.putUnsigned(s.lock2, 7);
    if (l2Cnr) {
      w.putUnsigned(s.cnr2, 8);
    }
  }
}

std::string observations(int messageNumber, int firstNumber, bool glonass, uint32_t epochMs,
                         bool synchronous, const std::vector<satelliteFields>& satellites,
                         int announced) {
  // 1001 and 1009 give 0 (L1), 1002 and 1010 give 1 (L1 extended), then 2 (L1 and L2) and 3 (both
  // extended). Other message numbers do not fit this layout.
  const int kind = messageNumber - firstNumber;  // 0..3
  bitWriter w;
  // A negative announced means the real number of satellites. Another value goes into the header
  // as it is, so a frame can promise more or fewer blocks than it carries.
  putHeader(w, messageNumber, epochMs, glonass ? 27 : 30, synchronous,
            announced < 0 ? int(satellites.size()) : announced);
  for (const satelliteFields& s : satellites) {
    putSatellite(w, s, glonass, kind == 1 || kind == 3, kind >= 2, kind == 3);
  }
  return frame(w.bytes());
}

}  // namespace

std::string gpsObservations(int messageNumber, uint32_t epochMs, bool synchronous,
                            const std::vector<satelliteFields>& satellites, int announced) {
  return observations(messageNumber, 1001, false, epochMs, synchronous, satellites, announced);
}

std::string glonassObservations(int messageNumber, uint32_t epochMs, bool synchronous,
                                const std::vector<satelliteFields>& satellites, int announced) {
  return observations(messageNumber, 1009, true, epochMs, synchronous, satellites, announced);
}

std::string bareMessage(int messageNumber, int fillerBytes) {
  bitWriter w;
  w.putUnsigned(messageNumber, 12);
  // Four bits complete the two bytes begun by the message number, so the payload is 2 +
  // fillerBytes long, all zero after the number.
  w.putUnsigned(0, 4 + 8 * fillerBytes);
  return frame(w.bytes());
}

// Writes the fields in message order as raw scaled integers, without applying any units. The
// widths add up to 488 bits, 61 bytes, so any change to one of them moves all later fields.
std::string gpsEphemeris(const gpsEphemerisFields& f) {
  bitWriter w;
  w.putUnsigned(1019, 12);
  w.putUnsigned(f.satellite, 6);
  w.putUnsigned(f.week, 10);
  w.putUnsigned(f.ura, 4);
  w.putUnsigned(f.codesOnL2, 2);
  w.putSigned(f.idot, 14);
  w.putUnsigned(f.iode, 8);
  w.putUnsigned(f.toc, 16);
  w.putSigned(f.af2, 8);
  w.putSigned(f.af1, 16);
  w.putSigned(f.af0, 22);
  w.putUnsigned(f.iodc, 10);
  w.putSigned(f.crs, 16);
  w.putSigned(f.deltaN, 16);
  w.putSigned(f.m0, 32);
  w.putSigned(f.cuc, 16);
  w.putUnsigned(f.e, 32);
  w.putSigned(f.cus, 16);
  w.putUnsigned(f.sqrtA, 32);
  w.putUnsigned(f.toe, 16);
  w.putSigned(f.cic, 16);
  w.putSigned(f.omega0, 32);
  w.putSigned(f.cis, 16);
  w.putSigned(f.i0, 32);
  w.putSigned(f.crc, 16);
  w.putSigned(f.omega, 32);
  w.putSigned(f.omegaDot, 24);
  w.putSigned(f.tgd, 8);
  w.putUnsigned(f.health, 6);
  w.putUnsigned(f.l2PFlag, 1);
  w.putUnsigned(f.fit, 1);
  return frame(w.bytes());
}

// Unlike GPS, the orbit and clock terms are written as sign and magnitude. The message has 360
// bits, 45 bytes.
std::string glonassEphemeris(const glonassEphemerisFields& f) {
  bitWriter w;
  w.putUnsigned(1020, 12);
  w.putUnsigned(f.slot, 6);
  w.putUnsigned(f.channel, 5);
  w.putUnsigned(f.almanacHealth, 1);
  w.putUnsigned(f.almanacHealthAvailable, 1);
  w.putUnsigned(f.p1, 2);
  w.putUnsigned(f.tkHours, 5);
  w.putUnsigned(f.tkMinutes, 6);
  w.putUnsigned(f.tk30, 1);
  w.putUnsigned(f.bnMsb, 1);
  w.putUnsigned(f.p2, 1);
  w.putUnsigned(f.tb, 7);
  // The message interleaves the axes: velocity, position and acceleration of x, then of y, then of
  // z.
  for (int axis = 0; axis < 3; ++axis) {
    w.putSignMagnitude(f.velocity[axis].negative, f.velocity[axis].magnitude, 24);
    w.putSignMagnitude(f.position[axis].negative, f.position[axis].magnitude, 27);
    w.putSignMagnitude(f.acceleration[axis].negative, f.acceleration[axis].magnitude, 5);
  }
  w.putUnsigned(f.p3, 1);
  w.putSignMagnitude(f.gamma.negative, f.gamma.magnitude, 11);
  w.putUnsigned(f.p, 2);
  w.putUnsigned(f.ln, 1);
  w.putSignMagnitude(f.tau.negative, f.tau.magnitude, 22);
  w.putSignMagnitude(f.deltaTau.negative, f.deltaTau.magnitude, 5);
  w.putUnsigned(f.age, 5);
  // The almanac part of the message (P4 .. reserved), zero.
  w.putUnsigned(0, 1 + 4 + 11 + 2 + 1 + 11 + 32 + 5 + 22 + 1 + 7);
  return frame(w.bytes());
}

std::string framed(const std::string& payload) { return frame(payload); }

namespace {

// What each MSM number carries (RTCM 10403.3 tables 3.5-81 to 3.5-87).
struct msmCarries {
  // The two flags tell whether the whole milliseconds and the extended satellite data are there.
  // The numbers are field widths in bits, with 0 for a field that is absent.
  bool roughMs, extended;
  int range, phase, lock, cnr;
};
// Indexed by the last digit of the message number, so 1077 uses entry 7. Entry 0 only fills the
// place, and a number ending in 8 or 9 is outside the table.
constexpr msmCarries msmKinds[8] = {
    {false, false, 0, 0, 0, 0},    {false, false, 15, 0, 0, 0},  {false, false, 0, 22, 4, 0},
    {false, false, 15, 22, 4, 0},  {true, false, 15, 22, 4, 6},  {true, true, 15, 22, 4, 6},
    {true, false, 20, 24, 10, 10}, {true, true, 20, 24, 10, 10},
};

}  // namespace

std::string msmPayload(const msmFields& f) {
  const msmCarries& k = msmKinds[f.messageNumber % 10];
  std::vector<msmSatelliteFields> satellites = f.satellites;
  // The masks have no room for an order of their own: the reader takes satellites by rising id, so
  // the data must be written that way whatever order the caller used.
  std::sort(satellites.begin(), satellites.end(),
            [](const msmSatelliteFields& a, const msmSatelliteFields& b) { return a.id < b.id; });
  // Extra signals get a bit in the signal mask without needing a cell, which gives columns of the
  // cell mask that are all zero.
  std::vector<int> signalIds = f.extraSignals;
  for (const msmCellFields& cell : f.cells) {
    signalIds.push_back(cell.signal);
  }
  std::sort(signalIds.begin(), signalIds.end());
  // unique removes only neighbouring duplicates and so relies on the sort before it.
  signalIds.erase(std::unique(signalIds.begin(), signalIds.end()), signalIds.end());
  // Cells in mask order: by satellite, then by signal.
  std::vector<msmCellFields> cells;
  // One bit for each pair of satellite and signal, present or not: 2 satellites and 3 signals give
  // 6 bits. Only pairs that are present have an entry in cells.
  std::vector<bool> cellMask;
  for (const msmSatelliteFields& sat : satellites) {
    for (int signal : signalIds) {
      bool present = false;
      for (const msmCellFields& cell : f.cells) {
        // A cell whose satellite is missing from f.satellites is never matched and so is not
        // written, though its signal still appears in the signal mask.
        if (cell.satellite == sat.id && cell.signal == signal) {
          cells.push_back(cell);
          present = true;
        }
      }
      cellMask.push_back(present);
    }
  }

  bitWriter w;
  w.putUnsigned(f.messageNumber, 12);
  w.putUnsigned(1234, 12);  // station id
  // The 108x messages are GLONASS, whose time is a day of the week and the time of that day. Both
  // forms take 30 bits, so the fields after them stay in place.
  if (f.messageNumber / 10 == 108) {
    w.putUnsigned(f.glonassDay, 3);
    w.putUnsigned(f.epochTime, 27);
  } else {
    w.putUnsigned(f.epochTime, 30);
  }
  w.putUnsigned(f.moreFollow ? 1 : 0, 1);
  w.putUnsigned(0, 3 + 7 + 2 + 2 + 1 + 3);  // IODS, reserved, clock, smoothing
  uint64_t satelliteMask = 0;
  for (const msmSatelliteFields& sat : satellites) {
    // Id 1 is the first bit sent, the highest of the 64, and id 64 the last. Ids must lie in 1 to
    // 64, as 0 would shift by the full width.
    satelliteMask |= uint64_t(1) << (64 - sat.id);
  }
  w.putUnsigned(satelliteMask, 64);
  uint32_t signalMask = 0;
  for (int signal : signalIds) {
    // The same for the 32 signals, with ids from 1 to 32.
    signalMask |= uint32_t(1) << (32 - signal);
  }
  w.putUnsigned(signalMask, 32);
  for (bool bit : cellMask) {
    w.putUnsigned(bit ? 1 : 0, 1);
  }
  // From here the data goes field by field, not satellite by satellite: all values of one field,
  // then all of the next. The satellite fields come first, the cell fields after them.
  if (k.roughMs) {
    for (const msmSatelliteFields& sat : satellites) w.putUnsigned(sat.roughMs, 8);
  }
  if (k.extended) {
    for (const msmSatelliteFields& sat : satellites) w.putUnsigned(sat.extendedInfo, 4);
  }
  for (const msmSatelliteFields& sat : satellites) w.putUnsigned(sat.roughModulo, 10);
  if (k.extended) {
    for (const msmSatelliteFields& sat : satellites) w.putSigned(sat.roughRate, 14);
  }
  if (k.range > 0) {
    for (const msmCellFields& cell : cells) w.putSigned(cell.fineRange, k.range);
  }
  if (k.phase > 0) {
    // Phase, lock time and the half-cycle flag come together in each message kind, so the phase
    // width decides for all three.
    for (const msmCellFields& cell : cells) w.putSigned(cell.finePhase, k.phase);
    for (const msmCellFields& cell : cells) w.putUnsigned(cell.lock, k.lock);
    for (const msmCellFields& cell : cells) w.putUnsigned(cell.halfCycle, 1);
  }
  if (k.cnr > 0) {
    for (const msmCellFields& cell : cells) w.putUnsigned(cell.cnr, k.cnr);
  }
  // The extended flag is used twice: rough rates per satellite stand before the cell data, the
  // fine rates per cell at the very end.
  if (k.extended) {
    for (const msmCellFields& cell : cells) w.putSigned(cell.fineRate, 15);
  }
  return w.bytes();
}

std::string msm(const msmFields& fields) { return frame(msmPayload(fields)); }

// Both Galileo messages share the layout up to the first group delay and differ after it. The
// result is 504 bits for 1046 and 496 otherwise.
std::string galileoEphemeris(const galileoEphemerisFields& f) {
  bitWriter w;
  w.putUnsigned(f.messageNumber, 12);
  w.putUnsigned(f.satellite, 6);
  w.putUnsigned(f.week, 12);
  w.putUnsigned(f.iodNav, 10);
  w.putUnsigned(f.sisa, 8);
  w.putSigned(f.idot, 14);
  w.putUnsigned(f.toc, 14);
  w.putSigned(f.af2, 6);
  w.putSigned(f.af1, 21);
  w.putSigned(f.af0, 31);
  w.putSigned(f.crs, 16);
  w.putSigned(f.deltaN, 16);
  w.putSigned(f.m0, 32);
  w.putSigned(f.cuc, 16);
  w.putUnsigned(f.e, 32);
  w.putSigned(f.cus, 16);
  w.putUnsigned(f.sqrtA, 32);
  w.putUnsigned(f.toe, 14);
  w.putSigned(f.cic, 16);
  w.putSigned(f.omega0, 32);
  w.putSigned(f.cis, 16);
  w.putSigned(f.i0, 32);
  w.putSigned(f.crc, 16);
  w.putSigned(f.omega, 32);
  w.putSigned(f.omegaDot, 24);
  w.putSigned(f.bgdE5aE1, 10);
  // Message 1046 adds the second group delay and the health of E5b and E1b; any other number gets
  // the E5a health and 7 reserved bits.
  if (f.messageNumber == 1046) {
    w.putSigned(f.bgdE5bE1, 10);
    w.putUnsigned(f.e5bHealth, 2);
    w.putUnsigned(f.e5bInvalid, 1);
    w.putUnsigned(f.e1bHealth, 2);
    w.putUnsigned(f.e1bInvalid, 1);
    w.putUnsigned(0, 2);
  } else {
    w.putUnsigned(f.e5aHealth, 2);
    w.putUnsigned(f.e5aInvalid, 1);
    w.putUnsigned(0, 7);
  }
  return frame(w.bytes());
}

// The BeiDou fields differ from GPS in width, such as 17 bits for toc and toe and 18 for the
// harmonic terms. They add up to 511 bits, so one padding bit completes the 64 bytes.
std::string beidouEphemeris(const beidouEphemerisFields& f) {
  bitWriter w;
  w.putUnsigned(1042, 12);
  w.putUnsigned(f.satellite, 6);
  w.putUnsigned(f.week, 13);
  w.putUnsigned(f.ura, 4);
  w.putSigned(f.idot, 14);
  w.putUnsigned(f.aode, 5);
  w.putUnsigned(f.toc, 17);
  w.putSigned(f.af2, 11);
  w.putSigned(f.af1, 22);
  w.putSigned(f.af0, 24);
  w.putUnsigned(f.aodc, 5);
  w.putSigned(f.crs, 18);
  w.putSigned(f.deltaN, 16);
  w.putSigned(f.m0, 32);
  w.putSigned(f.cuc, 18);
  w.putUnsigned(f.e, 32);
  w.putSigned(f.cus, 18);
  w.putUnsigned(f.sqrtA, 32);
  w.putUnsigned(f.toe, 17);
  w.putSigned(f.cic, 18);
  w.putSigned(f.omega0, 32);
  w.putSigned(f.cis, 18);
  w.putSigned(f.i0, 32);
  w.putSigned(f.crc, 18);
  w.putSigned(f.omega, 32);
  w.putSigned(f.omegaDot, 24);
  w.putSigned(f.tgd1, 10);
  w.putSigned(f.tgd2, 10);
  w.putUnsigned(f.health, 1);
  return frame(w.bytes());
}

// Here the clock terms come before the orbit, and idot, week and health near the end, so the order
// of the GPS message cannot be reused. The 485 bits are padded to 61 bytes.
std::string qzssEphemeris(const qzssEphemerisFields& f) {
  bitWriter w;
  w.putUnsigned(1044, 12);
  // Only four bits for the satellite, so the number must be at most 15, where the GPS message has
  // six.
  w.putUnsigned(f.satellite, 4);
  w.putUnsigned(f.toc, 16);
  w.putSigned(f.af2, 8);
  w.putSigned(f.af1, 16);
  w.putSigned(f.af0, 22);
  w.putUnsigned(f.iode, 8);
  w.putSigned(f.crs, 16);
  w.putSigned(f.deltaN, 16);
  w.putSigned(f.m0, 32);
  w.putSigned(f.cuc, 16);
  w.putUnsigned(f.e, 32);
  w.putSigned(f.cus, 16);
  w.putUnsigned(f.sqrtA, 32);
  w.putUnsigned(f.toe, 16);
  w.putSigned(f.cic, 16);
  w.putSigned(f.omega0, 32);
  w.putSigned(f.cis, 16);
  w.putSigned(f.i0, 32);
  w.putSigned(f.crc, 16);
  w.putSigned(f.omega, 32);
  w.putSigned(f.omegaDot, 24);
  w.putSigned(f.idot, 14);
  w.putUnsigned(f.codesOnL2, 2);
  w.putUnsigned(f.week, 10);
  w.putUnsigned(f.ura, 4);
  w.putUnsigned(f.health, 6);
  w.putSigned(f.tgd, 8);
  w.putUnsigned(f.iodc, 10);
  w.putUnsigned(f.fit, 1);
  return frame(w.bytes());
}

}  // namespace rtcm3test
