// Test-only RTCM 3 encoder: bit fields, frames with their CRC, and the
// observation messages, MSMs and ephemeris messages the decoder tests build
// by hand.
#ifndef RTCM3FRAMES_H
#define RTCM3FRAMES_H

#include <cstdint>
#include <string>
#include <vector>

namespace rtcm3test {

// Writes fields most significant bit first.
class bitWriter {
 public:
  void putUnsigned(uint64_t value, int bits);  // bits beyond 64 are zero
  void putSigned(int64_t value, int bits);     // two's complement
  void putSignMagnitude(bool negative, uint64_t magnitude, int bits);
  std::string bytes() const;  // padded with zero bits to whole bytes
  int size() const { return int(bitsUsed.size()); }

 private:
  std::vector<bool> bitsUsed;
};

// CRC-24Q computed bit by bit, as RTCM 10403 defines it.
uint32_t crc24q(const std::string& bytes);

// Preamble, length and CRC around a payload.
std::string frame(const std::string& payload);

// Marker values of the observation fields.
constexpr int32_t phaseNone = -524288;
constexpr int32_t rangeDifferenceNone = -8192;

// One satellite of an observation message, as raw field values.
struct satelliteFields {
  int id = 1;
  bool pCode = false;  // L1 code indicator
  int channel = 7;     // GLONASS frequency channel + 7
  uint32_t range = 0;  // L1 pseudorange, 0.02 m
  int32_t phase1 = 0;  // L1 phase - pseudorange, 0.0005 m
  int lock1 = 0;
  int ambiguity = 0;  // L1 modulus ambiguity
  int cnr1 = 0;       // 0.25 dB-Hz
  int l2Code = 0;
  int32_t rangeDifference = 0;  // L2 - L1 pseudorange, 0.02 m
  int32_t phase2 = 0;           // L2 phase - L1 pseudorange, 0.0005 m
  int lock2 = 0;
  int cnr2 = 0;
};

// 1001-1004 (epoch time in ms of the GPS week) and 1009-1012 (ms of the Moscow day).
// announced < 0 announces the number of satellites given.
std::string gpsObservations(int messageNumber, uint32_t epochMs, bool synchronous,
                            const std::vector<satelliteFields>& satellites, int announced = -1);
std::string glonassObservations(int messageNumber, uint32_t epochMs, bool synchronous,
                                const std::vector<satelliteFields>& satellites, int announced = -1);

// A message carrying only its number (and optional filler bytes).
std::string bareMessage(int messageNumber, int fillerBytes = 0);

// Raw field values of a 1019 message.
struct gpsEphemerisFields {
  int satellite = 5;
  int week = 463;
  int ura = 0;
  int codesOnL2 = 0;
  int64_t idot = 0;
  int iode = 0;
  int toc = 0;  // units of 16 s
  int64_t af2 = 0, af1 = 0, af0 = 0;
  int iodc = 0;
  int64_t crs = 0, deltaN = 0, m0 = 0, cuc = 0;
  uint64_t e = 0;
  int64_t cus = 0;
  uint64_t sqrtA = 0;
  int toe = 0;  // units of 16 s
  int64_t cic = 0, omega0 = 0, cis = 0, i0 = 0, crc = 0, omega = 0, omegaDot = 0, tgd = 0;
  int health = 0;
  int l2PFlag = 0;
  int fit = 0;
};
std::string gpsEphemeris(const gpsEphemerisFields& fields);

// A sign-magnitude field value.
struct signMagnitude {
  bool negative = false;
  uint64_t magnitude = 0;
};

// Raw field values of a 1020 message.
struct glonassEphemerisFields {
  int slot = 1;
  int channel = 7;
  int almanacHealth = 0, almanacHealthAvailable = 0, p1 = 0;
  int tkHours = 0, tkMinutes = 0, tk30 = 0;
  int bnMsb = 0, p2 = 0, tb = 0;
  signMagnitude velocity[3], position[3], acceleration[3];  // x, y, z
  int p3 = 0;
  signMagnitude gamma;
  int p = 0, ln = 0;
  signMagnitude tau;
  signMagnitude deltaTau;
  int age = 0;
};
std::string glonassEphemeris(const glonassEphemerisFields& fields);

// One satellite of an MSM, as raw field values.
struct msmSatelliteFields {
  int id = 1;                 // DF394 bit
  uint32_t roughMs = 70;      // DF397, whole ms (MSM4-MSM7)
  uint32_t extendedInfo = 0;  // DF419 (MSM5, MSM7)
  uint32_t roughModulo = 0;   // DF398, 2^-10 ms
  int32_t roughRate = 0;      // DF399, m/s (MSM5, MSM7)
};

// One cell of an MSM, as raw field values; each is written where the MSM
// number carries it.
struct msmCellFields {
  int satellite = 1;       // satellite id
  int signal = 2;          // DF395 bit, the signal id
  int32_t fineRange = 0;   // DF400 (2^-24 ms) or DF405 (2^-29 ms)
  int32_t finePhase = 0;   // DF401 (2^-29 ms) or DF406 (2^-31 ms)
  uint32_t lock = 0;       // DF402 or DF407
  uint32_t halfCycle = 0;  // DF420
  uint32_t cnr = 0;        // DF403 (dB-Hz) or DF408 (2^-4 dB-Hz)
  int32_t fineRate = 0;    // DF404, 0.0001 m/s (MSM5, MSM7)
};

// Marker values of the MSM fields.
constexpr uint32_t msmRoughRangeNone = 255;        // DF397
constexpr int32_t msmRoughRateNone = -8192;        // DF399
constexpr int32_t msmFineRangeNone = -16384;       // DF400
constexpr int32_t msmFinePhaseNone = -2097152;     // DF401
constexpr int32_t msmFineRateNone = -16384;        // DF404
constexpr int32_t msmFineRangeExtNone = -524288;   // DF405
constexpr int32_t msmFinePhaseExtNone = -8388608;  // DF406

struct msmFields {
  int messageNumber = 1077;
  uint32_t epochTime = 0;                      // ms of the week; GLONASS: ms of the Moscow day
  int glonassDay = 7;                          // DF416, 7 = not known
  bool moreFollow = false;                     // DF393
  std::vector<msmSatelliteFields> satellites;  // in any order: the masks sort them
  std::vector<msmCellFields> cells;
  // Signals in the signal mask beyond those of the cells.
  std::vector<int> extraSignals;
};

// The MSM's payload (the masks from the satellites and cells, the data in
// mask order) and, msm, its frame.
std::string msmPayload(const msmFields& fields);
std::string msm(const msmFields& fields);

// A frame around any payload, also one cut short.
std::string framed(const std::string& payload);

// Raw field values of a 1045 (F/NAV) or 1046 (I/NAV) message.
struct galileoEphemerisFields {
  int messageNumber = 1046;
  int satellite = 11;
  int week = 1280;  // Galileo week, 12 bits
  int iodNav = 0, sisa = 0;
  int64_t idot = 0;
  int toc = 0;  // units of 60 s
  int64_t af2 = 0, af1 = 0, af0 = 0;
  int64_t crs = 0, deltaN = 0, m0 = 0, cuc = 0;
  uint64_t e = 0;
  int64_t cus = 0;
  uint64_t sqrtA = 0;
  int toe = 0;  // units of 60 s
  int64_t cic = 0, omega0 = 0, cis = 0, i0 = 0, crc = 0, omega = 0, omegaDot = 0;
  int64_t bgdE5aE1 = 0, bgdE5bE1 = 0;
  int e5aHealth = 0, e5aInvalid = 0, e5bHealth = 0, e5bInvalid = 0, e1bHealth = 0, e1bInvalid = 0;
};
std::string galileoEphemeris(const galileoEphemerisFields& fields);

// Raw field values of a 1042 message.
struct beidouEphemerisFields {
  int satellite = 19;
  int week = 948;  // BeiDou week, 13 bits
  int ura = 0;
  int64_t idot = 0;
  int aode = 0;
  int toc = 0;  // units of 8 s
  int64_t af2 = 0, af1 = 0, af0 = 0;
  int aodc = 0;
  int64_t crs = 0, deltaN = 0, m0 = 0, cuc = 0;
  uint64_t e = 0;
  int64_t cus = 0;
  uint64_t sqrtA = 0;
  int toe = 0;  // units of 8 s
  int64_t cic = 0, omega0 = 0, cis = 0, i0 = 0, crc = 0, omega = 0, omegaDot = 0;
  int64_t tgd1 = 0, tgd2 = 0;  // 0.1 ns
  int health = 0;
};
std::string beidouEphemeris(const beidouEphemerisFields& fields);

// Raw field values of a 1044 message.
struct qzssEphemerisFields {
  int satellite = 2;
  int toc = 0;  // units of 16 s
  int64_t af2 = 0, af1 = 0, af0 = 0;
  int iode = 0;
  int64_t crs = 0, deltaN = 0, m0 = 0, cuc = 0;
  uint64_t e = 0;
  int64_t cus = 0;
  uint64_t sqrtA = 0;
  int toe = 0;  // units of 16 s
  int64_t cic = 0, omega0 = 0, cis = 0, i0 = 0, crc = 0, omega = 0, omegaDot = 0, idot = 0;
  int codesOnL2 = 0;
  int week = 256;  // 10 bits
  int ura = 0, health = 0;
  int64_t tgd = 0;
  int iodc = 0, fit = 0;
};
std::string qzssEphemeris(const qzssEphemerisFields& fields);

}  // namespace rtcm3test

#endif
