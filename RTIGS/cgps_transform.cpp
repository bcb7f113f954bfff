// RTIGS observation (SOC) and ephemeris record decoding.
#include "cgps_transform.h"

#include <algorithm>
#include <cstring>

#include "kvtconst.h"
#include "kvtgpstime.h"

namespace {

// SOC block: byte offsets of its fields.
constexpr std::size_t kSocPrn = 0;
constexpr std::size_t kSocCaBlock = 3;
constexpr std::size_t kSocCaSnr = 8;
constexpr std::size_t kSocP2Block = 9;
constexpr std::size_t kSocP2Snr = 14;
constexpr std::size_t kSocP1Block = 15;
constexpr std::size_t kSocP1Snr = 20;

// CA block (40 bits): four flags, then the C/A range in millimetres.
constexpr unsigned kCaValidFlag = 0x8;
constexpr unsigned kL2ExtensionFlag = 0x2;
constexpr unsigned kL1ExtensionFlag = 0x1;
constexpr unsigned kCaFlagBits = 4;
constexpr unsigned kCaRangeHighBits = 4;  // of 36
constexpr unsigned kCaRangeLowStart = 8;

// P1 and P2 blocks (40 bits): sign-magnitude code difference to C/A in
// millimetres, then the sign-magnitude phase residual.
constexpr unsigned kCodeDiffSignBit = 0;
constexpr unsigned kCodeDiffBits = 17;
constexpr unsigned kResidualSignBit = 18;
constexpr unsigned kResidualBits = 21;

constexpr double kMetresPerMillimetre = 0.001;
constexpr double kResidualUnit = 0.00002;     // m
constexpr double kPhaseExtension = 41.94302;  // m, added when the extension flag is set
// Ionospheric phase prediction from the P2 - C/A difference.
constexpr double kL1PhasePrediction = 3.0914555603263203;
constexpr double kL2PhasePrediction = 4.09145556032632;

// IS-GPS-200 20.3.3.4.3: the value of pi for semicircles.
constexpr double kPi = 3.1415926535898;

constexpr double twoToMinus(int n) {
  double value = 1.0;
  for (int i = 0; i < n; ++i) {
    value /= 2.0;
  }
  return value;
}

// IS-GPS-200 table 20-III: subframe fields as bit positions within the 24-bit
// data words 3 to 10 of one subframe, parity removed.
struct NavField {
  unsigned start;
  unsigned bits;
  bool isSigned;
};
// Subframe 1
constexpr NavField kWeek{0, 10, false};
constexpr NavField kL2Codes{10, 2, false};
constexpr NavField kUraIndex{12, 4, false};
constexpr NavField kHealth{16, 6, false};
constexpr NavField kIodcHigh{22, 2, false};
constexpr NavField kL2PData{24, 1, false};
constexpr NavField kTgd{112, 8, true};
constexpr NavField kIodcLow{120, 8, false};
constexpr NavField kToc{128, 16, false};
constexpr NavField kAf2{144, 8, true};
constexpr NavField kAf1{152, 16, true};
constexpr NavField kAf0{168, 22, true};
// Subframe 2 (its IODE repeats the one of subframe 3, which is used)
constexpr NavField kCrs{8, 16, true};
constexpr NavField kDeltaN{24, 16, true};
constexpr NavField kM0{40, 32, true};
constexpr NavField kCuc{72, 16, true};
constexpr NavField kE{88, 32, false};
constexpr NavField kCus{120, 16, true};
constexpr NavField kSqrtA{136, 32, false};
constexpr NavField kToe{168, 16, false};
// Subframe 3
constexpr NavField kCic{0, 16, true};
constexpr NavField kOmega0{16, 32, true};
constexpr NavField kCis{48, 16, true};
constexpr NavField kI0{64, 32, true};
constexpr NavField kCrc{96, 16, true};
constexpr NavField kOmega{112, 32, true};
constexpr NavField kOmegaDot{144, 24, true};
constexpr NavField kIode{168, 8, false};
constexpr NavField kIdot{176, 14, true};

constexpr double kTimeScale = 16.0;  // toc, toe: 2^4 s
constexpr unsigned kIodcLowBits = 8;

constexpr int64_t kHalfWeek = secondsPerWeek / 2;
constexpr int64_t kWeekNumberModulus = 1024;  // the 10-bit week of subframe 1
// The header stamps the end of subframe 3; subframe 1 began three 6-second
// subframes earlier.
constexpr int64_t kSubframe1Lead = 18;

constexpr std::array<double, 16> kUraTable = {2.0,    2.8,    4.0,    5.7,   8.0,   11.3,
                                              16.0,   32.0,   64.0,   128.0, 256.0, 512.0,
                                              1024.0, 2048.0, 4096.0, -1.0};

bool hostIsLittleEndian() {
  const uint16_t probe = 1;
  unsigned char first = 0;
  std::memcpy(&first, &probe, 1);
  return first == 1;
}

double navField(const unsigned char* subframe, NavField field) {
  const uint32_t raw =
      JPL_xtractLongVal(field.start, field.bits, reinterpret_cast<const char*>(subframe));
  if (field.isSigned && field.bits < 32 && (raw >> (field.bits - 1)) != 0) {
    return double(int64_t(raw) - (int64_t(1) << field.bits));
  }
  if (field.isSigned && field.bits == 32) {
    return double(int32_t(raw));
  }
  return double(raw);
}

// A sign bit followed by a magnitude, as in the P1 and P2 blocks.
double signMagnitude(const char* block, unsigned signBit, unsigned magnitudeBits) {
  const double magnitude = JPL_xtractLongVal(signBit + 1, magnitudeBits, block);
  return JPL_xtractLongVal(signBit, 1, block) != 0 ? -magnitude : magnitude;
}

double phaseResidual(const char* block, bool extended) {
  const double magnitude =
      JPL_xtractLongVal(kResidualSignBit + 1, kResidualBits, block) * kResidualUnit +
      (extended ? kPhaseExtension : 0.0);
  return JPL_xtractLongVal(kResidualSignBit, 1, block) != 0 ? -magnitude : magnitude;
}

// The 10-bit week resolved to the full week nearest to the given one.
int64_t nearestFullWeek(unsigned week10, int64_t referenceWeek) {
  int64_t diff = (int64_t(week10) - referenceWeek) % kWeekNumberModulus;
  if (diff < 0) {
    diff += kWeekNumberModulus;
  }
  if (diff >= kWeekNumberModulus / 2) {
    diff -= kWeekNumberModulus;
  }
  const int64_t week = referenceWeek + diff;
  return week < 0 ? week + kWeekNumberModulus : week;
}

}  // namespace

void SwitchBytes(char* bytes, int n) {
  if (n > 1) {
    std::reverse(bytes, bytes + n);
  }
}

unsigned short GetRTIGSHdrRecType(const unsigned char* header) {
  return static_cast<unsigned short>((header[0] << 8) | header[1]);
}

unsigned short GetRTIGSHdrRecBytes(const unsigned char* header) {
  return static_cast<unsigned short>((header[8] << 8) | header[9]);
}

uint32_t JPL_xtractLongVal(unsigned start, unsigned count, const char* data) {
  count = std::min(count, 32u);
  uint32_t value = 0;
  for (unsigned bit = start; bit < start + count; ++bit) {
    const unsigned char byte = static_cast<unsigned char>(data[bit / 8]);
    value = (value << 1) | ((byte >> (7 - bit % 8)) & 1u);
  }
  return value;
}

double URAMetres(unsigned index) { return kUraTable[index & 0xF]; }

int URAIndex(double metres) {
  const auto it = std::find(kUraTable.begin(), kUraTable.end(), metres);
  return it == kUraTable.end() ? int(kUraTable.size()) - 1 : int(it - kUraTable.begin());
}

CGPS_Transform::CGPS_Transform() : m_switchBytes(hostIsLittleEndian()) {}

template <typename Header>
void CGPS_Transform::readHeader(const unsigned char* record, Header& header) const {
  std::memcpy(&header, record, sizeof(Header));
  if (m_switchBytes) {
    SwitchBytes(reinterpret_cast<char*>(&header.rec_id), sizeof(header.rec_id));
    SwitchBytes(reinterpret_cast<char*>(&header.sta_id), sizeof(header.sta_id));
    SwitchBytes(reinterpret_cast<char*>(&header.GPSTime), sizeof(header.GPSTime));
    SwitchBytes(reinterpret_cast<char*>(&header.num_bytes), sizeof(header.num_bytes));
  }
}

int CGPS_Transform::Decode_RTIGS_Obs(const unsigned char* record, unsigned short length,
                                     rtigs_obs& header) {
  m_meas.fill(CMEAS{});
  m_numMeas = 0;
  if (length < RTIGS_HEADER_BYTES) {
    return -1;
  }
  readHeader(record, header);
  if (header.rec_id != RTIGS_OBS_REC || header.num_obs > RTIGS_MAX_OBS_SATELLITES) {
    return -1;
  }
  // Blocks are read only as far as both the announced count and the bytes go.
  const std::size_t end = std::min<std::size_t>(length, header.num_bytes);
  std::size_t offset = RTIGS_HEADER_BYTES;
  for (int block = 0; block < header.num_obs && offset + RTIGS_SOC_BLOCK_BYTES <= end &&
                      m_numMeas < RTIGS_MAX_MEAS;
       ++block, offset += RTIGS_SOC_BLOCK_BYTES) {
    const unsigned char* soc = record + offset;
    if (soc[kSocPrn] == 0 || soc[kSocPrn] > RTIGS_MAX_PRN) {
      break;  // a bad PRN ends the record
    }
    if (decodeSocBlock(soc, header.GPSTime, m_meas[m_numMeas])) {
      ++m_numMeas;
    }
  }
  return m_numMeas;
}

bool CGPS_Transform::decodeSocBlock(const unsigned char* block, double gpsTime, CMEAS& meas) {
  const char* soc = reinterpret_cast<const char*>(block);
  const char* caBlock = soc + kSocCaBlock;
  m_caFlags = JPL_xtractLongVal(0, kCaFlagBits, caBlock);
  if ((m_caFlags & kCaValidFlag) == 0) {
    return false;
  }
  const uint64_t caMillimetres =
      (uint64_t(JPL_xtractLongVal(kCaFlagBits, kCaRangeHighBits, caBlock)) << 32) |
      JPL_xtractLongVal(kCaRangeLowStart, 32, caBlock);
  const double ca = double(caMillimetres) * kMetresPerMillimetre;

  const char* p2Block = soc + kSocP2Block;
  const double d2 = signMagnitude(p2Block, kCodeDiffSignBit, kCodeDiffBits) * kMetresPerMillimetre;
  const double r2 = phaseResidual(p2Block, (m_caFlags & kL2ExtensionFlag) != 0);

  const char* p1Block = soc + kSocP1Block;
  const double d1 = signMagnitude(p1Block, kCodeDiffSignBit, kCodeDiffBits) * kMetresPerMillimetre;
  const double r1 = phaseResidual(p1Block, (m_caFlags & kL1ExtensionFlag) != 0);

  meas.GPSTime = gpsTime;
  meas.prn = block[kSocPrn];
  meas.CA_Range = ca;
  meas.P1_Range = ca + d1;
  meas.P2_Range = ca + d2;
  meas.L1_Phase = (ca - d2 * kL1PhasePrediction + r1) / t_CST::lambda1;
  meas.L2_Phase = (ca - d2 * kL2PhasePrediction + r2) / t_CST::lambda2;
  meas.CA_SNR = block[kSocCaSnr];
  meas.P1_SNR = block[kSocP1Snr];
  meas.P2_SNR = block[kSocP2Snr];
  return true;
}

int CGPS_Transform::Decode_RTIGS_Eph(const unsigned char* record, unsigned short length,
                                     rtigs_ephemeris& header, short& prn) {
  if (length < RTIGS_HEADER_BYTES) {
    return -1;
  }
  readHeader(record, header);
  if (header.rec_id != RTIGS_EPH_REC || length < RTIGS_EPH_RECORD_BYTES ||
      header.num_bytes < RTIGS_EPH_RECORD_BYTES) {
    return -1;
  }
  if (header.prn < 1 || header.prn > RTIGS_MAX_PRN) {
    return -1;
  }
  reducedbeph entry{};
  entry.prn = header.prn;
  entry.GPSTime = header.GPSTime;
  if (m_switchBytes) {
    SwitchBytes(reinterpret_cast<char*>(&entry.prn), sizeof(entry.prn));
    SwitchBytes(reinterpret_cast<char*>(&entry.GPSTime), sizeof(entry.GPSTime));
  }
  std::memcpy(entry.subframes, record + RTIGS_HEADER_BYTES, RTIGS_EPH_DATA_BYTES);
  m_ephemerides[header.prn - 1] = entry;
  prn = header.prn;
  return 1;
}

const reducedbeph* CGPS_Transform::ephemeris(int prn) const {
  if (prn < 1 || prn > RTIGS_MAX_PRN) {
    return nullptr;
  }
  return &m_ephemerides[prn - 1];
}

void CGPS_Transform::TNAV_To_BEPH(const reducedbeph* entry, broadcast* eph) const {
  if (entry == nullptr) {
    return;
  }
  reducedbeph host = *entry;
  if (m_switchBytes) {
    SwitchBytes(reinterpret_cast<char*>(&host.prn), sizeof(host.prn));
    SwitchBytes(reinterpret_cast<char*>(&host.GPSTime), sizeof(host.GPSTime));
  }
  if (host.prn < 1 || host.prn > RTIGS_MAX_PRN) {
    return;
  }
  const unsigned char* sf1 = host.subframes;
  const unsigned char* sf2 = sf1 + RTIGS_SUBFRAME_BYTES;
  const unsigned char* sf3 = sf2 + RTIGS_SUBFRAME_BYTES;

  eph->prn = host.prn;
  eph->L2Codes = navField(sf1, kL2Codes);
  eph->URA = URAMetres(unsigned(navField(sf1, kUraIndex)));
  // Only the summary bit (IS-GPS-200 20.3.3.3.1.4: the MSB says whether all
  // navigation data are OK) travels on.
  eph->health = double(unsigned(navField(sf1, kHealth)) >> (kHealth.bits - 1));
  eph->IODC = double((unsigned(navField(sf1, kIodcHigh)) << kIodcLowBits) |
                     unsigned(navField(sf1, kIodcLow)));
  eph->L2PData = navField(sf1, kL2PData);
  eph->TGD = navField(sf1, kTgd) * twoToMinus(31);
  eph->toc = navField(sf1, kToc) * kTimeScale;
  eph->af2 = navField(sf1, kAf2) * twoToMinus(55);
  eph->af1 = navField(sf1, kAf1) * twoToMinus(43);
  eph->af0 = navField(sf1, kAf0) * twoToMinus(31);

  eph->Crs = navField(sf2, kCrs) * twoToMinus(5);
  eph->deltaN = navField(sf2, kDeltaN) * twoToMinus(43) * kPi;
  eph->M0 = navField(sf2, kM0) * twoToMinus(31) * kPi;
  eph->Cuc = navField(sf2, kCuc) * twoToMinus(29);
  eph->e = navField(sf2, kE) * twoToMinus(33);
  eph->Cus = navField(sf2, kCus) * twoToMinus(29);
  eph->sqrtA = navField(sf2, kSqrtA) * twoToMinus(19);
  eph->toe = navField(sf2, kToe) * kTimeScale;

  eph->Cic = navField(sf3, kCic) * twoToMinus(29);
  eph->OMEGA0 = navField(sf3, kOmega0) * twoToMinus(31) * kPi;
  eph->Cis = navField(sf3, kCis) * twoToMinus(29);
  eph->i0 = navField(sf3, kI0) * twoToMinus(31) * kPi;
  eph->Crc = navField(sf3, kCrc) * twoToMinus(5);
  eph->omega = navField(sf3, kOmega) * twoToMinus(31) * kPi;
  eph->OMEGADOT = navField(sf3, kOmegaDot) * twoToMinus(43) * kPi;
  eph->IODE = navField(sf3, kIode);
  eph->IDOT = navField(sf3, kIdot) * twoToMinus(43) * kPi;

  // The header carries the full GPS time; the 10-bit week of subframe 1 is
  // resolved against it, so that the week stays right across roll-overs.
  const int64_t transmitTime = std::max<int64_t>(int64_t(host.GPSTime) - kSubframe1Lead, 0);
  const int64_t transmitWeek = transmitTime / secondsPerWeek;
  const int64_t transmitSow = transmitTime % secondsPerWeek;
  int64_t week = nearestFullWeek(unsigned(navField(sf1, kWeek)), transmitWeek);
  // The week of toe, which may lie across the week boundary from the
  // transmission time.
  if (transmitSow - int64_t(eph->toe) > kHalfWeek) {
    ++week;
  } else if (int64_t(eph->toe) - transmitSow > kHalfWeek && week > 0) {
    --week;
  }
  eph->TransmitTime = double(transmitTime);
  eph->GPSWeek = double(week);
}
