// A small reader of RINEX 2.11 and 3.00 navigation text for the tests: GPS
// and GLONASS records of navigation files and of the ephemeris port, every
// value with the unit of its last printed digit. It knows nothing of the
// writer under test. Orbit lines are read where the standards put them: 3X,
// 4D19.12 in RINEX 2.11 and 4X, 4D19.12 in RINEX 3.00.
#ifndef NAVFILE_H
#define NAVFILE_H

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <map>
#include <vector>

namespace navfile {

struct t_number {
  double value = 0.0;
  double lastDigit = 0.0;  // the unit of the last printed digit
};

// One record: clock values and broadcast orbits in file order (RINEX 2.11
// tables A4 and A11, RINEX 3.00 tables A4 and A10).
struct t_record {
  char system = 'G';  // 'G', 'R' or, in mixed files, 'S' and others
  int number = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  double second = 0.0;
  std::vector<t_number> values;
  QString key() const;  // "G03 2009-12-19 00:00:00"
};

// GPS: 3 clock values and 7 orbit lines (the last with transmission time and
// fit interval); GLONASS and SBAS: 3 and 3 lines of 4.
constexpr int gpsValues = 29;
constexpr int glonassValues = 15;
constexpr int gpsSvAccuracy = 23;
constexpr int gpsTransmissionTime = 27;
constexpr int gpsFitInterval = 28;
constexpr int glonassFrameTime = 2;

struct t_file {
  double version = 0.0;
  char type = 'N';  // 'N' GPS, 'G' GLONASS (2.11), 'M' mixed (3.00)
  QStringList header;
  std::vector<t_record> records;
};

// A whole navigation file; false with a reason in error when it does not
// parse.
bool readFile(const QByteArray& text, t_file& file, QString& error);

// Records without a header, as the ephemeris port sends them; in version 2
// GPS and GLONASS records are told apart by their number of lines.
bool readRecords(const QByteArray& text, double version, std::vector<t_record>& records,
                 QString& error);

}  // namespace navfile

#endif
