// A small RINEX 2.11 / 3.00 navigation reader for the tests: the GPS records of
// a GPS (2.11) or mixed (3.00) navigation file, every field read from its fixed
// columns. It knows nothing of the writer under test.
#ifndef NAVREADER_H
#define NAVREADER_H

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace navreader {

// Positions in Record::values: the three clock values of the first line, then
// broadcast orbits 1 to 7, four values per line (RINEX 2.11 table A4).
enum Field {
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
  fieldCount
};

struct Record {
  int prn = 0;
  int year = 0;  // four digits; the clock reference time (toc), GPS time
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  double second = 0.0;
  std::vector<double> values;  // fieldCount values
};

struct File {
  double version = 0.0;
  QStringList header;  // every header line, END OF HEADER included
  std::vector<Record> records;
  int otherRecords = 0;  // records of other systems in a mixed file
};

// Parses a whole navigation file. On failure returns false and says where in error.
bool read(const QByteArray& text, File& file, QString& error);

}  // namespace navreader

#endif
