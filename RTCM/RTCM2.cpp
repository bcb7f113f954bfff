// RTCM 2 words and packets: 30-bit words with their parity, cut out of a byte stream.
#include "RTCM2.h"

#include <array>
#include <cstdint>
#include <initializer_list>

namespace rtcm2 {

namespace {

constexpr std::uint32_t d29StarBit = 1u << 31;
constexpr std::uint32_t d30StarBit = 1u << 30;
constexpr std::uint32_t dataBits = 0x3FFFFFC0;  // D1..D24
constexpr std::uint32_t wordBits = 0x3FFFFFFF;  // D1..D30
constexpr std::uint32_t parityBits = 0x3F;      // D25..D30
constexpr unsigned int preamble = 0x66;         // header word 1, bits 1-8
constexpr unsigned int preambleShift = 22;
constexpr int bitsPerByte = 6;
constexpr unsigned char carriesDataBit = 0x40;
constexpr unsigned int dataBitsPerWord = 24;
constexpr unsigned int maxBitsPerRead = 32;

constexpr std::size_t bytesPerWord = 5;
constexpr std::size_t headerSearchBytes = 2 * bytesPerWord;  // previous word + header word 1
constexpr std::size_t headerBytes = 3 * bytesPerWord;        // ... + header word 2

// Register mask of one parity equation: the data bits dk (k = 1..24, at
// register bit 30 - k) and D29* or D30*.
constexpr std::uint32_t parityEquation(std::uint32_t previousBit, std::initializer_list<int> data) {
  std::uint32_t mask = previousBit;
  for (int k : data) {
    mask |= 1u << (30 - k);
  }
  return mask;
}

// The six parity equations D25..D30 of the GPS word (IS-GPS-200 table 20-XIV),
// which RTCM 10402.3 uses for its words.
constexpr std::array<std::uint32_t, 6> parityMasks = {
    parityEquation(d29StarBit, {1, 2, 3, 5, 6, 10, 11, 12, 13, 14, 17, 18, 20, 23}),
    parityEquation(d30StarBit, {2, 3, 4, 6, 7, 11, 12, 13, 14, 15, 18, 19, 21, 24}),
    parityEquation(d29StarBit, {1, 3, 4, 5, 7, 8, 12, 13, 14, 15, 16, 19, 20, 22}),
    parityEquation(d30StarBit, {2, 4, 5, 6, 8, 9, 13, 14, 15, 16, 17, 20, 21, 23}),
    parityEquation(d30StarBit, {1, 3, 5, 6, 7, 9, 10, 14, 15, 16, 17, 18, 21, 22, 24}),
    parityEquation(d29StarBit, {3, 5, 6, 8, 9, 10, 11, 13, 15, 19, 22, 23, 24}),
};

constexpr std::array<std::uint8_t, 256> makeByteParity() {
  std::array<std::uint8_t, 256> table{};
  for (int b = 0; b < 256; ++b) {
    int ones = 0;
    for (int v = b; v != 0; v >>= 1) {
      ones += v & 1;
    }
    table[b] = static_cast<std::uint8_t>(ones & 1);
  }
  return table;
}
constexpr std::array<std::uint8_t, 256> byteParity = makeByteParity();

// The low six bits of a byte in reverse order: the stream sends bit 0 first.
constexpr std::array<std::uint8_t, 64> makeReversed6() {
  std::array<std::uint8_t, 64> table{};
  for (int b = 0; b < 64; ++b) {
    int reversed = 0;
    for (int i = 0; i < bitsPerByte; ++i) {
      reversed |= ((b >> i) & 1) << (bitsPerByte - 1 - i);
    }
    table[b] = static_cast<std::uint8_t>(reversed);
  }
  return table;
}
constexpr std::array<std::uint8_t, 64> reversed6 = makeReversed6();

unsigned int parityOf(std::uint32_t bits) {
  return byteParity[bits & 0xFF] ^ byteParity[(bits >> 8) & 0xFF] ^
         byteParity[(bits >> 16) & 0xFF] ^ byteParity[bits >> 24];
}

// The register with its data bits corrected for polarity (inverted on the
// line when D30* is 1).
std::uint32_t corrected(std::uint32_t word) {
  return (word & d30StarBit) != 0 ? word ^ dataBits : word;
}

}  // namespace

void ThirtyBitWord::append(unsigned char byte) {
  if ((byte & carriesDataBit) != 0) {
    word = (word << bitsPerByte) | reversed6[byte & 0x3F];
  }
}

bool ThirtyBitWord::validParity() const {
  const std::uint32_t w = corrected(word);
  unsigned int computed = 0;
  for (std::uint32_t mask : parityMasks) {
    computed = (computed << 1) | parityOf(w & mask);
  }
  return computed == (word & parityBits);
}

unsigned int ThirtyBitWord::value() const { return validParity() ? corrected(word) & wordBits : 0; }

bool ThirtyBitWord::isHeader() const {
  // The cheap preamble test first: the search calls this at every byte.
  if (((corrected(word) & wordBits) >> preambleShift) != preamble) {
    return false;
  }
  return validParity();
}

void ThirtyBitWord::get(const std::string& buffer) {
  if (buffer.size() >= bytesPerWord) {
    for (std::size_t i = 0; i < bytesPerWord; ++i) {
      append(static_cast<unsigned char>(buffer[i]));
    }
  }
}

void ThirtyBitWord::getHeader(std::string& buffer) {
  std::size_t i = 0;
  for (; i < buffer.size() && i < headerSearchBytes; ++i) {
    append(static_cast<unsigned char>(buffer[i]));
  }
  while (!isHeader() && i < buffer.size()) {
    append(static_cast<unsigned char>(buffer[i++]));
  }
  if (i >= headerSearchBytes) {
    buffer.erase(0, i - headerSearchBytes);
  }
}

void RTCM2packet::clear() {
  ThirtyBitWord::clear();
  header1Word = 0;
  header2Word = 0;
  dataWords.clear();
}

PacketSearch RTCM2packet::getPacket(std::string& buffer) {
  if (buffer.size() < headerSearchBytes) {
    clear();
    return PacketSearch::needMoreBytes;
  }
  getHeader(buffer);
  if (!isHeader()) {
    clear();
    return PacketSearch::needMoreBytes;
  }
  const unsigned int header1Value = value();
  if (buffer.size() < headerBytes) {
    clear();
    return PacketSearch::needMoreBytes;
  }

  // Header word 2 takes its D29*/D30* from header word 1 in the register.
  for (std::size_t i = headerSearchBytes; i < headerBytes; ++i) {
    append(static_cast<unsigned char>(buffer[i]));
  }
  if (!validParity()) {
    clear();
    buffer.erase(0, 1);
    return PacketSearch::droppedByte;
  }
  header1Word = header1Value;
  header2Word = value();

  const std::size_t n = static_cast<std::size_t>(nDataWords());
  if (buffer.size() < headerBytes + bytesPerWord * n) {
    clear();
    return PacketSearch::needMoreBytes;
  }
  dataWords.clear();
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t first = headerBytes + bytesPerWord * k;
    for (std::size_t i = first; i < first + bytesPerWord; ++i) {
      append(static_cast<unsigned char>(buffer[i]));
    }
    if (!validParity()) {
      clear();
      buffer.erase(0, 1);
      return PacketSearch::droppedByte;
    }
    dataWords.push_back(value());
  }
  buffer.erase(0, headerSearchBytes + bytesPerWord * n);
  return PacketSearch::found;
}

unsigned int RTCM2packet::dataWord(int i) const {
  if (i < 0 || i >= nWords()) {
    return 0;
  }
  return dataWords[static_cast<std::size_t>(i)];
}

namespace {
// Packet bits start .. start + n - 1 of the data words, most significant first.
// The caller has checked that they exist and that n is at most 32.
std::uint32_t packetBits(const std::vector<unsigned int>& words, unsigned int start,
                         unsigned int n) {
  std::uint64_t result = 0;
  while (n > 0) {
    const unsigned int word = start / dataBitsPerWord;
    const unsigned int offset = start % dataBitsPerWord;
    const unsigned int take = n < dataBitsPerWord - offset ? n : dataBitsPerWord - offset;
    const std::uint32_t data = (words[word] & dataBits) >> 6;
    const std::uint32_t chunk = (data >> (dataBitsPerWord - offset - take)) & ((1u << take) - 1);
    result = (result << take) | chunk;
    start += take;
    n -= take;
  }
  return static_cast<std::uint32_t>(result);
}

bool beyondLastWord(std::size_t words, unsigned int start, unsigned int n) {
  return std::uint64_t(start) + n > std::uint64_t(words) * dataBitsPerWord;
}
}  // namespace

unsigned int RTCM2packet::getUnsignedBits(unsigned int start, unsigned int n) const {
  if (n > maxBitsPerRead) {
    throw "Error: can't handle >32 bits in RTCM2packet::getUnsignedBits";
  }
  if (beyondLastWord(dataWords.size(), start, n)) {
    throw "Error: Packet too short in RTCM2packet::getUnsignedBits";
  }
  return packetBits(dataWords, start, n);
}

int RTCM2packet::getBits(unsigned int start, unsigned int n) const {
  if (n > maxBitsPerRead) {
    throw "Error: can't handle >32 bits in RTCM2packet::getBits";
  }
  if (beyondLastWord(dataWords.size(), start, n)) {
    throw "Error: Packet too short in RTCM2packet::getBits";
  }
  if (n == 0) {
    return 0;
  }
  const std::int64_t bits = packetBits(dataWords, start, n);
  const std::int64_t signBit = std::int64_t(1) << (n - 1);
  return static_cast<int>((bits & signBit) != 0 ? bits - 2 * signBit : bits);
}

}  // namespace rtcm2
