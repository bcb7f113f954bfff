// 30-bit words, parity, header search and packet extraction of the RTCM 2 layer.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "RTCM/RTCM2.h"
#include "rtcm2encoder.h"

using rtcm2::PacketSearch;
using rtcm2::RTCM2packet;
using rtcm2::ThirtyBitWord;
using rtcm2test::StreamEncoder;
using rtcm2test::wordBytes;

namespace {

// A word keeps the last 32 bits fed to it: its own 30 and, above them, the two that ended the word
// before. Earlier bits shift out.
ThirtyBitWord wordFrom(const std::string& bytes) {
  ThirtyBitWord w;
  for (char c : bytes) {
    w.append(static_cast<unsigned char>(c));
  }
  return w;
}

// Two bytes that carry the given D29* and D30* as their last two bits.
std::string previousBits(bool d29Star, bool d30Star) {
  // The low six bits of a byte are sent lowest first, so bit 5 is the last one, D30*, and bit 4 is
  // D29*. For true and false the second byte is 0x50.
  return std::string(1, '\x40') + static_cast<char>(0x40 | (d29Star << 4) | (d30Star << 5));
}

struct ParityCase {
  bool d29Star;
  bool d30Star;
  std::uint32_t data;
};

class ParityTest : public ::testing::TestWithParam<ParityCase> {};

TEST_P(ParityTest, ValueCarriesTheSourceDataWhateverThePolarity) {
  const ParityCase c = GetParam();
  const ThirtyBitWord w =
      wordFrom(previousBits(c.d29Star, c.d30Star) + wordBytes(c.data, c.d29Star, c.d30Star));
  ASSERT_TRUE(w.validParity());
  // value() has the 24 data bits, with the inversion undone, above the six parity bits. The two
  // previous bits show only in all().
  EXPECT_EQ(w.value() >> 6, c.data);
  EXPECT_EQ(w.value() & 0x3F, rtcm2test::parityOf(c.data, c.d29Star, c.d30Star));
  EXPECT_EQ(w.all() >> 30, (unsigned(c.d29Star) << 1) | unsigned(c.d30Star));
}

TEST_P(ParityTest, EveryFlippedBitBreaksTheParity) {
  const ParityCase c = GetParam();
  const std::string good = wordBytes(c.data, c.d29Star, c.d30Star);
  for (int bit = 0; bit < 30; ++bit) {
    std::string bad = good;
    // Covers the 30 sent bits; bit 13, for example, is mask 0x02 in byte 2. The data mark in bit 6
    // is left alone, since a byte without it would be skipped instead of failing the parity.
    bad[bit / 6] = static_cast<char>(bad[bit / 6] ^ (1 << (bit % 6)));
    const ThirtyBitWord w = wordFrom(previousBits(c.d29Star, c.d30Star) + bad);
    EXPECT_FALSE(w.validParity()) << "bit " << bit;
    EXPECT_EQ(w.value(), 0u) << "bit " << bit;
  }
}

TEST_P(ParityTest, WrongPreviousBitsBreakTheParity) {
  const ParityCase c = GetParam();
  const std::string word = wordBytes(c.data, c.d29Star, c.d30Star);
  // D29* enters three of the six parity equations and D30* the other three, and D30* also decides
  // the inversion. A wrong value of either must therefore show.
  EXPECT_FALSE(wordFrom(previousBits(!c.d29Star, c.d30Star) + word).validParity());
  EXPECT_FALSE(wordFrom(previousBits(c.d29Star, !c.d30Star) + word).validParity());
}

// Covers the four combinations of previous bits, and data of all zeros and all ones.
INSTANTIATE_TEST_SUITE_P(
    Polarities, ParityTest,
    ::testing::Values(ParityCase{false, false, 0x66ABCD}, ParityCase{false, true, 0x66ABCD},
                      ParityCase{true, false, 0x123456}, ParityCase{true, true, 0x123456},
                      ParityCase{false, true, 0x000000}, ParityCase{true, true, 0xFFFFFF}));

TEST(ThirtyBitWord, InvertedWordGivesTheSameDataAsTheUninvertedOne) {
  const std::uint32_t data = 0x5A0F3C;
  const ThirtyBitWord plain = wordFrom(previousBits(false, false) + wordBytes(data, false, false));
  const ThirtyBitWord inverted = wordFrom(previousBits(false, true) + wordBytes(data, false, true));
  // The mask keeps the 24 data bits as sent. They have to differ, or the equal values below would
  // prove nothing about undoing the inversion.
  ASSERT_NE(plain.all() & 0x3FFFFFC0, inverted.all() & 0x3FFFFFC0);
  EXPECT_EQ(plain.value() >> 6, inverted.value() >> 6);
}

TEST(ThirtyBitWord, BytesWithoutTheDataMarkCarryNothing) {
  ThirtyBitWord w;
  w.append(0x41);
  const unsigned int before = w.all();
  // Bit 6 is clear in all six, also in 0x80 and 0xBF, where bit 7 is set.
  for (unsigned char c : {0x00, 0x0D, 0x0A, 0x3F, 0x80, 0xBF}) {
    w.append(c);
  }
  EXPECT_EQ(w.all(), before);
  w.append(0xC1);  // bit 6 set: counts, bit 7 is not looked at
  EXPECT_EQ(w.all(), (before << 6) | 0x20);
}

TEST(ThirtyBitWord, FirstSentBitBecomesTheMostSignificant) {
  ThirtyBitWord w;
  w.append(0x41);  // first bit 1, then five 0
  EXPECT_EQ(w.all(), 0x20u);
  w.append(0x60);  // last bit 1
  EXPECT_EQ(w.all(), (0x20u << 6) | 0x01u);
}

TEST(ThirtyBitWord, HeaderNeedsPreambleAndParity) {
  const std::string header = wordBytes(0x66u << 16 | 0x1234, false, false);
  EXPECT_TRUE(wordFrom(previousBits(false, false) + header).isHeader());
  // With D30* set the preamble 0x66 goes out as 0x99, so it has to be compared after the inversion
  // is undone.
  EXPECT_TRUE(wordFrom(previousBits(true, true) + wordBytes(0x66u << 16, true, true)).isHeader());
  EXPECT_FALSE(
      wordFrom(previousBits(false, false) + wordBytes(0x67u << 16, false, false)).isHeader());
  std::string badParity = header;
  // Flips the last parity bit and leaves the preamble intact, so the parity alone makes the header
  // fail.
  badParity[4] = static_cast<char>(badParity[4] ^ 0x20);
  EXPECT_FALSE(wordFrom(previousBits(false, false) + badParity).isHeader());
}

TEST(ThirtyBitWord, GetTakesFiveBytesAndLeavesTheBuffer) {
  const std::string bytes = wordBytes(0x123456, false, false) + "\x41";
  ThirtyBitWord w;
  // A fresh word has zeros for the two previous bits, which is why the bytes were encoded with
  // both false. The sixth byte is not used.
  w.get(bytes);
  EXPECT_EQ(w.value() >> 6, 0x123456u);
  EXPECT_EQ(bytes.size(), 6u);
  ThirtyBitWord empty;
  // Four bytes are less than a word, so the word stays 0.
  empty.get(std::string(4, '\x41'));
  EXPECT_EQ(empty.all(), 0u);
}

TEST(ThirtyBitWord, HeaderSearchLeavesTheWordBeforeTheHeaderInFront) {
  StreamEncoder e;
  e.word(0xABCDEF);
  e.word(0x66u << 16 | 0x0321);
  const std::string previousAndHeader = e.bytes.substr(0, 10);
  // Bytes with and without the data mark stand before the first word. The search drops them and
  // leaves ten bytes: the word whose last two bits the header's parity needs, and the header.
  std::string buffer = std::string("\x41\x7F\x0D\x0A\x55", 5) + e.bytes;
  ThirtyBitWord w;
  w.getHeader(buffer);
  EXPECT_TRUE(w.isHeader());
  EXPECT_EQ(buffer, previousAndHeader);
}

// A packet of type 3 from station 5 with the given data words after a first word.
std::string packetBytes(const std::vector<std::uint32_t>& data, StreamEncoder& e) {
  // This word takes five bytes and the header words ten, so the stream has 15 bytes plus five per
  // data word. The byte offsets in the tests below rest on this.
  e.word(0x2AAAAA);
  rtcm2test::Message m;
  m.type = 3;
  m.stationId = 5;
  m.modZCount = 4321;
  m.sequence = 6;
  m.health = 2;
  m.data = data;
  e.message(m);
  return e.bytes;
}

TEST(RTCM2packet, TenBytesHoldingAHeaderAreNotAPacketYet) {
  StreamEncoder e;
  const std::string all = packetBytes({}, e);
  // These are the first word and the first header word. The number of data words is in the second
  // header word, so the search has to wait and keep what it has.
  std::string buffer = all.substr(0, 10);
  RTCM2packet p;
  EXPECT_EQ(p.getPacket(buffer), PacketSearch::needMoreBytes);
  EXPECT_FALSE(p.valid());
  EXPECT_EQ(buffer, all.substr(0, 10));
}

TEST(RTCM2packet, PacketWithoutDataWordsIsCompleteAfterFifteenBytes) {
  StreamEncoder e;
  std::string buffer = packetBytes({}, e);
  ASSERT_EQ(buffer.size(), 15u);
  // The last word of a packet stays in the buffer, here the second header word, because the parity
  // of the next header depends on it.
  const std::string header2 = buffer.substr(10, 5);
  RTCM2packet p;
  ASSERT_EQ(p.getPacket(buffer), PacketSearch::found);
  ASSERT_TRUE(p.valid());
  EXPECT_EQ(p.msgType(), 3);
  EXPECT_EQ(p.ID(), 3);
  EXPECT_EQ(p.stationID(), 5);
  EXPECT_EQ(p.modZCount(), 4321);
  EXPECT_EQ(p.seqNumber(), 6);
  EXPECT_EQ(p.nDataWords(), 0);
  EXPECT_EQ(p.staHealth(), 2);
  EXPECT_EQ(p.nWords(), 0);
  EXPECT_EQ(buffer, header2);
}

TEST(RTCM2packet, FourteenBytesWaitForTheSecondHeaderWord) {
  StreamEncoder e;
  const std::string all = packetBytes({}, e);
  std::string buffer = all.substr(0, 14);
  RTCM2packet p;
  EXPECT_EQ(p.getPacket(buffer), PacketSearch::needMoreBytes);
  EXPECT_EQ(buffer, all.substr(0, 14));
}

TEST(RTCM2packet, DataWordsAndTheWordBeforeTheNextHeader) {
  StreamEncoder e;
  std::string buffer = packetBytes({0x111111, 0xFEDCBA, 0x000001}, e);
  const std::string lastWord = buffer.substr(buffer.size() - 5);
  RTCM2packet p;
  // One byte short: wait, drop nothing.
  std::string shortBuffer = buffer.substr(0, buffer.size() - 1);
  EXPECT_EQ(p.getPacket(shortBuffer), PacketSearch::needMoreBytes);
  EXPECT_EQ(shortBuffer.size(), buffer.size() - 1);

  ASSERT_EQ(p.getPacket(buffer), PacketSearch::found);
  ASSERT_EQ(p.nWords(), 3);
  EXPECT_EQ(p.dataWord(0) >> 6, 0x111111u);
  EXPECT_EQ(p.dataWord(1) >> 6, 0xFEDCBAu);
  EXPECT_EQ(p.dataWord(2) >> 6, 0x000001u);
  // An index outside the packet gives 0 instead of throwing, unlike the bit functions.
  EXPECT_EQ(p.dataWord(3), 0u);
  EXPECT_EQ(p.dataWord(-1), 0u);
  EXPECT_EQ(p.header1() >> 6, 0x66u << 16 | 3u << 10 | 5u);
  EXPECT_EQ(buffer, lastWord);
  // The next search finds nothing more and keeps the last ten bytes at most.
  EXPECT_EQ(p.getPacket(buffer), PacketSearch::needMoreBytes);
  // A search that finds nothing also clears the packet found before, so its data must be read
  // before the next call.
  EXPECT_FALSE(p.valid());
}

TEST(RTCM2packet, ParityErrorInADataWordDropsExactlyOneByte) {
  StreamEncoder e;
  std::string buffer = packetBytes({0x111111, 0x222222}, e);
  // Byte 17 is the third of the first data word, which fills bytes 15 to 19. Dropping one byte and
  // not the whole span lets the next search find a header that begins inside it.
  buffer[17] = static_cast<char>(buffer[17] ^ 0x04);
  const std::string expected = buffer.substr(1);
  RTCM2packet p;
  EXPECT_EQ(p.getPacket(buffer), PacketSearch::droppedByte);
  EXPECT_FALSE(p.valid());
  EXPECT_EQ(buffer, expected);
}

TEST(RTCM2packet, ParityErrorInTheSecondHeaderWordDropsExactlyOneByte) {
  StreamEncoder e;
  std::string buffer = packetBytes({0x111111}, e);
  // Byte 12 lies in the second header word, bytes 10 to 14.
  buffer[12] = static_cast<char>(buffer[12] ^ 0x01);
  const std::string expected = buffer.substr(1);
  RTCM2packet p;
  EXPECT_EQ(p.getPacket(buffer), PacketSearch::droppedByte);
  EXPECT_EQ(buffer, expected);
}

TEST(RTCM2packet, PacketBehindAFalseHeaderIsFound) {
  StreamEncoder e;
  e.word(0x000000);
  e.word(0x66u << 16);  // preamble, then a broken second header word
  std::string stream = e.bytes + std::string("\x41\x42\x43\x44\x45", 5);
  StreamEncoder good;
  // The good packet has an encoder of its own, so the parity chain breaks at the joint. Its first
  // word serves as the word before the header.
  stream += packetBytes({0x0F0F0F}, good);
  RTCM2packet p;
  PacketSearch s;
  int dropped = 0;
  // A dropped byte means that the rest is still to be searched, so the caller repeats until it
  // gets another result.
  while ((s = p.getPacket(stream)) == PacketSearch::droppedByte) {
    ++dropped;
  }
  EXPECT_GE(dropped, 1);
  ASSERT_EQ(s, PacketSearch::found);
  EXPECT_EQ(p.msgType(), 3);
  EXPECT_EQ(p.dataWord(0) >> 6, 0x0F0F0Fu);
}

TEST(RTCM2packet, GarbageNeverGrowsTheBuffer) {
  std::string buffer;
  RTCM2packet p;
  std::uint32_t state = 12345;
  for (int round = 0; round < 2000; ++round) {
    for (int i = 0; i < 37; ++i) {
      state = state * 1103515245u + 12345u;
      // Bit 6 is set in each byte, so all of them count as data and none are skipped.
      buffer.push_back(static_cast<char>(0x40 | ((state >> 16) & 0x3F)));
    }
    while (p.getPacket(buffer) != PacketSearch::needMoreBytes) {
    }
    ASSERT_LT(buffer.size(), RTCM2packet::longestPacketBytes);
  }
}

TEST(RTCM2packet, BitsOfAllOnes) {
  StreamEncoder e;
  // Bits 0 to 7 are ones, 8 to 23 zeros and 24 to 71 ones. The first nine therefore read 0x1FE,
  // and bits 7 and 8, a signed 10, read -2.
  std::string buffer = packetBytes({0xFF0000, 0xFFFFFF, 0xFFFFFF}, e);
  RTCM2packet p;
  ASSERT_EQ(p.getPacket(buffer), PacketSearch::found);
  EXPECT_EQ(p.getBits(0, 8), -1);
  EXPECT_EQ(p.getUnsignedBits(0, 8), 255u);
  EXPECT_EQ(p.getBits(8, 16), 0);
  EXPECT_EQ(p.getUnsignedBits(0, 9), 0x1FEu);
  EXPECT_EQ(p.getBits(24, 32), -1);
  EXPECT_EQ(p.getUnsignedBits(24, 32), 0xFFFFFFFFu);
  EXPECT_EQ(p.getBits(24, 24), -1);
  EXPECT_EQ(p.getBits(7, 2), -2);  // bits 1 0
  EXPECT_EQ(p.getUnsignedBits(47, 1), 1u);
  EXPECT_EQ(p.getUnsignedBits(20, 0), 0u);
  EXPECT_EQ(p.getBits(20, 0), 0);
}

TEST(RTCM2packet, BitsAcrossWords) {
  StreamEncoder e;
  std::string buffer = packetBytes({0x000ABC, 0xDEF012, 0x345678}, e);
  RTCM2packet p;
  ASSERT_EQ(p.getPacket(buffer), PacketSearch::found);
  // Positions count data bits alone, 24 per word, without parity. Bit 12 is the start of ABC, and
  // 32 bits from there run on through DEF01 in the second word.
  EXPECT_EQ(p.getUnsignedBits(12, 32), 0xABCDEF01u);
  EXPECT_EQ(p.getBits(12, 32), static_cast<int>(0xABCDEF01u - 0x100000000ull));
  EXPECT_EQ(p.getUnsignedBits(20, 28), 0xCDEF012u);
  EXPECT_EQ(p.getUnsignedBits(44, 28), 0x2345678u);
  EXPECT_EQ(p.getBits(45, 3), 2);
}

std::string thrownText(const std::function<void()>& call) {
  try {
    call();
  } catch (const char* text) {
    return text;
  }
  return "nothing thrown";
}

TEST(RTCM2packet, ImpossibleRequestsThrowTheirTexts) {
  StreamEncoder e;
  std::string buffer = packetBytes({0x123456, 0x789ABC}, e);
  RTCM2packet p;
  ASSERT_EQ(p.getPacket(buffer), PacketSearch::found);
  EXPECT_EQ(thrownText([&] { p.getUnsignedBits(0, 33); }),
            "Error: can't handle >32 bits in RTCM2packet::getUnsignedBits");
  EXPECT_EQ(thrownText([&] { p.getBits(0, 33); }),
            "Error: can't handle >32 bits in RTCM2packet::getBits");
  // Two data words have 48 bits. 17 + 32 = 49 is one too many, while 16 + 32 = 48 just fits.
  EXPECT_EQ(thrownText([&] { p.getUnsignedBits(17, 32); }),
            "Error: Packet too short in RTCM2packet::getUnsignedBits");
  EXPECT_EQ(thrownText([&] { p.getBits(17, 32); }),
            "Error: Packet too short in RTCM2packet::getBits");
  // In 32 bits this start plus 32 wraps round to 16, which would look like a position inside the
  // packet. The request must be refused all the same.
  EXPECT_EQ(thrownText([&] { p.getUnsignedBits(0xFFFFFFF0u, 32); }),
            "Error: Packet too short in RTCM2packet::getUnsignedBits");
  // The last bit of the last word is still within the packet.
  EXPECT_EQ(p.getUnsignedBits(16, 32), 0x56789ABCu);
  RTCM2packet empty;
  EXPECT_EQ(thrownText([&] { empty.getUnsignedBits(0, 1); }),
            "Error: Packet too short in RTCM2packet::getUnsignedBits");
}

TEST(RTCM2packet, ClearForgetsEverything) {
  StreamEncoder e;
  std::string buffer = packetBytes({0x123456}, e);
  RTCM2packet p;
  ASSERT_EQ(p.getPacket(buffer), PacketSearch::found);
  p.clear();
  EXPECT_FALSE(p.valid());
  EXPECT_EQ(p.all(), 0u);
  EXPECT_EQ(p.header2(), 0u);
  EXPECT_EQ(p.nWords(), 0);
}

}  // namespace
