// GPS time units and the epoch key, shared by the decoders and the writers.
// Plain C++: the decoding cores use it without Qt.
#ifndef KVTGPSTIME_H
#define KVTGPSTIME_H

#include <climits>
#include <cmath>

// Seconds as long, the type of the epoch key: a week number times a week
// cannot overflow.
constexpr long secondsPerHour = 3600;
constexpr long secondsPerDay = 24 * secondsPerHour;
constexpr long secondsPerWeek = 7 * secondsPerDay;

// From 1970-01-01 (Unix time) to 1980-01-06 (GPS week 0), in seconds.
constexpr long unixToGpsEpoch = 315964800;

// GLONASS times of day count from Moscow midnight; Moscow time is UTC + 3 h.
constexpr long moscowAheadOfUtc = 3 * secondsPerHour;

// The seconds of week rounded to the nearest whole second, halves up.
inline double nearestSecond(double secondsOfWeek) { return std::floor(secondsOfWeek + 0.5); }

// Whether a time with these seconds of week has an epoch key: the rounded
// seconds are finite and fit an int (NaN fails both comparisons).
inline bool hasEpochKey(double secondsOfWeek) {
  const double rounded = nearestSecond(secondsOfWeek);
  return rounded >= double(INT_MIN) && rounded <= double(INT_MAX);
}

// The epoch key: an observation's time in whole GPS seconds since 1980-01-06.
// Defined when hasEpochKey(secondsOfWeek).
inline long epochKey(int week, double secondsOfWeek) {
  return long(week) * secondsPerWeek + long(nearestSecond(secondsOfWeek));
}

#endif
