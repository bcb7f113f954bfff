// Observation sets of messages 18 and 19 and the records the decoder makes of them.
#include <gtest/gtest.h>

#include <QDateTime>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "RTCM/RTCM2Decoder.h"
#include "RTCM/RTCM2Obs.h"
#include "kvtutils.h"
#include "rtcm2encoder.h"

using rtcm2::CompletedPart;
using rtcm2::RTCM2_Obs;
using rtcm2test::StreamEncoder;

namespace {

// Wavelengths of the GPS L1 and L2 carriers in metres, about 0.1903 and 0.2442. They turn resolved
// phases into metres for comparison with a range.
constexpr double lambda1 = 299792458.0 / 1575420000.0;
constexpr double lambda2 = 299792458.0 / 1227600000.0;

// Ranges are in metres, phases in cycles. The phases are small remainders, to which the decoder
// has to add whole multiples of 8388608 cycles.
struct Sat {
  int id;
  double rangeL1;
  double phaseL1;
  double rangeL2;
  double phaseL2;
  // Decides where the L1 range lands in the record: C1 when false, P1 when true.
  bool pCode = false;
};

enum Kind { phaseL1, rangeL1, phaseL2, rangeL2 };
// Tests that hold back the last message send the first three kinds and then rangeL2 on its own.
const std::vector<Kind> allKinds = {phaseL1, rangeL1, phaseL2, rangeL2};  // as stations send them

// Appends one message: type 18 for a phase kind, type 19 for a range kind, with the L1 or L2 value
// of each satellite. All satellites of a call get the same system bit.
void send(StreamEncoder& e, Kind kind, double secondsOfHour, const std::vector<Sat>& sats,
          bool glonass) {
  std::vector<rtcm2test::Satellite> fields;
  const bool l2 = kind == phaseL2 || kind == rangeL2;
  const bool phase = kind == phaseL1 || kind == phaseL2;
  for (const Sat& s : sats) {
    rtcm2test::Satellite f;
    // The ID field has five bits, so satellite 32 goes out as 0.
    f.id = s.id % 32;
    f.glonass = glonass;
    f.pCode = s.pCode;
    f.measurement = phase ? rtcm2test::phaseField(l2 ? s.phaseL2 : s.phaseL1)
                          : rtcm2test::rangeField(l2 ? s.rangeL2 : s.rangeL1);
    fields.push_back(f);
  }
  e.observations(phase ? 18 : 19, l2, secondsOfHour, fields);
}

// Sends the kinds in the given order under one time tag, so that the decoder can gather them into
// one set. A list shorter than the default gives an incomplete set.
void sendSet(StreamEncoder& e, double secondsOfHour, const std::vector<Sat>& sats, bool glonass,
             const std::vector<Kind>& kinds = allKinds) {
  for (Kind k : kinds) {
    send(e, k, secondsOfHour, sats, glonass);
  }
}

// G3 lacks the P-code flag and G22 has it, so one set covers both L1 range fields. The phases are
// multiples of 1/256 cycle, the step of the field, and pass through without rounding.
const std::vector<Sat> gpsSats = {
    {3, 20287800.22, 1241.15234375, 20287799.48, 967.48828125},
    {22, 24583678.12, -1402.86328125, 24583675.74, -1093.13671875, true},
};
const std::vector<Sat> glonassSats = {
    {14, 19331333.56, 1120.15625, 19331341.44, 871.33203125},
    {8, 23658591.06, -1169.296875, 23658595.0, -911.0},
};

// A stream whose first header has a word before it, as the header search needs.
StreamEncoder startedStream() {
  StreamEncoder e;
  // The parity of a word depends on the last two bits of the word before, so a header can be
  // checked only with a word in front of it.
  e.word(0x2AAAAA);
  return e;
}

// A decoder run with the host clock at 2009-12-18 23:20 (GPS week 1562,
// 514800 s at 23:00).
class DecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A time tag counts seconds within the hour, so week and hour have to come from the clock.
    // Fixing it keeps the expected epochs the same on each run.
    kvtClock::setFixed(QDateTime(QDate(2009, 12, 18), QTime(23, 20, 0), Qt::UTC));
  }
  void TearDown() override {
    for (const p_obs& o : decoder.obsList) {
      delete o.data();
    }
    decoder.obsList.clear();
    kvtClock::reset();
  }

  // Decodes the bytes and takes the records out of the decoder.
  std::vector<std::unique_ptr<t_obs>> decode(const std::string& bytes, int* result = nullptr) {
    std::string copy = bytes;
    const int r = decoder.Decode(copy.data(), static_cast<int>(copy.size()));
    if (result != nullptr) {
      *result = r;
    }
    std::vector<std::unique_ptr<t_obs>> records;
    for (const p_obs& o : decoder.obsList) {
      // The unique_ptr takes over the record, so the list must be cleared after the loop;
      // otherwise TearDown would delete the same records again.
      records.emplace_back(o.data());
    }
    decoder.obsList.clear();
    return records;
  }

  // Clears the bytes after decoding but keeps the encoder's last word. The next message thus
  // continues the parity chain, and a test can feed the decoder message by message.
  std::vector<std::unique_ptr<t_obs>> decode(StreamEncoder& e, int* result = nullptr) {
    auto records = decode(e.bytes, result);
    e.bytes.clear();
    return records;
  }

  RTCM2Decoder decoder;
};

// Puts a blank after each record, so two records give "G3 G22 " and an empty list gives "". One
// comparison then checks system, number, order and count.
std::string names(const std::vector<std::unique_ptr<t_obs>>& records) {
  std::string out;
  for (const auto& r : records) {
    out += r->satSys + std::to_string(r->satNum) + " ";
  }
  return out;
}

TEST_F(DecoderTest, SetIsReleasedWhenItsFourKindsHaveArrived) {
  StreamEncoder e = startedStream();
  for (std::size_t k = 0; k < allKinds.size(); ++k) {
    send(e, allKinds[k], 745.0, gpsSats, false);
    int result = 0;
    const auto records = decode(e, &result);
    // Three of the four kinds leave the set open, with no record and -1 as the result. The fourth
    // releases both satellites and gives 0.
    if (k + 1 < allKinds.size()) {
      EXPECT_TRUE(records.empty()) << "after message " << k;
      EXPECT_EQ(result, -1);
    } else {
      ASSERT_EQ(names(records), "G3 G22 ");
      EXPECT_EQ(result, 0);
      const t_obs& g3 = *records[0];
      EXPECT_EQ(g3.GPSWeek, 1562);
      EXPECT_DOUBLE_EQ(g3.GPSWeeks, 514800.0 + 745.0);
      // Without the P-code flag the L1 range is in C1 and P1 stays 0. The L2 range goes to P2 all
      // the same, and C2 stays 0.
      EXPECT_NEAR(g3.C1, 20287800.22, 1e-6);
      EXPECT_EQ(g3.P1, 0.0);
      EXPECT_NEAR(g3.P2, 20287799.48, 1e-6);
      // 20287800.22 m is about 106613110 cycles of L1. Less the sent 1241.15 and divided by
      // 8388608 that is 12.71, which rounds to 13. For L2 the quotient is about 9.90, which gives
      // 10.
      EXPECT_DOUBLE_EQ(g3.L1, 13 * 8388608.0 + 1241.15234375);
      EXPECT_DOUBLE_EQ(g3.L2, 10 * 8388608.0 + 967.48828125);
      EXPECT_EQ(g3.C2, 0.0);
      EXPECT_EQ(g3.S1, 0.0);
      EXPECT_EQ(g3.SNR1, 0);
      EXPECT_EQ(g3.slot, 0);
      EXPECT_EQ(g3.status, t_obs::created);
      const t_obs& g22 = *records[1];
      EXPECT_EQ(g22.C1, 0.0);
      EXPECT_NEAR(g22.P1, 24583678.12, 1e-6);
      // The ambiguity brings the phase nearest to the range.
      EXPECT_LT(std::abs(g22.L1 * lambda1 - g22.P1), 4194304.0 * lambda1);
      // The resolved and the sent phase must differ by a whole number of 2^23 cycles. The
      // remainder can be compared with exact zero because both values are multiples of 1/256 and
      // fit a double.
      EXPECT_EQ(std::fmod(g22.L1 - (-1402.86328125), 8388608.0), 0.0);
      // The L2 phase is held against the L1 range too. The bound is half an ambiguity, about 1024
      // km, so the 2.38 m between the two ranges do not matter.
      EXPECT_LT(std::abs(g22.L2 * lambda2 - g22.P1), 4194304.0 * lambda2);
    }
  }
}

TEST_F(DecoderTest, SetMissingAnyKindYieldsNothing) {
  for (std::size_t missing = 0; missing < allKinds.size(); ++missing) {
    std::vector<Kind> kinds = allKinds;
    kinds.erase(kinds.begin() + static_cast<long>(missing));
    // The encoder is new in each round but the decoder is not: the three messages left over at
    // 747.0 must not be completed by the next round, which starts again at 745.0.
    StreamEncoder e = startedStream();
    for (double t : {745.0, 746.0, 747.0}) {
      sendSet(e, t, gpsSats, false, kinds);
    }
    int result = 0;
    EXPECT_TRUE(decode(e, &result).empty()) << "missing kind " << missing;
    EXPECT_EQ(result, -1);
  }
}

TEST_F(DecoderTest, EveryEpochYieldsItsGpsAndItsGlonassSatellites) {
  StreamEncoder e = startedStream();
  for (double t : {745.0, 746.0, 747.0, 748.0}) {
    sendSet(e, t, gpsSats, false);
    // GLONASS time tags are UTC, 15 s behind the GPS ones.
    sendSet(e, t - 15.0, glonassSats, true);
  }
  const auto records = decode(e);
  ASSERT_EQ(names(records), std::string("G3 G22 R14 R8 ")
                                .append("G3 G22 R14 R8 ")
                                .append("G3 G22 R14 R8 ")
                                .append("G3 G22 R14 R8 "));
  for (std::size_t i = 0; i < records.size(); ++i) {
    // The integer division puts records 0 to 3 at 745 s, 4 to 7 at 746 s and so on. GLONASS
    // records are expected in GPS time as well, so tag 730.0 comes out as 745.
    EXPECT_DOUBLE_EQ(records[i]->GPSWeeks, 514800.0 + 745.0 + double(i / 4)) << i;
  }
  const t_obs& r14 = *records[2];
  EXPECT_NEAR(r14.C1, 19331333.56, 1e-6);
  EXPECT_NEAR(r14.P2, 19331341.44, 1e-6);
  EXPECT_EQ(std::fmod(r14.L1 - 1120.15625, 8388608.0), 0.0);
  EXPECT_EQ(std::fmod(r14.L2 - 871.33203125, 8388608.0), 0.0);
}

TEST_F(DecoderTest, GpsSatellitesAreReleasedBeforeTheirGlonassMessagesArrive) {
  StreamEncoder e = startedStream();
  sendSet(e, 745.0, gpsSats, false);
  EXPECT_EQ(names(decode(e)), "G3 G22 ");
  sendSet(e, 730.0, glonassSats, true, {phaseL1, rangeL1, phaseL2});
  EXPECT_EQ(names(decode(e)), "");
  // The fourth GLONASS message releases R14 and R8 alone; the GPS records handed out before are
  // not repeated.
  send(e, rangeL2, 730.0, glonassSats, true);
  EXPECT_EQ(names(decode(e)), "R14 R8 ");
}

TEST_F(DecoderTest, StationThatStopsSendingGlonassKeepsItsGpsEpochs) {
  StreamEncoder e = startedStream();
  sendSet(e, 745.0, gpsSats, false);
  sendSet(e, 730.0, glonassSats, true);
  sendSet(e, 746.0, gpsSats, false);
  send(e, phaseL1, 731.0, glonassSats, true);  // the last GLONASS message, incomplete
  // The GLONASS part of epoch 746 is still open here. The GPS messages of 747 must start a new set
  // without waiting for the rest of it.
  sendSet(e, 747.0, gpsSats, false);
  sendSet(e, 748.0, gpsSats, false);
  const auto records = decode(e);
  ASSERT_EQ(names(records), "G3 G22 R14 R8 G3 G22 G3 G22 G3 G22 ");
  EXPECT_DOUBLE_EQ(records[4]->GPSWeeks, 514800.0 + 746.0);
  EXPECT_DOUBLE_EQ(records[9]->GPSWeeks, 514800.0 + 748.0);
}

TEST_F(DecoderTest, GpsOnlyStreamReleasesEachSetAtItsFourthMessage) {
  StreamEncoder e = startedStream();
  sendSet(e, 745.0, gpsSats, false);
  EXPECT_EQ(names(decode(e)), "G3 G22 ");
  // A repeated message after completion opens a new set of the same time.
  sendSet(e, 745.0, gpsSats, false, {phaseL1, rangeL1, phaseL2});
  EXPECT_EQ(names(decode(e)), "");
  send(e, rangeL2, 745.0, gpsSats, false);
  EXPECT_EQ(names(decode(e)), "G3 G22 ");
}

TEST_F(DecoderTest, LaterPseudorangeDropsTheIncompleteSet) {
  StreamEncoder e = startedStream();
  sendSet(e, 745.0, gpsSats, false, {phaseL1, rangeL1, phaseL2});
  std::vector<Sat> later = gpsSats;
  // The extra 100 m mark this message: P2 = 20287899.48 shows that its range went into the new
  // set.
  later[0].rangeL2 += 100.0;
  send(e, rangeL2, 745.6, later, false);
  EXPECT_EQ(names(decode(e)), "");
  // The range at 745.6 has already opened the new set, so the three other kinds complete it.
  sendSet(e, 745.6, later, false, {phaseL1, rangeL1, phaseL2});
  const auto records = decode(e);
  ASSERT_EQ(names(records), "G3 G22 ");
  EXPECT_NEAR(records[0]->GPSWeeks, 514800.0 + 745.6, 1e-9);
  EXPECT_NEAR(records[0]->P2, gpsSats[0].rangeL2 + 100.0, 1e-6);
}

TEST_F(DecoderTest, SatelliteIdZeroIsSatellite32) {
  StreamEncoder e = startedStream();
  const std::vector<Sat> gps32 = {{32, 21000000.0, 10.5, 21000001.0, 8.25}};
  sendSet(e, 745.0, gps32, false);
  sendSet(e, 730.0, gps32, true);
  const auto records = decode(e);
  ASSERT_EQ(names(records), "G32 R32 ");
  EXPECT_NEAR(records[1]->C1, 21000000.0, 1e-6);
}

TEST_F(DecoderTest, SatelliteWithoutPhaseGetsItsRangesOnly) {
  StreamEncoder e = startedStream();
  // The phase messages list G3 alone, the range messages both satellites. G22 must still give a
  // record, with 0 standing for a missing phase.
  std::vector<Sat> withPhase = {gpsSats[0]};
  send(e, phaseL1, 745.0, withPhase, false);
  send(e, rangeL1, 745.0, gpsSats, false);
  send(e, phaseL2, 745.0, withPhase, false);
  send(e, rangeL2, 745.0, gpsSats, false);
  const auto records = decode(e);
  ASSERT_EQ(names(records), "G3 G22 ");
  EXPECT_NE(records[0]->L1, 0.0);
  EXPECT_EQ(records[1]->L1, 0.0);
  EXPECT_EQ(records[1]->L2, 0.0);
  EXPECT_NEAR(records[1]->P1, 24583678.12, 1e-6);
  EXPECT_NEAR(records[1]->P2, 24583675.74, 1e-6);
}

TEST_F(DecoderTest, GlonassBeforeTheGpsOfItsSetIsIgnored) {
  StreamEncoder e = startedStream();
  // Sent before any GPS message, this range does not count later: the three other GLONASS kinds
  // release nothing until it is sent again.
  send(e, rangeL1, 730.0, glonassSats, true);
  sendSet(e, 745.0, gpsSats, false);
  sendSet(e, 730.0, glonassSats, true, {phaseL1, phaseL2, rangeL2});
  EXPECT_EQ(names(decode(e)), "G3 G22 ");
  send(e, rangeL1, 730.0, glonassSats, true);
  EXPECT_EQ(names(decode(e)), "R14 R8 ");
}

TEST_F(DecoderTest, TimeTagAtTheEndOfTheHourResolvesToTheEarlierHour) {
  // Ten seconds past the hour, tag 3599.4 in the current hour would lie almost an hour ahead. The
  // hour before is nearer: 511200 + 3599.4 = 514799.4 s.
  kvtClock::setFixed(QDateTime(QDate(2009, 12, 18), QTime(23, 0, 10), Qt::UTC));
  StreamEncoder e = startedStream();
  sendSet(e, 3599.4, gpsSats, false);
  const auto records = decode(e);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]->GPSWeek, 1562);
  EXPECT_NEAR(records[0]->GPSWeeks, 514800.0 - 0.6, 1e-9);
}

TEST_F(DecoderTest, OtherMessagesBetweenTheSetsAreDropped) {
  StreamEncoder e = startedStream();
  rtcm2test::Message type3;
  type3.type = 3;
  type3.data = {0x123456, 0x654321, 0x0, 0xFFFFFF};
  e.message(type3);
  sendSet(e, 745.0, gpsSats, false, {phaseL1, rangeL1});
  rtcm2test::Message type1;
  type1.type = 1;
  e.message(type1);
  // CR and LF have bit 6 clear and carry no bits of a word. The open set must survive them and
  // both foreign messages.
  e.raw("\r\n");
  sendSet(e, 745.0, gpsSats, false, {phaseL2, rangeL2});
  EXPECT_EQ(names(decode(e)), "G3 G22 ");
}

TEST_F(DecoderTest, BufferStaysBoundedOnGarbage) {
  std::string garbage;
  std::uint32_t state = 99;
  for (int i = 0; i < 100000; ++i) {
    state = state * 1664525u + 1013904223u;
    garbage.push_back(static_cast<char>(state >> 24));
  }
  // The 100000 bytes arrive in 101 pieces, the last of 300 bytes. After each piece the bytes held
  // back must be fewer than the longest packet has.
  for (std::size_t offset = 0; offset < garbage.size(); offset += 997) {
    decode(garbage.substr(offset, 997));
    ASSERT_LT(decoder.bufferedBytes(), rtcm2::RTCM2packet::longestPacketBytes);
  }
}

// Extracting hand-built packets into a set directly.
rtcm2::RTCM2packet packetOf(const rtcm2test::Message& m) {
  StreamEncoder e = startedStream();
  e.message(m);
  rtcm2::RTCM2packet p;
  // EXPECT rather than ASSERT, because a failing ASSERT returns without a value and so does not
  // compile in a function that returns one.
  EXPECT_EQ(p.getPacket(e.bytes), rtcm2::PacketSearch::found);
  return p;
}

rtcm2test::Message observationMessage(int type, bool l2, std::uint32_t microseconds,
                                      const std::vector<rtcm2test::Satellite>& sats) {
  rtcm2test::Message m;
  m.type = type;
  // 1241 units of 0.6 s are 744.6 s; with 400000 microseconds the time tag becomes 745.0 s.
  m.modZCount = 1241;
  m.data = rtcm2test::observationWords(l2, microseconds, sats);
  return m;
}

TEST(RTCM2Obs, IgnoresPacketsThatAreNotObservations) {
  const std::vector<rtcm2test::Satellite> sats = {{5, false, false, 1000}};
  rtcm2test::Message evenWords = observationMessage(19, false, 400000, sats);
  // The common word and two words per satellite make an odd count; this extra word makes it four.
  evenWords.data.push_back(0);
  rtcm2test::Message reservedBit = observationMessage(19, false, 400000, sats);
  // Bit 22 is the lower of the two frequency bits. Set, they read 01, which is neither L1 (00) nor
  // L2 (10).
  reservedBit.data[0] |= 1u << 22;
  rtcm2test::Message commonWordOnly = observationMessage(19, false, 400000, {});
  rtcm2test::Message otherType = observationMessage(20, false, 400000, sats);
  for (const rtcm2test::Message& m : {evenWords, reservedBit, commonWordOnly, otherType}) {
    RTCM2_Obs set;
    EXPECT_EQ(set.extract(packetOf(m)), CompletedPart::none);
    EXPECT_EQ(set.satCount, 0);
    EXPECT_TRUE(set.received.none());
  }
  RTCM2_Obs set;
  EXPECT_EQ(set.extract(rtcm2::RTCM2packet()), CompletedPart::none);
  // The unaltered message also returns none, but because its set is still incomplete: the
  // satellite and bit 0 are recorded.
  EXPECT_EQ(set.extract(packetOf(observationMessage(19, false, 400000, sats))),
            CompletedPart::none);
  EXPECT_EQ(set.satCount, 1);
  EXPECT_TRUE(set.received.test(0));
}

TEST(RTCM2Obs, TimeTagIsZCountPlusMicrosecondsInHundredths) {
  RTCM2_Obs set;
  // 744.6 + 0.400004 rounds to 745.00, while 744.6 + 0.456789 = 745.056789 rounds to 745.06.
  set.extract(packetOf(observationMessage(19, false, 400004, {{5, false, false, 1000}})));
  EXPECT_DOUBLE_EQ(set.timeTag, 745.0);
  set.extract(packetOf(observationMessage(19, false, 456789, {{5, false, false, 1000}})));
  EXPECT_DOUBLE_EQ(set.timeTag, 745.06);
  EXPECT_EQ(set.received.count(), 1u);  // the earlier, incomplete set was dropped
}

TEST(RTCM2Obs, SystemOfAMessage) {
  // Type 19: the majority of the system bits decides; type 18: the first satellite.
  const std::vector<rtcm2test::Satellite> mostlyGlonass = {
      {1, true, false, 100}, {2, false, false, 200}, {3, true, false, 300}};
  const std::vector<rtcm2test::Satellite> halfGps = {{1, false, false, 100}, {2, true, false, 200}};
  RTCM2_Obs set;
  set.extract(packetOf(observationMessage(19, false, 400000, {{9, false, false, 1}})));
  // Two of three system bits say GLONASS, so satellite 2 is filed as GLONASS too. GLONASS numbers
  // are stored with 200 added.
  set.extract(packetOf(observationMessage(19, true, 400000, mostlyGlonass)));
  EXPECT_EQ(set.satIds, (std::vector<int>{9, 201, 202, 203}));
  EXPECT_TRUE(set.received.test(5));
  // A tie of one to one counts as GLONASS. Satellites 201 and 202 are known already and get no
  // second entry.
  set.extract(packetOf(observationMessage(19, false, 400000, halfGps)));
  EXPECT_EQ(set.satIds, (std::vector<int>{9, 201, 202, 203}));
  EXPECT_TRUE(set.received.test(4));
  // For type 18 the first satellite, here GPS, decides, so the same list now adds 1 and 2.
  set.extract(packetOf(observationMessage(18, false, 400000, halfGps)));
  EXPECT_EQ(set.satIds, (std::vector<int>{9, 201, 202, 203, 1, 2}));
  EXPECT_TRUE(set.received.test(2));
  set.extract(packetOf(observationMessage(18, true, 400000, mostlyGlonass)));
  EXPECT_TRUE(set.received.test(7));
  EXPECT_TRUE(set.anyGPS());
  EXPECT_TRUE(set.anyGLONASS());
  // GPS still lacks both L2 messages and GLONASS its L1 phase, so neither part is complete.
  EXPECT_FALSE(set.allGPS());
  EXPECT_FALSE(set.allGLONASS());
}

TEST(RTCM2Obs, PhaseIsResolvedOnlyForCompleteParts) {
  RTCM2_Obs set;
  const std::vector<rtcm2test::Satellite> sat = {
      {3, false, false, rtcm2test::phaseField(1241.15234375)}};
  const std::vector<rtcm2test::Satellite> range = {
      {3, false, false, rtcm2test::rangeField(20287800.22)}};
  EXPECT_EQ(set.extract(packetOf(observationMessage(18, false, 400000, sat))), CompletedPart::none);
  EXPECT_EQ(set.extract(packetOf(observationMessage(19, false, 400000, range))),
            CompletedPart::none);
  EXPECT_EQ(set.extract(packetOf(observationMessage(18, true, 400000, sat))), CompletedPart::none);
  // Both L1 messages are in, yet the phase reads 0 until the fourth kind has completed the part.
  EXPECT_EQ(set.resolvedPhase_L1(0), 0.0);
  EXPECT_EQ(set.extract(packetOf(observationMessage(19, true, 400000, range))), CompletedPart::gps);
  EXPECT_DOUBLE_EQ(set.resolvedPhase_L1(0), 109053145.15234375);
  EXPECT_DOUBLE_EQ(set.resolvedPhase_L2(0), 10 * 8388608.0 + 1241.15234375);
  // An index outside the one stored satellite gives 0.
  EXPECT_EQ(set.resolvedPhase_L1(1), 0.0);
  EXPECT_EQ(set.resolvedPhase_L1(-1), 0.0);
  set.clear();
  EXPECT_EQ(set.satCount, 0);
  EXPECT_TRUE(set.satIds.empty());
  EXPECT_TRUE(set.phaseL2.empty());
  EXPECT_TRUE(set.received.none());
  EXPECT_EQ(set.timeTag, 0.0);
}

struct EpochCase {
  int refWeek;
  double refSecs;
  double timeTag;
  int week;
  double secs;
};

class ResolveEpochTest : public ::testing::TestWithParam<EpochCase> {};

TEST_P(ResolveEpochTest, NearestHourToTheReference) {
  const EpochCase c = GetParam();
  RTCM2_Obs set;
  set.timeTag = c.timeTag;
  int week = 0;
  double secs = 0.0;
  set.resolveEpoch(c.refWeek, c.refSecs, week, secs);
  EXPECT_EQ(week, c.week);
  EXPECT_NEAR(secs, c.secs, 1e-9);
}

// The tag goes into the hour that brings it nearest to the reference. For 517700 and tag 100 the
// candidates are 514900, 2800 s off, and 518500, 800 s off, so the later one wins. Past the end of
// the week 604800 + 5 becomes 5 s of week 1563.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResolveEpochTest,
    ::testing::Values(EpochCase{1562, 515545.0, 745.0, 1562, 515545.0},
                      EpochCase{1562, 514810.0, 3599.4, 1562, 514799.4},  // 10 s into the next hour
                      EpochCase{1562, 516010.0, 3599.4, 1562, 514799.4},  // 20 min into it
                      EpochCase{1562, 517700.0, 100.0, 1562, 518500.0},
                      EpochCase{1562, 5.0, 3599.0, 1561, 604799.0},    // back into last week
                      EpochCase{1562, 604795.0, 0.0, 1562, 604800.0},  // exactly 604800 stays
                      EpochCase{1562, 604795.0, 5.0, 1563, 5.0}));

}  // namespace
