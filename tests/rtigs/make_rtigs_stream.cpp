// Writes an RTIGS stream file and its str2str time-tag file from a RINEX 2.11
// observation file and a GPS navigation file:
//   make_rtigs_stream OBS NAV OUT [--shift-seconds S | --redate-now]
// --redate-now moves the first epoch to the present (host clock through
// kvtClock), to the nearest multiple of 16 s so that toc and toe stay exact.
#include <QDateTime>
#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kvtgpstime.h"
#include "kvtutils.h"
#include "rtigs_stream.h"

namespace {

constexpr int64_t shiftUnit = 16;

bool writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
         file.write(bytes) == bytes.size() && file.flush();
}

int64_t nowGpsSeconds() {
  int week = 0;
  double sow = 0;
  currentGPSWeeks(week, sow);
  const int64_t utcAsGps = int64_t(week) * secondsPerWeek + int64_t(sow);
  return utcAsGps + rtigstest::gpsUtcOffset(utcAsGps);
}

int64_t roundToUnit(int64_t seconds) {
  const int64_t half = shiftUnit / 2;
  return (seconds >= 0 ? (seconds + half) : (seconds - half)) / shiftUnit * shiftUnit;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && !(argc == 5 && std::strcmp(argv[4], "--redate-now") == 0) &&
      !(argc == 6 && std::strcmp(argv[4], "--shift-seconds") == 0)) {
    std::fprintf(stderr, "usage: %s OBS NAV OUT [--shift-seconds S | --redate-now]\n", argv[0]);
    return 2;
  }
  std::vector<rtigstest::ObsEpoch> epochs =
      rtigstest::readRinex2Obs(QString::fromLocal8Bit(argv[1]));
  std::vector<rtigstest::NavRecord> navs =
      rtigstest::readRinex2GpsNav(QString::fromLocal8Bit(argv[2]));
  if (epochs.empty() || navs.empty()) {
    std::fprintf(stderr, "cannot read %s or %s\n", argv[1], argv[2]);
    return 1;
  }
  int64_t shift = 0;
  if (argc == 5) {
    shift = roundToUnit(nowGpsSeconds() - epochs.front().gpsTime);
  } else if (argc == 6) {
    shift = roundToUnit(std::strtoll(argv[5], nullptr, 10));
  }
  rtigstest::shiftObs(epochs, shift);
  rtigstest::shiftNav(navs, shift);
  const rtigstest::Stream stream = rtigstest::buildStream(epochs, navs);
  const QString out = QString::fromLocal8Bit(argv[3]);
  if (!writeFile(out, stream.bytes) ||
      !writeFile(out + ".tag", rtigstest::timeTag(epochs.front().gpsTime, stream.epochEnds))) {
    std::fprintf(stderr, "cannot write %s\n", argv[3]);
    return 1;
  }
  std::printf("%d epochs, %zu ephemerides, %d values that did not fit, %lld bytes, shift %lld s\n",
              int(epochs.size()), navs.size(), stream.skippedValues,
              static_cast<long long>(stream.bytes.size()), static_cast<long long>(shift));
  return stream.skippedValues == 0 ? 0 : 1;
}
