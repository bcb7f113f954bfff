// Navigation record texts (GPS and GLONASS in RINEX 2.11 and 3.00, Galileo,
// BeiDou and QZSS in 3.04), headers, file names and the newer-ephemeris rule.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QString>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "kvtnavrecord.h"
#include "testsupport.h"

namespace {

// The records of make_golden_records.py.
gpsephemeris gpsPrn03() {
  // Value-initialising zeroes the whole structure first, so a field this builder leaves out enters
  // the record text as 0 rather than as stack garbage.
  gpsephemeris ep{};
  ep.flags = gpsEphL2PCode;
  ep.satellite = 3;
  ep.iode = 68;
  ep.uraIndex = 1;
  ep.svHealth = 0;
  ep.gpsWeek = 1562;
  ep.iodc = 68;
  // 515220 s is five days plus 23:07:00, a Friday night, while toc and toe of 518400 s are exactly
  // six days, Saturday 00:00:00. The record's epoch therefore falls on the day after reception.
  ep.tow = 515220;
  ep.toc = 518400;
  ep.toe = 518400;
  ep.af0 = 0.489834230393e-03;
  ep.af1 = 0.522959453519e-11;
  ep.af2 = 0.0;
  ep.crs = -0.228125e+01;
  ep.deltaN = 0.529879214453e-08;
  ep.m0 = 0.960630544678;
  ep.cuc = -0.465661287308e-07;
  ep.e = 0.127291339450e-01;
  ep.cus = 0.915490090847e-05;
  ep.sqrtA = 0.515367845154e+04;
  ep.cic = -0.130385160446e-06;
  ep.omega0 = 0.108459207992e+01;
  ep.cis = 0.931322574615e-07;
  ep.i0 = 0.926542338573;
  ep.crc = 0.187343750000e+03;
  ep.omega = 0.973659372090;
  ep.omegaDot = -0.844606609827e-08;
  ep.iDot = 0.442161274935e-09;
  ep.tgd = -0.419095158577e-08;
  return ep;
}

// Stresses field widths and signs: iode 255, iodc 1023 and svHealth 63 are the largest values of
// 8, 10 and 6 bits, 32 is the highest satellite number that can be stored, and many orbit terms
// are negative. The toc of 222336 s is Tuesday 13:45:36, so the epoch has hours, minutes and
// seconds that are not zero.
gpsephemeris gpsPrn32() {
  gpsephemeris ep{};
  ep.flags = gpsEphL2PCodeData | gpsEphL2PCode | gpsEphL2CACode;
  ep.satellite = 32;
  ep.iode = 255;
  ep.uraIndex = 7;
  ep.svHealth = 63;
  ep.gpsWeek = 1487;
  ep.iodc = 1023;
  ep.tow = 0;
  ep.toc = 222336;
  ep.toe = 222336;
  ep.af0 = -0.1234567890123e-03;
  ep.af1 = -0.5e-11;
  ep.af2 = 0.25e-16;
  ep.crs = -0.5e+02;
  ep.deltaN = 0.4e-08;
  ep.m0 = -0.3141592653590e+01;
  ep.cuc = 0.1e-05;
  ep.e = 0.0;
  ep.cus = -0.1e-05;
  ep.sqrtA = 0.51536e+04;
  ep.cic = 0.0;
  ep.omega0 = -0.2;
  ep.cis = -0.3e-07;
  ep.i0 = 0.95;
  ep.crc = 0.3e+03;
  ep.omega = -0.5;
  ep.omegaDot = -0.8e-08;
  ep.iDot = -0.2e-09;
  ep.tgd = 0.0;
  return ep;
}

// tb and tk count seconds of the Moscow day, three hours ahead of UTC. Thus tb 8100 is 02:15:00 in
// Moscow but 23:15:00 UTC of the day before, which agrees with the Friday 23:07:00 of gpsTow. The
// reference time tests below depend on this crossing of midnight.
glonassephemeris gloSlot08() {
  glonassephemeris ep{};
  ep.gpsWeek = 1562;
  ep.gpsTow = 515220;
  ep.flags = gloEphPAvailable;
  ep.almanacNumber = 8;
  ep.frequencyNumber = 6;
  ep.tb = 8100;
  ep.tk = 7530;
  ep.age = 0;
  ep.tau = 0.794976949692e-04;
  ep.gamma = 0.909494701773e-12;
  ep.xPos = -0.139236352539e+05;
  ep.xVel = 0.203822517395e+01;
  ep.xAcc = -0.931322574615e-09;
  ep.yPos = -0.137917080078e+05;
  ep.yVel = 0.924707412720;
  ep.yAcc = 0.0;
  ep.zPos = 0.163287265625e+05;
  ep.zVel = 0.252017974854e+01;
  ep.zAcc = -0.279396772385e-08;
  return ep;
}

// The counterpart to slot 8: the highest slot that can be stored, a negative frequency number, the
// unhealthy flag, a nonzero age, and signs reversed in several terms. Here tb 47700 is 13:15 in
// Moscow and 10:15 UTC, so both clocks show the same date.
glonassephemeris gloSlot24() {
  glonassephemeris ep{};
  ep.gpsWeek = 1487;
  ep.gpsTow = 295214;
  ep.flags = gloEphPAvailable | gloEphUnhealthy;
  ep.almanacNumber = 24;
  ep.frequencyNumber = -7;
  ep.tb = 47700;
  ep.tk = 3600;
  ep.age = 5;
  ep.tau = -0.15e-04;
  ep.gamma = -0.1818989403546e-11;
  ep.xPos = 0.1e+05;
  ep.xVel = -0.25e+01;
  ep.xAcc = 0.1862645149231e-08;
  ep.yPos = -0.2e+05;
  ep.yVel = 0.0;
  ep.yAcc = -0.9313225746155e-09;
  ep.zPos = 0.5e+04;
  ep.zVel = 0.125e+01;
  ep.zAcc = 0.0;
  return ep;
}

// The I/NAV case fills both group delays and the E1-B and E5b status fields with differing values
// (1, 2, 3), so that a swapped field would change the text. The E5a status fields stay zero. A
// sisaIndex of 107 stands for 3.12 m.
galileoephemeris galE05INav() {
  galileoephemeris ep{};
  ep.flags = galEphINav;
  ep.satellite = 5;
  ep.gpsWeek = 2304;
  ep.toc = 318000;
  ep.iodNav = 22;
  ep.sisaIndex = 107;
  ep.af0 = 0.472870748490e-02;
  ep.af1 = 0.355271367880e-11;
  ep.crs = -0.441875e+02;
  ep.deltaN = 0.367408161168e-08;
  ep.m0 = 0.216076346001;
  ep.cuc = -0.198185443878e-05;
  ep.e = 0.239691114984e-03;
  ep.cus = 0.415928661823e-05;
  ep.sqrtA = 0.544059229660e+04;
  ep.toe = 318000;
  ep.cic = -0.558793544769e-08;
  ep.omega0 = -0.769953429182;
  ep.cis = -0.558793544769e-08;
  ep.i0 = 0.960624849538;
  ep.crc = 0.248156250000e+03;
  ep.omega = -0.140397301368e+01;
  ep.omegaDot = -0.593238996500e-08;
  ep.iDot = -0.985755346381e-10;
  ep.bgdE5aE1 = 0.442378222942e-08;
  ep.bgdE5bE1 = 0.488944351673e-08;
  ep.e1bDataInvalid = 1;
  ep.e1bHealth = 2;
  ep.e5bHealth = 3;
  return ep;
}

// The F/NAV case sets only the E5a status fields and the E5a group delay; bgdE5bE1 and the E1-B
// and E5b fields stay zero. Its sisaIndex of 255 gives no accuracy, which galileoSisa reports as
// -1.
galileoephemeris galE03FNav() {
  galileoephemeris ep{};
  ep.flags = galEphFNav;
  ep.satellite = 3;
  ep.gpsWeek = 2304;
  ep.toc = 318000;
  ep.iodNav = 22;
  ep.sisaIndex = 255;
  ep.af0 = -0.100031145848e-03;
  ep.af1 = -0.267164068646e-11;
  ep.crs = -0.40125e+02;
  ep.deltaN = 0.366443835285e-08;
  ep.m0 = -0.170074674876e+01;
  ep.cuc = -0.187940895557e-05;
  ep.e = 0.225463765673e-03;
  ep.cus = 0.428780913353e-05;
  ep.sqrtA = 0.544059241486e+04;
  ep.toe = 318000;
  ep.cic = -0.316649675369e-07;
  ep.omega0 = -0.769956502773;
  ep.cis = -0.316649675369e-07;
  ep.i0 = 0.960611412635;
  ep.crc = 0.247906250000e+03;
  ep.omega = -0.266563868164;
  ep.omegaDot = -0.588845956369e-08;
  ep.iDot = -0.978612191697e-10;
  ep.bgdE5aE1 = 0.302679836750e-08;
  ep.e5aDataInvalid = 1;
  ep.e5aHealth = 1;
  return ep;
}

// bdtWeek counts from BeiDou's own epoch, 1356 weeks after that of GPS: 948 + 1356 = 2304, the
// week of the Galileo and QZSS samples. Putting a GPS week here would move the record by 26 years.
beidouephemeris bdsC12() {
  beidouephemeris ep{};
  ep.satellite = 12;
  ep.bdtWeek = 948;
  ep.toc = 316800;
  ep.aode = 3;
  ep.aodc = 2;
  ep.uraIndex = 0;
  ep.af0 = -0.212176935747e-03;
  ep.af1 = -0.777866659973e-11;
  ep.af2 = -0.135525271561e-18;
  ep.crs = -0.102984375e+03;
  ep.deltaN = 0.354229040776e-08;
  ep.m0 = -0.356393148839;
  ep.cuc = -0.509247183800e-05;
  ep.e = 0.110034074169e-02;
  ep.cus = 0.486243516207e-05;
  ep.sqrtA = 0.528262901497e+04;
  ep.toe = 316800;
  ep.cic = 0.409781932831e-07;
  ep.omega0 = 0.285652295950e+01;
  ep.cis = -0.186264514923e-07;
  ep.i0 = 0.982876042721;
  ep.crc = 0.274093750000e+03;
  ep.omega = -0.146761244148e+01;
  ep.omegaDot = -0.695457540027e-08;
  ep.iDot = -0.424303388225e-09;
  ep.tgd1 = 0.24e-08;
  ep.tgd2 = 0.4e-09;
  return ep;
}

// The low eight bits of iodc repeat iode: 291 = 256 + 35. Keep the two in step when changing
// either, or the sample stops being a consistent ephemeris.
qzssephemeris qzsJ02() {
  qzssephemeris ep{};
  ep.satellite = 2;
  ep.gpsWeek = 2304;
  ep.toc = 316800;
  ep.iode = 35;
  ep.iodc = 291;
  ep.uraIndex = 3;
  ep.svHealth = 1;
  ep.codesOnL2 = 2;
  ep.fitIntervalFlag = 1;
  ep.af0 = 0.25e-05;
  ep.af1 = -0.5e-12;
  ep.crs = 0.1e+03;
  ep.deltaN = 0.2e-08;
  ep.m0 = 0.1e+01;
  ep.cuc = 0.3e-05;
  ep.e = 0.75e-01;
  ep.cus = -0.3e-05;
  ep.sqrtA = 0.649327e+04;
  ep.toe = 316800;
  ep.cic = 0.1e-06;
  ep.omega0 = -0.2e+01;
  ep.cis = -0.1e-06;
  ep.i0 = 0.71;
  ep.crc = -0.2e+03;
  ep.omega = -0.15e+01;
  ep.omegaDot = -0.3e-08;
  ep.iDot = 0.1e-09;
  ep.tgd = -0.5e-08;
  return ep;
}

// The version is only a part of the file name: 2 and 3 select the two GPS and GLONASS forms, 304
// the multi-GNSS records, as in eph/bds_c12.v304.golden. The bytes come back unprocessed, so
// spaces and line ends count in the comparisons.
QByteArray golden(const QString& name, int version) {
  return kvttest::readFile(
      kvttest::dataPath(QStringLiteral("eph/%1.v%2.golden").arg(name).arg(version)));
}

}  // namespace

// Every field as printf's "%19.12e": random magnitudes across the range of
// the broadcast values, exact halves of the last digit, and the values that
// are not numbers or have exponents of three digits.
TEST(NavRecord, OrbitFieldIsTheTextOfPrintf) {
  // ASSERT_EQ returns from this lambda alone, not from the test, so a long loop has to ask for
  // itself whether a check failed.
  const auto expectSame = [](double value) {
    char reference[64];
    // The format gives 13 significant digits. A positive value with a two-digit exponent takes 18
    // characters and gets one leading blank, where a minus sign would stand. The width is a
    // minimum: -1e300 needs 20 characters and is not cut.
    std::snprintf(reference, sizeof(reference), "%19.12e", value);
    QByteArray text;
    appendOrbitField(text, value);
    // On failure hexfloat prints the exact bits of the value, which the rounded decimal text
    // cannot give back.
    ASSERT_EQ(text.toStdString(), std::string(reference)) << std::hexfloat << value;
  };
  // A fixed seed repeats the same sequence on each run with a given standard library, so a failing
  // value turns up again.
  std::mt19937_64 random(20261220);
  std::uniform_real_distribution<double> exponent(-40.0, 40.0);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  for (int i = 0; i < 200000; ++i) {
    // Drawing the exponent separately spreads the values evenly over the decades 1e-40 to 1e39; a
    // uniform draw of the value itself would almost never give a small one.
    const double magnitude = mantissa(random) * std::pow(10.0, std::floor(exponent(random)));
    expectSame((random() & 1) ? -magnitude : magnitude);
    // 13 significant digits and a 5 after them: a tie in decimal, not in binary.
    expectSame((double(random() % 10000000000000ULL) + 0.5) * 1e-6);
    // Stops at the first mismatch; otherwise a broken formatter could print up to 400000 failures,
    // two for each pass.
    if (::testing::Test::HasFatalFailure()) {
      return;
    }
  }
  // 1.0000000000005 lies at half of the last printed digit, 5e-324 is the smallest subnormal, and
  // -0.0 must keep its sign although it compares equal to 0.0.
  for (const double special :
       {0.0, -0.0, 0.5, 1.0, 518400.0, 0.0625, 1.0000000000005, 1e-300, -1e300, 5e-324,
        std::numeric_limits<double>::max(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
        -std::numeric_limits<double>::quiet_NaN()}) {
    expectSame(special);
  }
}

// Up to index 6 the metres double every two steps (0, 2, 4, 6 give 2, 4, 8, 16), and from there
// with each step, so index 14 is 16 * 2^8 = 4096. The cases sit on both sides of that change.
TEST(NavRecord, SvAccuracyFromUraIndex) {
  const struct {
    int index;
    double metres;
  } cases[] = {{0, 2.0},  {1, 2.9},  {2, 4.0},  {3, 5.7},     {4, 8.0},    {5, 11.4},
               {6, 16.0}, {7, 32.0}, {8, 64.0}, {14, 4096.0}, {15, 8192.0}};
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(svAccuracy(c.index), c.metres) << "URA index " << c.index;
  }
}

// The result is tk less 10800 s, wrapped into 0 to 86399. For tk 3600 the difference is -7200, and
// adding 86400 gives 79200, or 22:00 UTC of the previous day; tk 10800 is exactly midnight.
TEST(NavRecord, GlonassFrameTimeIsSecondsOfTheUtcDay) {
  const struct {
    int tk;
    int frameTime;
  } cases[] = {{3600, 79200}, {10800, 0}, {0, 75600}, {49530, 38730}, {86370, 75570}};
  for (const auto& c : cases) {
    EXPECT_EQ(glonassFrameTime(c.tk), c.frameTime) << "tk " << c.tk;
  }
}

// Each sample is compared as a whole, so a shifted column or a changed blank fails as surely as a
// wrong digit. An intended change of layout needs new golden files.
TEST(NavRecord, RecordTextsMatchGoldenFiles) {
  for (int version : {2, 3}) {
    EXPECT_EQ(gpsRecordText(gpsPrn03(), version), golden(QStringLiteral("gps_prn03"), version))
        << "version " << version;
    EXPECT_EQ(gpsRecordText(gpsPrn32(), version), golden(QStringLiteral("gps_prn32"), version))
        << "version " << version;
    EXPECT_EQ(glonassRecordText(gloSlot08(), version),
              golden(QStringLiteral("glo_slot08"), version))
        << "version " << version;
    EXPECT_EQ(glonassRecordText(gloSlot24(), version),
              golden(QStringLiteral("glo_slot24"), version))
        << "version " << version;
  }
}

// These functions take no version; 304 merely selects the golden file.
TEST(NavRecord, MultiGnssRecordTextsMatchGoldenFiles) {
  EXPECT_EQ(galileoRecordText(galE05INav()), golden(QStringLiteral("gal_e05_inav"), 304));
  EXPECT_EQ(galileoRecordText(galE03FNav()), golden(QStringLiteral("gal_e03_fnav"), 304));
  EXPECT_EQ(beidouRecordText(bdsC12()), golden(QStringLiteral("bds_c12"), 304));
  EXPECT_EQ(qzssRecordText(qzsJ02()), golden(QStringLiteral("qzs_j02"), 304));
}

// The step grows by range: 1 cm up to 49, 2 cm from 50, 4 cm from 75 and 16 cm from 100 to 125.
// Index 107 gives 2.0 + 7 * 0.16 = 3.12 m. The cases take the ends of each range, and 126 and 255
// must yield -1.
TEST(NavRecord, GalileoSisaFromItsIndex) {
  const struct {
    int index;
    double metres;
  } cases[] = {{0, 0.0},   {49, 0.49},  {50, 0.5},  {74, 0.98},  {75, 1.0},  {99, 1.96},
               {100, 2.0}, {107, 3.12}, {125, 6.0}, {126, -1.0}, {255, -1.0}};
  for (const auto& c : cases) {
    // Steps such as 0.01 have no exact binary form, hence a tolerance instead of equality.
    EXPECT_NEAR(galileoSisa(c.index), c.metres, 1e-12) << "SISA index " << c.index;
  }
}

TEST(NavRecord, NewerGalileoBeidouAndQzssEphemerisByWeekThenToc) {
  galileoephemeris galileo = galE05INav();
  beidouephemeris beidou = bdsC12();
  qzssephemeris qzss = qzsJ02();
  // An ephemeris equal to the stored one is not newer, so a repeated broadcast does not count as
  // an update.
  EXPECT_FALSE(isNewerGalileoEph(galileo, galE05INav()));
  EXPECT_FALSE(isNewerBeidouEph(beidou, bdsC12()));
  EXPECT_FALSE(isNewerQzssEph(qzss, qzsJ02()));
  galileo.toc += 600;
  beidou.toc += 3600;
  qzss.toc += 900;
  EXPECT_TRUE(isNewerGalileoEph(galileo, galE05INav()));
  EXPECT_TRUE(isNewerBeidouEph(beidou, bdsC12()));
  EXPECT_TRUE(isNewerQzssEph(qzss, qzsJ02()));
  // The later toc set above is still in place. With the week one lower the answer must turn to
  // false, which shows that the week is compared before toc.
  galileo.gpsWeek -= 1;
  beidou.bdtWeek -= 1;
  qzss.gpsWeek -= 1;
  EXPECT_FALSE(isNewerGalileoEph(galileo, galE05INav()));
  EXPECT_FALSE(isNewerBeidouEph(beidou, bdsC12()));
  EXPECT_FALSE(isNewerQzssEph(qzss, qzsJ02()));
}

TEST(NavRecord, OrbitLinesHaveEightyColumnsAtMost) {
  for (int version : {2, 3}) {
    // The samples with many negative terms are used because signs fill the column that is
    // otherwise blank. Only the GPS and GLONASS texts differ between the two passes.
    const QByteArray text =
        gpsRecordText(gpsPrn32(), version) + glonassRecordText(gloSlot24(), version) +
        galileoRecordText(galE05INav()) + beidouRecordText(bdsC12()) + qzssRecordText(qzsJ02());
    for (const QByteArray& line : text.split('\n')) {
      EXPECT_LE(line.size(), 80) << line.constData();
    }
  }
}

TEST(NavRecord, NewerGpsEphemerisByWeekThenToc) {
  const gpsephemeris stored = gpsPrn03();
  gpsephemeris candidate = stored;
  EXPECT_FALSE(isNewerGpsEph(candidate, stored));  // the same one again
  candidate.toc = stored.toc + 16;
  EXPECT_TRUE(isNewerGpsEph(candidate, stored));
  candidate.toc = stored.toc - 16;
  EXPECT_FALSE(isNewerGpsEph(candidate, stored));
  // The candidate's toc is still 16 s below the stored one here, so only the week can make it
  // newer.
  candidate.gpsWeek = stored.gpsWeek + 1;
  EXPECT_TRUE(isNewerGpsEph(candidate, stored));  // a later week wins even with a smaller toc
  candidate.gpsWeek = stored.gpsWeek - 1;
  candidate.toc = stored.toc + 16;
  EXPECT_FALSE(isNewerGpsEph(candidate, stored));
}

TEST(NavRecord, NewerGlonassEphemerisByReferenceTime) {
  const glonassephemeris stored = gloSlot08();
  glonassephemeris candidate = stored;
  EXPECT_FALSE(isNewerGlonassEph(candidate, stored));
  // Half an hour either way: tb 9900 is 23:45 UTC and 6300 is 22:45 UTC, around the stored 23:15.
  // Both stay on the same UTC day, so tb alone decides.
  candidate.tb = stored.tb + 1800;
  EXPECT_TRUE(isNewerGlonassEph(candidate, stored));
  candidate.tb = stored.tb - 1800;
  EXPECT_FALSE(isNewerGlonassEph(candidate, stored));
  // The same tb decoded a day later is a day newer.
  candidate = stored;
  // 515220 + 86400 = 601620 is still below the 604800 s of a week, so gpsWeek rightly stays
  // unchanged.
  candidate.gpsTow = stored.gpsTow + 86400;
  EXPECT_TRUE(isNewerGlonassEph(candidate, stored));
  // Decoded in the next GPS week (Friday to the following Friday).
  candidate = stored;
  candidate.gpsWeek = stored.gpsWeek + 1;
  EXPECT_TRUE(isNewerGlonassEph(candidate, stored));
}

TEST(NavRecord, GlonassReferenceTimeIsUtc) {
  int week = 0;
  int sec = 0;
  // tb holds only a time of day; the date has to come from the week and second of decoding. 02:15
  // in Moscow becomes 23:15 UTC on the Friday of reception, not on the Saturday that Moscow's
  // calendar already shows.
  glonassReferenceTime(gloSlot08(), week, sec);
  EXPECT_EQ(week, 1562);
  EXPECT_EQ(sec, 5 * 86400 + 23 * 3600 + 15 * 60);  // Friday 23:15:00 UTC
}

TEST(NavRecord, StorableNumbers) {
  gpsephemeris gps{};
  glonassephemeris glo{};
  // Takes both sides of each limit, with zero and a negative number among the rejected ones. A
  // default-constructed ephemeris, having satellite 0, is therefore not storable.
  for (int n : {-1, 0, 1, 32, 33, 120}) {
    gps.satellite = n;
    EXPECT_EQ(hasStorableSatellite(gps), n >= 1 && n <= 32) << n;
  }
  for (int n : {-1, 0, 1, 24, 25, 63}) {
    glo.almanacNumber = n;
    EXPECT_EQ(hasStorableSlot(glo), n >= 1 && n <= 24) << n;
  }
  galileoephemeris galileo{};
  beidouephemeris beidou{};
  qzssephemeris qzss{};
  // One list serves two limits: 15 and 16 enclose the end of the QZSS range, 63 and 64 that of
  // Galileo and BeiDou.
  for (int n : {-1, 0, 1, 15, 16, 63, 64}) {
    galileo.satellite = n;
    beidou.satellite = n;
    qzss.satellite = n;
    EXPECT_EQ(hasStorableSatellite(galileo), n >= 1 && n <= 63) << n;
    EXPECT_EQ(hasStorableSatellite(beidou), n >= 1 && n <= 63) << n;
    EXPECT_EQ(hasStorableSatellite(qzss), n >= 1 && n <= 15) << n;
  }
}

TEST(NavRecord, Headers) {
  const QDateTime now(QDate(2008, 4, 15), QTime(12, 37, 5), Qt::UTC);
  // The caller pads both names to 20 columns; the date then starts at column 41 and the label at
  // column 61, as the fixed RINEX layout needs.
  const QString pgm = QStringLiteral("KVT 1.5").leftJustified(20);
  const QString runBy = QStringLiteral("operator").leftJustified(20);
  const QByteArray end = QByteArray(60, ' ') + "END OF HEADER\n";
  EXPECT_EQ(navHeaderText(t_navFileKind::gps2, pgm, runBy, now),
            QByteArray("     2.11           N: GPS NAV DATA                         "
                       "RINEX VERSION / TYPE\n"
                       "KVT 1.5             operator            15-Apr-2008         "
                       "PGM / RUN BY / DATE\n") +
                end);
  EXPECT_EQ(navHeaderText(t_navFileKind::glonass2, pgm, runBy, now),
            QByteArray("     2.11           G: GLONASS NAV DATA                     "
                       "RINEX VERSION / TYPE\n"
                       "KVT 1.5             operator            15-Apr-2008         "
                       "PGM / RUN BY / DATE\n") +
                end);
  EXPECT_EQ(navMixedVersionLine(3.04),
            QByteArray("     3.04           N: GNSS NAV DATA    M: Mixed            "
                       "RINEX VERSION / TYPE\n"));
  // The date is written as 20080415 123705 UTC here, unlike the 15-Apr-2008 of the version 2
  // headers. The version says 3.00, while navMixedVersionLine can produce the line with another
  // number.
  EXPECT_EQ(navHeaderText(t_navFileKind::mixed3, pgm, runBy, now),
            QByteArray("     3.00           N: GNSS NAV DATA    M: Mixed            "
                       "RINEX VERSION / TYPE\n"
                       "KVT 1.5             operator            20080415 123705 UTC "
                       "PGM / RUN BY / DATE\n") +
                end);
}

// 15 April 2008 is day 31 + 29 + 31 + 15 = 106 of a leap year. After it comes 0 for daily files,
// or a letter for the hour with A as 0, so 12 is M. Shorter intervals add the minute at which the
// interval began: 37 gives 30 for 15 min and 37 for 1 min.
TEST(NavRecord, FileNamesFromHostTime) {
  const QDateTime now(QDate(2008, 4, 15), QTime(12, 37, 5), Qt::UTC);
  const struct {
    const char* ephIntr;
    char letter;
    const char* name;
  } cases[] = {{"1 day", 'N', "/nav/BRDC1060.08N"},
               {"1 hour", 'G', "/nav/BRDC106M.08G"},
               {"15 min", 'P', "/nav/BRDC106M30.08P"},
               {"1 min", 'N', "/nav/BRDC106M37.08N"}};
  for (const auto& c : cases) {
    EXPECT_EQ(navFileName(QStringLiteral("/nav/"), now, QString::fromLatin1(c.ephIntr), c.letter),
              QString::fromLatin1(c.name));
  }
  // A local time is taken as the instant it denotes.
  const QDateTime local = now.toOffsetFromUtc(5 * 3600);
  // The clock reads 17:37 at this offset, which would give the letter R if the local hour were
  // used.
  EXPECT_EQ(navFileName(QString(), local, QStringLiteral("1 hour"), 'N'),
            QStringLiteral("BRDC106M.08N"));
}
