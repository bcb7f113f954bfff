// Ephemeris messages 1019 and 1020 built by hand: bit widths, signedness,
// scale factors, the 10-bit GPS week, and the hand-over through ephSender.
#include <gtest/gtest.h>

#include <cmath>

#include "rtcm3frames.h"
#include "rtcm3support.h"

using namespace rtcm3test;

namespace {

// Builds ephemeris messages field by field, decodes them and compares the records that arrive
// through the decoder's ephemerisSender. Each test first fixes the host clock, because the full
// GPS week and the GLONASS reference time are derived from it. An ephemerisCollector must be
// attached before decode is called, as it gathers the records while the decoder emits them. The
// field structs hold raw integers as transmitted, and the expectations apply the scale factors on
// their own.
constexpr double pi = 3.1415926535898;  // IS-GPS-200

// Many fields sit at the limit of their width, so a wrong bit count, sign or scale shows up in
// that field or shifts the ones behind it.
TEST(GpsEphemeris, EveryFieldWithItsScaleFactor) {
  fixedClock clock(QDateTime(QDate(2008, 7, 1), QTime(0, 0), Qt::UTC));
  RTCM3Decoder decoder;
  ephemerisCollector collected(decoder.ephemerisSender());
  gpsEphemerisFields f;
  f.satellite = 31;
  // The host date lies in week 1486, so the 10-bit value 463 must resolve to 1024 + 463 = 1487,
  // one week ahead, and not to 463 or 2511.
  f.week = 463;
  f.ura = 6;
  f.codesOnL2 = 2;
  f.idot = -8192;  // most negative 14-bit value
  f.iode = 255;
  // Scaled by 16 this is 1048560 s, more than a week. The decoder is expected to pass it on as it
  // is, without a range check.
  f.toc = 65535;
  f.af2 = -1;
  f.af1 = 32767;
  f.af0 = -2097152;
  f.iodc = 1023;
  f.crs = -32768;
  f.deltaN = 12345;
  // The lowest 32-bit value, -2^31, which the scale of 2^-31 semicircles turns into exactly -pi.
  // It is written as a difference because the literal 2147483648 does not fit a 32-bit int.
  f.m0 = -2147483647LL - 1;
  f.cuc = -1234;
  // All 32 bits are set. The field is unsigned, and a signed read would give a tiny negative
  // eccentricity instead of nearly 0.5.
  f.e = 4294967295ULL;
  f.cus = 4321;
  // Also above 2^31, so it has to be read unsigned; it stands for about 5153.66 after scaling by
  // 2^-19.
  f.sqrtA = 2702000000ULL;
  f.toe = 32400;
  f.cic = -7;
  f.omega0 = 2147483647;
  f.cis = 9;
  f.i0 = 660000000;
  f.crc = 5990;
  f.omega = -1000000000;
  f.omegaDot = -8388608;
  f.tgd = -128;
  f.health = 63;
  f.l2PFlag = 1;
  f.fit = 1;
  EXPECT_EQ(decode(decoder, gpsEphemeris(f)), 0);
  ASSERT_EQ(collected.gps.size(), 1u);
  const gpsephemeris& e = collected.gps[0];
  EXPECT_EQ(e.satellite, 31);
  EXPECT_EQ(e.gpsWeek, 1487);
  EXPECT_EQ(e.uraIndex, 6);
  // codesOnL2 = 2 sets the C/A flag and l2PFlag the P code data flag. The comparison is exact, so
  // the fit bit must not add a flag.
  EXPECT_EQ(e.flags, gpsEphL2CACode | gpsEphL2PCodeData);
  // Angles are sent in semicircles and multiplied by pi. The decoder has to use the same 14-digit
  // pi, since EXPECT_DOUBLE_EQ allows 4 units in the last place and the full double value of pi is
  // farther away than that.
  EXPECT_DOUBLE_EQ(e.iDot, -8192 * pi * std::ldexp(1.0, -43));
  EXPECT_EQ(e.iode, 255);
  EXPECT_EQ(e.toc, 65535 * 16);
  EXPECT_DOUBLE_EQ(e.af2, -std::ldexp(1.0, -55));
  EXPECT_DOUBLE_EQ(e.af1, 32767 * std::ldexp(1.0, -43));
  EXPECT_DOUBLE_EQ(e.af0, -2097152 * std::ldexp(1.0, -31));
  EXPECT_EQ(e.iodc, 1023);
  EXPECT_DOUBLE_EQ(e.crs, -32768 * std::ldexp(1.0, -5));
  EXPECT_DOUBLE_EQ(e.deltaN, 12345 * pi * std::ldexp(1.0, -43));
  EXPECT_DOUBLE_EQ(e.m0, -pi);
  EXPECT_DOUBLE_EQ(e.cuc, -1234 * std::ldexp(1.0, -29));
  EXPECT_DOUBLE_EQ(e.e, 4294967295.0 * std::ldexp(1.0, -33));
  EXPECT_DOUBLE_EQ(e.cus, 4321 * std::ldexp(1.0, -29));
  EXPECT_DOUBLE_EQ(e.sqrtA, 2702000000.0 * std::ldexp(1.0, -19));
  EXPECT_EQ(e.toe, 32400 * 16);
  EXPECT_DOUBLE_EQ(e.cic, -7 * std::ldexp(1.0, -29));
  EXPECT_DOUBLE_EQ(e.omega0, 2147483647.0 * pi * std::ldexp(1.0, -31));
  EXPECT_DOUBLE_EQ(e.cis, 9 * std::ldexp(1.0, -29));
  EXPECT_DOUBLE_EQ(e.i0, 660000000.0 * pi * std::ldexp(1.0, -31));
  EXPECT_DOUBLE_EQ(e.crc, 5990 * std::ldexp(1.0, -5));
  EXPECT_DOUBLE_EQ(e.omega, -1000000000.0 * pi * std::ldexp(1.0, -31));
  EXPECT_DOUBLE_EQ(e.omegaDot, -8388608 * pi * std::ldexp(1.0, -43));
  EXPECT_DOUBLE_EQ(e.tgd, -128 * std::ldexp(1.0, -31));
  EXPECT_EQ(e.svHealth, 63);
  // No field of the message built above sets tow, and the record reports 0.
  EXPECT_EQ(e.tow, 0);
}

TEST(GpsEphemeris, CodesOnL2AndSbasIds) {
  fixedClock clock(QDateTime(QDate(2009, 12, 18), QTime(23, 7, 0), Qt::UTC));
  RTCM3Decoder decoder;
  ephemerisCollector collected(decoder.ephemerisSender());
  std::string stream;
  for (int codes = 0; codes < 4; ++codes) {
    gpsEphemerisFields f;
    // IDs from 40 on belong to SBAS satellites and come out with 80 added, so 40 becomes 120.
    f.satellite = codes == 3 ? 40 : 1;
    f.week = 538;
    f.codesOnL2 = codes;
    stream += gpsEphemeris(f);
  }
  decode(decoder, stream);
  ASSERT_EQ(collected.gps.size(), 4u);
  // The two bits of codesOnL2 map to one flag each: 0 sets none, 1 the P code, 2 the C/A code and
  // 3 both.
  EXPECT_EQ(collected.gps[0].flags, 0u);
  EXPECT_EQ(collected.gps[1].flags, gpsEphL2PCode);
  EXPECT_EQ(collected.gps[2].flags, gpsEphL2CACode);
  EXPECT_EQ(collected.gps[3].flags, gpsEphL2PCode | gpsEphL2CACode);
  EXPECT_EQ(collected.gps[0].gpsWeek, 1562);
  EXPECT_EQ(collected.gps[3].satellite, 120);
}

struct weekCase {
  QDate hostDate;
  int weekField;
  int expected;
};

// The 10-bit week resolves to the full week nearest to the time reference.
TEST(GpsEphemeris, WeekNearestToTheReference) {
  // 2025-01-05 is the first day of week 2348. The field 811 could mean 1835 or 2859; 2859 is 511
  // weeks away and 1835 is 513, so 2859 wins. In the same way 813 gives 1837, 511 weeks back,
  // rather than 2861.
  const weekCase cases[] = {
      {QDate(2008, 7, 1), 463, 1487},         {QDate(1999, 8, 15), 0, 1024},
      {QDate(1999, 8, 21), 1023, 1023},       {QDate(2019, 4, 10), 1, 2049},
      {QDate(2025, 1, 5), 2347 - 2048, 2347}, {QDate(2025, 1, 5), 2348 - 2048, 2348},
      {QDate(2025, 1, 5), 2349 - 2048, 2349}, {QDate(2025, 1, 5), 2859 - 2048, 2859},
      {QDate(2025, 1, 5), 1837 - 1024, 1837},
  };
  for (const weekCase& w : cases) {
    // Clock and decoder are new for each case, so no time reference carries over from the one
    // before.
    fixedClock clock(QDateTime(w.hostDate, QTime(12, 0), Qt::UTC));
    RTCM3Decoder decoder;
    ephemerisCollector collected(decoder.ephemerisSender());
    gpsEphemerisFields f;
    f.week = w.weekField;
    decode(decoder, gpsEphemeris(f));
    ASSERT_EQ(collected.gps.size(), 1u);
    EXPECT_EQ(collected.gps[0].gpsWeek, w.expected) << w.hostDate.toString().toStdString();
  }
}

TEST(GlonassEphemeris, EveryFieldWithItsScaleFactor) {
  // Taken before any observation: the reference is the host clock.
  const QDateTime host(QDate(2024, 3, 1), QTime(12, 0, 0), Qt::UTC);
  fixedClock clock(host);
  RTCM3Decoder decoder;
  ephemerisCollector collected(decoder.ephemerisSender());
  glonassEphemerisFields f;
  f.slot = 24;
  // The channel is sent with an offset of 7, so 0 stands for frequency number -7.
  f.channel = 0;
  f.almanacHealth = 1;
  f.almanacHealthAvailable = 0;
  // The two bits of p1 have separate flags. The value 2 sets only gloEphP11True, and FlagsOneByOne
  // covers 1 and 3.
  f.p1 = 2;
  f.tkHours = 13;
  f.tkMinutes = 45;
  f.tk30 = 1;
  f.bnMsb = 1;
  f.p2 = 0;
  f.tb = 95;
  // GLONASS sends these values as a sign and a magnitude, not in two's complement. The pair {true,
  // 8388607} therefore means -8388607.
  f.velocity[0] = {true, 8388607};
  f.position[0] = {false, 67108863};
  f.acceleration[0] = {true, 15};
  f.velocity[1] = {false, 1};
  f.position[1] = {true, 0};  // negative zero
  f.acceleration[1] = {false, 3};
  f.velocity[2] = {true, 123456};
  f.position[2] = {true, 33554432};
  f.acceleration[2] = {true, 0};
  f.p3 = 1;
  f.gamma = {true, 1023};
  f.tau = {false, 2097151};
  f.deltaTau = {true, 15};
  f.age = 31;
  EXPECT_EQ(decode(decoder, glonassEphemeris(f)), 0);
  ASSERT_EQ(collected.glonass.size(), 1u);
  const glonassephemeris& e = collected.glonass[0];
  EXPECT_EQ(e.almanacNumber, 24);
  EXPECT_EQ(e.frequencyNumber, -7);
  EXPECT_EQ(e.flags, gloEphPAvailable | gloEphAlmanacHealthy | gloEphP11True | gloEphUnhealthy |
                         gloEphP3True);
  // 13 h 45 min and one half minute: 46800 + 2700 + 30 = 49530 s.
  EXPECT_EQ(e.tk, 49530);
  EXPECT_EQ(e.tb, 95 * 900);
  EXPECT_DOUBLE_EQ(e.xVel, -8388607 * std::ldexp(1.0, -20));
  EXPECT_DOUBLE_EQ(e.xPos, 67108863 * std::ldexp(1.0, -11));
  EXPECT_DOUBLE_EQ(e.xAcc, -15 * std::ldexp(1.0, -30));
  EXPECT_DOUBLE_EQ(e.yVel, std::ldexp(1.0, -20));
  EXPECT_EQ(e.yPos, 0.0);
  // EXPECT_EQ treats 0.0 and -0.0 as equal, so the sign bit needs its own check. It shows that the
  // sign is applied even to a zero magnitude.
  EXPECT_TRUE(std::signbit(e.yPos));
  EXPECT_DOUBLE_EQ(e.yAcc, 3 * std::ldexp(1.0, -30));
  EXPECT_DOUBLE_EQ(e.zVel, -123456 * std::ldexp(1.0, -20));
  EXPECT_DOUBLE_EQ(e.zPos, -33554432 * std::ldexp(1.0, -11));
  EXPECT_EQ(e.zAcc, 0.0);
  EXPECT_DOUBLE_EQ(e.gamma, -1023 * std::ldexp(1.0, -40));
  EXPECT_DOUBLE_EQ(e.tau, 2097151 * std::ldexp(1.0, -30));
  EXPECT_EQ(e.age, 31);
  int week;
  double second;
  // The record carries the reference time in GPS time, here Friday 12:00:00 UTC plus 18 s, which
  // is second 475218 of the week.
  gpsTimeOf(host, 18, week, second);
  EXPECT_EQ(e.gpsWeek, week);
  EXPECT_EQ(e.gpsTow, int(second));
}

TEST(GlonassEphemeris, FlagsOneByOne) {
  fixedClock clock(QDateTime(QDate(2009, 12, 18), QTime(23, 7, 0), Qt::UTC));
  struct flagCase {
    int almanacHealth, available, p1, bn, p2, p3;
    unsigned expected;
  };
  // The first row is the baseline: gloEphPAvailable is set even when the listed fields are all
  // zero. Each later row adds the flags of one field.
  const flagCase cases[] = {
      {0, 0, 0, 0, 0, 0, gloEphPAvailable},
      {1, 0, 0, 0, 0, 0, gloEphPAvailable | gloEphAlmanacHealthy},
      {0, 1, 0, 0, 0, 0, gloEphPAvailable | gloEphAlmanacHealthOk},
      {0, 0, 1, 0, 0, 0, gloEphPAvailable | gloEphP10True},
      {0, 0, 3, 0, 0, 0, gloEphPAvailable | gloEphP10True | gloEphP11True},
      {0, 0, 0, 1, 0, 0, gloEphPAvailable | gloEphUnhealthy},
      {0, 0, 0, 0, 1, 0, gloEphPAvailable | gloEphP2True},
      {0, 0, 0, 0, 0, 1, gloEphPAvailable | gloEphP3True},
  };
  for (const flagCase& fc : cases) {
    RTCM3Decoder decoder;
    ephemerisCollector collected(decoder.ephemerisSender());
    glonassEphemerisFields f;
    f.almanacHealth = fc.almanacHealth;
    f.almanacHealthAvailable = fc.available;
    f.p1 = fc.p1;
    f.bnMsb = fc.bn;
    f.p2 = fc.p2;
    f.p3 = fc.p3;
    decode(decoder, glonassEphemeris(f));
    ASSERT_EQ(collected.glonass.size(), 1u);
    EXPECT_EQ(collected.glonass[0].flags, fc.expected);
  }
}

TEST(Ephemeris, TruncatedMessagesAreDropped) {
  fixedClock clock(QDateTime(QDate(2009, 12, 18), QTime(23, 7, 0), Qt::UTC));
  RTCM3Decoder decoder;
  ephemerisCollector collected(decoder.ephemerisSender());
  // The payloads cut short, with a valid frame around each.
  const std::string gps = gpsEphemeris({});
  const std::string glonass = glonassEphemeris({});
  // substr skips the three header bytes and keeps the first 40 of 61 payload bytes. frame puts a
  // matching length and CRC around them, so only the length check of the message decoder can
  // reject the message.
  const std::string shortGps = frame(gps.substr(3, 40));
  const std::string shortGlonass = frame(glonass.substr(3, 30));
  EXPECT_EQ(decode(decoder, shortGps + shortGlonass), -1);
  EXPECT_TRUE(collected.gps.empty());
  EXPECT_TRUE(collected.glonass.empty());
}

TEST(Ephemeris, WithoutReceiverTheDecoderStillWorks) {
  // Nothing connected: the records are deleted (LeakSanitizer watches this).
  fixedClock clock(QDateTime(QDate(2009, 12, 18), QTime(23, 7, 0), Qt::UTC));
  RTCM3Decoder decoder;
  EXPECT_EQ(decode(decoder, gpsEphemeris({}) + glonassEphemeris({})), 0);
}

}  // namespace
