// Test-only RTCM 2 encoder (word parity, byte format, messages 18 and 19).
#include "rtcm2encoder.h"

#include <cmath>

namespace rtcm2test {

namespace {
// IS-GPS-200 table 20-XIV: which of D29* (29), D30* (30) and d1..d24 enter
// each of D25..D30.
const std::vector<std::vector<int>> equations = {
    {29, 1, 2, 3, 5, 6, 10, 11, 12, 13, 14, 17, 18, 20, 23},
    {30, 2, 3, 4, 6, 7, 11, 12, 13, 14, 15, 18, 19, 21, 24},
    {29, 1, 3, 4, 5, 7, 8, 12, 13, 14, 15, 16, 19, 20, 22},
    {30, 2, 4, 5, 6, 8, 9, 13, 14, 15, 16, 17, 20, 21, 23},
    {30, 1, 3, 5, 6, 7, 9, 10, 14, 15, 16, 17, 18, 21, 22, 24},
    {29, 3, 5, 6, 8, 9, 10, 11, 13, 15, 19, 22, 23, 24},
};

// k runs from 1 to 24 and d1 is the highest bit: k = 1 shifts by 23, k = 24 by 0.
int dataBit(std::uint32_t data24, int k) { return (data24 >> (24 - k)) & 1; }
}  // namespace

std::uint32_t parityOf(std::uint32_t data24, bool d29Star, bool d30Star) {
  std::uint32_t parity = 0;
  for (const std::vector<int>& equation : equations) {
    // The first entry of an equation names the previous bit, the others are data bit numbers.
    int bit = equation[0] == 29 ? d29Star : d30Star;
    for (std::size_t j = 1; j < equation.size(); ++j) {
      bit ^= dataBit(data24, equation[j]);
    }
    // D25 is shifted in first and ends as bit 5, D30 as bit 0.
    parity = (parity << 1) | static_cast<std::uint32_t>(bit);
  }
  return parity;
}

std::string wordBytes(std::uint32_t data24, bool d29Star, bool d30Star) {
  // With D30* set the data go out inverted, but the parity is still formed from the source bits.
  const std::uint32_t sent =
      ((d30Star ? ~data24 : data24) & 0xFFFFFF) << 6 | parityOf(data24, d29Star, d30Star);
  std::string out;
  for (int byte = 0; byte < 5; ++byte) {
    unsigned char c = 0x40;
    for (int i = 0; i < 6; ++i) {
      const int bitNumber = 6 * byte + i;  // 0 = D1
      // D1 is the highest of the 30 bits and goes into bit 0 of the first byte; 0x40 marks a data
      // byte.
      c |= static_cast<unsigned char>(((sent >> (29 - bitNumber)) & 1) << i);
    }
    out.push_back(static_cast<char>(c));
  }
  return out;
}

void StreamEncoder::word(std::uint32_t data24) {
  const bool d29Star = (lastWord >> 1) & 1;
  const bool d30Star = lastWord & 1;
  bytes += wordBytes(data24, d29Star, d30Star);
  // Must match the word that wordBytes sends, since its last two bits feed the parity of the next
  // one.
  lastWord = ((d30Star ? ~data24 : data24) & 0xFFFFFF) << 6 | parityOf(data24, d29Star, d30Star);
}

void StreamEncoder::message(const Message& m) {
  // Header word 1: preamble 8, message type 6, station ID 10.
  word(0x66u << 16 | std::uint32_t(m.type & 0x3F) << 10 | std::uint32_t(m.stationId & 0x3FF));
  // Header word 2: modified Z-count 13, sequence 3, data words 5, health 3.
  word(std::uint32_t(m.modZCount & 0x1FFF) << 11 | std::uint32_t(m.sequence & 7) << 8 |
       std::uint32_t(m.data.size() & 0x1F) << 3 | std::uint32_t(m.health & 7));
  for (std::uint32_t d : m.data) {
    word(d);
  }
}

std::vector<std::uint32_t> observationWords(bool l2, std::uint32_t microseconds,
                                            const std::vector<Satellite>& satellites) {
  // Common word: frequency 2 (00 L1, 10 L2), smoothing/reserved 2, time 20.
  std::vector<std::uint32_t> words{(l2 ? 2u : 0u) << 22 | (microseconds & 0xFFFFF)};
  for (const Satellite& s : satellites) {
    // Multiple message 1, code 1, system 1, ID 5, quality/continuity 8, measurement 32.
    const std::uint32_t first = std::uint32_t(s.pCode) << 22 | std::uint32_t(s.glonass) << 21 |
                                std::uint32_t(s.id & 0x1F) << 16 | (s.measurement >> 24);
    // The measurement is split, its top 8 bits into the first word and 24 into the second. The
    // quality bits between ID and measurement stay 0.
    words.push_back(first);
    words.push_back(s.measurement & 0xFFFFFF);
  }
  return words;
}

void StreamEncoder::observations(int type, bool l2, double secondsOfHour,
                                 const std::vector<Satellite>& satellites) {
  Message m;
  m.type = type;
  m.stationId = 42;
  // The 1e-9 keeps a multiple of 0.6 that comes out just below a whole number from losing a unit.
  // 745.0 gives 1241 units, or 744.6 s, and the rest of 0.4 s is sent as 400000 microseconds.
  m.modZCount = static_cast<int>(std::floor(secondsOfHour / 0.6 + 1e-9));
  const double rest = secondsOfHour - m.modZCount * 0.6;
  m.data = observationWords(l2, static_cast<std::uint32_t>(std::lround(rest * 1e6)), satellites);
  message(m);
}

// Leaves lastWord alone, so the next word continues the parity chain as if these bytes were not
// there.
void StreamEncoder::raw(const std::string& b) { bytes += b; }

// 1241.15234375 cycles become -317735, kept as its two's complement bits.
std::uint32_t phaseField(double cycles) {
  // Sent with the sign opposite to RINEX, in 1/256 cycle.
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(-cycles * 256.0)));
}

std::uint32_t rangeField(double metres) {
  // The unit is 0.02 m: 20287800.22 m gives 1014390011. Rounding absorbs the error of the
  // division.
  return static_cast<std::uint32_t>(std::llround(metres / 0.02));
}

}  // namespace rtcm2test
