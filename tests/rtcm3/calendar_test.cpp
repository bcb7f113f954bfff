// Leap years, GPS-UTC, Moscow time of day to GPS time, GPS time to calendar.
#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>

#include "RTCM3/rtcm3parser.h"

namespace {

// Checks the calendar functions of the RTCM 3 core against fixed tables and against Qt's calendar.
// gnumleap and longyear are compared directly, while converttime and updatetime are held against
// instants that Qt counts from the GPS epoch, 1980-01-06. The updatetime tests share gpsTime,
// which turns a UTC instant into week and second, and moscowMs, which gives a time of day in
// milliseconds. updatetime overwrites the week and second it receives, so these tests first fill
// them with the reference and then read the result from the same variables.
struct leapCase {
  int year, month, day;
  int expected;
};

TEST(Calendar, GnumleapFollowsTheLeapSecondTable) {
  // Besides both sides of several leap seconds, the table holds dates past the end of a month or
  // year. They must count as later than the last real day: 1981-06-31 gives 1, as 1981-07-01 does,
  // and 2005-13-01 gives 14.
  const leapCase cases[] = {
      {1980, 1, 6, 0},   {1981, 6, 30, 0},   {1981, 7, 1, 1},    {1981, 6, 31, 1},
      {1999, 1, 1, 13},  {2005, 12, 31, 13}, {2006, 1, 1, 14},   {2005, 12, 32, 14},
      {2005, 13, 1, 14}, {2008, 12, 31, 14}, {2009, 1, 1, 15},   {2012, 6, 30, 15},
      {2012, 7, 1, 16},  {2015, 7, 1, 17},   {2016, 12, 31, 17}, {2017, 1, 1, 18},
      {2030, 1, 1, 18},
  };
  for (const leapCase& c : cases) {
    EXPECT_EQ(gnumleap(c.year, c.month, c.day), c.expected)
        << c.year << "-" << c.month << "-" << c.day;
  }
}

TEST(Calendar, LongyearIsTheGregorianRule) {
  // The range takes in 2000 and 2400, which are leap years, and 2100, 2200 and 2300, which are
  // not. Months 0 and 2 must report the leap day, months 1 and 3 must not.
  for (int year = 1980; year <= 2404; ++year) {
    const int leap = QDate::isLeapYear(year) ? 1 : 0;
    EXPECT_EQ(longyear(year, 0), leap) << year;
    EXPECT_EQ(longyear(year, 2), leap) << year;
    EXPECT_EQ(longyear(year, 1), 0) << year;
    EXPECT_EQ(longyear(year, 3), 0) << year;
  }
}

TEST(Calendar, ConverttimeOfGpsTimeZeroIsTheGpsEpoch) {
  calendardate date;
  converttime(date, 0, 0);
  EXPECT_EQ(date.year, 1980);
  EXPECT_EQ(date.month, 1);
  EXPECT_EQ(date.day, 6);
  EXPECT_EQ(date.hour, 0);
  EXPECT_EQ(date.minute, 0);
  EXPECT_EQ(date.second, 0);
}

// Against Qt's calendar, every 7 days and 12345 s over 50 years, and the last
// second of each year.
TEST(Calendar, ConverttimeAgreesWithQDateTime) {
  const QDateTime gpsEpoch(QDate(1980, 1, 6), QTime(0, 0), Qt::UTC);
  // Qt counts no leap seconds, so adding GPS seconds to the epoch gives the GPS calendar date
  // directly. A failing ASSERT leaves only this lambda, and the loops below go on with the next
  // instant.
  auto check = [&](long long seconds) {
    const QDateTime expected = gpsEpoch.addSecs(seconds);
    calendardate date;
    converttime(date, int(seconds / 604800), int(seconds % 604800));
    ASSERT_EQ(date.year, expected.date().year()) << seconds;
    ASSERT_EQ(date.month, expected.date().month()) << seconds;
    ASSERT_EQ(date.day, expected.date().day()) << seconds;
    ASSERT_EQ(date.hour, expected.time().hour()) << seconds;
    ASSERT_EQ(date.minute, expected.time().minute()) << seconds;
    ASSERT_EQ(date.second, expected.time().second()) << seconds;
  };
  // The extra 12345 s shift the time of day at each step, so hours, minutes and seconds vary along
  // with the date.
  for (long long s = 0; s < 50LL * 365 * 86400; s += 7 * 86400 + 12345) {
    check(s);
  }
  for (int year = 1981; year < 2040; ++year) {
    check(gpsEpoch.secsTo(QDateTime(QDate(year, 1, 1), QTime(0, 0), Qt::UTC)) - 1);
    // The second before 1 March is 23:59:59 on 28 or 29 February, which shows whether the leap day
    // is placed correctly.
    check(gpsEpoch.secsTo(QDateTime(QDate(year, 3, 1), QTime(0, 0), Qt::UTC)) - 1);
  }
}

// GPS week and second of a UTC instant, computed with Qt and the given GPS-UTC.
void gpsTime(const QDateTime& utc, int gpsMinusUtc, int& week, int& second) {
  const QDateTime gpsEpoch(QDate(1980, 1, 6), QTime(0, 0), Qt::UTC);
  // secsTo leaves out leap seconds, so the offset has to be added by hand. The instant must not
  // lie before the GPS epoch, or the division and remainder below would turn negative.
  const long long seconds = gpsEpoch.secsTo(utc) + gpsMinusUtc;
  week = int(seconds / 604800);
  second = int(seconds % 604800);
}

int moscowMs(const QTime& moscow) { return moscow.msecsSinceStartOfDay(); }

TEST(Calendar, UpdatetimeNearMidnightPicksTheNearestDay) {
  // Reference 23:59:50 Moscow time, tk 00:00:05: 15 s later, the next day.
  const QDateTime referenceUtc(QDate(2009, 12, 18), QTime(20, 59, 50), Qt::UTC);
  int week, second;
  gpsTime(referenceUtc, 15, week, second);
  int expectedWeek, expectedSecond;
  gpsTime(referenceUtc.addSecs(15), 15, expectedWeek, expectedSecond);
  // In numbers, the reference is second 507605 of the week (Friday 20:59:50 UTC plus 15 s), and
  // the result must be 507620, not a value one day earlier.
  updatetime(week, second, moscowMs(QTime(0, 0, 5)), 0);
  EXPECT_EQ(week, expectedWeek);
  EXPECT_EQ(second, expectedSecond);

  // Reference 00:00:10, tk 23:59:55: 15 s earlier, the day before.
  const QDateTime laterUtc(QDate(2009, 12, 18), QTime(21, 0, 10), Qt::UTC);
  gpsTime(laterUtc, 15, week, second);
  gpsTime(laterUtc.addSecs(-15), 15, expectedWeek, expectedSecond);
  updatetime(week, second, moscowMs(QTime(23, 59, 55)), 0);
  EXPECT_EQ(week, expectedWeek);
  EXPECT_EQ(second, expectedSecond);
}

struct moscowCase {
  QDateTime utc;        // the instant of the GLONASS epoch
  int referenceOffset;  // seconds from the epoch to the reference
  int gpsMinusUtc;
};

// The GPS time of a GLONASS epoch for references on either side of it, across
// week ends, year ends and leap seconds.
TEST(Calendar, UpdatetimeGivesTheGpsTimeOfTheMoscowEpoch) {
  const moscowCase cases[] = {
      {QDateTime(QDate(2009, 12, 18), QTime(23, 7, 0), Qt::UTC), 0, 15},
      {QDateTime(QDate(2009, 12, 18), QTime(23, 7, 0), Qt::UTC), -3, 15},
      {QDateTime(QDate(2009, 12, 19), QTime(23, 59, 59), Qt::UTC), 2, 15},  // Saturday night
      {QDateTime(QDate(2009, 12, 20), QTime(0, 0, 3), Qt::UTC), -5, 15},    // Sunday
      {QDateTime(QDate(2005, 12, 31), QTime(22, 0, 0), Qt::UTC), 4, 13},
      {QDateTime(QDate(2006, 1, 1), QTime(0, 0, 0), Qt::UTC), -4, 14},
      {QDateTime(QDate(2016, 12, 31), QTime(20, 59, 58), Qt::UTC), 1, 17},
      // Moscow midnight comes 3 h before the leap second of 2016-12-31.
      {QDateTime(QDate(2016, 12, 31), QTime(22, 0, 0), Qt::UTC), 0, 17},
      {QDateTime(QDate(2016, 12, 31), QTime(23, 59, 58), Qt::UTC), -60, 17},
      {QDateTime(QDate(2017, 1, 1), QTime(0, 0, 5), Qt::UTC), -10, 18},
      {QDateTime(QDate(2017, 1, 1), QTime(12, 0, 0), Qt::UTC), 0, 18},
      {QDateTime(QDate(2024, 2, 29), QTime(21, 0, 2), Qt::UTC), -3, 18},
      {QDateTime(QDate(2025, 6, 1), QTime(20, 59, 59), Qt::UTC), 7, 18},
  };
  for (const moscowCase& c : cases) {
    int expectedWeek, expectedSecond;
    gpsTime(c.utc, c.gpsMinusUtc, expectedWeek, expectedSecond);
    int week, second;
    // The reference uses the offset of the epoch itself, even across a leap second, so the two lie
    // exactly referenceOffset GPS seconds apart.
    gpsTime(c.utc.addSecs(c.referenceOffset), c.gpsMinusUtc, week, second);
    const QTime moscow = c.utc.addSecs(3 * 3600).time();
    // The 456 ms must be dropped, since the expected second is whole. For Saturday 23:59:59 UTC
    // with an offset of 15 s, the result is second 14 of the following week.
    updatetime(week, second, moscowMs(moscow) + 456, 0);
    EXPECT_EQ(week, expectedWeek) << c.utc.toString(Qt::ISODate).toStdString();
    EXPECT_EQ(second, expectedSecond) << c.utc.toString(Qt::ISODate).toStdString();
  }
}

TEST(Calendar, UpdatetimeWithUtcFlagGivesUtcInGpsWeeks) {
  const QDateTime utc(QDate(2020, 5, 5), QTime(10, 0, 0), Qt::UTC);
  int week, second;
  gpsTime(utc, 18, week, second);
  int expectedWeek, expectedSecond;
  gpsTime(utc, 0, expectedWeek, expectedSecond);
  // With the last argument 1 the leap seconds stay out of the result: second 208818 goes in as GPS
  // time and 208800 comes back.
  updatetime(week, second, moscowMs(QTime(13, 0, 0)), 1);
  EXPECT_EQ(week, expectedWeek);
  EXPECT_EQ(second, expectedSecond);
}

}  // namespace
