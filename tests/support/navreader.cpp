// A small reader of RINEX 2.11 and 3.00 navigation text for the tests.
#include "navreader.h"

#include <cmath>

namespace navreader {

namespace {

constexpr int valueWidth = 19;  // D19.12
constexpr int clockValues = 3;
constexpr int valuesPerOrbitLine = 4;
constexpr int lastGpsLineValues = 2;
// A GPS record thus has at least 3 + 6 * 4 + 2 = 29 values, one of GLONASS or SBAS 3 + 3 * 4 = 15.
constexpr int orbitLinesGps = 7;
constexpr int orbitLinesGlonassSbas = 3;
// 2 + 5 * 3 + 5 = 22 columns come before the first value; in version 3 it is 1 + 2 + 1 + 4 + 5 * 3
// = 23.
constexpr int firstValueV2 = 22;  // I2, 5(1X,I2.2), F5.1
constexpr int firstValueV3 = 23;  // A1, I2.2, 1X, I4, 5(1X,I2.2)
constexpr int orbitIndentV2 = 3;  // 3X
constexpr int orbitIndentV3 = 4;  // 4X
// The longest version 3 lines fill this exactly: 23 + 3 * 19 and 4 + 4 * 19 are both 80.
constexpr int maxLineLength = 80;

// Blanks around the digits are accepted, an all-blank field is not; callers that need a leading
// zero check for it themselves.
bool parseInt(const QString& text, int& value) {
  bool ok = false;
  value = text.trimmed().toInt(&ok);
  return ok;
}

// "-.123456789012D+03" or "-1.234567890123e+02": the value and the unit of its last digit.
bool parseNumber(const QString& field, t_number& number) {
  QString text = field.trimmed().toUpper();
  text.replace(QLatin1Char('D'), QLatin1Char('E'));
  const qsizetype exponent = text.indexOf(QLatin1Char('E'));
  const qsizetype point = text.indexOf(QLatin1Char('.'));
  // Point and exponent are both required, because the unit of the last digit is worked out from
  // their positions.
  if (text.isEmpty() || exponent < 0 || point < 0 || point > exponent) {
    return false;
  }
  bool ok = false;
  number.value = text.toDouble(&ok);
  const int power = text.mid(exponent + 1).toInt();
  // The exponent less the number of decimals: -1.234567890123E+02 has 12 decimals, so its last
  // digit is worth 10^(2 - 12) = 1e-10.
  number.lastDigit = std::pow(10.0, power - int(exponent - point - 1));
  return ok;
}

// Walks once through the lines, pos being the index of the next one. Each read method returns
// false at the first deviation and leaves the reason in the caller's error string. The version
// selects the column layout; it comes from the constructor, or from the header once readHeader()
// has run.
class t_reader {
 public:
  t_reader(const QByteArray& text, double version, QString& error)
      : version(version), error(error) {
    lines = QString::fromLatin1(text).split(QLatin1Char('\n'));
    // A final line feed leaves one empty piece behind, which is no line. Further empty lines stay
    // and are refused as records.
    if (!lines.isEmpty() && lines.last().isEmpty()) {
      lines.removeLast();
    }
  }

  bool readHeader(t_file& file) {
    QString line;
    while (next(line)) {
      file.header << line;
      const QString label = line.mid(60).trimmed();
      // The first line must be the version line, as the version and type in it decide how all
      // records are read.
      if (file.header.size() == 1) {
        bool ok = false;
        file.version = line.left(9).trimmed().toDouble(&ok);
        const QString type = line.mid(20, 1);
        if (!ok || label != QLatin1String("RINEX VERSION / TYPE") || type.isEmpty()) {
          return fail(QStringLiteral("bad version line"));
        }
        file.type = type[0].toLatin1();
        version = file.version;
        // Version 2 records carry no system letter, so the file type has to tell GLONASS from GPS.
        glonassFile = file.type == 'G';
      } else if (label == QLatin1String("END OF HEADER")) {
        return true;
      }
    }
    return fail(QStringLiteral("no END OF HEADER"));
  }

  // Stops at the first bad record; those before it stay in records. Text without lines gives no
  // records and succeeds.
  bool readRecords(std::vector<t_record>& records, bool recordsOnly) {
    while (pos < lines.size()) {
      t_record record;
      if (!readRecord(record, recordsOnly)) {
        return false;
      }
      records.push_back(record);
    }
    return true;
  }

 private:
  // pos has already moved past the line in question, so it is that line's number counted from 1.
  // Both texts go into one arg() call, so a percent sign in the quoted line is not taken for a
  // placeholder.
  bool fail(const QString& what) {
    error = QStringLiteral("line %1: %2: \"%3\"")
                .arg(pos)
                .arg(what, pos > 0 && pos <= lines.size() ? lines[pos - 1] : QString());
    return false;
  }

  bool next(QString& line) {
    // The end of the text sets no reason; the callers do, as only they know what is missing.
    if (pos >= lines.size()) {
      return false;
    }
    line = lines[pos++];
    if (line.size() > maxLineLength || line.endsWith(QLatin1Char('\r'))) {
      return fail(QStringLiteral("line longer than 80 columns or with a carriage return"));
    }
    return true;
  }

  // The number of orbit lines behind the first line at pos: they begin with blanks.
  int orbitLinesAhead() const {
    // A first record line has a satellite number in its first two columns, so three blanks cannot
    // begin one and the count ends at the next record.
    int count = 0;
    while (pos + count < lines.size() && lines[pos + count].startsWith(QLatin1String("   "))) {
      ++count;
    }
    return count;
  }

  // Each field starts one blank behind the last. In version 3 the year is at index 4, then month,
  // day, hour and minute at 9, 12, 15 and 18. The caller has checked the line's length and the
  // blank before the year.
  bool readTime(const QString& line, int start, int yearWidth, t_record& record) {
    int fields[5];
    for (int i = 0; i < 5; ++i) {
      const int width = i == 0 ? yearWidth : 2;
      if ((i > 0 && line[start - 1] != QLatin1Char(' ')) ||
          !parseInt(line.mid(start, width), fields[i])) {
        return fail(QStringLiteral("bad epoch"));
      }
      start += width + 1;
    }
    // Two-digit years from 80 on belong to the 1900s: 99 gives 1999, 09 gives 2009.
    record.year = yearWidth == 2 ? (fields[0] < 80 ? 2000 : 1900) + fields[0] : fields[0];
    record.month = fields[1];
    record.day = fields[2];
    record.hour = fields[3];
    record.minute = fields[4];
    return true;
  }

  // Between minCount and maxCount values in D19.12 columns from start on.
  bool readValues(const QString& line, int start, int minCount, int maxCount, t_record& record) {
    const qsizetype width = line.size() - start;
    const int count = int(width / valueWidth);
    // A line shorter than start gives a negative width and fails here too, as does one with
    // trailing blanks that do not fill a column.
    if (width % valueWidth != 0 || count < minCount || count > maxCount) {
      return fail(QStringLiteral("values not in D19.12 columns"));
    }
    for (int i = 0; i < count; ++i) {
      t_number number;
      if (!parseNumber(line.mid(start + i * valueWidth, valueWidth), number)) {
        return fail(QStringLiteral("bad value %1").arg(i));
      }
      record.values.push_back(number);
    }
    return true;
  }

  bool readRecord(t_record& record, bool recordsOnly) {
    QString line;
    // The length check comes first because the single columns below are indexed directly.
    if (!next(line) || line.size() < firstValueV3) {
      return fail(QStringLiteral("short first record line"));
    }
    int firstValue = firstValueV2;
    if (version >= 3.0) {
      record.system = line[0].toLatin1();
      int second = 0;
      // parseInt() would accept a blank for the leading zero, so "G 3" is refused by the extra
      // test; it has to be "G03".
      if (!parseInt(line.mid(1, 2), record.number) || line[1] == QLatin1Char(' ') ||
          line[3] != QLatin1Char(' ') || !readTime(line, 4, 4, record) ||
          line[20] != QLatin1Char(' ') || !parseInt(line.mid(21, 2), second)) {
        return fail(QStringLiteral("bad first record line"));
      }
      record.second = second;
      firstValue = firstValueV3;
    } else {
      bool ok = false;
      record.second = line.mid(17, 5).trimmed().toDouble(&ok);
      if (!parseInt(line.left(2), record.number) || line[2] != QLatin1Char(' ') ||
          !readTime(line, 3, 2, record) || !ok) {
        return fail(QStringLiteral("bad first record line"));
      }
      // Without a header only the length tells the systems apart: three indented lines mean
      // GLONASS, any other number is read as GPS and fails later if it is not seven.
      const bool glonass = recordsOnly ? orbitLinesAhead() == orbitLinesGlonassSbas : glonassFile;
      record.system = glonass ? 'R' : 'G';
    }
    if (!readValues(line, firstValue, clockValues, clockValues, record)) {
      return false;
    }
    // Every other system letter is read with the seven orbit lines of GPS.
    const bool shortRecord = record.system == 'R' || record.system == 'S';
    const int orbitLines = shortRecord ? orbitLinesGlonassSbas : orbitLinesGps;
    for (int l = 0; l < orbitLines; ++l) {
      if (!next(line)) {
        return fail(QStringLiteral("record cut short"));
      }
      // The last GPS line holds the transmission time and the fit interval,
      // optionally followed by the two spare fields.
      const int count =
          !shortRecord && l + 1 == orbitLines ? lastGpsLineValues : valuesPerOrbitLine;
      const int indent = version >= 3.0 ? orbitIndentV3 : orbitIndentV2;
      // The values are cut out by position, so text in the indent would otherwise go unnoticed.
      if (!line.left(indent).trimmed().isEmpty()) {
        return fail(QStringLiteral("broadcast orbit line not indented by %1 blanks").arg(indent));
      }
      if (!readValues(line, indent, count, valuesPerOrbitLine, record)) {
        return false;
      }
    }
    return true;
  }

  double version;
  QString& error;
  QStringList lines;
  int pos = 0;
  bool glonassFile = false;
};

}  // namespace

QString t_record::key() const {
  return QStringLiteral("%1%2 %3-%4-%5 %6:%7:%8")
      .arg(QLatin1Char(system))
      .arg(number, 2, 10, QLatin1Char('0'))
      .arg(year)
      .arg(month, 2, 10, QLatin1Char('0'))
      .arg(day, 2, 10, QLatin1Char('0'))
      .arg(hour, 2, 10, QLatin1Char('0'))
      .arg(minute, 2, 10, QLatin1Char('0'))
      .arg(int(std::lround(second)), 2, 10, QLatin1Char('0'));
}

// The header has to be read first, since it replaces the version 0.0 given here. On failure file
// holds what was read up to then.
bool readFile(const QByteArray& text, t_file& file, QString& error) {
  file = t_file();
  t_reader reader(text, 0.0, error);
  return reader.readHeader(file) && reader.readRecords(file.records, false);
}

bool readRecords(const QByteArray& text, double version, std::vector<t_record>& records,
                 QString& error) {
  records.clear();
  return t_reader(text, version, error).readRecords(records, true);
}

}  // namespace navreader
