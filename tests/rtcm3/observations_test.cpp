// Observation messages 1001-1004 and 1009-1012: values, markers, satellite
// numbering, epoch assembly and the time of GPS and GLONASS epochs.
#include <gtest/gtest.h>

#include "rtcm3frames.h"
#include "rtcm3support.h"

using namespace rtcm3test;

namespace {

// Independent of the decoder: IS-GPS-200 carriers, GLONASS ICD carriers.
constexpr double c = 299792458.0;
constexpr double gpsL1 = 1575.42e6;
constexpr double gpsL2 = 1227.60e6;
// The raw channel field runs from 0 for frequency number -7, so 7 is subtracted first: raw 7 gives
// 1602 MHz, raw 0 gives 1598.0625 MHz and raw 20 gives 1609.3125 MHz.
double glonassL1(int channel) { return 1602e6 + (channel - 7) * 562.5e3; }
double glonassL2(int channel) { return 1246e6 + (channel - 7) * 437.5e3; }
// Metres light travels in one millisecond. Transmitted pseudoranges are remainders of this length
// for GPS and of twice this length for GLONASS, and the ambiguity field counts the whole
// multiples.
constexpr double lightMs = 299792.458;

// The fixed host clock is UTC, so it reads 23:07:15 in GPS time, 15 s after the epoch the messages
// carry. It must stay near the epoch because the messages hold no week number.
const QDateTime recordingDay(QDate(2009, 12, 18), QTime(23, 7, 0), Qt::UTC);
// Milliseconds into the GPS week, which starts on Sunday: Friday is 5 * 86400 s plus 83220 s for
// 23:07:00, together 515220 s.
constexpr uint32_t epochMs = 515220000;  // 2009-12-18 23:07:00 GPS
// The same instant on the GLONASS clock: UTC (GPS - 15 s) + 3 h.
constexpr uint32_t glonassMs = (2 * 3600 + 6 * 60 + 45) * 1000;

// Range, phases and range difference depend on the id, so a record filled from the wrong satellite
// fails its value checks. The default ambiguity of 70 suits GPS; GLONASS callers pass 35 because
// their unit is twice as long. Both add the same 70 light milliseconds.
satelliteFields satellite(int id, int ambiguity = 70) {
  satelliteFields s;
  s.id = id;
  s.range = 10000000 + 12345 * id;
  s.phase1 = -3000 + 7 * id;
  s.ambiguity = ambiguity;
  s.cnr1 = 180;
  s.l2Code = 1;
  s.rangeDifference = -40 + id;
  s.phase2 = 5000 - id;
  s.cnr2 = 140;
  return s;
}

TEST(Observations, Gps1004ValuesFromTheRawFields) {
  fixedClock clock(recordingDay);
  RTCM3Decoder decoder;
  satelliteFields s = satellite(3);
  // A nonzero L2 code indicator sends the second pseudorange to P2 and leaves C2 at zero; the
  // helper's default of 1 does the same, and 0 selects C2.
  s.l2Code = 3;
  // The flag before the satellite list says whether another message of the same epoch follows.
  // With false, the epoch is complete and its records can be taken at once.
  decode(decoder, gpsObservations(1004, epochMs, false, {s}));
  const std::vector<record> records = takeRecords(decoder);
  ASSERT_EQ(records.size(), 1u);
  const record& r = records[0];
  EXPECT_EQ(r.satSys, 'G');
  EXPECT_EQ(r.satNum, 3);
  EXPECT_EQ(r.GPSWeek, 1562);
  EXPECT_DOUBLE_EQ(r.GPSWeeks, 515220.0);
  // Raw range counts 0.02 m steps. For satellite 3 that is 10037035 * 0.02 = 200740.7 m, plus 70
  // light milliseconds, giving 21186212.76 m.
  const double range = s.range * 0.02 + s.ambiguity * lightMs;
  EXPECT_NEAR(r.C1, range, 1e-6);
  // Phase is sent as a small difference from the pseudorange in 0.5 mm steps. Adding it to the
  // full range gives metres, and dividing by the wavelength gives the cycles stored in L1.
  EXPECT_NEAR(r.L1, (range + s.phase1 * 0.0005) / (c / gpsL1), 1e-6);
  EXPECT_NEAR(r.P2, range + s.rangeDifference * 0.02, 1e-6);
  EXPECT_NEAR(r.L2, (range + s.phase2 * 0.0005) / (c / gpsL2), 1e-6);
  // Raw signal strength counts quarter dB-Hz: 180 becomes 45.0 and 140 becomes 35.0. The SNR
  // digits below are a coarser scale of the same fields.
  EXPECT_DOUBLE_EQ(r.S1, 45.0);
  EXPECT_DOUBLE_EQ(r.S2, 35.0);
  EXPECT_EQ(r.SNR1, 9);
  EXPECT_EQ(r.SNR2, 8);
  EXPECT_EQ(r.P1, 0.0);
  EXPECT_EQ(r.C2, 0.0);
}

TEST(Observations, Glonass1012ValuesUseTheChannelWavelengths) {
  fixedClock clock(recordingDay);
  RTCM3Decoder decoder;
  // Both ends of the channel range, the centre and one value between, so a wrong offset or spacing
  // shows up in the phase checks.
  const int channels[] = {0, 7, 13, 20};
  std::vector<satelliteFields> sats;
  for (int i = 0; i < 4; ++i) {
    satelliteFields s = satellite(i + 1, 35);
    s.channel = channels[i];
    s.range = 30000000 + i;  // 25 bits
    // Indicator 0 puts the second pseudorange in C2, which the checks below read.
    s.l2Code = 0;
    sats.push_back(s);
  }
  decode(decoder, glonassObservations(1012, glonassMs, false, sats));
  const std::vector<record> records = takeRecords(decoder);
  ASSERT_EQ(records.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    const satelliteFields& s = sats[size_t(i)];
    const record& r = records[size_t(i)];
    EXPECT_EQ(r.satSys, 'R');
    EXPECT_EQ(r.satNum, i + 1);
    // The GLONASS time of day 02:06:45 is already the next day in Moscow time. Going back 3 h and
    // adding 15 leap seconds gives 23:07:00 GPS, the same second of week as the GPS tests.
    EXPECT_DOUBLE_EQ(r.GPSWeeks, 515220.0);
    const double range = s.range * 0.02 + s.ambiguity * 2 * lightMs;
    EXPECT_NEAR(r.C1, range, 1e-6);
    EXPECT_NEAR(r.L1, (range + s.phase1 * 0.0005) / (c / glonassL1(s.channel)), 1e-6);
    EXPECT_NEAR(r.C2, range + s.rangeDifference * 0.02, 1e-6);
    EXPECT_NEAR(r.L2, (range + s.phase2 * 0.0005) / (c / glonassL2(s.channel)), 1e-6);
  }
}

TEST(Observations, AmbiguityFreeMessagesGiveTransmittedValuesAndTheWarning) {
  fixedClock clock(recordingDay);
  // Pairs a GPS message with its GLONASS counterpart; l2 tells whether the pair also carries the
  // second frequency.
  struct messageCase {
    int gps, glonass;
    bool l2;
  };
  for (const messageCase& m : {messageCase{1001, 1009, false}, messageCase{1003, 1011, true}}) {
    RTCM3Decoder decoder;
    const satelliteFields s = satellite(5);
    satelliteFields g = satellite(6);
    g.l2Code = 0;
    // Capture must start before decoding and end with GetCapturedStderr in the same pass, because
    // gtest allows one stderr capture at a time and the loop starts another.
    testing::internal::CaptureStderr();
    decode(decoder, gpsObservations(m.gps, epochMs, false, {s}) +
                        glonassObservations(m.glonass, glonassMs, false, {g}));
    // One warning line is expected from each of the two messages.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "No valid RINEX! All values are modulo 299792.458!\n"
              "No valid RINEX! All values are modulo 299792.458!\n");
    const std::vector<record> records = takeRecords(decoder);
    ASSERT_EQ(records.size(), 2u);
    // The ambiguity set by the helper has no field in these messages, so just the remainder is
    // expected: 10061725 * 0.02 = 201234.5 m for satellite 5.
    EXPECT_NEAR(records[0].C1, s.range * 0.02, 1e-9);
    EXPECT_NEAR(records[0].L1, (s.range * 0.02 + s.phase1 * 0.0005) / (c / gpsL1), 1e-6);
    EXPECT_EQ(records[0].S1, 0.0);
    EXPECT_EQ(records[0].SNR1, 0);
    EXPECT_NEAR(records[1].C1, g.range * 0.02, 1e-9);
    // Satellite s keeps L2 code 1 and is read from P2, while g has code 0 and is read from C2.
    // Without L2 fields the entries stay zero.
    if (m.l2) {
      EXPECT_NEAR(records[0].P2, (s.range + s.rangeDifference) * 0.02, 1e-6);
      EXPECT_NEAR(records[1].C2, (g.range + g.rangeDifference) * 0.02, 1e-6);
    } else {
      EXPECT_EQ(records[0].P2, 0.0);
      EXPECT_EQ(records[1].L2, 0.0);
    }
  }
}

TEST(Observations, InvalidMarkersLeaveTheirEntriesEmpty) {
  fixedClock clock(recordingDay);
  RTCM3Decoder decoder;
  satelliteFields noL1Phase = satellite(1);
  // The marker replaces a real phase value. Were it scaled like one, L1 would hold a plausible but
  // false phase.
  noL1Phase.phase1 = phaseNone;
  satelliteFields noL2 = satellite(2);
  noL2.rangeDifference = rangeDifferenceNone;
  noL2.phase2 = phaseNone;
  noL2.cnr1 = 0;
  noL2.cnr2 = 0;
  decode(decoder, gpsObservations(1004, epochMs, false, {noL1Phase, noL2}));
  const std::vector<record> records = takeRecords(decoder);
  ASSERT_EQ(records.size(), 2u);
  // Without a phase the transmitted pseudorange still stands.
  EXPECT_NEAR(records[0].C1, noL1Phase.range * 0.02 + 70 * lightMs, 1e-6);
  EXPECT_EQ(records[0].L1, 0.0);
  // The SNR digit belongs to the phase and is dropped with it, although S1 still reports the
  // transmitted strength.
  EXPECT_EQ(records[0].SNR1, 0);
  EXPECT_DOUBLE_EQ(records[0].S1, 45.0);
  EXPECT_NEAR(records[0].P2, (noL1Phase.range + noL1Phase.rangeDifference) * 0.02 + 70 * lightMs,
              1e-6);
  // Losing both L2 values must not discard the satellite or its valid L1 pseudorange.
  EXPECT_NE(records[1].C1, 0.0);
  EXPECT_EQ(records[1].P2, 0.0);
  EXPECT_EQ(records[1].L2, 0.0);
  EXPECT_EQ(records[1].S1, 0.0);
  EXPECT_EQ(records[1].S2, 0.0);
  EXPECT_EQ(records[1].SNR1, 0);
}

TEST(Observations, PCodeOnL1FillsP1AndThePhase) {
  fixedClock clock(recordingDay);
  RTCM3Decoder decoder;
  satelliteFields s = satellite(9);
  // Moves the L1 pseudorange from C1 to P1; phase and signal strength keep their usual entries.
  s.pCode = true;
  decode(decoder, gpsObservations(1004, epochMs, false, {s}));
  const std::vector<record> records = takeRecords(decoder);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].C1, 0.0);
  EXPECT_NEAR(records[0].P1, s.range * 0.02 + 70 * lightMs, 1e-6);
  EXPECT_NE(records[0].L1, 0.0);
  EXPECT_DOUBLE_EQ(records[0].S1, 45.0);
  EXPECT_EQ(records[0].SNR1, 9);
}

TEST(Observations, SignalStrengthMapping) {
  fixedClock clock(recordingDay);
  const int raw[] = {0, 15, 16, 100, 159, 160, 200, 255};
  // The digits equal raw / 16 rounded down, raised to 1 for small nonzero values and capped at 9:
  // 15 gives 1, 100 gives 6, 200 gives 9. Zero stays 0, meaning no strength.
  const int mapped[] = {0, 1, 1, 6, 9, 9, 9, 9};
  RTCM3Decoder decoder;
  std::vector<satelliteFields> sats;
  for (int i = 0; i < 8; ++i) {
    satelliteFields s = satellite(i + 1);
    s.cnr1 = raw[i];
    // L2 takes the table in reverse, so swapping the two frequencies would fail: the first
    // satellite has 0 on L1 and 255 on L2.
    s.cnr2 = raw[7 - i];
    sats.push_back(s);
  }
  decode(decoder, gpsObservations(1004, epochMs, false, sats));
  const std::vector<record> records = takeRecords(decoder);
  ASSERT_EQ(records.size(), 8u);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(records[size_t(i)].SNR1, mapped[i]) << raw[i];
    EXPECT_EQ(records[size_t(i)].SNR2, mapped[7 - i]) << raw[7 - i];
    // S1 is not capped like the digit: raw 255 gives 63.75.
    EXPECT_DOUBLE_EQ(records[size_t(i)].S1, raw[i] * 0.25);
  }
}

TEST(Observations, SatelliteNumbering) {
  fixedClock clock(recordingDay);
  RTCM3Decoder decoder;
  std::vector<satelliteFields> gps;
  // 0 and the reserved ids 33..39 are dropped; 40..63 are SBAS PRN 120..143.
  for (int id : {0, 1, 32, 33, 36, 39, 40, 63}) {
    gps.push_back(satellite(id));
  }
  std::vector<satelliteFields> glonass;
  // Slots 0 and 25 and above are dropped without disturbing their neighbours.
  for (int id : {0, 1, 25, 24, 63}) {
    satelliteFields s = satellite(id, 35);
    // A range that carries the slot number shows whether a dropped satellite's fields were skipped
    // in full; a bit offset or a shifted index would spoil the next record.
    s.range = 20000000 + id;
    glonass.push_back(s);
  }
  decode(decoder, gpsObservations(1004, epochMs, true, gps) +
                      glonassObservations(1012, glonassMs, false, glonass));
  const std::vector<record> records = takeRecords(decoder);
  // What a surviving satellite must look like, in the order the records are delivered:
  // transmission order, with the dropped ids closed up.
  struct expectation {
    char sys;
    int num;
    uint32_t range;
  };
  const expectation expected[] = {
      {'G', 1, satellite(1).range},
      {'G', 32, satellite(32).range},
      {'S', 20, satellite(40).range},
      {'S', 43, satellite(63).range},
      {'R', 1, 20000001},
      {'R', 24, 20000024},
  };
  // Has to be an assertion that stops the test, since the loop below indexes expected by the
  // record count.
  ASSERT_EQ(records.size(), std::size(expected));
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].satSys, expected[i].sys) << i;
    EXPECT_EQ(records[i].satNum, expected[i].num) << i;
    const double modulus = expected[i].sys == 'R' ? 35 * 2 * lightMs : 70 * lightMs;
    EXPECT_NEAR(records[i].C1, expected[i].range * 0.02 + modulus, 1e-6) << i;
  }
}

TEST(Observations, SynchronousGpsAndGlonassMessagesMakeOneEpoch) {
  fixedClock clock(recordingDay);
  RTCM3Decoder decoder;
  // The flag announces more data for this instant, so decode reports -1 and nothing is handed out
  // until the GLONASS message closes the epoch with 0.
  EXPECT_EQ(decode(decoder, gpsObservations(1004, epochMs, true, {satellite(1), satellite(2)})),
            -1);
  EXPECT_TRUE(decoder.obsList.isEmpty());
  EXPECT_EQ(decode(decoder, glonassObservations(1012, glonassMs, false, {satellite(3, 35)})), 0);
  const std::vector<record> records = takeRecords(decoder);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].satSys, 'G');
  EXPECT_EQ(records[1].satSys, 'G');
  EXPECT_EQ(records[2].satSys, 'R');
  for (const record& r : records) {
    EXPECT_EQ(r.GPSWeek, 1562);
    EXPECT_DOUBLE_EQ(r.GPSWeeks, 515220.0);
  }
}

TEST(Observations, ANewTimeCompletesTheEpochBeforeIt) {
  fixedClock clock(recordingDay);
  RTCM3Decoder decoder;
  decode(decoder, gpsObservations(1004, epochMs, true, {satellite(1)}));
  // This message also announces more to come, yet decode returns 0: its time differs from the
  // stored one, which proves the earlier epoch is finished.
  EXPECT_EQ(decode(decoder, gpsObservations(1004, epochMs + 1000, true, {satellite(2)})), 0);
  std::vector<record> records = takeRecords(decoder);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].satNum, 1);
  EXPECT_DOUBLE_EQ(records[0].GPSWeeks, 515220.0);
  // The later epoch waits for its own end.
  EXPECT_EQ(decode(decoder, glonassObservations(1012, glonassMs + 1000, false, {satellite(4, 35)})),
            0);
  records = takeRecords(decoder);
  // Two records, not three: the first epoch is not delivered again, and satellite 2 was held back
  // until the GLONASS message of 515221 s closed its epoch.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].satNum, 2);
  EXPECT_EQ(records[1].satSys, 'R');
  EXPECT_DOUBLE_EQ(records[1].GPSWeeks, 515221.0);
}

// Glonass first, then GPS of the same instant: both kept, every record with its
// own satellite's values.
TEST(Observations, GlonassBeforeGpsOfTheSameInstantIsKept) {
  fixedClock clock(recordingDay);
  RTCM3Decoder decoder;
  satelliteFields g = satellite(7, 35);
  g.range = 21000000;
  // The two satellites share number 7 but differ in L2 code and L2 strength. Any entry carried
  // over between their records would show as a nonzero value where zero is expected.
  g.l2Code = 1;
  g.cnr2 = 0;
  satelliteFields s = satellite(7);
  s.l2Code = 0;
  decode(decoder, glonassObservations(1012, glonassMs, true, {g}) +
                      gpsObservations(1004, epochMs, false, {s}));
  const std::vector<record> records = takeRecords(decoder);
  ASSERT_EQ(records.size(), 2u);
  // Picks the records by system, so the test does not depend on which one is delivered first.
  const record& glonass = records[0].satSys == 'R' ? records[0] : records[1];
  const record& gps = records[0].satSys == 'G' ? records[0] : records[1];
  EXPECT_EQ(glonass.satNum, 7);
  EXPECT_NEAR(glonass.C1, 21000000 * 0.02 + 35 * 2 * lightMs, 1e-6);
  EXPECT_NE(glonass.P2, 0.0);
  EXPECT_EQ(glonass.C2, 0.0);
  EXPECT_EQ(glonass.S2, 0.0);
  EXPECT_EQ(gps.satNum, 7);
  EXPECT_NEAR(gps.C1, s.range * 0.02 + 70 * lightMs, 1e-6);
  EXPECT_EQ(gps.P2, 0.0);
  EXPECT_NE(gps.C2, 0.0);
  EXPECT_DOUBLE_EQ(gps.S2, 35.0);
}

TEST(Observations, RepeatedSatelliteOfAnInstantIsStoredOnce) {
  fixedClock clock(recordingDay);
  RTCM3Decoder decoder;
  satelliteFields first = satellite(4);
  satelliteFields again = satellite(4);
  // 50 steps of 0.02 m make the repeat 1 m longer, enough to tell which of the two was kept.
  again.range += 50;
  decode(decoder, gpsObservations(1004, epochMs, true, {first, satellite(5)}) +
                      gpsObservations(1004, epochMs, false, {again}));
  const std::vector<record> records = takeRecords(decoder);
  ASSERT_EQ(records.size(), 2u);
  // The later values win but take the place of the first entry, so satellite 4 still comes before
  // satellite 5.
  EXPECT_EQ(records[0].satNum, 4);
  EXPECT_NEAR(records[0].C1, again.range * 0.02 + 70 * lightMs, 1e-6);
  EXPECT_EQ(records[1].satNum, 5);
}

TEST(Observations, AnEpochHoldsAtMost24Satellites) {
  fixedClock clock(recordingDay);
  RTCM3Decoder decoder;
  std::vector<satelliteFields> gps;
  // 31 GPS and 24 GLONASS satellites are offered, 55 for 24 places. The first 24 in order of
  // arrival stay.
  for (int id = 1; id <= 31; ++id) {
    gps.push_back(satellite(id));
  }
  std::vector<satelliteFields> glonass;
  for (int id = 1; id <= 24; ++id) {
    glonass.push_back(satellite(id, 35));
  }
  decode(decoder, gpsObservations(1004, epochMs, true, gps) +
                      glonassObservations(1012, glonassMs, false, glonass));
  const std::vector<record> records = takeRecords(decoder);
  ASSERT_EQ(records.size(), 24u);
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].satSys, 'G');
    EXPECT_EQ(records[i].satNum, int(i) + 1);
    // Checks that surplus satellites did not overwrite the values of stored ones.
    EXPECT_NEAR(records[i].C1, satellite(int(i) + 1).range * 0.02 + 70 * lightMs, 1e-6);
  }
}

TEST(Observations, WeekRollOver) {
  // Saturday 23:59:59 GPS of week 1562, then Sunday 00:00:00 of week 1563.
  fixedClock clock(QDateTime(QDate(2009, 12, 19), QTime(23, 59, 40), Qt::UTC));
  RTCM3Decoder decoder;
  // The host clock stands at 23:59:55 GPS and does not advance. Time 0 therefore has to be placed
  // 5 s ahead in the next week, not almost a whole week back.
  decode(decoder, gpsObservations(1002, 604799000, false, {satellite(1)}) +
                      gpsObservations(1002, 0, false, {satellite(1)}));
  std::vector<record> records = takeRecords(decoder);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].GPSWeek, 1562);
  EXPECT_EQ(records[1].GPSWeek, 1563);
  EXPECT_DOUBLE_EQ(records[1].GPSWeeks, 0.0);
}

TEST(Observations, EpochOfThePreviousWeekAfterAHostClockInTheNewWeek) {
  // Host clock 5 s into week 1563, data still from the end of week 1562.
  fixedClock clock(QDateTime(QDate(2009, 12, 19), QTime(23, 59, 50), Qt::UTC));
  RTCM3Decoder decoder;
  // Using the host's week directly would date the first message nearly a week into the future. At
  // 604797 s it lies 8 s before the host's time, across the week boundary; the second lies 4 s
  // before it, in the new week.
  decode(decoder, gpsObservations(1002, 604797000, false, {satellite(1)}) +
                      gpsObservations(1002, 1000, false, {satellite(1)}));
  const std::vector<record> records = takeRecords(decoder);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].GPSWeek, 1562);
  EXPECT_DOUBLE_EQ(records[0].GPSWeeks, 604797.0);
  EXPECT_EQ(records[1].GPSWeek, 1563);
  EXPECT_DOUBLE_EQ(records[1].GPSWeeks, 1.0);
}

// An instant in UTC with the leap second offset valid then, from which the test derives both the
// GPS and the GLONASS time fields.
struct yearCase {
  QDateTime utc;
  int gpsMinusUtc;  // independent of the decoder's table: IERS Bulletin C
};

// A 1004 and a 1012 of the same instant land in one epoch in any year.
TEST(Observations, GpsAndGlonassOfOneInstantShareTheEpochInAnyYear) {
  // Several cases sit near a boundary. 2005-12-31 21:30 and 2016-12-31 22:15 are already the next
  // day in Moscow but still use the old offset; 2025-07-04 20:59:58.5 is 1.5 s before Moscow
  // midnight.
  const yearCase cases[] = {
      {QDateTime(QDate(1999, 3, 1), QTime(12, 0, 0), Qt::UTC), 13},
      {QDateTime(QDate(2005, 12, 31), QTime(21, 30, 0), Qt::UTC), 13},
      {QDateTime(QDate(2008, 5, 26), QTime(6, 0, 0), Qt::UTC), 14},
      {QDateTime(QDate(2009, 12, 18), QTime(23, 6, 45), Qt::UTC), 15},
      {QDateTime(QDate(2013, 1, 1), QTime(0, 0, 1), Qt::UTC), 16},
      {QDateTime(QDate(2016, 12, 31), QTime(22, 15, 0), Qt::UTC), 17},
      {QDateTime(QDate(2017, 1, 1), QTime(0, 0, 30), Qt::UTC), 18},
      {QDateTime(QDate(2025, 7, 4), QTime(20, 59, 58, 500), Qt::UTC), 18},
  };
  for (const yearCase& y : cases) {
    // The host runs 2 s behind the data. For 2013-01-01 00:00:01 it still reads the previous year.
    fixedClock clock(y.utc.addSecs(-2));
    RTCM3Decoder decoder;
    int week;
    double second;
    gpsTimeOf(y.utc, y.gpsMinusUtc, week, second);
    // GLONASS sends just the time of day in UTC + 3 h, so the date is lost: 21:30 UTC becomes
    // 00:30, or 1800000 ms.
    const uint32_t tk = uint32_t(y.utc.addSecs(3 * 3600).time().msecsSinceStartOfDay());
    // Adding 0.5 rounds to the nearest millisecond, as a double slightly below a whole number
    // would otherwise be cut to the millisecond before.
    decode(decoder, gpsObservations(1004, uint32_t(second * 1000 + 0.5), true, {satellite(1)}) +
                        glonassObservations(1012, tk, false, {satellite(2, 35)}));
    const std::vector<record> records = takeRecords(decoder);
    const std::string label = y.utc.toString(Qt::ISODateWithMs).toStdString();
    // A wrong offset would split the pair into two epochs. The label names the failing date, since
    // all cases share these lines.
    ASSERT_EQ(records.size(), 2u) << label;
    for (const record& r : records) {
      EXPECT_EQ(r.GPSWeek, week) << label;
      EXPECT_DOUBLE_EQ(r.GPSWeeks, second) << label;
    }
  }
}

// A GLONASS-only stream is dated from the host clock alone, with today's GPS-UTC.
TEST(Observations, GlonassOnlyStreamIsDatedFromTheHostClock) {
  // The quarter second checks that fractions survive the conversion: 12:00:00.25 UTC is 54000250
  // ms on the GLONASS clock and 475218.25 s of the GPS week.
  const QDateTime utc(QDate(2024, 3, 1), QTime(12, 0, 0, 250), Qt::UTC);
  fixedClock clock(utc.addSecs(-1));
  RTCM3Decoder decoder;
  const uint32_t tk = uint32_t(utc.addSecs(3 * 3600).time().msecsSinceStartOfDay());
  decode(decoder, glonassObservations(1010, tk, false, {satellite(2, 35)}));
  const std::vector<record> records = takeRecords(decoder);
  ASSERT_EQ(records.size(), 1u);
  int week;
  double second;
  // 18 s is the offset in force on this date. No GPS message is sent that could supply the week or
  // reveal the offset.
  gpsTimeOf(utc, 18, week, second);
  EXPECT_EQ(records[0].GPSWeek, week);
  EXPECT_DOUBLE_EQ(records[0].GPSWeeks, second);
}

}  // namespace
