// The tests' one reader of RINEX 2.11 and 3.00 text: observation files and
// navigation files (GPS, GLONASS and SBAS records, also without a header as
// the ephemeris port sends them). It is strict: it checks the fixed columns of
// every record it reads, and knows nothing of the writers under test. Orbit
// lines are read where the standards put them: 3X, 4D19.12 in RINEX 2.11 and
// 4X, 4D19.12 in RINEX 3.00.
#ifndef RINEXREADER_H
#define RINEXREADER_H

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <vector>

namespace rinexreader {

// A calendar time of the GPS time scale, four-digit year.
struct Time {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  double second = 0.0;

  // Seconds since 1980-01-06 00:00:00, and as GPS week and seconds of week.
  double gpsTime() const;
  int week() const;
  double secondsOfWeek() const;
};

// --- Observation files ---

struct Value {
  double value = 0.0;
  bool present = false;  // false for a blank field
  char lli = ' ';
  char ssi = ' ';
};

struct Satellite {
  QString id;                   // "G05", "R13", "S29" (blank of "G 5" read as zero)
  QMap<QString, Value> values;  // by observation type of the header

  char system() const { return id.isEmpty() ? ' ' : id[0].toLatin1(); }
  int number() const { return id.mid(1).toInt(); }
};

struct Epoch : Time {
  int flag = 0;
  std::vector<Satellite> satellites;
};

struct File {
  double version = 0.0;
  QStringList header;              // every header line, END OF HEADER included
  QMap<QChar, QStringList> types;  // version 3: per system; version 2: under 'G', 'R', 'S'
  std::vector<Epoch> epochs;
  bool endOfFile = false;  // a final "END OF FILE" line
};

// Parses a whole observation file. On failure returns false and says where in error.
bool read(const QByteArray& text, File& file, QString& error);

// Reads several files in turn (the files of a rotated stream) into one list of epochs.
bool readAll(const QList<QByteArray>& texts, std::vector<Epoch>& epochs, QString& error);

// --- Navigation files ---

struct Number {
  double value = 0.0;
  double lastDigit = 0.0;  // the unit of the last printed digit
};

// Positions in NavRecord::values of a GPS record: the three clock values of
// the first line, then broadcast orbits 1 to 7, four values a line (RINEX 2.11
// table A4, RINEX 3.00 table A4). Spare fields of the last line, where a file
// has them, follow fitInterval.
enum GpsField {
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

// One record: the epoch, then clock values and broadcast orbits in file order.
struct NavRecord : Time {
  char system = 'G';  // 'G', 'R' or, in mixed files, 'S' and others
  int number = 0;
  std::vector<Number> values;
  QString key() const;  // "G03 2009-12-19 00:00:00"
};

struct NavFile {
  double version = 0.0;
  char type = 'N';     // column 21 of the first line: 'N' navigation, 'G' GLONASS (2.11)
  QStringList header;  // every header line, END OF HEADER included
  std::vector<NavRecord> records;
};

// A whole navigation file; false with a reason in error when it does not parse.
bool readNavigation(const QByteArray& text, NavFile& file, QString& error);

// Records without a header, as the ephemeris port sends them; in version 2
// GPS and GLONASS records are told apart by their number of lines.
bool readNavigationRecords(const QByteArray& text, double version, std::vector<NavRecord>& records,
                           QString& error);

}  // namespace rinexreader

#endif
