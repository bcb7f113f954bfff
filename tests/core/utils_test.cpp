// Path expansion, GPS time conversion, the epoch key and the controllable clock.
#include <gtest/gtest.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "kvtconst.h"
#include "kvtfixed.h"
#include "kvtgpstime.h"
#include "kvtutils.h"

namespace {

// Checks small helpers against exact expected results: text expansion and cleaning, conversions
// between UTC and GPS week and second, fixed-point printing, the epoch key and the clock. The
// parameterized fixtures run one test body over a table of inputs and expected results, while the
// other tests carry their own values. The environment and kvtClock are shared by the whole
// process, so tests set what they need first and put the clock back afterwards. The time
// conversions are also checked against each other, forwards, backwards and in UTC against local
// time.
struct EnvCase {
  const char* input;
  const char* expected;
};

class ExpandEnvVarTest : public ::testing::TestWithParam<EnvCase> {
 protected:
  // The environment outlives a test, so the variables are put in a known state before each case.
  // The last name looks odd but is what a greedy match takes from "${A}/${B}": everything between
  // the first "${" and the last "}".
  void SetUp() override {
    qputenv("KVT_T_HOME", "/home/tester");
    qunsetenv("KVT_T_UNSET");
    qunsetenv("A}/${B");
  }
};

TEST_P(ExpandEnvVarTest, ExpandsOneReference) {
  QString text = QString::fromLatin1(GetParam().input);
  expandEnvVar(text);
  EXPECT_EQ(text, QString::fromLatin1(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExpandEnvVarTest,
    ::testing::Values(EnvCase{"${KVT_T_HOME}/rinex", "/home/tester/rinex"},
                      EnvCase{"/data/rinex", "/data/rinex"}, EnvCase{"${KVT_T_UNSET}/y", "/y"},
                      // Greedy: the name runs to the last brace, and that is unset.
                      EnvCase{"${A}/${B}", ""}, EnvCase{"x${KVT_T_HOME}y${KVT_T_HOME}", "x"}));

// sec counts from Sunday 00:00 and stays below 604800, where the next week begins at 0.
struct GpsCase {
  QDateTime utc;
  int week;
  double sec;
};

class CurrentGpsWeeksTest : public ::testing::TestWithParam<GpsCase> {
 protected:
  // Without the reset the fixed time would leak into later tests, such as the one that measures an
  // offset from the host clock.
  void TearDown() override { kvtClock::reset(); }
};

TEST_P(CurrentGpsWeeksTest, ConvertsHostUtc) {
  kvtClock::setFixed(GetParam().utc);
  // The first case expects week 0 and second 0.0, so the outputs start at -1 to expose a call that
  // leaves them unwritten.
  int week = -1;
  double sec = -1.0;
  currentGPSWeeks(week, sec);
  EXPECT_EQ(week, GetParam().week);
  EXPECT_DOUBLE_EQ(sec, GetParam().sec);
}

// The fields of UTC are taken as they are, with no leap seconds added. Friday 2009-12-18 23:07
// gives 5 * 86400 + 23 * 3600 + 7 * 60 = 515220, although GPS time was 15 s ahead of UTC then.
INSTANTIATE_TEST_SUITE_P(
    WeekBoundaries, CurrentGpsWeeksTest,
    ::testing::Values(
        GpsCase{QDateTime(QDate(1980, 1, 6), QTime(0, 0), Qt::UTC), 0, 0.0},
        GpsCase{QDateTime(QDate(1980, 1, 12), QTime(23, 59, 59, 500), Qt::UTC), 0, 604799.5},
        GpsCase{QDateTime(QDate(1980, 1, 13), QTime(0, 0), Qt::UTC), 1, 0.0},
        GpsCase{QDateTime(QDate(2009, 12, 18), QTime(23, 7, 0), Qt::UTC), 1562, 515220.0},
        GpsCase{QDateTime(QDate(2026, 12, 20), QTime(10, 0, 0, 250), Qt::UTC), 2450, 36000.25}));

TEST(DateAndTimeFromGpsWeek, KnownEpochs) {
  EXPECT_EQ(dateAndTimeFromGPSweek(0, 0.0), QDateTime(QDate(1980, 1, 6), QTime(0, 0)));
  // Week 1 starts on January 13; 86400.25 s adds one day and 250 ms.
  EXPECT_EQ(dateAndTimeFromGPSweek(1, 86400.25),
            QDateTime(QDate(1980, 1, 14), QTime(0, 0, 0, 250)));
  EXPECT_EQ(dateAndTimeFromGPSweek(1562, 515220.0), QDateTime(QDate(2009, 12, 18), QTime(23, 7)));
}

TEST(DateAndTimeFromGpsWeek, TruncatesMilliseconds) {
  // This is 604799999.5 ms. Rounding instead of cutting would carry into Sunday, March 14, and so
  // into the next week.
  const QDateTime t = dateAndTimeFromGPSweek(1000, 604799.9995);
  EXPECT_EQ(t.date(), QDate(1999, 3, 13));
  EXPECT_EQ(t.date().dayOfWeek(), Qt::Saturday);
  EXPECT_EQ(t.time(), QTime(23, 59, 59, 999));
  EXPECT_EQ(t.timeSpec(), Qt::LocalTime);
}

// The calendar of RINEX epochs: the same fields in UTC, also at an hour that
// a local daylight-saving change skips (2009-03-29 02:30 in Central Europe).
TEST(DateAndTimeFromGpsWeek, UtcCalendarHasTheSameFields) {
  const struct {
    int week;
    double sec;
  } cases[] = {{0, 0.0}, {1, 86400.25}, {1000, 604799.9995}, {1525, 9000.0}, {1562, 515220.0}};
  for (const auto& c : cases) {
    const QDateTime utc = gpsCalendarUtc(c.week, c.sec);
    const QDateTime local = dateAndTimeFromGPSweek(c.week, c.sec);
    EXPECT_EQ(utc.timeSpec(), Qt::UTC);
    // Date and time are compared apart because == on QDateTime compares instants, and equal fields
    // in UTC and local time are different instants wherever the zone has an offset.
    EXPECT_EQ(utc.date(), local.date()) << c.week << " " << c.sec;
    EXPECT_EQ(utc.time(), QDateTime(local.date(), local.time(), Qt::UTC).time());
  }
  EXPECT_EQ(gpsCalendarUtc(1525, 9000.0), QDateTime(QDate(2009, 3, 29), QTime(2, 30), Qt::UTC));
}

TEST(DateAndTimeFromGpsWeek, RoundTripsWithCurrentGpsWeeks) {
  const QDateTime utc(QDate(2017, 3, 1), QTime(12, 34, 56, 500), Qt::UTC);
  int week = 0;
  double sec = 0.0;
  // Wednesday 12:34:56.5 becomes 3 * 86400 + 45296.5 = 304496.5, which a double holds exactly, so
  // the truncation on the way back loses no millisecond.
  gpsWeeksFromDateTime(utc, week, sec);
  const QDateTime back = dateAndTimeFromGPSweek(week, sec);
  EXPECT_EQ(back.date(), utc.date());
  EXPECT_EQ(back.time(), utc.time());
}

// The quick fixed-point text is std::to_chars's, byte for byte: random values
// of every magnitude the outputs print, and the cases near a rounding half.
TEST(FixedText, IsTheTextOfToChars) {
  const auto expectSame = [](double value, int decimals) {
    // The longest text here is -1e300 with 9 decimals: sign, 301 digits, point and 9 decimals make
    // 312 characters.
    char fast[400];
    char exact[400];
    char* const fastEnd = formatFixed(fast, fast + sizeof(fast), value, decimals);
    const std::to_chars_result reference =
        std::to_chars(exact, exact + sizeof(exact), value, std::chars_format::fixed, decimals);
    const std::string text(exact, size_t(reference.ptr - exact));
    // A failing ASSERT leaves only this lambda, so the random loop asks for a fatal failure itself
    // in order to stop.
    ASSERT_EQ(std::string(fast, size_t(fastEnd - fast)), text)
        << std::hexfloat << value << " " << decimals;
    // Right-aligned in the fields the outputs have, or refused when too wide.
    for (const int width : {10, 14}) {
      // As large as the widest field, with no room for a terminator; the result is read by its
      // width.
      char field[14];
      const bool fits = formatFixedRight(field, width, value, decimals);
      ASSERT_EQ(fits, int(text.size()) <= width) << text << " in " << width;
      if (fits) {
        ASSERT_EQ(std::string(field, size_t(width)),
                  std::string(size_t(width) - text.size(), ' ') + text);
      }
    }
  };
  std::mt19937_64 random(20261220);
  std::uniform_real_distribution<double> exponent(-8.0, 16.0);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  for (int i = 0; i < 400000; ++i) {
    // Drawing the power of ten first gives each decade from 1e-8 to 1e15 the same share. A plain
    // uniform draw would put about nine tenths of the values in the top decade.
    const double magnitude = mantissa(random) * std::pow(10.0, std::floor(exponent(random)));
    const double value = (random() & 1) ? -magnitude : magnitude;
    for (const int decimals : {3, 7}) {
      expectSame(value, decimals);
    }
    // Values on a grid of the printed unit and halfway between its steps.
    const double unit = 0.001 * double(random() % 100000000000ULL);
    expectSame(unit, 3);
    expectSame(unit + 0.0005, 3);
    expectSame(-unit - 0.0005, 3);
    if (::testing::Test::HasFatalFailure()) {
      return;
    }
  }
  // 0.0625 is exactly halfway between 0.062 and 0.063, so it tests true ties at 3 decimals. Tiny
  // negative values test whether the sign stays on a printed zero.
  for (const double special :
       {0.0, -0.0, 0.0625, -0.0625, 0.5, 2.5, 1e-300, -1e-300, -0.0004, 0.0005, 604799.99999995,
        1125899906842.624, 1e15, 1e300, -1e300, std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    for (int decimals = 0; decimals <= 9; ++decimals) {
      expectSame(special, decimals);
    }
  }
  char small[4];
  // "123.456" needs 7 characters and has 4; getting the start pointer back means that nothing was
  // written.
  EXPECT_EQ(formatFixed(small, small + sizeof(small), 123.456, 3), small);
}

TEST(EpochKey, WholeGpsSecondsSince1980WithHalvesRoundedUp) {
  EXPECT_EQ(secondsPerWeek, 604800);
  EXPECT_EQ(epochKey(0, 0.0), 0);
  EXPECT_EQ(epochKey(1562, 515220.0), 1562L * 604800 + 515220);
  EXPECT_EQ(epochKey(1562, 515220.4999), 1562L * 604800 + 515220);
  EXPECT_EQ(epochKey(1562, 515220.5), 1562L * 604800 + 515221);
  // Seconds of week beyond the week or below zero count on across weeks.
  EXPECT_EQ(epochKey(1562, 604799.6), epochKey(1563, 0.0));
  // -0.6 rounds to -1, one second before week 1563, which is second 604799 of week 1562.
  EXPECT_EQ(epochKey(1563, -0.6), epochKey(1562, 604799.0));
  // Weeks far beyond an int of seconds.
  EXPECT_EQ(epochKey(100000, 1.0), 100000L * 604800 + 1);
}

// The limit is on the rounded seconds alone, as the week is no argument. INT_MAX - 0.5 rounds up
// to INT_MAX and fits; INT_MAX + 0.5 rounds to one more and does not.
TEST(EpochKey, DefinedOnlyForRoundedSecondsWithinAnInt) {
  EXPECT_TRUE(hasEpochKey(0.0));
  EXPECT_TRUE(hasEpochKey(-0.5));
  EXPECT_TRUE(hasEpochKey(double(INT_MAX) - 0.5));
  EXPECT_TRUE(hasEpochKey(double(INT_MIN)));
  EXPECT_FALSE(hasEpochKey(double(INT_MAX) + 0.5));
  EXPECT_FALSE(hasEpochKey(double(INT_MIN) - 1.0));
  // NaN compares false with both limits, so a check that merely rejects values below or above them
  // would let it through.
  EXPECT_FALSE(hasEpochKey(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_FALSE(hasEpochKey(std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(hasEpochKey(-std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(hasEpochKey(1e300));
}

TEST(KvtClock, OffsetShiftsTheHostClock) {
  // Host times read before and after enclose the shifted reading, so no tolerance is needed unless
  // the host clock itself is stepped.
  const qint64 before = QDateTime::currentMSecsSinceEpoch();
  kvtClock::setOffset(-3600 * 1000);
  const qint64 shifted = kvtClock::currentDateTimeUtc().toMSecsSinceEpoch();
  kvtClock::reset();
  const qint64 after = QDateTime::currentMSecsSinceEpoch();
  EXPECT_GE(shifted, before - 3600 * 1000);
  EXPECT_LE(shifted, after - 3600 * 1000);
  EXPECT_EQ(kvtClock::currentDateTimeUtc().timeSpec(), Qt::UTC);
}

TEST(FixedWidth20, PadsWithBlanksAndCuts) {
  EXPECT_EQ(fixedWidth20(QStringLiteral("KVT")), QStringLiteral("KVT                 "));
  // A null string still yields the full 20 blanks, which keeps columns aligned.
  EXPECT_EQ(fixedWidth20(QString()), QString(20, QLatin1Char(' ')));
  EXPECT_EQ(fixedWidth20(QStringLiteral("a-name-longer-than-twenty")),
            QStringLiteral("a-name-longer-than-t"));
}

TEST(SafeFileComponent, OrdinaryNamesUnchanged) {
  EXPECT_EQ(safeFileComponent(QStringLiteral("MOUN0")), QStringLiteral("MOUN0"));
  EXPECT_EQ(safeFileComponent(QStringLiteral("Abc-1_x")), QStringLiteral("Abc-1_x"));
}

TEST(SafeFileComponent, NoDirectoryEscapes) {
  // "x..y" has no separator, so it shows that a pair of dots is replaced on its own account.
  for (const char* name : {"../../etc/passwd", "a/b", "a\\b", "..", "x..y"}) {
    const QString safe = safeFileComponent(QString::fromLatin1(name));
    EXPECT_FALSE(safe.contains(QLatin1Char('/'))) << name;
    EXPECT_FALSE(safe.contains(QLatin1Char('\\'))) << name;
    EXPECT_FALSE(safe.contains(QLatin1String(".."))) << name;
  }
}

TEST(WithoutControlCharacters, LineEndsEscapesAndC1ControlsBecomeUnderscores) {
  // The length is explicit because the array holds a zero byte, at which a plain C string would
  // end.
  const QByteArray hostile("A\nB\r\x1b[2J\x7f\x9b\x00\t", 12);
  EXPECT_EQ(withoutControlCharacters(hostile), QByteArray("A_B__[2J____"));
  // Ordinary names and Latin-1 letters stay.
  EXPECT_EQ(withoutControlCharacters("Abc-1_x ;:/"), QByteArray("Abc-1_x ;:/"));
  // 0xa0 is the first byte after the C1 range 0x80 to 0x9f, so it must stay.
  EXPECT_EQ(withoutControlCharacters("M\xe9t\xa0"), QByteArray("M\xe9t\xa0"));
}

TEST(Constants, WavelengthsFollowFromFrequencies) {
  EXPECT_DOUBLE_EQ(t_CST::lambda1, 0.19029367279836487);
  EXPECT_DOUBLE_EQ(t_CST::lambda2, 0.24421021342456825);
  EXPECT_DOUBLE_EQ(t_CST::c, 299792458.0);
}

}  // namespace
