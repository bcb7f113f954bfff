// RTIGS observation (SOC) and ephemeris record decoding.
#include "cgps_transform.h"

#include <algorithm>
#include <cstring>

#include "kvtconst.h"
#include "kvtgpstime.h"

namespace {

// SOC block: byte offsets of its fields.
constexpr std::size_t socPrn = 0;
// Three 5-byte blocks, each followed by its one-byte SNR: 3-7 and 8, 9-13 and 14, 15-19 and 20.
// Together with the first three bytes they fill the 21 bytes of rtigsSocBlockBytes.
constexpr std::size_t socCaBlock = 3;
constexpr std::size_t socCaSnr = 8;
constexpr std::size_t socP2Block = 9;
constexpr std::size_t socP2Snr = 14;
constexpr std::size_t socP1Block = 15;
constexpr std::size_t socP1Snr = 20;

// CA block (40 bits): four flags, then the C/A range in millimetres.
constexpr unsigned caValidFlag = 0x8;
constexpr unsigned l2ExtensionFlag = 0x2;
constexpr unsigned l1ExtensionFlag = 0x1;
constexpr unsigned caFlagBits = 4;
constexpr unsigned caRangeHighBits = 4;  // of 36
constexpr unsigned caRangeLowStart = 8;

// P1 and P2 blocks (40 bits): sign-magnitude code difference to C/A in
// millimetres, then the sign-magnitude phase residual.
constexpr unsigned codeDiffSignBit = 0;
// The four parts fill the block exactly: 1 + 17 + 1 + 21 = 40 bits. The code difference therefore
// reaches at most 131071 mm, or 131.071 m, either way.
constexpr unsigned codeDiffBits = 17;
constexpr unsigned residualSignBit = 18;
constexpr unsigned residualBits = 21;

constexpr double metresPerMillimetre = 0.001;
constexpr double residualUnit = 0.00002;     // m
// Equal to the largest 21-bit residual, 2097151 * 0.00002 m, so the flag extends the reach to
// twice that, 83.88604 m.
constexpr double phaseExtension = 41.94302;  // m, added when the extension flag is set
// Ionospheric phase prediction from the P2 - C/A difference.
constexpr double l1PhasePrediction = 3.0914555603263203;
// The ionosphere delays code and advances phase by the same amount, so the L1 phase lies two L1
// delays below C/A: 2 / (77²/60² - 1) = 3.09 times the P2 - C/A difference. For L2 the difference
// itself comes on top, hence exactly 1 more.
constexpr double l2PhasePrediction = 4.09145556032632;

// IS-GPS-200 20.3.3.4.3: the value of pi for semicircles.
constexpr double gpsPi = 3.1415926535898;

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
  // Counts through all eight words without a gap: bit 24 is the first bit of word 4. A subframe
  // has 192 bits, and start + bits must stay within them.
  unsigned start;
  unsigned bits;
  bool isSigned;
};
// Subframe 1
constexpr NavField weekField{0, 10, false};
constexpr NavField l2CodesField{10, 2, false};
constexpr NavField uraIndexField{12, 4, false};
constexpr NavField healthField{16, 6, false};
constexpr NavField iodcHighField{22, 2, false};
constexpr NavField l2PDataField{24, 1, false};
constexpr NavField tgdField{112, 8, true};
constexpr NavField iodcLowField{120, 8, false};
constexpr NavField tocField{128, 16, false};
constexpr NavField af2Field{144, 8, true};
constexpr NavField af1Field{152, 16, true};
constexpr NavField af0Field{168, 22, true};
// Subframe 2 (its IODE repeats the one of subframe 3, which is used)
constexpr NavField crsField{8, 16, true};
constexpr NavField deltaNField{24, 16, true};
// Parity is gone, so a value split over two words is contiguous: here 8 bits from word 4 and 24
// from word 5.
constexpr NavField m0Field{40, 32, true};
constexpr NavField cucField{72, 16, true};
constexpr NavField eField{88, 32, false};
constexpr NavField cusField{120, 16, true};
constexpr NavField sqrtAField{136, 32, false};
constexpr NavField toeField{168, 16, false};
// Subframe 3
constexpr NavField cicField{0, 16, true};
constexpr NavField omega0Field{16, 32, true};
constexpr NavField cisField{48, 16, true};
constexpr NavField i0Field{64, 32, true};
constexpr NavField crcField{96, 16, true};
constexpr NavField omegaField{112, 32, true};
constexpr NavField omegaDotField{144, 24, true};
constexpr NavField iodeField{168, 8, false};
constexpr NavField idotField{176, 14, true};

constexpr double timeScale = 16.0;  // toc, toe: 2^4 s
constexpr unsigned iodcLowBits = 8;

constexpr int64_t halfWeek = secondsPerWeek / 2;
constexpr int64_t weekNumberModulus = 1024;  // the 10-bit week of subframe 1
// The header stamps the end of subframe 3; subframe 1 began three 6-second
// subframes earlier.
constexpr int64_t subframe1Lead = 18;

constexpr std::array<double, 16> uraTable = {2.0,    2.8,    4.0,    5.7,   8.0,   11.3,
                                             16.0,   32.0,   64.0,   128.0, 256.0, 512.0,
                                             1024.0, 2048.0, 4096.0, -1.0};

bool hostIsLittleEndian() {
  const uint16_t probe = 1;
  unsigned char first = 0;
  std::memcpy(&first, &probe, 1);
  return first == 1;
}

// Signed fields are two's complement: an 8-bit 255 becomes 255 - 256 = -1. A double holds every
// 32-bit integer exactly, so nothing is lost before scaling.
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
  // This is not two's complement: sign 1 with magnitude 1500 means -1500.
  const double magnitude = JPL_xtractLongVal(signBit + 1, magnitudeBits, block);
  return JPL_xtractLongVal(signBit, 1, block) != 0 ? -magnitude : magnitude;
}

// The extension is added to the magnitude before the sign is applied, so it moves the residual
// away from zero in both directions. A magnitude of 100000 is 2 m, or 43.94302 m when extended; a
// set sign bit negates the whole.
double phaseResidual(const char* block, bool extended) {
  const double magnitude =
      JPL_xtractLongVal(residualSignBit + 1, residualBits, block) * residualUnit +
      (extended ? phaseExtension : 0.0);
  return JPL_xtractLongVal(residualSignBit, 1, block) != 0 ? -magnitude : magnitude;
}

// The 10-bit week resolved to the full week nearest to the given one.
int64_t nearestFullWeek(unsigned week10, int64_t referenceWeek) {
  // The % operator keeps the sign of the dividend, so diff is first brought into 0..1023 and then
  // into -512..511. Week 5 against reference 2050 gives -1021, then 3, so week 2053; week 1023
  // against 2048 gives -1, so 2047.
  int64_t diff = (int64_t(week10) - referenceWeek) % weekNumberModulus;
  if (diff < 0) {
    diff += weekNumberModulus;
  }
  if (diff >= weekNumberModulus / 2) {
    diff -= weekNumberModulus;
  }
  const int64_t week = referenceWeek + diff;
  // Near the start of GPS time the nearest week can be negative: week 1023 against reference 0
  // gives -1, which becomes 1023 again.
  return week < 0 ? week + weekNumberModulus : week;
}

}  // namespace

void SwitchBytes(char* bytes, int n) {
  if (n > 1) {
    std::reverse(bytes, bytes + n);
  }
}

// Built from single bytes, so neither host order nor alignment matters. The caller must provide
// two readable bytes here, and ten for GetRTIGSHdrRecBytes.
unsigned short GetRTIGSHdrRecType(const unsigned char* header) {
  return static_cast<unsigned short>((header[0] << 8) | header[1]);
}

unsigned short GetRTIGSHdrRecBytes(const unsigned char* header) {
  return static_cast<unsigned short>((header[8] << 8) | header[9]);
}

// Shifts in one bit at a time, so a field may start and end inside a byte: bits 4 to 11 of the
// bytes 0x12 0x34 give 0x23. A count of 0 gives 0.
uint32_t JPL_xtractLongVal(unsigned start, unsigned count, const char* data) {
  count = std::min(count, 32u);
  uint32_t value = 0;
  for (unsigned bit = start; bit < start + count; ++bit) {
    const unsigned char byte = static_cast<unsigned char>(data[bit / 8]);
    value = (value << 1) | ((byte >> (7 - bit % 8)) & 1u);
  }
  return value;
}

double URAMetres(unsigned index) { return uraTable[index & 0xF]; }

// Compares exactly, so only values that come from uraTable find their index; 2.8 gives 1.
int URAIndex(double metres) {
  const auto it = std::find(uraTable.begin(), uraTable.end(), metres);
  return it == uraTable.end() ? int(uraTable.size()) - 1 : int(it - uraTable.begin());
}

CGPS_Transform::CGPS_Transform() : m_switchBytes(hostIsLittleEndian()) {}

// Copies the header rather than casting the pointer, since a record can begin at any address in
// the stream buffer. Reads sizeof(Header) bytes, so callers check the length first. The
// single-byte fields need no swap.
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

// Clears the previous record's measurements first, so a rejected record leaves none behind. The
// header is filled once the length check has passed, even if the result is then -1.
int CGPS_Transform::Decode_RTIGS_Obs(const unsigned char* record, unsigned short length,
                                     rtigs_obs& header) {
  m_meas.fill(CMEAS{});
  m_numMeas = 0;
  if (length < rtigsHeaderBytes) {
    return -1;
  }
  readHeader(record, header);
  if (header.rec_id != rtigsObsRec || header.num_obs > rtigsMaxObsSatellites) {
    return -1;
  }
  // Blocks are read only as far as both the announced count and the bytes go.
  const std::size_t end = std::min<std::size_t>(length, header.num_bytes);
  std::size_t offset = rtigsHeaderBytes;
  for (int block = 0;
       block < header.num_obs && offset + rtigsSocBlockBytes <= end && m_numMeas < rtigsMaxMeas;
       ++block, offset += rtigsSocBlockBytes) {
    const unsigned char* soc = record + offset;
    // Measurements from the blocks before it are kept and counted.
    if (soc[socPrn] == 0 || soc[socPrn] > rtigsMaxPrn) {
      break;  // a bad PRN ends the record
    }
    // The count moves on only for an accepted block, so the entries stay contiguous and the next
    // block reuses the slot of a rejected one.
    if (decodeSocBlock(soc, header.GPSTime, m_meas[m_numMeas])) {
      ++m_numMeas;
    }
  }
  return m_numMeas;
}

// Returns false before writing to meas when the CA-valid flag is clear; m_caFlags is updated
// either way.
bool CGPS_Transform::decodeSocBlock(const unsigned char* block, double gpsTime, CMEAS& meas) {
  const char* soc = reinterpret_cast<const char*>(block);
  const char* caBlock = soc + socCaBlock;
  m_caFlags = JPL_xtractLongVal(0, caFlagBits, caBlock);
  if ((m_caFlags & caValidFlag) == 0) {
    return false;
  }
  // The 36 bits are read in two parts because JPL_xtractLongVal returns at most 32. The high part
  // must be widened before the shift by 32. A range of 20000 km is 2e10 mm, more than 32 bits can
  // hold.
  const uint64_t caMillimetres =
      (uint64_t(JPL_xtractLongVal(caFlagBits, caRangeHighBits, caBlock)) << 32) |
      JPL_xtractLongVal(caRangeLowStart, 32, caBlock);
  const double ca = double(caMillimetres) * metresPerMillimetre;

  const char* p2Block = soc + socP2Block;
  const double d2 = signMagnitude(p2Block, codeDiffSignBit, codeDiffBits) * metresPerMillimetre;
  const double r2 = phaseResidual(p2Block, (m_caFlags & l2ExtensionFlag) != 0);

  const char* p1Block = soc + socP1Block;
  const double d1 = signMagnitude(p1Block, codeDiffSignBit, codeDiffBits) * metresPerMillimetre;
  const double r1 = phaseResidual(p1Block, (m_caFlags & l1ExtensionFlag) != 0);

  meas.GPSTime = gpsTime;
  meas.prn = block[socPrn];
  meas.CA_Range = ca;
  meas.P1_Range = ca + d1;
  meas.P2_Range = ca + d2;
  // Both phases are predicted from C/A and the P2 difference, then corrected by their own
  // residual. With d2 = 2 m the prediction lies about 6.18 m below C/A for L1 and 8.18 m for L2.
  // Dividing by the wavelength turns metres into cycles.
  meas.L1_Phase = (ca - d2 * l1PhasePrediction + r1) / t_CST::lambda1;
  meas.L2_Phase = (ca - d2 * l2PhasePrediction + r2) / t_CST::lambda2;
  meas.CA_SNR = block[socCaSnr];
  meas.P1_SNR = block[socP1Snr];
  meas.P2_SNR = block[socP2Snr];
  return true;
}

// A rejected record leaves the stored ephemerides as they were; an accepted one replaces the
// earlier entry of the same PRN.
int CGPS_Transform::Decode_RTIGS_Eph(const unsigned char* record, unsigned short length,
                                     rtigs_ephemeris& header, short& prn) {
  if (length < rtigsHeaderBytes) {
    return -1;
  }
  readHeader(record, header);
  // Both the bytes at hand and the announced count must cover the full 84 bytes, since the copy
  // below takes all three subframes.
  if (header.rec_id != rtigsEphRec || length < rtigsEphRecordBytes ||
      header.num_bytes < rtigsEphRecordBytes) {
    return -1;
  }
  if (header.prn < 1 || header.prn > rtigsMaxPrn) {
    return -1;
  }
  reducedbeph entry{};
  entry.prn = header.prn;
  entry.GPSTime = header.GPSTime;
  // readHeader has already produced host order, so this swaps back to the network order in which
  // entries are kept. TNAV_To_BEPH relies on it.
  if (m_switchBytes) {
    SwitchBytes(reinterpret_cast<char*>(&entry.prn), sizeof(entry.prn));
    SwitchBytes(reinterpret_cast<char*>(&entry.GPSTime), sizeof(entry.GPSTime));
  }
  std::memcpy(entry.subframes, record + rtigsHeaderBytes, rtigsEphDataBytes);
  m_ephemerides[header.prn - 1] = entry;
  prn = header.prn;
  return 1;
}

const reducedbeph* CGPS_Transform::ephemeris(int prn) const {
  if (prn < 1 || prn > rtigsMaxPrn) {
    return nullptr;
  }
  // Points into the container, so the content changes when the next record for this PRN is stored.
  return &m_ephemerides[prn - 1];
}

void CGPS_Transform::TNAV_To_BEPH(const reducedbeph* entry, broadcast* eph) const {
  if (entry == nullptr) {
    return;
  }
  // Swaps a copy, so the stored entry keeps its network byte order and can be decoded again.
  reducedbeph host = *entry;
  if (m_switchBytes) {
    SwitchBytes(reinterpret_cast<char*>(&host.prn), sizeof(host.prn));
    SwitchBytes(reinterpret_cast<char*>(&host.GPSTime), sizeof(host.GPSTime));
  }
  // This also catches a slot that was never filled, as its prn is 0.
  if (host.prn < 1 || host.prn > rtigsMaxPrn) {
    return;
  }
  const unsigned char* sf1 = host.subframes;
  const unsigned char* sf2 = sf1 + rtigsSubframeBytes;
  const unsigned char* sf3 = sf2 + rtigsSubframeBytes;

  eph->prn = host.prn;
  eph->L2Codes = navField(sf1, l2CodesField);
  eph->URA = URAMetres(unsigned(navField(sf1, uraIndexField)));
  // Only the summary bit (IS-GPS-200 20.3.3.3.1.4: the MSB says whether all
  // navigation data are OK) travels on.
  eph->health = double(unsigned(navField(sf1, healthField)) >> (healthField.bits - 1));
  // The two high bits come from word 3 and the eight low bits from word 8: 1 and 5 give 261.
  eph->IODC = double((unsigned(navField(sf1, iodcHighField)) << iodcLowBits) |
                     unsigned(navField(sf1, iodcLowField)));
  eph->L2PData = navField(sf1, l2PDataField);
  eph->TGD = navField(sf1, tgdField) * twoToMinus(31);
  eph->toc = navField(sf1, tocField) * timeScale;
  eph->af2 = navField(sf1, af2Field) * twoToMinus(55);
  eph->af1 = navField(sf1, af1Field) * twoToMinus(43);
  eph->af0 = navField(sf1, af0Field) * twoToMinus(31);

  eph->Crs = navField(sf2, crsField) * twoToMinus(5);
  // Angles and their rates arrive in semicircles, so they are multiplied by pi. The harmonic
  // corrections Cuc, Cus, Cic and Cis are already in radians and are only scaled.
  eph->deltaN = navField(sf2, deltaNField) * twoToMinus(43) * gpsPi;
  eph->M0 = navField(sf2, m0Field) * twoToMinus(31) * gpsPi;
  eph->Cuc = navField(sf2, cucField) * twoToMinus(29);
  eph->e = navField(sf2, eField) * twoToMinus(33);
  eph->Cus = navField(sf2, cusField) * twoToMinus(29);
  eph->sqrtA = navField(sf2, sqrtAField) * twoToMinus(19);
  eph->toe = navField(sf2, toeField) * timeScale;

  eph->Cic = navField(sf3, cicField) * twoToMinus(29);
  eph->OMEGA0 = navField(sf3, omega0Field) * twoToMinus(31) * gpsPi;
  eph->Cis = navField(sf3, cisField) * twoToMinus(29);
  eph->i0 = navField(sf3, i0Field) * twoToMinus(31) * gpsPi;
  eph->Crc = navField(sf3, crcField) * twoToMinus(5);
  eph->omega = navField(sf3, omegaField) * twoToMinus(31) * gpsPi;
  eph->OMEGADOT = navField(sf3, omegaDotField) * twoToMinus(43) * gpsPi;
  eph->IODE = navField(sf3, iodeField);
  eph->IDOT = navField(sf3, idotField) * twoToMinus(43) * gpsPi;

  // The header carries the full GPS time; the 10-bit week of subframe 1 is
  // resolved against it, so that the week stays right across roll-overs.
  const int64_t transmitTime = std::max<int64_t>(int64_t(host.GPSTime) - subframe1Lead, 0);
  const int64_t transmitWeek = transmitTime / secondsPerWeek;
  const int64_t transmitSow = transmitTime % secondsPerWeek;
  int64_t week = nearestFullWeek(unsigned(navField(sf1, weekField)), transmitWeek);
  // The week of toe, which may lie across the week boundary from the
  // transmission time.
  if (transmitSow - int64_t(eph->toe) > halfWeek) {
    // Sent at second 604782 with toe 0, the ephemeris refers to the week about to begin.
    ++week;
  } else if (int64_t(eph->toe) - transmitSow > halfWeek && week > 0) {
    // Sent at second 6 with toe 604784, it refers to the week just ended. Week 0 has no
    // predecessor and stays.
    --week;
  }
  eph->TransmitTime = double(transmitTime);
  eph->GPSWeek = double(week);
}
