// Ephemeris messages 1042 (BeiDou), 1044 (QZSS), 1045 and 1046 (Galileo
// F/NAV and I/NAV) built by hand: bit widths, signedness, scale factors, the
// full weeks, and a message cut short.
#include <gtest/gtest.h>

#include <cmath>

#include "rtcm3frames.h"
#include "rtcm3support.h"

using namespace rtcm3test;

namespace {

// About 6.8e-15 above the double nearest to pi, some 15 units in the last place. EXPECT_DOUBLE_EQ
// tolerates 4, so expected values built on M_PI would fail.
constexpr double pi = 3.1415926535898;  // the ICDs' value
// A power of two is exact in a double, so the scaling adds no rounding of its own to an expected
// value.
double p2(int exponent) { return std::ldexp(1.0, exponent); }

// GPS week 2304 (2024-03-06).
const QDateTime captureDay(QDate(2024, 3, 6), QTime(16, 35, 0), Qt::UTC);

// Many raw values sit at the end of their field's range, where a wrong width or sign shows: idot
// -8192 is the lowest 14-bit signed number, af1 1048575 the highest 21-bit one, af0 -2^30 the
// lowest 31-bit one.
TEST(GalileoEphemeris, INavEveryFieldWithItsScaleFactorAndTheFullWeek) {
  fixedClock clock(captureDay);
  RTCM3Decoder decoder;
  ephemerisCollector collected(decoder.ephemerisSender());
  galileoEphemerisFields f;
  f.messageNumber = 1046;
  f.satellite = 36;
  f.week = 1280;  // GPS week 2304
  f.iodNav = 1023;
  f.sisa = 107;
  f.idot = -8192;
  f.toc = 16383;
  f.af2 = -32;
  f.af1 = 1048575;
  f.af0 = -1073741824;
  f.crs = -32768;
  f.deltaN = 4000;
  // The lowest 32-bit signed value, -2^31. Scaled by pi * 2^-31 it must come out as exactly -pi.
  f.m0 = -2147483647LL - 1;
  f.cuc = -2;
  // All 32 bits set: read as signed this would be -1, read as unsigned it gives an eccentricity
  // just under 0.5.
  f.e = 4294967295ULL;
  f.cus = 3;
  f.sqrtA = 2852000000ULL;
  f.toe = 5300;
  f.cic = -4;
  f.omega0 = 2147483647;
  f.cis = 5;
  f.i0 = 660000000;
  f.crc = 6000;
  f.omega = -1000000000;
  f.omegaDot = -8388608;
  f.bgdE5aE1 = -512;
  f.bgdE5bE1 = 511;
  f.e5bHealth = 2;
  f.e5bInvalid = 1;
  f.e1bHealth = 3;
  f.e1bInvalid = 0;
  EXPECT_EQ(decode(decoder, galileoEphemeris(f)), 0);
  // ASSERT and not EXPECT, since the next statement indexes the first element and must not run on
  // an empty list.
  ASSERT_EQ(collected.galileo.size(), 1u);
  const galileoephemeris& e = collected.galileo[0];
  EXPECT_EQ(e.flags, galEphINav);
  EXPECT_EQ(e.satellite, 36);
  // Galileo weeks count from GPS week 1024: 1280 + 1024 = 2304.
  EXPECT_EQ(e.gpsWeek, 2304);
  EXPECT_EQ(e.iodNav, 1023);
  EXPECT_EQ(e.sisaIndex, 107);
  EXPECT_DOUBLE_EQ(e.iDot, -8192 * pi * p2(-43));
  // The time comes out in seconds and is not wrapped: 16383 * 60 = 982980, more than the 604800 s
  // of a week.
  EXPECT_EQ(e.toc, 16383 * 60);
  EXPECT_DOUBLE_EQ(e.af2, -32 * p2(-59));
  EXPECT_DOUBLE_EQ(e.af1, 1048575 * p2(-46));
  EXPECT_DOUBLE_EQ(e.af0, -1073741824 * p2(-34));
  EXPECT_DOUBLE_EQ(e.crs, -32768 * p2(-5));
  EXPECT_DOUBLE_EQ(e.deltaN, 4000 * pi * p2(-43));
  EXPECT_DOUBLE_EQ(e.m0, -pi);
  EXPECT_DOUBLE_EQ(e.cuc, -2 * p2(-29));
  EXPECT_DOUBLE_EQ(e.e, 4294967295.0 * p2(-33));
  EXPECT_DOUBLE_EQ(e.cus, 3 * p2(-29));
  EXPECT_DOUBLE_EQ(e.sqrtA, 2852000000.0 * p2(-19));
  EXPECT_EQ(e.toe, 5300 * 60);
  EXPECT_DOUBLE_EQ(e.cic, -4 * p2(-29));
  EXPECT_DOUBLE_EQ(e.omega0, 2147483647.0 * pi * p2(-31));
  EXPECT_DOUBLE_EQ(e.cis, 5 * p2(-29));
  EXPECT_DOUBLE_EQ(e.i0, 660000000.0 * pi * p2(-31));
  EXPECT_DOUBLE_EQ(e.crc, 6000 * p2(-5));
  EXPECT_DOUBLE_EQ(e.omega, -1000000000.0 * pi * p2(-31));
  EXPECT_DOUBLE_EQ(e.omegaDot, -8388608 * pi * p2(-43));
  EXPECT_DOUBLE_EQ(e.bgdE5aE1, -512 * p2(-32));
  EXPECT_DOUBLE_EQ(e.bgdE5bE1, 511 * p2(-32));
  EXPECT_EQ(e.e5bHealth, 2);
  EXPECT_EQ(e.e5bDataInvalid, 1);
  EXPECT_EQ(e.e1bHealth, 3);
  EXPECT_EQ(e.e1bDataInvalid, 0);
  // Not part of I/NAV, so it has to stay 0 while both other health values are set.
  EXPECT_EQ(e.e5aHealth, 0);
}

TEST(GalileoEphemeris, FNavCarriesTheE5aHealthOnly) {
  fixedClock clock(captureDay);
  RTCM3Decoder decoder;
  ephemerisCollector collected(decoder.ephemerisSender());
  galileoEphemerisFields f;
  f.messageNumber = 1045;
  f.week = 1279;  // the week before the reference
  f.bgdE5aE1 = 100;
  f.e5aHealth = 1;
  f.e5aInvalid = 1;
  decode(decoder, galileoEphemeris(f));
  ASSERT_EQ(collected.galileo.size(), 1u);
  const galileoephemeris& e = collected.galileo[0];
  EXPECT_EQ(e.flags, galEphFNav);
  // 1279 + 1024 = 2303: the week sent must win, not be pulled to the week of the fixed clock.
  EXPECT_EQ(e.gpsWeek, 2303);
  EXPECT_DOUBLE_EQ(e.bgdE5aE1, 100 * p2(-32));
  EXPECT_EQ(e.bgdE5bE1, 0.0);
  EXPECT_EQ(e.e5aHealth, 1);
  EXPECT_EQ(e.e5aDataInvalid, 1);
}

// The scale factors differ from Galileo's under the same field names: crs has 2^-6 instead of
// 2^-5, cuc 2^-31 instead of 2^-29, and times count in 8 s instead of 60 s. Code shared between
// the systems must keep them apart.
TEST(BeidouEphemeris, EveryFieldWithItsScaleFactorAndTheBeidouWeek) {
  fixedClock clock(captureDay);
  RTCM3Decoder decoder;
  ephemerisCollector collected(decoder.ephemerisSender());
  beidouEphemerisFields f;
  f.satellite = 63;
  f.week = 948;  // 2304 - 1356
  f.ura = 15;
  f.idot = 8191;
  f.aode = 31;
  f.toc = 131071;
  f.af2 = -1024;
  f.af1 = 2097151;
  f.af0 = -8388608;
  // Differs from aode (31), so that mixing up the two ages of data would show.
  f.aodc = 17;
  f.crs = -131072;
  f.deltaN = -32768;
  f.m0 = 123456789;
  f.cuc = 131071;
  f.e = 1234567;
  f.cus = -5;
  f.sqrtA = 2770000000ULL;
  f.toe = 39600;
  f.cic = 6;
  f.omega0 = -7;
  f.cis = 8;
  f.i0 = 9;
  f.crc = -10;
  f.omega = 11;
  f.omegaDot = 8388607;
  f.tgd1 = 24;
  f.tgd2 = -512;
  f.health = 1;
  decode(decoder, beidouEphemeris(f));
  ASSERT_EQ(collected.beidou.size(), 1u);
  const beidouephemeris& e = collected.beidou[0];
  EXPECT_EQ(e.satellite, 63);
  // Kept in BeiDou's own count, unlike the Galileo week, which is converted to a GPS week.
  EXPECT_EQ(e.bdtWeek, 948);
  EXPECT_EQ(e.uraIndex, 15);
  EXPECT_DOUBLE_EQ(e.iDot, 8191 * pi * p2(-43));
  EXPECT_EQ(e.aode, 31);
  EXPECT_EQ(e.toc, 131071 * 8);
  EXPECT_DOUBLE_EQ(e.af2, -1024 * p2(-66));
  EXPECT_DOUBLE_EQ(e.af1, 2097151 * p2(-50));
  EXPECT_DOUBLE_EQ(e.af0, -8388608 * p2(-33));
  EXPECT_EQ(e.aodc, 17);
  EXPECT_DOUBLE_EQ(e.crs, -131072 * p2(-6));
  EXPECT_DOUBLE_EQ(e.deltaN, -32768 * pi * p2(-43));
  EXPECT_DOUBLE_EQ(e.m0, 123456789 * pi * p2(-31));
  EXPECT_DOUBLE_EQ(e.cuc, 131071 * p2(-31));
  EXPECT_DOUBLE_EQ(e.e, 1234567 * p2(-33));
  EXPECT_DOUBLE_EQ(e.cus, -5 * p2(-31));
  EXPECT_DOUBLE_EQ(e.sqrtA, 2770000000.0 * p2(-19));
  EXPECT_EQ(e.toe, 39600 * 8);
  EXPECT_DOUBLE_EQ(e.cic, 6 * p2(-31));
  EXPECT_DOUBLE_EQ(e.omega0, -7 * pi * p2(-31));
  EXPECT_DOUBLE_EQ(e.cis, 8 * p2(-31));
  EXPECT_DOUBLE_EQ(e.i0, 9 * pi * p2(-31));
  EXPECT_DOUBLE_EQ(e.crc, -10 * p2(-6));
  EXPECT_DOUBLE_EQ(e.omega, 11 * pi * p2(-31));
  EXPECT_DOUBLE_EQ(e.omegaDot, 8388607 * pi * p2(-43));
  // The group delays count in units of 0.1 ns, a decimal scale and not a power of two: 24 gives
  // 2.4 ns, -512 gives -51.2 ns.
  EXPECT_DOUBLE_EQ(e.tgd1, 2.4e-9);
  EXPECT_DOUBLE_EQ(e.tgd2, -512e-10);
  EXPECT_EQ(e.svHealth, 1);
}

// Here the week has only 10 bits, so the expected full week depends on the fixed clock as well as
// on the message.
TEST(QzssEphemeris, EveryFieldWithItsScaleFactorAndTheFullWeek) {
  fixedClock clock(captureDay);
  RTCM3Decoder decoder;
  ephemerisCollector collected(decoder.ephemerisSender());
  qzssEphemerisFields f;
  f.satellite = 10;
  f.toc = 65535;
  f.af2 = -128;
  f.af1 = 32767;
  f.af0 = -2097152;
  f.iode = 255;
  f.crs = -32768;
  f.deltaN = 1;
  f.m0 = -2;
  f.cuc = 3;
  f.e = 4294967295ULL;
  f.cus = -4;
  f.sqrtA = 3400000000ULL;
  f.toe = 20250;
  f.cic = 5;
  f.omega0 = -6;
  f.cis = 7;
  f.i0 = -8;
  f.crc = 9;
  f.omega = -10;
  f.omegaDot = -8388608;
  f.idot = -8192;
  f.codesOnL2 = 2;
  f.week = 256;  // GPS week 2304 modulo 1024
  f.ura = 3;
  f.health = 63;
  f.tgd = -128;
  f.iodc = 1023;
  f.fit = 1;
  decode(decoder, qzssEphemeris(f));
  ASSERT_EQ(collected.qzss.size(), 1u);
  const qzssephemeris& e = collected.qzss[0];
  EXPECT_EQ(e.satellite, 10);
  EXPECT_EQ(e.toc, 65535 * 16);
  EXPECT_DOUBLE_EQ(e.af2, -128 * p2(-55));
  EXPECT_DOUBLE_EQ(e.af1, 32767 * p2(-43));
  EXPECT_DOUBLE_EQ(e.af0, -2097152 * p2(-31));
  EXPECT_EQ(e.iode, 255);
  EXPECT_DOUBLE_EQ(e.crs, -32768 * p2(-5));
  EXPECT_DOUBLE_EQ(e.deltaN, pi * p2(-43));
  EXPECT_DOUBLE_EQ(e.m0, -2 * pi * p2(-31));
  EXPECT_DOUBLE_EQ(e.cuc, 3 * p2(-29));
  EXPECT_DOUBLE_EQ(e.e, 4294967295.0 * p2(-33));
  EXPECT_DOUBLE_EQ(e.cus, -4 * p2(-29));
  EXPECT_DOUBLE_EQ(e.sqrtA, 3400000000.0 * p2(-19));
  EXPECT_EQ(e.toe, 20250 * 16);
  EXPECT_DOUBLE_EQ(e.cic, 5 * p2(-29));
  EXPECT_DOUBLE_EQ(e.omega0, -6 * pi * p2(-31));
  EXPECT_DOUBLE_EQ(e.cis, 7 * p2(-29));
  EXPECT_DOUBLE_EQ(e.i0, -8 * pi * p2(-31));
  EXPECT_DOUBLE_EQ(e.crc, 9 * p2(-5));
  EXPECT_DOUBLE_EQ(e.omega, -10 * pi * p2(-31));
  EXPECT_DOUBLE_EQ(e.omegaDot, -8388608 * pi * p2(-43));
  EXPECT_DOUBLE_EQ(e.iDot, -8192 * pi * p2(-43));
  EXPECT_EQ(e.codesOnL2, 2);
  // 256 + 2 * 1024 = 2304. The message cannot tell the number of rollovers; a clock some twenty
  // years off would call for another week.
  EXPECT_EQ(e.gpsWeek, 2304);
  EXPECT_EQ(e.uraIndex, 3);
  EXPECT_EQ(e.svHealth, 63);
  EXPECT_DOUBLE_EQ(e.tgd, -128 * p2(-31));
  EXPECT_EQ(e.iodc, 1023);
  EXPECT_EQ(e.fitIntervalFlag, 1);
}

TEST(GnssEphemerides, AMessageCutShortGivesNone) {
  fixedClock clock(captureDay);
  RTCM3Decoder decoder;
  ephemerisCollector collected(decoder.ephemerisSender());
  // One decoder takes all three messages in turn, so a failure must not leave anything behind that
  // a later one completes.
  for (const std::string& whole : {galileoEphemeris({}), beidouEphemeris({}), qzssEphemeris({})}) {
    // Strips the frame: 3 bytes of preamble and length in front, 3 bytes of CRC at the end.
    const std::string payload = whole.substr(3, whole.size() - 6);
    // The shortened payload gets a frame of its own. Cutting the finished frame instead would only
    // look like one whose last bytes are still to come.
    EXPECT_EQ(decode(decoder, framed(payload.substr(0, payload.size() - 2))), -1);
  }
  EXPECT_TRUE(collected.galileo.empty());
  EXPECT_TRUE(collected.beidou.empty());
  EXPECT_TRUE(collected.qzss.empty());
}

}  // namespace
