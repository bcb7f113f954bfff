// The RTIGS record core: bit and byte helpers, SOC observation blocks and
// ephemeris subframes, built with the test encoder.
#include "RTIGS/cgps_transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "RTIGS/cgps_transform.h"
#include "kvtgpstime.h"
#include "rtigs_encoder.h"

using namespace rtigstest;

namespace {

// Checks the RTIGS decoding by building records with the test encoder from raw field values,
// decoding them and comparing the results with values the tests scale themselves. Observation
// records go through Decode_RTIGS_Obs and are read back with measurement(). Ephemeris records take
// two steps: Decode_RTIGS_Eph stores the subframes under their PRN, and TNAV_To_BEPH converts the
// stored entry to physical units. Small fixtures supply valid input, which the tests then alter
// one aspect at a time.
constexpr double gpsPi = 3.1415926535898;  // IS-GPS-200 20.3.3.4.3

// Multiplies by a power of two, which adds no rounding: scaled(100, -5) is 3.125.
double scaled(double raw, int exponent) { return std::ldexp(raw, exponent); }

const unsigned char* bytes(const QByteArray& data) {
  return reinterpret_cast<const unsigned char*>(data.constData());
}

// The three signal strengths differ, so a decoder that mixes them up is noticed.
SocFields block(uint8_t prn, uint64_t caMillimetres) {
  SocFields f;
  f.prn = prn;
  f.caMillimetres = caMillimetres;
  f.caSnr = 50;
  f.p2Snr = 40;
  f.p1Snr = 45;
  return f;
}

std::vector<SocFields> blocks(int count) {
  std::vector<SocFields> result;
  for (int i = 0; i < count; ++i) {
    // PRNs count from 1 and the range grows by 1 m per satellite, so PRN p has the range 20000000
    // + (p - 1) m. The satellite count test relies on this relation.
    result.push_back(block(uint8_t(i + 1), 20000000000ull + 1000ull * uint64_t(i)));
  }
  return result;
}

}  // namespace

TEST(RTIGSBits, ExtractsBitFieldsMostSignificantFirst) {
  // Start 4, count 8 takes the low half of 0xA5 and the high half of 0x0F, which gives 0x50. Start
  // 4, count 32 touches all five bytes, more than one 32-bit word holds. Start 39 is the last bit
  // of the array, and a count of 0 yields 0.
  const char data[] = {char(0xA5), char(0x0F), char(0xFF), char(0x00), char(0x81)};
  struct Case {
    unsigned start, count;
    uint32_t expected;
  } cases[] = {{0, 8, 0xA5},         {4, 8, 0x50},         {0, 1, 1}, {1, 1, 0},
               {8, 32, 0x0FFF0081u}, {4, 32, 0x50FFF008u}, {0, 0, 0}, {39, 1, 1},
               {12, 12, 0xFFF},      {6, 5, 0x08}};
  for (const Case& c : cases) {
    EXPECT_EQ(JPL_xtractLongVal(c.start, c.count, data), c.expected)
        << "start " << c.start << " count " << c.count;
  }
}

TEST(RTIGSBits, SwitchBytesReversesInPlace) {
  struct Case {
    std::string in;
    int n;
    std::string out;
  } cases[] = {{"\x01\x02\x03\x04", 4, "\x04\x03\x02\x01"},
               {"abc", 3, "cba"},
               {"ab", 2, "ba"},
               {"ab", 1, "ab"},
               {"abcd", 2, "bacd"}};
  // The case is copied because SwitchBytes changes its buffer. The "abcd" case with a count of 2
  // shows that bytes after the count stay in place.
  for (Case c : cases) {
    SwitchBytes(c.in.data(), c.n);
    EXPECT_EQ(c.in, c.out);
  }
}

TEST(RTIGSBits, HeaderTypeAndByteCountAreBigEndian) {
  // The multi-byte values have unequal bytes, so a wrong byte order shows: 300 is 0x012C and would
  // read as 0x2C01.
  const QByteArray header = recordHeader(300, 0x1234, 0xA1B2C3D4u, 0x0154, 7, 9);
  EXPECT_EQ(GetRTIGSHdrRecType(bytes(header)), 300);
  EXPECT_EQ(GetRTIGSHdrRecBytes(bytes(header)), 0x0154);
  CGPS_Transform transform;
  rtigs_obs obsHeader{};
  // Type 300 is not an observation record, hence the -1, but the header fields are filled in all
  // the same.
  EXPECT_EQ(transform.Decode_RTIGS_Obs(bytes(header), 12, obsHeader), -1);
  EXPECT_EQ(obsHeader.rec_id, 300);
  EXPECT_EQ(obsHeader.sta_id, 0x1234);
  EXPECT_EQ(obsHeader.GPSTime, 0xA1B2C3D4u);
  EXPECT_EQ(obsHeader.num_bytes, 0x0154);
  EXPECT_EQ(obsHeader.IODS, 7);
  EXPECT_EQ(obsHeader.num_obs, 9);
}

TEST(RTIGSBits, UraTable) {
  // Index 15 maps to -1.0, and URAIndex has to lead back from that marker to 15 just as it does
  // for the real accuracies.
  const double table[16] = {2.0,  2.8,   4.0,   5.7,   8.0,    11.3,   16.0,   32.0,
                            64.0, 128.0, 256.0, 512.0, 1024.0, 2048.0, 4096.0, -1.0};
  for (unsigned i = 0; i < 16; ++i) {
    EXPECT_EQ(URAMetres(i), table[i]);
    EXPECT_EQ(URAIndex(table[i]), int(i));
  }
}

TEST(RTIGSObservations, DecodesRangesPhasesAndSignalStrengths) {
  SocFields f = block(17, 20213931126ull);
  // Non-zero filler, so the test fails if these bits leak into a neighbouring field.
  f.unused = 0xBEEF;
  f.d2Negative = true;
  f.d2Millimetres = 440;
  f.r2Units = 123456;
  f.d1Millimetres = 250;
  f.r1Negative = true;
  f.r1Units = 54321;
  const QByteArray record = observationRecord(1562 * secondsPerWeek + 515220, {f});
  CGPS_Transform transform;
  rtigs_obs header{};
  ASSERT_EQ(transform.Decode_RTIGS_Obs(bytes(record), uint16_t(record.size()), header), 1);
  const CMEAS& m = transform.measurement(0);
  // The sign flag and the magnitude 440 mm make the difference -0.440 m, so P2 is 20213930.686 m.
  // P1 lies 0.250 m above the CA range.
  const double ca = 20213931.126;
  const double d2 = -0.440;
  EXPECT_EQ(m.prn, 17);
  EXPECT_EQ(m.GPSTime, double(1562 * secondsPerWeek + 515220));
  EXPECT_DOUBLE_EQ(m.CA_Range, ca);
  EXPECT_DOUBLE_EQ(m.P2_Range, ca + d2);
  EXPECT_DOUBLE_EQ(m.P1_Range, ca + 0.250);
  // The record holds each phase as a residual against a prediction from the CA range and the P2 -
  // CA difference. The expected value rebuilds that prediction in metres, adds the signed residual
  // and then divides by the wavelength to get cycles.
  EXPECT_DOUBLE_EQ(m.L1_Phase, (ca - d2 * l1PhasePrediction - 54321 * residualUnit) / l1Wavelength);
  EXPECT_DOUBLE_EQ(m.L2_Phase,
                   (ca - d2 * l2PhasePrediction + 123456 * residualUnit) / l2Wavelength);
  EXPECT_EQ(m.CA_SNR, 50.0f);
  EXPECT_EQ(m.P2_SNR, 40.0f);
  EXPECT_EQ(m.P1_SNR, 45.0f);
  EXPECT_EQ(transform.caFlags(), 0x8u);
}

TEST(RTIGSObservations, LargestRangeAndDifferencesUseEveryBit) {
  // All 36 range bits are set, 68719476735 mm. Both code differences have their full magnitude of
  // 131071 mm with opposite signs, so a magnitude bit taken for a sign bit, or the reverse,
  // changes the result.
  SocFields f = block(32, (uint64_t(1) << 36) - 1);
  f.d2Millimetres = maxCodeDiffMagnitude;
  f.d1Negative = true;
  f.d1Millimetres = maxCodeDiffMagnitude;
  const QByteArray record = observationRecord(0, {f});
  CGPS_Transform transform;
  rtigs_obs header{};
  ASSERT_EQ(transform.Decode_RTIGS_Obs(bytes(record), uint16_t(record.size()), header), 1);
  EXPECT_DOUBLE_EQ(transform.measurement(0).CA_Range, 68719476.735);
  EXPECT_DOUBLE_EQ(transform.measurement(0).P2_Range, 68719476.735 + 131.071);
  EXPECT_DOUBLE_EQ(transform.measurement(0).P1_Range, 68719476.735 - 131.071);
}

TEST(RTIGSObservations, PhaseExtensionFlagsAddToTheResidualMagnitude) {
  const double ca = 21000000.0;
  struct Case {
    bool l1Ext, l2Ext, negative;
  } cases[] = {{true, false, false}, {false, true, false}, {true, true, true}};
  for (const Case& c : cases) {
    // The code differences are left at zero, so the prediction is the CA range itself and just the
    // residual is under test.
    SocFields f = block(5, 21000000000ull);
    f.l1Extension = c.l1Ext;
    f.l2Extension = c.l2Ext;
    f.r1Negative = f.r2Negative = c.negative;
    f.r1Units = f.r2Units = 1000;
    const QByteArray record = observationRecord(0, {f});
    CGPS_Transform transform;
    rtigs_obs header{};
    ASSERT_EQ(transform.Decode_RTIGS_Obs(bytes(record), uint16_t(record.size()), header), 1);
    const double sign = c.negative ? -1.0 : 1.0;
    // The extension is added before the sign is applied. The third case, with negative residuals,
    // is the one that tells this from adding it to the signed value.
    const double r1 = sign * (1000 * residualUnit + (c.l1Ext ? phaseExtension : 0.0));
    const double r2 = sign * (1000 * residualUnit + (c.l2Ext ? phaseExtension : 0.0));
    EXPECT_DOUBLE_EQ(transform.measurement(0).L1_Phase, (ca + r1) / l1Wavelength);
    EXPECT_DOUBLE_EQ(transform.measurement(0).L2_Phase, (ca + r2) / l2Wavelength);
    // Bit 0x1 follows the L1 extension and bit 0x2 the L2 extension, so the cases expect 0x9, 0xA
    // and 0xB.
    EXPECT_EQ(transform.caFlags(), 0x8u | (c.l2Ext ? 0x2u : 0u) | (c.l1Ext ? 0x1u : 0u));
  }
}

TEST(RTIGSObservations, SatelliteCountsAndBadBlocks) {
  struct Case {
    const char* name;
    std::function<QByteArray()> record;
    int expected;
    std::vector<int> prns;
  };
  // A block without the CA-valid flag is passed over and decoding goes on, whereas a PRN outside 1
  // to 32 ends the record and keeps the blocks before it. Too many announced satellites reject the
  // record as a whole. Where the announced count and the blocks present differ, the smaller number
  // counts.
  const Case cases[] = {
      {"12 satellites",
       [] { return observationRecord(0, blocks(12)); },
       12,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"13 satellites announced", [] { return observationRecord(0, blocks(13)); }, -1, {}},
      {"CA-valid 0 is skipped",
       [] {
         auto b = blocks(3);
         b[1].caValid = false;
         return observationRecord(0, b);
       },
       2,
       {1, 3}},
      {"PRN 0 ends the record",
       [] {
         auto b = blocks(3);
         b[1].prn = 0;
         return observationRecord(0, b);
       },
       1,
       {1}},
      {"PRN 33 ends the record",
       [] {
         auto b = blocks(4);
         b[2].prn = 33;
         return observationRecord(0, b);
       },
       2,
       {1, 2}},
      {"fewer blocks than announced", [] { return observationRecord(0, blocks(2), 5); }, 2, {1, 2}},
      {"more blocks than announced", [] { return observationRecord(0, blocks(4), 2); }, 2, {1, 2}},
      {"byte count ends inside a block",
       [] {
         QByteArray r = observationRecord(0, blocks(3));
         r[8] = 0;
         // The header's byte count becomes 12 + 2 * 21 + 20 = 74, one byte short of the third
         // block. The array still holds that block in full, so it is the header that has to stop
         // the decoder here.
         r[9] = char(12 + 2 * 21 + 20);
         return r;
       },
       2,
       {1, 2}},
      {"no satellites", [] { return observationRecord(0, {}); }, 0, {}},
      {"not an observation record",
       [] {
         QByteArray r = observationRecord(0, blocks(2));
         // The record type is in the first two bytes, high byte first. The blocks remain valid, so
         // the type alone causes the rejection.
         r[1] = char(300 & 0xFF);
         r[0] = char(300 >> 8);
         return r;
       },
       -1,
       {}},
  };
  for (const Case& c : cases) {
    const QByteArray record = c.record();
    CGPS_Transform transform;
    rtigs_obs header{};
    EXPECT_EQ(transform.Decode_RTIGS_Obs(bytes(record), uint16_t(record.size()), header),
              c.expected)
        << c.name;
    // An assertion, because the loop below reads as many entries as prns has. Entries are packed:
    // after a skipped PRN 2, measurement(1) holds PRN 3.
    ASSERT_EQ(transform.numMeasurements(), int(c.prns.size())) << c.name;
    for (std::size_t i = 0; i < c.prns.size(); ++i) {
      EXPECT_EQ(transform.measurement(int(i)).prn, c.prns[i]) << c.name;
      EXPECT_DOUBLE_EQ(transform.measurement(int(i)).CA_Range, 20000000.0 + (c.prns[i] - 1))
          << c.name;
    }
  }
}

TEST(RTIGSObservations, ReadsNoFurtherThanTheGivenLength) {
  const QByteArray record = observationRecord(0, blocks(3));
  CGPS_Transform transform;
  rtigs_obs header{};
  // The header announces three blocks, but the length covers one block and 20 of the next 21
  // bytes, so one satellite results. A length of 11 does not even hold the 12-byte header.
  EXPECT_EQ(transform.Decode_RTIGS_Obs(bytes(record), uint16_t(12 + 21 + 20), header), 1);
  EXPECT_EQ(transform.Decode_RTIGS_Obs(bytes(record), 11, header), -1);
}

TEST(RTIGSObservations, EachRecordReplacesTheEntries) {
  CGPS_Transform transform;
  rtigs_obs header{};
  const QByteArray three = observationRecord(0, blocks(3));
  const QByteArray one = observationRecord(0, blocks(1));
  ASSERT_EQ(transform.Decode_RTIGS_Obs(bytes(three), uint16_t(three.size()), header), 3);
  ASSERT_EQ(transform.Decode_RTIGS_Obs(bytes(one), uint16_t(one.size()), header), 1);
  // Entry 1 is past the new count yet still readable, and it must be zero rather than hold PRN 2
  // of the earlier record.
  EXPECT_EQ(transform.measurement(1).prn, 0);
  EXPECT_EQ(transform.measurement(1).CA_Range, 0.0);
}

namespace {

// Many signed fields sit at a limit of their width, such as af0 at the 22-bit minimum and af1 at
// the 16-bit maximum, to test sign extension. toe is one unit above toc so that the two cannot be
// swapped unnoticed. The iode equals the low byte of the iodc, and week10 is 1562 - 1024 = 538.
NavFields sampleFields() {
  NavFields f;
  f.week10 = 538;
  f.l2Codes = 2;
  f.uraIndex = 7;
  f.health = 0x20;
  f.iodc = 0x2AB;
  f.l2PData = 1;
  f.tgd = -1;
  f.toc = 32400;
  f.af2 = -128;
  f.af1 = 32767;
  f.af0 = -(1 << 21);
  f.iode = 0xAB;
  f.crs = -32768;
  f.deltaN = 12345;
  f.m0 = INT32_MIN;
  f.cuc = -1;
  f.e = 0xFFFFFFFFu;
  f.cus = 32767;
  f.sqrtA = 0xA1000000u;
  f.toe = 32401;
  f.cic = -300;
  f.omega0 = INT32_MAX;
  f.cis = -2;
  f.i0 = 0x40000000;
  f.crc = 100;
  f.omega = -0x12345678;
  f.omegaDot = -(1 << 23);
  f.idot = -(1 << 13);
  return f;
}

// Runs both steps, decoding and conversion. If the record is rejected, the result stays all zero,
// so a failure appears in the caller's field comparisons.
broadcast decodeEphemeris(const NavFields& fields, uint32_t headerTime, uint8_t prn = 3) {
  const QByteArray record = ephemerisRecord(headerTime, prn, subframes(fields));
  CGPS_Transform transform;
  rtigs_ephemeris header{};
  short decodedPrn = 0;
  broadcast eph{};
  if (transform.Decode_RTIGS_Eph(bytes(record), uint16_t(record.size()), header, decodedPrn) == 1) {
    transform.TNAV_To_BEPH(transform.ephemeris(decodedPrn), &eph);
  }
  return eph;
}

}  // namespace

TEST(RTIGSEphemeris, EverySubframeFieldWithItsScaleAndSign) {
  const NavFields f = sampleFields();
  const broadcast eph = decodeEphemeris(f, uint32_t(1562 * secondsPerWeek + 515238));
  // Expected values are the raw integer times a power of two, and angles are also multiplied by
  // gpsPi because they are sent in semicircles. For example, i0 of 0x40000000 becomes 0.5
  // semicircles, and the raw sqrt A becomes 5152.0.
  struct Case {
    const char* name;
    double actual, expected;
  } cases[] = {
      {"prn", eph.prn, 3},
      {"URA", eph.URA, 32.0},
      {"health", eph.health, 1},  // only the summary bit
      {"codes on L2", eph.L2Codes, 2},
      {"L2 P data", eph.L2PData, 1},
      {"IODC", eph.IODC, 0x2AB},
      {"IODE", eph.IODE, 0xAB},
      {"TGD", eph.TGD, scaled(-1, -31)},
      {"toc", eph.toc, 32400 * 16.0},
      {"af2", eph.af2, scaled(-128, -55)},
      {"af1", eph.af1, scaled(32767, -43)},
      {"af0", eph.af0, scaled(-(1 << 21), -31)},
      {"Crs", eph.Crs, scaled(-32768, -5)},
      {"delta n", eph.deltaN, scaled(12345, -43) * gpsPi},
      {"M0", eph.M0, scaled(INT32_MIN, -31) * gpsPi},
      {"Cuc", eph.Cuc, scaled(-1, -29)},
      {"e", eph.e, scaled(4294967295.0, -33)},
      {"Cus", eph.Cus, scaled(32767, -29)},
      {"sqrt A", eph.sqrtA, scaled(double(0xA1000000u), -19)},
      {"toe", eph.toe, 32401 * 16.0},
      {"Cic", eph.Cic, scaled(-300, -29)},
      {"OMEGA0", eph.OMEGA0, scaled(INT32_MAX, -31) * gpsPi},
      {"Cis", eph.Cis, scaled(-2, -29)},
      {"i0", eph.i0, scaled(0x40000000, -31) * gpsPi},
      {"Crc", eph.Crc, scaled(100, -5)},
      {"omega", eph.omega, scaled(-0x12345678, -31) * gpsPi},
      {"OMEGADOT", eph.OMEGADOT, scaled(-(1 << 23), -43) * gpsPi},
      {"IDOT", eph.IDOT, scaled(-(1 << 13), -43) * gpsPi},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(c.actual, c.expected) << c.name;
  }
}

TEST(RTIGSEphemeris, OppositeExtremes) {
  NavFields f = sampleFields();
  // Every health bit except the summary bit is set, the reverse of 0x20 in the sample fields.
  f.health = 0x1F;
  f.uraIndex = 15;
  f.af0 = (1 << 21) - 1;
  f.idot = (1 << 13) - 1;
  f.omegaDot = (1 << 23) - 1;
  f.tgd = 127;
  // The iode stays 0xAB, so an IODC whose low byte came from the IODE would be 0x1AB and fail.
  f.iodc = 0x100;
  f.l2PData = 0;
  const broadcast eph = decodeEphemeris(f, uint32_t(1562 * secondsPerWeek + 515238));
  EXPECT_EQ(eph.health, 0);  // summary bit clear
  EXPECT_EQ(eph.URA, -1.0);
  EXPECT_DOUBLE_EQ(eph.af0, scaled((1 << 21) - 1, -31));
  EXPECT_DOUBLE_EQ(eph.IDOT, scaled((1 << 13) - 1, -43) * gpsPi);
  EXPECT_DOUBLE_EQ(eph.OMEGADOT, scaled((1 << 23) - 1, -43) * gpsPi);
  EXPECT_DOUBLE_EQ(eph.TGD, scaled(127, -31));
  EXPECT_EQ(eph.IODC, 0x100);
  EXPECT_EQ(eph.L2PData, 0.0);
}

TEST(RTIGSEphemeris, WeekAndTransmissionTime) {
  // Expected is the full week of toe. The 10-bit week is resolved to the cycle nearest the
  // transmission: at week 1460, 970 stays 970 (490 weeks away, against 534 for 1994), while 500
  // becomes 1524. If toe then lies more than half a week from the transmission, it belongs to the
  // adjacent week: sent at second 603000 of week 1562, a toe of 7200 means week 1563.
  struct Case {
    const char* name;
    int64_t transmitWeek, transmitSow;
    uint32_t week10, toe;
    double expectedWeek;
  } cases[] = {
      {"week 970 at 2008 times", 1460, 100000, 970, 100800 / 16, 970},
      {"week 500 at 2008 times", 1460, 100000, 500, 100800 / 16, 1524},
      {"2009 recording", 1562, 515220, 538, 518400 / 16, 1562},
      {"after the 2019 roll-over", 2395, 300000, 2395 % 1024, 302400 / 16, 2395},
      {"first week after the roll-over", 2048, 10, 0, 7200 / 16, 2048},
      {"last week before the roll-over", 2047, 604700, 1023, 597600 / 16, 2047},
      {"toe in the following week", 1562, 603000, 538, 7200 / 16, 1563},
      {"toe in the following week after 2019", 2395, 604000, 2395 % 1024, 0, 2396},
      {"toe in the previous week", 1562, 100, 538, 597600 / 16, 1561},
  };
  for (const Case& c : cases) {
    NavFields f = sampleFields();
    f.week10 = c.week10;
    f.toe = c.toe;
    const int64_t transmit = c.transmitWeek * secondsPerWeek + c.transmitSow;
    // The header time is 18 s later than the transmission, and the decoder has to return the
    // earlier time. Near a week's end the two fall into different weeks.
    const broadcast eph = decodeEphemeris(f, uint32_t(transmit + 18));
    EXPECT_EQ(eph.GPSWeek, c.expectedWeek) << c.name;
    EXPECT_EQ(eph.TransmitTime, double(transmit)) << c.name;
  }
}

TEST(RTIGSEphemeris, RejectedRecordsLeaveTheContainerUnchanged) {
  const QByteArray good = ephemerisRecord(1000, 7, subframes(sampleFields()));
  CGPS_Transform transform;
  rtigs_ephemeris header{};
  short prn = 0;
  ASSERT_EQ(transform.Decode_RTIGS_Eph(bytes(good), uint16_t(good.size()), header, prn), 1);
  EXPECT_EQ(prn, 7);
  // Copies of all 32 slots, not just the filled slot 7, so that a write to a wrong slot is found
  // too.
  std::vector<reducedbeph> before;
  for (int p = 1; p <= 32; ++p) {
    before.push_back(*transform.ephemeris(p));
  }
  QByteArray wrongType = good;
  wrongType[0] = 0;
  wrongType[1] = char(200);
  // The rejected records have another time and default fields, so even partly stored data would
  // differ from slot 7. Two fail by PRN, one by record type and one by being cut to 83 bytes.
  const QByteArray rejected[] = {
      ephemerisRecord(2000, 0, subframes(NavFields{})),
      ephemerisRecord(2000, 33, subframes(NavFields{})),
      wrongType,
      ephemerisRecord(2000, 7, subframes(NavFields{})).left(83),
  };
  for (const QByteArray& record : rejected) {
    // A value no record can deliver, to show that a rejected call leaves the output PRN alone.
    prn = -5;
    EXPECT_EQ(transform.Decode_RTIGS_Eph(bytes(record), uint16_t(record.size()), header, prn), -1);
    EXPECT_EQ(prn, -5);
  }
  for (int p = 1; p <= 32; ++p) {
    // PRNs start at 1 and the vector at 0, hence p - 1. memcmp compares the whole structure,
    // including fields the conversion does not use.
    EXPECT_EQ(std::memcmp(transform.ephemeris(p), &before[p - 1], sizeof(reducedbeph)), 0) << p;
  }
  EXPECT_EQ(transform.ephemeris(0), nullptr);
  EXPECT_EQ(transform.ephemeris(33), nullptr);
}

TEST(RTIGSEphemeris, EmptySlotLeavesTheOutputUntouched) {
  CGPS_Transform transform;
  broadcast eph{};
  // A marker outside the valid PRNs: if it survives, the conversion has not written the PRN.
  eph.prn = 99;
  transform.TNAV_To_BEPH(transform.ephemeris(5), &eph);
  EXPECT_EQ(eph.prn, 99);
  // ephemeris() returns null for a PRN out of range, so its result can be passed on without a
  // check.
  transform.TNAV_To_BEPH(nullptr, &eph);
  EXPECT_EQ(eph.prn, 99);
}
