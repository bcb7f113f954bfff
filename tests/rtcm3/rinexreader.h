// A small RINEX 2.11 reader for the reference files of the decoder tests:
// observation files (types, epochs, values) and GPS / GLONASS navigation files
// (every number with the position of its last printed digit).
#ifndef RINEXREADER_H
#define RINEXREADER_H

#include <QString>
#include <map>
#include <string>
#include <vector>

namespace rinex {

struct satelliteObservations {
  char system = 'G';
  int number = 0;
  std::map<std::string, double> values;  // by observation type; blank fields absent
};

struct observationEpoch {
  int gpsWeek = 0;
  double gpsSeconds = 0;  // of week
  std::vector<satelliteObservations> satellites;
};

struct observationFile {
  std::vector<std::string> types;
  std::vector<observationEpoch> epochs;
};

// Empty on a file that cannot be read or parsed.
observationFile readObservations(const QString& path);

// One printed number and the size of one unit of its last digit.
struct printedNumber {
  double value = 0;
  double lastDigit = 0;
};

struct navigationRecord {
  int satellite = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  double second = 0;
  std::vector<printedNumber> numbers;  // after the epoch, in file order
};

std::vector<navigationRecord> readNavigation(const QString& path);

// GPS week and second of week of a calendar time of the GPS time scale.
void gpsWeekAndSeconds(int year, int month, int day, int hour, int minute, double second, int& week,
                       double& seconds);

}  // namespace rinex

#endif
