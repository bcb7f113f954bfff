// GPS calendar helpers: leap years, the leap-second table, Moscow time of day
// to GPS time, GPS time to calendar date.
#include <iterator>

#include "RTCM3/rtcm3parser.h"
#include "kvtgpstime.h"

namespace {

// 1980-01-06 (GPS week 0) is 5 days after 1980-01-01.
constexpr long long gpsEpochAfterNewYear = 5 * secondsPerDay;
// GPS time was set to UTC in 1980, when TAI-UTC was 19 s.
constexpr int taiMinusGps = 19;

struct leapSecond {
  int year;
  int month;
  int day;  // last day before the inserted second
  int taiMinusUtc;
};

// IERS Bulletin C: every leap second since GPS time began. The only place
// GPS-UTC comes from.
constexpr leapSecond leapSeconds[] = {
    {1981, 6, 30, 20},  {1982, 6, 30, 21},  {1983, 6, 30, 22},  {1985, 6, 30, 23},
    {1987, 12, 31, 24}, {1989, 12, 31, 25}, {1990, 12, 31, 26}, {1992, 6, 30, 27},
    {1993, 6, 30, 28},  {1994, 6, 30, 29},  {1995, 12, 31, 30}, {1997, 6, 30, 31},
    {1998, 12, 31, 32}, {2005, 12, 31, 33}, {2008, 12, 31, 34}, {2012, 6, 30, 35},
    {2015, 6, 30, 36},  {2016, 12, 31, 37},
};

constexpr int monthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Lexicographic order also places month 13 and day 32 after the year or month.
bool isBefore(const leapSecond& row, int year, int month, int day) {
  if (row.year != year) {
    return row.year < year;
  }
  if (row.month != month) {
    return row.month < month;
  }
  return row.day < day;
}

long long yearSeconds(int year) { return (365 + longyear(year, 0)) * secondsPerDay; }

// Days from 1970-01-01 to a Gregorian date; linear in the day, so day 31 of
// June is 1 July (H. Hinnant's days_from_civil).
constexpr long long daysFromCivil(int year, int month, int day) {
  const int y = month <= 2 ? year - 1 : year;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yearOfEra = y - era * 400;
  const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097LL + dayOfEra - 719468;
}

constexpr long long gpsEpochDays = daysFromCivil(1980, 1, 6);

// GPS-UTC in effect at a time; the UTC scale counts seconds without leap
// seconds since 1980-01-06, so a leap second starts the UTC day after it.
int gpsMinusUtcAtUtc(long long utcSeconds) {
  for (int row = int(std::size(leapSeconds)) - 1; row >= 0; --row) {
    const leapSecond& leap = leapSeconds[row];
    const long long dayAfter = daysFromCivil(leap.year, leap.month, leap.day + 1) - gpsEpochDays;
    if (utcSeconds >= dayAfter * secondsPerDay) {
      return leap.taiMinusUtc - taiMinusGps;
    }
  }
  return 0;
}

int gpsMinusUtcAtGps(long long gpsSeconds) {
  for (int row = int(std::size(leapSeconds)) - 1; row >= 0; --row) {
    const leapSecond& leap = leapSeconds[row];
    const int gpsMinusUtc = leap.taiMinusUtc - taiMinusGps;
    const long long dayAfter = daysFromCivil(leap.year, leap.month, leap.day + 1) - gpsEpochDays;
    if (gpsSeconds >= dayAfter * secondsPerDay + gpsMinusUtc) {
      return gpsMinusUtc;
    }
  }
  return 0;
}

long long floorMod(long long value, long long modulus) {
  const long long rest = value % modulus;
  return rest < 0 ? rest + modulus : rest;
}

// The UTC time (seconds since 1980-01-06, no leap seconds) at which the Moscow
// clock (UTC + 3 h) showed tk (ms of the day) on the day nearest to the GPS
// reference: a time of day within 5 minutes of midnight belongs to the day on
// the reference's side of it.
long long moscowEpochNear(long long gpsReference, int tk) {
  const long long moscow = gpsReference - gpsMinusUtcAtGps(gpsReference) + moscowAheadOfUtc;
  const long long secondOfDay = floorMod(moscow, secondsPerDay);
  long long dayStart = moscow - secondOfDay;
  if (tk <= 299999 && secondOfDay > 82800) {
    dayStart += secondsPerDay;
  } else if (secondOfDay <= 299 && tk > 82800000) {
    dayStart -= secondsPerDay;
  }
  return dayStart + tk / 1000 - moscowAheadOfUtc;
}

}  // namespace

int longyear(int year, int month) {
  const bool leapYear = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return leapYear && (month == 0 || month == 2) ? 1 : 0;
}

int gnumleap(int year, int month, int day) {
  int leap = 0;
  for (const leapSecond& row : leapSeconds) {
    if (isBefore(row, year, month, day)) {
      leap = row.taiMinusUtc - taiMinusGps;
    }
  }
  return leap;
}

void updatetime(int& week, int& secOfWeek, int tk, int fixnumleap) {
  const long long utc = moscowEpochNear(week * secondsPerWeek + secOfWeek, tk);
  const long long epoch = fixnumleap ? utc : utc + gpsMinusUtcAtUtc(utc);
  secOfWeek = int(floorMod(epoch, secondsPerWeek));
  week = int((epoch - secOfWeek) / secondsPerWeek);
}

void converttime(calendardate& date, int week, int secOfWeek) {
  long long i = week * secondsPerWeek + secOfWeek + gpsEpochAfterNewYear;
  int year = 1980;
  while (i >= yearSeconds(year)) {
    i -= yearSeconds(year);
    ++year;
  }
  const int dayOfYear = int(i / secondsPerDay) + 1;
  const int secondOfDay = int(i % secondsPerDay);
  date.year = year;
  date.hour = secondOfDay / 3600;
  date.minute = secondOfDay % 3600 / 60;
  date.second = secondOfDay % 60;
  int month = 1;
  int daysBefore = 0;
  while (month < 12 && daysBefore + monthDays[month - 1] + longyear(year, month) < dayOfYear) {
    daysBefore += monthDays[month - 1] + longyear(year, month);
    ++month;
  }
  date.month = month;
  date.day = dayOfYear - daysBefore;
}
