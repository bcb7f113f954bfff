// A small RINEX 2.11 / 3.00 navigation reader for the tests.
#include "navreader.h"

namespace navreader {
namespace {

constexpr int valueWidth = 19;  // D19.12
constexpr int valuesPerLine = 4;
constexpr int orbitLinesGps = 7;
constexpr int orbitLinesGlonassSbas = 3;
constexpr int firstValueV2 = 22;  // I2, 5(1X,I2), F5.1
constexpr int firstValueV3 = 23;  // A1, I2.2, 1X, I4, 5(1X,I2.2)
constexpr int orbitIndentV2 = 3;
constexpr int orbitIndentV3 = 4;

bool parseInt(const QString& text, int& value) {
  bool ok = false;
  value = text.trimmed().toInt(&ok);
  return ok;
}

bool parseNumber(const QString& field, double& value) {
  QString text = field.trimmed();
  text.replace(QLatin1Char('D'), QLatin1Char('E'));
  bool ok = false;
  value = text.toDouble(&ok);
  return ok && !text.isEmpty();
}

class Reader {
 public:
  Reader(const QByteArray& text, File& file, QString& error) : file(file), error(error) {
    lines = QString::fromLatin1(text).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty()) {
      lines.removeLast();
    }
  }

  bool run() {
    if (!readHeader()) {
      return false;
    }
    while (pos < lines.size()) {
      if (!readRecord()) {
        return false;
      }
    }
    return true;
  }

 private:
  bool fail(const QString& what) {
    error = QStringLiteral("line %1: %2: \"%3\"")
                .arg(pos)
                .arg(what, pos > 0 && pos <= lines.size() ? lines[pos - 1] : QString());
    return false;
  }

  bool next(QString& line) {
    if (pos >= lines.size()) {
      return false;
    }
    line = lines[pos++];
    if (line.size() > 80) {
      return fail(QStringLiteral("line longer than 80 columns"));
    }
    return true;
  }

  bool readHeader() {
    QString line;
    while (next(line)) {
      file.header << line;
      const QString label = line.mid(60).trimmed();
      if (file.header.size() == 1) {
        bool ok = false;
        file.version = line.left(9).trimmed().toDouble(&ok);
        if (!ok || label != QLatin1String("RINEX VERSION / TYPE") ||
            line.mid(20, 1) != QLatin1String("N")) {
          return fail(QStringLiteral("bad version line"));
        }
      } else if (label == QLatin1String("END OF HEADER")) {
        return true;
      }
    }
    return fail(QStringLiteral("no END OF HEADER"));
  }

  // Values of a broadcast orbit line: at least `required`, at most four.
  bool readOrbitLine(Record& record, int required) {
    QString line;
    if (!next(line)) {
      return fail(QStringLiteral("missing broadcast orbit line"));
    }
    // RINEX 2.11: 3X,4D19.12; RINEX 3.00: 4X,4D19.12.
    const int indent = file.version >= 3.0 ? orbitIndentV3 : orbitIndentV2;
    if (!line.left(indent).trimmed().isEmpty() || (line.size() - indent) % valueWidth != 0) {
      return fail(QStringLiteral("broadcast orbit line not in D19.12 columns"));
    }
    const int present = int(line.size() - indent) / valueWidth;
    if (present < required || present > valuesPerLine) {
      return fail(QStringLiteral("wrong number of values"));
    }
    for (int i = 0; i < present; ++i) {
      double value = 0.0;
      if (!parseNumber(line.mid(indent + valueWidth * i, valueWidth), value)) {
        return fail(QStringLiteral("bad value %1").arg(i));
      }
      record.values.push_back(value);
    }
    return true;
  }

  bool readTime(const QString& line, int yearStart, int yearWidth, Record& record) {
    int fields[5];
    int start = yearStart;
    for (int i = 0; i < 5; ++i) {
      const int width = i == 0 ? yearWidth : 2;
      if ((i > 0 && line[start - 1] != QLatin1Char(' ')) ||
          !parseInt(line.mid(start, width), fields[i])) {
        return fail(QStringLiteral("bad clock reference time"));
      }
      start += width + 1;
    }
    record.year = yearWidth == 2 ? (fields[0] < 80 ? 2000 : 1900) + fields[0] : fields[0];
    record.month = fields[1];
    record.day = fields[2];
    record.hour = fields[3];
    record.minute = fields[4];
    return true;
  }

  bool readRecord() {
    QString line;
    if (!next(line) || line.size() < firstValueV3) {
      return fail(QStringLiteral("short first record line"));
    }
    Record record;
    int firstValue = firstValueV2;
    if (file.version >= 3.0) {
      const QChar system = line.at(0);
      if (system != QLatin1Char('G')) {
        ++file.otherRecords;
        const bool shortRecord = system == QLatin1Char('R') || system == QLatin1Char('S');
        pos += shortRecord ? orbitLinesGlonassSbas : orbitLinesGps;
        return pos <= lines.size() || fail(QStringLiteral("record cut short"));
      }
      int second = 0;
      if (!parseInt(line.mid(1, 2), record.prn) || line.mid(1, 1) == QLatin1String(" ") ||
          line[3] != QLatin1Char(' ') || !readTime(line, 4, 4, record) ||
          line[20] != QLatin1Char(' ') || !parseInt(line.mid(21, 2), second)) {
        return fail(QStringLiteral("bad first record line"));
      }
      record.second = second;
      firstValue = firstValueV3;
    } else {
      bool ok = false;
      record.second = line.mid(17, 5).trimmed().toDouble(&ok);
      if (!parseInt(line.left(2), record.prn) || line[2] != QLatin1Char(' ') ||
          !readTime(line, 3, 2, record) || !ok) {
        return fail(QStringLiteral("bad first record line"));
      }
    }
    if (line.size() != firstValue + 3 * valueWidth) {
      return fail(QStringLiteral("clock values not in D19.12 columns"));
    }
    for (int i = 0; i < 3; ++i) {
      double value = 0.0;
      if (!parseNumber(line.mid(firstValue + valueWidth * i, valueWidth), value)) {
        return fail(QStringLiteral("bad clock value %1").arg(i));
      }
      record.values.push_back(value);
    }
    for (int l = 0; l < orbitLinesGps; ++l) {
      // The last line holds the transmission time and the fit interval.
      if (!readOrbitLine(record, l + 1 < orbitLinesGps ? valuesPerLine : 2)) {
        return false;
      }
    }
    record.values.resize(fieldCount);
    file.records.push_back(record);
    return true;
  }

  File& file;
  QString& error;
  QStringList lines;
  int pos = 0;
};

}  // namespace

bool read(const QByteArray& text, File& file, QString& error) {
  file = File();
  return Reader(text, file, error).run();
}

}  // namespace navreader
