// Test-only RTIGS stream maker: reads RINEX 2.11 observation and GPS
// navigation files and encodes them as RTIGS records, with a time-tag file so
// that str2str can replay the stream in real time.
#ifndef RTIGS_STREAM_H
#define RTIGS_STREAM_H

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

#include "rtigs_encoder.h"

namespace rtigstest {

// The header stamps an ephemeris record 18 s after the start of subframe 1.
constexpr int64_t ephemerisRecordDelay = 18;

struct ObsEpoch {
  int64_t gpsTime = 0;          // seconds since 1980-01-06
  std::vector<SatValues> sats;  // GPS satellites only
};

struct NavRecord {
  gpsephemeris eph{};
  int64_t transmitTime = 0;  // seconds since 1980-01-06
};

// Empty on a read error.
std::vector<ObsEpoch> readRinex2Obs(const QString& path);
std::vector<NavRecord> readRinex2GpsNav(const QString& path);

// Moves every time by seconds (a multiple of 16, the unit of toc and toe).
void shiftObs(std::vector<ObsEpoch>& epochs, int64_t seconds);
void shiftNav(std::vector<NavRecord>& records, int64_t seconds);

struct Stream {
  QByteArray bytes;
  std::vector<uint32_t> epochEnds;  // offset after each epoch's records
  int skippedValues = 0;            // satellites or ephemerides that did not fit a field
};

// Observation records per epoch (at most 12 satellites per record), each
// ephemeris record placed before the first epoch not earlier than its header time.
Stream buildStream(const std::vector<ObsEpoch>& epochs, const std::vector<NavRecord>& navs);

// GPS - UTC in seconds at a GPS time (leap seconds from 2006 on).
int64_t gpsUtcOffset(int64_t gpsTime);

// str2str time-tag file: first epoch 3 s after opening, then one epoch per second.
QByteArray timeTag(int64_t firstEpochGpsTime, const std::vector<uint32_t>& epochEnds);

}  // namespace rtigstest

#endif
