// A small, strict reader of RINEX 2.11 and 3.00 navigation text for the tests:
// GPS, GLONASS and SBAS records of navigation files and of the ephemeris port,
// every value with the unit of its last printed digit. It knows nothing of the
// writer under test. Orbit lines are read where the standards put them: 3X,
// 4D19.12 in RINEX 2.11 and 4X, 4D19.12 in RINEX 3.00.
#ifndef NAVREADER_H
#define NAVREADER_H

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace navreader {

struct t_number {
  double value = 0.0;
  double lastDigit = 0.0;  // the unit of the last printed digit
};

// Positions in t_record::values of a GPS record: the three clock values of the
// first line, then broadcast orbits 1 to 7, four values a line (RINEX 2.11
// table A4, RINEX 3.00 table A4). Spare fields of the last line, where a file
// has them, follow fitInterval.
enum t_gpsField {
  af0,
  af1,
  af2,
  iode,
  crs,
  deltaN,
  m0,
  cuc,
  e,
  cus,
  sqrtA,
  toe,
  cic,
  omega0,
  cis,
  i0,
  crc,
  omega,
  omegaDot,
  iDot,
  codesOnL2,
  gpsWeek,
  l2PDataFlag,
  svAccuracy,
  svHealth,
  tgd,
  iodc,
  transmissionTime,
  fitInterval,
  gpsValues
};

// GLONASS and SBAS: 3 clock values and 3 orbit lines of 4 (RINEX 2.11 table
// A11, RINEX 3.00 table A10); the third value is the message frame time.
constexpr int glonassValues = 15;
constexpr int glonassFrameTime = 2;

// One record: clock values and broadcast orbits in file order.
struct t_record {
  char system = 'G';  // 'G', 'R' or, in mixed files, 'S' and others
  int number = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;  // four-digit year
  double second = 0.0;
  std::vector<t_number> values;
  QString key() const;  // "G03 2009-12-19 00:00:00"
};

struct t_file {
  double version = 0.0;
  char type = 'N';     // column 21 of the first line: 'N' navigation, 'G' GLONASS (2.11)
  QStringList header;  // every header line, END OF HEADER included
  std::vector<t_record> records;
};

// A whole navigation file; false with a reason in error when it does not
// parse.
bool readFile(const QByteArray& text, t_file& file, QString& error);

// Records without a header, as the ephemeris port sends them; in version 2
// GPS and GLONASS records are told apart by their number of lines.
bool readRecords(const QByteArray& text, double version, std::vector<t_record>& records,
                 QString& error);

}  // namespace navreader

#endif
