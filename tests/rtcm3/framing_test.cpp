// Frame search, CRC-24Q and dispatch: split frames, false preambles, bad CRCs,
// empty payloads, message numbers that are skipped, bounded buffering.
#include <gtest/gtest.h>

#include <random>

#include "RTCM3/rtcm3parser.h"
#include "rtcm3frames.h"
#include "rtcm3support.h"

using namespace rtcm3test;

namespace {

// Exercises the path from raw bytes to finished epochs: finding a frame, checking its CRC and
// passing the payload to a message decoder. Most tests feed hand-built streams to an RTCM3Decoder
// under a fixed clock; decode then returns 0 if an epoch was completed and -1 if not, and
// takeRecords fetches the observations. Two tests work on RTCM3ParserState directly to see the
// buffer counters. There bytes are appended first, and the parser is then called until it returns
// RTCM3_NOTHING.
const QDateTime recordingDay(QDate(2009, 12, 18), QTime(23, 7, 0), Qt::UTC);
// Milliseconds of the GPS week: 5 days, 23 h and 7 min are 432000 + 82800 + 420 = 515220 s.
constexpr uint32_t epochMs = 515220000;  // 2009-12-18 23:07:00 GPS

satelliteFields gpsSatellite(int id) {
  satelliteFields s;
  s.id = id;
  s.range = 1000000 + id;
  s.phase1 = 1000 + id;
  s.ambiguity = 70;
  s.cnr1 = 180;
  s.l2Code = 0;
  s.rangeDifference = 12;
  s.phase2 = -2000;
  s.cnr2 = 150;
  return s;
}

// One complete GPS epoch: a 1004 with the synchronous flag clear.
std::string completeEpoch(uint32_t ms = epochMs, int firstId = 1) {
  // The clear flag says that no further message belongs to this epoch, so the decoder can hand
  // over its two satellites at once.
  return gpsObservations(1004, ms, false, {gpsSatellite(firstId), gpsSatellite(firstId + 1)});
}

TEST(Crc24, KnownVectorAndBitwiseDefinition) {
  const std::string check = "123456789";
  EXPECT_EQ(CRC24(int(check.size()), reinterpret_cast<const unsigned char*>(check.data())),
            0xCDE703u);
  // The fixed seed repeats the same bytes on each run. The lengths start at 0, which covers the
  // CRC of an empty buffer.
  std::mt19937 random(4711);
  for (int length = 0; length < 300; length += 7) {
    std::string bytes(length, '\0');
    for (char& byte : bytes) {
      byte = char(random() & 0xFF);
    }
    EXPECT_EQ(CRC24(length, reinterpret_cast<const unsigned char*>(bytes.data())), crc24q(bytes));
  }
}

TEST(Framing, FrameSplitByteByByteIsFoundWithItsLastByte) {
  fixedClock clock(recordingDay);
  RTCM3Decoder decoder;
  const std::string frame = completeEpoch();
  // Stops one byte short: until the last CRC byte is there, no call may report an epoch or release
  // a record.
  for (size_t i = 0; i + 1 < frame.size(); ++i) {
    ASSERT_EQ(decode(decoder, frame.substr(i, 1)), -1) << i;
    ASSERT_TRUE(decoder.obsList.isEmpty());
  }
  EXPECT_EQ(decode(decoder, frame.substr(frame.size() - 1)), 0);
  EXPECT_EQ(takeRecords(decoder).size(), 2u);
}

TEST(Framing, LeadingGarbageIsDropped) {
  fixedClock clock(recordingDay);
  RTCM3Decoder decoder;
  EXPECT_EQ(decode(decoder, std::string("[USB1] <OK\r\n\x01\x02") + completeEpoch()), 0);
  EXPECT_EQ(takeRecords(decoder).size(), 2u);
}

TEST(Framing, FalsePreambleHoldsTheSearchUntilItsLengthHasArrived) {
  fixedClock clock(recordingDay);
  RTCM3Decoder decoder;
  // A 0xD3 announcing 200 payload bytes right before a real, shorter frame.
  const std::string falsePreamble("\xD3\x00\xC8", 3);
  const std::string frame = completeEpoch();
  // Keeps the unsigned subtraction 206 - frame.size() below from wrapping around.
  ASSERT_LT(frame.size(), 206u);
  EXPECT_EQ(decode(decoder, falsePreamble + frame), -1);
  EXPECT_TRUE(decoder.obsList.isEmpty());
  // Once the 206 bytes of the false frame are there, its CRC fails and the
  // search resumes behind the false preamble.
  EXPECT_EQ(decode(decoder, std::string(206 - frame.size(), '\0')), 0);
  const std::vector<record> records = takeRecords(decoder);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].satNum, 1);
}

TEST(Framing, BadCrcIsDroppedAndTheNextFrameFound) {
  fixedClock clock(recordingDay);
  RTCM3Decoder decoder;
  std::string corrupted = completeEpoch(epochMs, 1);
  // The first frame is damaged in its CRC and the second in its payload, as index 10 lies behind
  // the 3 header bytes. Only satellites 5 and 6 of the third frame may come out.
  corrupted[corrupted.size() - 1] = char(corrupted.back() ^ 0x01);
  std::string payloadFlip = completeEpoch(epochMs + 1000, 3);
  payloadFlip[10] = char(payloadFlip[10] ^ 0x40);
  EXPECT_EQ(decode(decoder, corrupted + payloadFlip + completeEpoch(epochMs + 2000, 5)), 0);
  const std::vector<record> records = takeRecords(decoder);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].satNum, 5);
  // GPSWeeks holds seconds of the week, here 515222.
  EXPECT_DOUBLE_EQ(records[0].GPSWeeks, (epochMs + 2000) / 1000.0);
}

TEST(Framing, ZeroLengthPayloadIsAcceptedAndSkipped) {
  RTCM3ParserState state;
  RTCM3InitState(state, 0);
  const std::string empty = frame("");
  ASSERT_EQ(empty.size(), 6u);
  for (char byte : empty) {
    RTCM3AppendBytes(state, &byte, 1);
  }
  EXPECT_EQ(GetMessage(state), 1);
  EXPECT_EQ(state.payloadLength, 0);
  EXPECT_EQ(state.skipBytes, 6);
  // The accepted frame has no message number to dispatch on, so the parser reports nothing and its
  // 6 bytes leave the buffer.
  EXPECT_EQ(RTCM3Parser(state), RTCM3_NOTHING);
  EXPECT_EQ(state.messageSize, 0);
}

TEST(Framing, OtherMessageNumbersLeaveTheEpochUnderConstructionAlone) {
  fixedClock clock(recordingDay);
  RTCM3Decoder decoder;
  // The set flag keeps the epoch open, so its two satellites have to wait through the messages
  // that follow until the 1012 closes it.
  std::string stream = gpsObservations(1004, epochMs, true, {gpsSatellite(1), gpsSatellite(2)});
  // 0 and 4095 are the limits of the 12-bit message number.
  for (int number : {0, 1005, 1006, 1013, 1033, 4095}) {
    stream += bareMessage(number, 20);
  }
  stream += frame("");
  satelliteFields glonass = gpsSatellite(8);
  glonass.ambiguity = 35;
  // 23:07:00 GPS is 02:06:45 Moscow time with GPS-UTC 15 s.
  stream += glonassObservations(1012, (2 * 3600 + 6 * 60 + 45) * 1000, false, {glonass});
  EXPECT_EQ(decode(decoder, stream), 0);
  const std::vector<record> records = takeRecords(decoder);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[2].satSys, 'R');
  for (const record& r : records) {
    EXPECT_DOUBLE_EQ(r.GPSWeeks, epochMs / 1000.0);
  }
}

TEST(Framing, TruncatedMessageIsDroppedWithoutTouchingTheEpoch) {
  fixedClock clock(recordingDay);
  RTCM3Decoder decoder;
  // Announces five satellites but carries two: nothing may be read past the payload.
  const std::string truncated =
      gpsObservations(1004, epochMs, false, {gpsSatellite(1), gpsSatellite(2)}, 5);
  EXPECT_EQ(decode(decoder, truncated), -1);
  EXPECT_TRUE(decoder.obsList.isEmpty());
  // The new frame has the same epoch time, so satellites 1 and 2 would show up beside 7 and 8 if
  // the rejected message had left them behind.
  EXPECT_EQ(decode(decoder, completeEpoch(epochMs, 7)), 0);
  const std::vector<record> records = takeRecords(decoder);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].satNum, 7);
}

// Whatever arrives, the assembly buffer holds at most one frame and every
// byte is consumed.
TEST(Framing, BufferStaysBoundedOnAnyInput) {
  RTCM3ParserState state;
  RTCM3InitState(state, 1260000000);
  std::mt19937 random(20091218);
  std::string noise;
  for (int i = 0; i < 200000; ++i) {
    // Many preambles with long declared lengths.
    noise += (random() % 16 == 0) ? char(0xD3) : char(random() & 0xFF);
  }
  noise += completeEpoch();
  // The largest frame has 1023 + 6 = 1029 bytes. 1100 zeros therefore complete a false frame that
  // starts in the noise and would otherwise hold back the real epoch.
  noise += std::string(1100, '\0');
  int results = 0;
  size_t position = 0;
  while (position < noise.size()) {
    const int taken =
        RTCM3AppendBytes(state, noise.data() + position, int(noise.size() - position));
    // One call may take only part of the input when the buffer is full. It has to take at least
    // one byte, or this loop would never end.
    ASSERT_GE(taken, 1);
    position += size_t(taken);
    ASSERT_LE(state.messageSize, rtcm3MaxFrame);
    // needBytes is the fill level at which parsing is worthwhile. Once the inner loop has drained
    // the parser, the level must be below it again, which leaves room for the next append.
    if (state.messageSize >= state.needBytes) {
      while (RTCM3Parser(state) != RTCM3_NOTHING) {
        ++results;
      }
    }
    ASSERT_LT(state.messageSize, state.needBytes);
  }
  EXPECT_GE(results, 1);
}

}  // namespace
