// Bounded reader of the bit fields of one RTCM 3 payload, most significant bit
// first. A read past the payload yields 0 and marks the reader as overrun, so a
// message can be checked once after its fields were read.
#ifndef RTCM3BITREADER_H
#define RTCM3BITREADER_H

#include <cstdint>
#include <cstring>

class rtcm3BitReader {
 public:
  rtcm3BitReader(const unsigned char* payload, int bytes) : data(payload), sizeBits(bytes * 8) {}

  int bitsLeft() const { return sizeBits - position; }
  bool overrun() const { return pastEnd; }

  // Unsigned field of 1..64 bits.
  uint64_t getUnsigned(int bits) {
    if (bits > bitsLeft()) {
      pastEnd = true;
      position = sizeBits;
      return 0;
    }
    const int byte = position >> 3;
    if (bits <= 56 && byte + 8 <= sizeBits / 8) {
      // Eight whole bytes ahead: one load covers the field.
      uint64_t word;
      std::memcpy(&word, data + byte, sizeof(word));
      word = fromBigEndian(word);
      const int offset = position & 7;
      position += bits;
      return (word << offset) >> (64 - bits);
    }
    uint64_t value = 0;
    int remaining = bits;
    while (remaining > 0) {
      const int offset = position & 7;
      const int take = remaining < 8 - offset ? remaining : 8 - offset;
      const unsigned byte = data[position >> 3];
      value = (value << take) | ((byte >> (8 - offset - take)) & ((1u << take) - 1));
      position += take;
      remaining -= take;
    }
    return value;
  }

  // Two's complement field of 2..64 bits.
  int64_t getSigned(int bits) {
    const uint64_t raw = getUnsigned(bits);
    const uint64_t signBit = uint64_t(1) << (bits - 1);
    return int64_t(raw ^ signBit) - int64_t(signBit);
  }

  // Sign-magnitude field of 2..64 bits: a set first bit negates the rest, so
  // a negative zero stays -0.0.
  double getSignMagnitude(int bits) {
    const bool negative = getUnsigned(1) != 0;
    const double magnitude = double(getUnsigned(bits - 1));
    return negative ? -magnitude : magnitude;
  }

  bool getFlag() { return getUnsigned(1) != 0; }

  void skip(int bits) {
    if (bits > bitsLeft()) {
      pastEnd = true;
      position = sizeBits;
      return;
    }
    position += bits;
  }

 private:
  static uint64_t fromBigEndian(uint64_t word) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return __builtin_bswap64(word);
#else
    return word;
#endif
  }

  const unsigned char* data;
  int sizeBits;
  int position = 0;
  bool pastEnd = false;
};

#endif
