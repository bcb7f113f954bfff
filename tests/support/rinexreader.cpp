// The tests' one strict reader of RINEX observation and navigation text.
#include "rinexreader.h"

#include <QDate>
#include <cmath>

namespace rinexreader {

namespace {

// Parses RINEX text by fixed columns and gives up with a message at a departure from the layout it
// expects. LineReader holds the lines and the position, and the observation and navigation readers
// build on it. Both read the header first, because the version, the observation types and the file
// type decide how the lines behind it are cut up. Navigation records can also be read without a
// header, with the version given by the caller. The Time methods turn the parsed calendar fields
// into GPS weeks and seconds.
constexpr int secondsPerDay = 86400;
// Holds for headers, version 2 observations and navigation lines. Version 3 observation lines may
// be longer and are bounded by their number of types instead.
constexpr int maxLineLength = 80;

// Observation records.
constexpr int obsFieldWidth = 16;  // F14.3, LLI, SSI
// Types take 6 columns behind a 6-column count, so nine end at column 60, where the label starts.
// In version 3, thirteen types of 4 columns behind 7 end at 59.
constexpr int typesPerLineV2 = 9;
constexpr int typesPerLineV3 = 13;
constexpr int valuesPerLineV2 = 5;
// Twelve ids of 3 columns behind the first 32 end at column 68.
constexpr int satellitesPerLineV2 = 12;

// Navigation records.
constexpr int navValueWidth = 19;  // D19.12
constexpr int clockValues = 3;
constexpr int valuesPerOrbitLine = 4;
constexpr int lastGpsLineValues = 2;
constexpr int orbitLinesGps = 7;
constexpr int orbitLinesGlonassSbas = 3;
// The widths add up: 2 + 5 * 3 + 5 = 22 for version 2, and 1 + 2 + 1 + 4 + 5 * 3 = 23 for version
// 3.
constexpr int firstValueV2 = 22;  // I2, 5(1X,I2.2), F5.1
constexpr int firstValueV3 = 23;  // A1, I2.2, 1X, I4, 5(1X,I2.2)
constexpr int orbitIndentV2 = 3;  // 3X
constexpr int orbitIndentV3 = 4;  // 4X

// A blank field fails here, because an empty text is no number; use parseIntOrBlank() where blank
// means zero.
bool parseInt(const QString& text, int& value) {
  bool ok = false;
  value = text.trimmed().toInt(&ok);
  return ok;
}

// Observation files leave counts and flags blank for zero.
bool parseIntOrBlank(const QString& text, int& value) {
  if (text.trimmed().isEmpty()) {
    value = 0;
    return true;
  }
  return parseInt(text, value);
}

bool isBlankAt(const QString& line, qsizetype index) {
  return index < line.size() && line[index] == QLatin1Char(' ');
}

// A field of 14 columns in F14.3: blank, or a number whose point is in column 11.
bool parseObsValue(const QString& field14, Value& value) {
  if (field14.trimmed().isEmpty()) {
    value.present = false;
    return true;
  }
  // In "  20123456.789" the point has index 10 and three decimals follow. A blank in the last
  // column means that the number was shifted or cut short.
  if (field14.size() != 14 || field14[10] != QLatin1Char('.') || field14[13] == QLatin1Char(' ')) {
    return false;
  }
  bool ok = false;
  value.value = field14.trimmed().toDouble(&ok);
  value.present = ok;
  return ok;
}

bool parseObsField(const QString& line, int start, Value& value) {
  // Writers may drop trailing blanks, so the line is filled up first. A line that ends before this
  // field then yields an absent value with blank LLI and SSI, not an error.
  const QString padded = line.leftJustified(start + obsFieldWidth, QLatin1Char(' '));
  if (!parseObsValue(padded.mid(start, 14), value)) {
    return false;
  }
  value.lli = padded[start + 14].toLatin1();
  value.ssi = padded[start + 15].toLatin1();
  const bool lliOk = value.lli == ' ' || (value.lli >= '0' && value.lli <= '7');
  const bool ssiOk = value.ssi == ' ' || (value.ssi >= '0' && value.ssi <= '9');
  return lliOk && ssiOk;
}

// Makes ids comparable between versions: "G 5" becomes "G05", and "  5" becomes " 05" and then
// "G05". Text of another length is returned unchanged.
QString satelliteId(const QString& text3) {
  QString id = text3;
  if (id.size() == 3 && id[1] == QLatin1Char(' ')) {
    id[1] = QLatin1Char('0');
  }
  if (id.size() == 3 && id[0] == QLatin1Char(' ')) {
    id[0] = QLatin1Char('G');  // RINEX 2.11: a blank system means GPS
  }
  return id;
}

// "-.123456789012D+03" or "-1.234567890123e+02": the value and the unit of its last digit.
bool parseNumber(const QString& field, Number& number) {
  QString text = field.trimmed().toUpper();
  text.replace(QLatin1Char('D'), QLatin1Char('E'));
  const qsizetype exponent = text.indexOf(QLatin1Char('E'));
  const qsizetype point = text.indexOf(QLatin1Char('.'));
  // Without a point and an exponent the unit of the last digit could not be worked out.
  if (text.isEmpty() || exponent < 0 || point < 0 || point > exponent) {
    return false;
  }
  bool ok = false;
  number.value = text.toDouble(&ok);
  const int power = text.mid(exponent + 1).toInt();
  // For "-.123456789012D+03" twelve digits stand between point and exponent, so the last one is
  // worth 10^(3 - 12) = 10^-9. For "-1.234567890123e+02" it is 10^-10.
  number.lastDigit = std::pow(10.0, power - int(exponent - point - 1));
  return ok;
}

// The lines of a text and the position of the next one, for error messages.
class LineReader {
 protected:
  // Latin-1 gives one character per byte, so column numbers equal byte offsets. A final newline
  // leaves an empty last piece, which is not a line; empty lines elsewhere stay. The caller's
  // error string is held by reference and must outlive the reader.
  LineReader(const QByteArray& text, QString& error) : error(error) {
    lines = QString::fromLatin1(text).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty()) {
      lines.removeLast();
    }
  }

  // pos already points behind the line last read, so it is that line's number counted from 1, and
  // its text is at pos - 1. Returning false lets callers leave with the message in one statement.
  bool fail(const QString& what) {
    error = QStringLiteral("line %1: %2: \"%3\"")
                .arg(pos)
                .arg(what, pos > 0 && pos <= lines.size() ? lines[pos - 1] : QString());
    return false;
  }

  // At the end of the text the result is false and error stays as it was, so a caller that needed
  // another line must set its own message.
  bool next(QString& line) {
    if (pos >= lines.size()) {
      return false;
    }
    line = lines[pos++];
    if (line.endsWith(QLatin1Char('\r'))) {
      return fail(QStringLiteral("carriage return"));
    }
    return true;
  }

  // Year (two or four digits), month, day, hour and minute from start on, one
  // blank between the fields.
  bool readTime(const QString& line, int start, int yearWidth, bool blankIsZero, Time& time) {
    int fields[5];
    for (int i = 0; i < 5; ++i) {
      const int width = i == 0 ? yearWidth : 2;
      const QString text = line.mid(start, width);
      if ((i > 0 && !isBlankAt(line, start - 1)) ||
          !(blankIsZero ? parseIntOrBlank(text, fields[i]) : parseInt(text, fields[i]))) {
        return fail(QStringLiteral("bad epoch time"));
      }
      // Steps over the field and the blank behind it, which the next round checks at start - 1.
      start += width + 1;
    }
    // Two-digit years from 80 on belong to the 1900s: 95 gives 1995 and 24 gives 2024.
    time.year = yearWidth == 2 ? (fields[0] < 80 ? 2000 : 1900) + fields[0] : fields[0];
    time.month = fields[1];
    time.day = fields[2];
    time.hour = fields[3];
    time.minute = fields[4];
    return true;
  }

  QString& error;
  QStringList lines;
  int pos = 0;
};

class ObservationReader : LineReader {
 public:
  ObservationReader(const QByteArray& text, File& file, QString& error)
      : LineReader(text, error), file(file) {}

  // The header has to come first: readEpochs() relies on the version and type lists it fills in.
  bool run() { return readHeader() && readEpochs(); }

 private:
  bool readHeader() {
    QString line;
    // These two carry a type list over to its continuation lines, which repeat neither the system
    // nor the count.
    QChar pendingSystem;
    int pendingCount = 0;
    while (next(line)) {
      if (line.size() > maxLineLength) {
        return fail(QStringLiteral("header line longer than 80 columns"));
      }
      file.header << line;
      const QString label = line.mid(60).trimmed();
      if (file.header.size() == 1) {
        if (label != QLatin1String("RINEX VERSION / TYPE")) {
          return fail(QStringLiteral("no version line"));
        }
        bool ok = false;
        file.version = line.left(9).trimmed().toDouble(&ok);
        if (!ok || line.mid(20, 1) != QLatin1String("O")) {
          return fail(QStringLiteral("bad version line"));
        }
      } else if (label == QLatin1String("# / TYPES OF OBSERV")) {
        int count = 0;
        if (!parseIntOrBlank(line.left(6), count)) {
          return fail(QStringLiteral("bad type count"));
        }
        // A count starts a new list and a blank one continues it. With 12 types the first line
        // gives nine, and the second, blank in front, the other three.
        if (count > 0) {
          pendingCount = count;
          file.types[QLatin1Char('G')].clear();
        }
        for (int i = 0; i < typesPerLineV2 && file.types[QLatin1Char('G')].size() < pendingCount;
             ++i) {
          file.types[QLatin1Char('G')] << line.mid(6 + 6 * i, 6).trimmed();
        }
      } else if (label == QLatin1String("SYS / # / OBS TYPES")) {
        // A letter in the first column opens the list of a system; a blank continues the previous
        // one. Fifteen types are read as thirteen and two.
        if (line[0] != QLatin1Char(' ')) {
          pendingSystem = line[0];
          if (!parseIntOrBlank(line.mid(3, 3), pendingCount)) {
            return fail(QStringLiteral("bad type count"));
          }
          file.types[pendingSystem].clear();
        }
        for (int i = 0; i < typesPerLineV3 && file.types[pendingSystem].size() < pendingCount;
             ++i) {
          file.types[pendingSystem] << line.mid(7 + 4 * i, 3);
        }
      } else if (label == QLatin1String("END OF HEADER")) {
        // Version 2 has one list for all systems. The copies let users of File look up types by a
        // satellite's letter, as in version 3.
        if (file.version < 3.0) {
          file.types[QLatin1Char('R')] = file.types[QLatin1Char('G')];
          file.types[QLatin1Char('S')] = file.types[QLatin1Char('G')];
        }
        return true;
      }
    }
    return fail(QStringLiteral("no END OF HEADER"));
  }

  bool readEpochs() {
    QString line;
    while (next(line)) {
      if (line == QLatin1String("END OF FILE")) {
        file.endOfFile = true;
        if (pos != lines.size()) {
          return fail(QStringLiteral("lines after END OF FILE"));
        }
        return true;
      }
      Epoch epoch;
      const bool ok = file.version >= 3.0 ? readEpochV3(line, epoch) : readEpochV2(line, epoch);
      if (!ok) {
        return false;
      }
      file.epochs.push_back(epoch);
    }
    return true;
  }

  // The time of an epoch line; the seconds in F11.7.
  bool readEpochTime(const QString& line, int yearStart, int yearWidth, Epoch& epoch) {
    if (!readTime(line, yearStart, yearWidth, true, epoch)) {
      return false;
    }
    // Behind the year come four fields of one blank and two digits, 12 columns in all. The seconds
    // thus start at 1 + 2 + 12 = 15 in version 2 and at 2 + 4 + 12 = 18 in version 3.
    const QString seconds = line.mid(yearStart + yearWidth + 12, 11);
    bool ok = false;
    epoch.second = seconds.trimmed().toDouble(&ok);
    if (!ok || seconds.size() != 11 || seconds[3] != QLatin1Char('.')) {
      return fail(QStringLiteral("bad epoch seconds"));
    }
    return true;
  }

  bool readEpochV2(const QString& line, Epoch& epoch) {
    if (line.size() > maxLineLength) {
      return fail(QStringLiteral("epoch line longer than 80 columns"));
    }
    if (!readEpochTime(line, 1, 2, epoch)) {
      return false;
    }
    int count = 0;
    // The seconds end at column 26, so two blanks, the flag at 28 and the count at 29 follow. An
    // epoch without satellites is refused.
    if (line.mid(26, 2) != QLatin1String("  ") || !parseIntOrBlank(line.mid(28, 1), epoch.flag) ||
        !parseIntOrBlank(line.mid(29, 3), count) || count <= 0) {
      return fail(QStringLiteral("bad epoch flag or count"));
    }
    QStringList ids;
    QString satLine = line;
    while (ids.size() < count) {
      // Fourteen satellites are read as twelve from the epoch line, which must end at column 68,
      // and two from a continuation line, which must end at 38.
      const int onLine = std::min(satellitesPerLineV2, int(count - ids.size()));
      for (int i = 0; i < onLine; ++i) {
        const QString id = satLine.mid(32 + 3 * i, 3);
        if (id.size() != 3) {
          return fail(QStringLiteral("satellite list too short"));
        }
        ids << satelliteId(id);
      }
      if (satLine.size() != 32 + 3 * onLine) {
        return fail(QStringLiteral("satellite list of wrong length"));
      }
      if (ids.size() < count) {
        // The continuation replaces satLine, so its ids are read from the same columns as those of
        // the epoch line.
        if (!next(satLine) || !satLine.startsWith(QString(32, QLatin1Char(' ')))) {
          return fail(QStringLiteral("bad continuation line"));
        }
      }
    }
    const QStringList types = file.types.value(QLatin1Char('G'));
    // Rounds up: 12 types take (12 + 4) / 5 = 3 lines. A satellite has to have all its lines, even
    // those without a value.
    const int linesPerSat = (int(types.size()) + valuesPerLineV2 - 1) / valuesPerLineV2;
    for (const QString& id : ids) {
      Satellite sat;
      sat.id = id;
      for (int l = 0; l < linesPerSat; ++l) {
        QString obsLine;
        if (!next(obsLine)) {
          return fail(QStringLiteral("missing observation line"));
        }
        if (obsLine.size() > maxLineLength) {
          return fail(QStringLiteral("observation line longer than 80 columns"));
        }
        for (int i = 0; i < valuesPerLineV2; ++i) {
          const int t = l * valuesPerLineV2 + i;
          if (t >= types.size()) {
            break;
          }
          Value value;
          if (!parseObsField(obsLine, obsFieldWidth * i, value)) {
            return fail(QStringLiteral("bad observation field %1").arg(i));
          }
          // Blank fields are stored too, with present false, so a satellite has an entry for each
          // type of the header.
          sat.values[types[t]] = value;
        }
      }
      epoch.satellites.push_back(sat);
    }
    return true;
  }

  bool readEpochV3(const QString& line, Epoch& epoch) {
    if (!line.startsWith(QLatin1String("> ")) || !readEpochTime(line, 2, 4, epoch)) {
      return fail(QStringLiteral("bad epoch line"));
    }
    int count = 0;
    if (line.mid(29, 2) != QLatin1String("  ") || !parseIntOrBlank(line.mid(31, 1), epoch.flag) ||
        !parseIntOrBlank(line.mid(32, 3), count) || count <= 0 ||
        line.mid(35).trimmed().size() > 0) {
      return fail(QStringLiteral("bad epoch flag or count"));
    }
    for (int s = 0; s < count; ++s) {
      QString obsLine;
      if (!next(obsLine)) {
        return fail(QStringLiteral("missing observation line"));
      }
      Satellite sat;
      sat.id = satelliteId(obsLine.left(3));
      // Unlike version 2, the list is chosen by the satellite's own letter; a system that the
      // header does not describe is an error.
      const QStringList types = file.types.value(sat.id[0]);
      if (types.isEmpty()) {
        return fail(QStringLiteral("satellite system without types"));
      }
      // Shorter lines are fine, since trailing blank fields may be cut. With four types a line may
      // have at most 3 + 4 * 16 = 67 columns.
      if (obsLine.size() > 3 + obsFieldWidth * types.size()) {
        return fail(QStringLiteral("observation line longer than its types"));
      }
      for (int t = 0; t < types.size(); ++t) {
        Value value;
        if (!parseObsField(obsLine, 3 + obsFieldWidth * t, value)) {
          return fail(QStringLiteral("bad observation field %1").arg(t));
        }
        sat.values[types[t]] = value;
      }
      epoch.satellites.push_back(sat);
    }
    return true;
  }

  File& file;
};

class NavigationReader : LineReader {
 public:
  // The version given here counts when records are read without a header; readHeader() replaces it
  // with the file's own.
  NavigationReader(const QByteArray& text, double version, QString& error)
      : LineReader(text, error), version(version) {}

  bool readHeader(NavFile& file) {
    QString line;
    while (nextNavLine(line)) {
      file.header << line;
      const QString label = line.mid(60).trimmed();
      if (file.header.size() == 1) {
        bool ok = false;
        file.version = line.left(9).trimmed().toDouble(&ok);
        const QString type = line.mid(20, 1);
        if (!ok || label != QLatin1String("RINEX VERSION / TYPE") || type.isEmpty()) {
          return fail(QStringLiteral("bad version line"));
        }
        file.type = type[0].toLatin1();
        version = file.version;
        // In version 2 the type letter G marks a GLONASS navigation file, not a GPS one. Its
        // records carry no system letter, so readRecord() depends on this flag.
        glonassFile = file.type == 'G';
      } else if (label == QLatin1String("END OF HEADER")) {
        return true;
      }
    }
    return fail(QStringLiteral("no END OF HEADER"));
  }

  // Runs until no line is left, so anything behind the last record, even an empty line, is taken
  // for a bad record. Empty text gives no records and succeeds.
  bool readRecords(std::vector<NavRecord>& records, bool recordsOnly) {
    while (pos < lines.size()) {
      NavRecord record;
      if (!readRecord(record, recordsOnly)) {
        return false;
      }
      records.push_back(record);
    }
    return true;
  }

 private:
  bool nextNavLine(QString& line) {
    if (!next(line)) {
      return false;
    }
    if (line.size() > maxLineLength) {
      return fail(QStringLiteral("line longer than 80 columns"));
    }
    return true;
  }

  // The number of orbit lines behind the first line at pos: they begin with blanks.
  int orbitLinesAhead() const {
    // Counts from pos, so the first line of the record must already have been read. The next
    // record ends the count, as its satellite number stands within the first three columns.
    int count = 0;
    while (pos + count < lines.size() && lines[pos + count].startsWith(QLatin1String("   "))) {
      ++count;
    }
    return count;
  }

  // Between minCount and maxCount values in D19.12 columns from start on.
  bool readValues(const QString& line, int start, int minCount, int maxCount, NavRecord& record) {
    // The rest of the line must be whole 19-column fields, so trailing blanks or a cut value fail.
    // Three values behind column 23 give a line of exactly 80.
    const qsizetype width = line.size() - start;
    const int count = int(width / navValueWidth);
    if (width % navValueWidth != 0 || count < minCount || count > maxCount) {
      return fail(QStringLiteral("values not in D19.12 columns"));
    }
    for (int i = 0; i < count; ++i) {
      Number number;
      if (!parseNumber(line.mid(start + i * navValueWidth, navValueWidth), number)) {
        return fail(QStringLiteral("bad value %1").arg(i));
      }
      record.values.push_back(number);
    }
    return true;
  }

  bool readRecord(NavRecord& record, bool recordsOnly) {
    QString line;
    // The minimum of 23 columns covers the single characters that both versions look at below.
    if (!nextNavLine(line) || line.size() < firstValueV3) {
      return fail(QStringLiteral("short first record line"));
    }
    int firstValue = firstValueV2;
    if (version >= 3.0) {
      record.system = line[0].toLatin1();
      int second = 0;
      // The satellite number needs both digits here, so "G 5" is refused, and blank time fields do
      // not count as zero as they do in observation files.
      if (!parseInt(line.mid(1, 2), record.number) || line[1] == QLatin1Char(' ') ||
          line[3] != QLatin1Char(' ') || !readTime(line, 4, 4, false, record) ||
          line[20] != QLatin1Char(' ') || !parseInt(line.mid(21, 2), second)) {
        return fail(QStringLiteral("bad first record line"));
      }
      record.second = second;
      firstValue = firstValueV3;
    } else {
      bool ok = false;
      record.second = line.mid(17, 5).trimmed().toDouble(&ok);
      if (!parseInt(line.left(2), record.number) || line[2] != QLatin1Char(' ') ||
          !readTime(line, 3, 2, false, record) || !ok) {
        return fail(QStringLiteral("bad first record line"));
      }
      // Without a header the length of the record has to decide: three orbit lines mean GLONASS,
      // another number GPS.
      const bool glonass = recordsOnly ? orbitLinesAhead() == orbitLinesGlonassSbas : glonassFile;
      record.system = glonass ? 'R' : 'G';
    }
    if (!readValues(line, firstValue, clockValues, clockValues, record)) {
      return false;
    }
    const bool shortRecord = record.system == 'R' || record.system == 'S';
    // A short record ends up with 3 + 3 * 4 = 15 values, a long one with 3 + 6 * 4 + 2 = 29, or up
    // to 31 with the spare fields.
    const int orbitLines = shortRecord ? orbitLinesGlonassSbas : orbitLinesGps;
    for (int l = 0; l < orbitLines; ++l) {
      if (!nextNavLine(line)) {
        return fail(QStringLiteral("record cut short"));
      }
      // The last GPS line holds the transmission time and the fit interval,
      // optionally followed by the two spare fields.
      const int count =
          !shortRecord && l + 1 == orbitLines ? lastGpsLineValues : valuesPerOrbitLine;
      const int indent = version >= 3.0 ? orbitIndentV3 : orbitIndentV2;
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
  bool glonassFile = false;
};

}  // namespace

namespace {

// Whole days since 1980-01-06.
qint64 gpsDays(const Time& time) {
  return QDate(1980, 1, 6).daysTo(QDate(time.year, time.month, time.day));
}

double secondsOfDay(const Time& time) {
  return double(time.hour * 3600 + time.minute * 60) + time.second;
}

}  // namespace

// Takes the calendar time as written and applies no leap seconds, so times in different time
// scales must not be compared directly.
double Time::gpsTime() const {
  return double(gpsDays(*this) * secondsPerDay) + secondsOfDay(*this);
}

int Time::week() const { return int(gpsDays(*this) / 7); }

// For 2024-01-08 01:00:00 there are 16073 whole days, which is week 2296 and one day over. The
// result is 86400 + 3600 = 90000.
double Time::secondsOfWeek() const {
  return double(gpsDays(*this) % 7 * secondsPerDay) + secondsOfDay(*this);
}

// Clears the result first, so after a failure it holds what was read before the bad line and
// nothing of an earlier call.
bool read(const QByteArray& text, File& file, QString& error) {
  file = File();
  return ObservationReader(text, file, error).run();
}

// Joins the epochs in the order of the texts, without sorting or merging. After a failure the
// epochs of the earlier texts remain, and the line number in error counts within the failing text.
bool readAll(const QList<QByteArray>& texts, std::vector<Epoch>& epochs, QString& error) {
  epochs.clear();
  for (const QByteArray& text : texts) {
    File file;
    if (!read(text, file, error)) {
      return false;
    }
    epochs.insert(epochs.end(), file.epochs.begin(), file.epochs.end());
  }
  return true;
}

// Gives for example "G05 2024-01-08 02:00:00". Seconds are rounded to whole ones, so the 0.0 of
// version 2 and the 00 of version 3 lead to the same key.
QString NavRecord::key() const {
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

bool readNavigation(const QByteArray& text, NavFile& file, QString& error) {
  file = NavFile();
  // The version 0.0 merely fills the place until readHeader() sets the real one, which is why the
  // header must be read before the records.
  NavigationReader reader(text, 0.0, error);
  return reader.readHeader(file) && reader.readRecords(file.records, false);
}

bool readNavigationRecords(const QByteArray& text, double version, std::vector<NavRecord>& records,
                           QString& error) {
  records.clear();
  // The version picks the column layout and must match the text, as nothing in a bare record is
  // checked against it.
  return NavigationReader(text, version, error).readRecords(records, true);
}

}  // namespace rinexreader
