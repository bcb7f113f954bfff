// RTCM 2 words and packets: 30-bit words with their parity, cut out of a byte stream.
#ifndef RTCM2_H
#define RTCM2_H

#include <cstddef>
#include <string>
#include <vector>

namespace rtcm2 {

// One 30-bit word of an RTCM 10402 stream together with the last two bits of
// the word before it (D29*, D30*), on which its parity and polarity depend.
// Register layout: bit 31 D29*, bit 30 D30*, bits 29..6 data D1..D24,
// bits 5..0 parity D25..D30.
class ThirtyBitWord {
 public:
  void clear() { word = 0; }

  // Shifts in the six data bits of one stream byte. A stream byte carries its
  // first transmitted bit in bit 0 and has bit 6 set ("01xxxxxx"); other bytes
  // carry nothing and are passed over.
  void append(unsigned char byte);

  unsigned int all() const { return word; }
  bool validParity() const;

  // The 30-bit word with its data bits corrected for polarity; 0 when the
  // parity fails.
  unsigned int value() const;

  // A word with valid parity whose first eight data bits are the preamble.
  bool isHeader() const;

  // Appends the first five bytes of the buffer when it holds that many.
  void get(const std::string& buffer);

  // Slides through the buffer one byte at a time until the register holds a
  // header word; afterwards the buffer starts with the ten bytes of the word
  // before the header and the header word (or keeps its last ten bytes when
  // no header was found).
  void getHeader(std::string& buffer);

 protected:
  unsigned int word = 0;
};

// What one call of RTCM2packet::getPacket did with the buffer.
enum class PacketSearch {
  found,          // a complete packet was cut out
  needMoreBytes,  // no packet yet; call again when more bytes have arrived
  droppedByte,    // a word after a header failed its parity; one byte dropped, search again
};

// One RTCM 2 message: two header words and its data words.
class RTCM2packet : public ThirtyBitWord {
 public:
  // Bytes of the longest packet together with the word before it: previous
  // word, two header words and at most 31 data words of five bytes each.
  static constexpr std::size_t longestPacketBytes = 5 * (1 + 2 + 31);

  void clear();
  bool valid() const { return header1Word != 0; }

  // Cuts the next packet out of the front of the buffer. The last word of the
  // packet stays in the buffer as the word before the next header.
  PacketSearch getPacket(std::string& buffer);

  unsigned int header1() const { return header1Word; }
  unsigned int header2() const { return header2Word; }
  unsigned int dataWord(int i) const;
  int nWords() const { return static_cast<int>(dataWords.size()); }

  // Header fields (RTCM 10402.3 message frame header).
  int msgType() const { return static_cast<int>((header1Word >> 16) & 0x3F); }
  int ID() const { return msgType(); }
  int stationID() const { return static_cast<int>((header1Word >> 6) & 0x3FF); }
  int modZCount() const { return static_cast<int>((header2Word >> 17) & 0x1FFF); }
  int seqNumber() const { return static_cast<int>((header2Word >> 14) & 0x7); }
  int nDataWords() const { return static_cast<int>((header2Word >> 9) & 0x1F); }
  int staHealth() const { return static_cast<int>((header2Word >> 6) & 0x7); }

  // n (at most 32) data bits from bit start on, most significant first; bit 0
  // is D1 of the first data word, bit 24 D1 of the second. A request for more
  // than 32 bits or beyond the last data word throws its error text as a
  // const char*.
  unsigned int getUnsignedBits(unsigned int start, unsigned int n) const;
  int getBits(unsigned int start, unsigned int n) const;

 private:
  unsigned int header1Word = 0;
  unsigned int header2Word = 0;
  std::vector<unsigned int> dataWords;
};

}  // namespace rtcm2

#endif
