// A small, strict RINEX 2.11 / 3.00 observation reader for the tests.
#include "rinexreader.h"

namespace rinexreader {
namespace {

constexpr int fieldWidth = 16;  // F14.3, LLI, SSI
constexpr int typesPerLineV2 = 9;
constexpr int typesPerLineV3 = 13;
constexpr int valuesPerLineV2 = 5;
constexpr int satellitesPerLineV2 = 12;

bool parseInt(const QString& text, int& value) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) {
    value = 0;
    return true;
  }
  bool ok = false;
  value = trimmed.toInt(&ok);
  return ok;
}

// A field of 14 columns in F14.3: blank, or a number whose point is in column 11.
bool parseValue(const QString& field14, Value& value) {
  if (field14.trimmed().isEmpty()) {
    value.present = false;
    return true;
  }
  if (field14.size() != 14 || field14[10] != QLatin1Char('.') || field14[13] == QLatin1Char(' ')) {
    return false;
  }
  bool ok = false;
  value.value = field14.trimmed().toDouble(&ok);
  value.present = ok;
  return ok;
}

bool parseField(const QString& line, int start, Value& value) {
  const QString padded = line.leftJustified(start + fieldWidth, QLatin1Char(' '));
  if (!parseValue(padded.mid(start, 14), value)) {
    return false;
  }
  value.lli = padded[start + 14].toLatin1();
  value.ssi = padded[start + 15].toLatin1();
  const bool lliOk = value.lli == ' ' || (value.lli >= '0' && value.lli <= '7');
  const bool ssiOk = value.ssi == ' ' || (value.ssi >= '0' && value.ssi <= '9');
  return lliOk && ssiOk;
}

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

class Reader {
 public:
  Reader(const QByteArray& text, File& file, QString& error) : file(file), error(error) {
    lines = QString::fromLatin1(text).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty()) {
      lines.removeLast();
    }
  }

  bool run() { return readHeader() && readEpochs(); }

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
    if (line.endsWith(QLatin1Char('\r'))) {
      return fail(QStringLiteral("carriage return"));
    }
    return true;
  }

  bool readHeader() {
    QString line;
    QChar pendingSystem;
    int pendingCount = 0;
    while (next(line)) {
      if (line.size() > 80) {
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
        if (!parseInt(line.left(6), count)) {
          return fail(QStringLiteral("bad type count"));
        }
        if (count > 0) {
          pendingCount = count;
          file.types[QLatin1Char('G')].clear();
        }
        for (int i = 0; i < typesPerLineV2 && file.types[QLatin1Char('G')].size() < pendingCount;
             ++i) {
          file.types[QLatin1Char('G')] << line.mid(6 + 6 * i, 6).trimmed();
        }
      } else if (label == QLatin1String("SYS / # / OBS TYPES")) {
        if (line[0] != QLatin1Char(' ')) {
          pendingSystem = line[0];
          if (!parseInt(line.mid(3, 3), pendingCount)) {
            return fail(QStringLiteral("bad type count"));
          }
          file.types[pendingSystem].clear();
        }
        for (int i = 0; i < typesPerLineV3 && file.types[pendingSystem].size() < pendingCount;
             ++i) {
          file.types[pendingSystem] << line.mid(7 + 4 * i, 3);
        }
      } else if (label == QLatin1String("END OF HEADER")) {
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

  bool parseTime(const QString& line, int yearStart, int yearWidth, Epoch& epoch) {
    int fields[5];
    const int starts[5] = {yearStart, yearStart + yearWidth + 1, yearStart + yearWidth + 4,
                           yearStart + yearWidth + 7, yearStart + yearWidth + 10};
    for (int i = 0; i < 5; ++i) {
      if (!parseInt(line.mid(starts[i], i == 0 ? yearWidth : 2), fields[i])) {
        return fail(QStringLiteral("bad epoch time"));
      }
      if (i > 0 && line[starts[i] - 1] != QLatin1Char(' ')) {
        return fail(QStringLiteral("epoch time fields not separated"));
      }
    }
    epoch.year = yearWidth == 2 ? (fields[0] < 80 ? 2000 : 1900) + fields[0] : fields[0];
    epoch.month = fields[1];
    epoch.day = fields[2];
    epoch.hour = fields[3];
    epoch.minute = fields[4];
    const QString seconds = line.mid(yearStart + yearWidth + 12, 11);
    bool ok = false;
    epoch.second = seconds.trimmed().toDouble(&ok);
    if (!ok || seconds.size() != 11 || seconds[3] != QLatin1Char('.')) {
      return fail(QStringLiteral("bad epoch seconds"));
    }
    return true;
  }

  bool readEpochV2(const QString& line, Epoch& epoch) {
    if (line.size() > 80) {
      return fail(QStringLiteral("epoch line longer than 80 columns"));
    }
    if (!parseTime(line, 1, 2, epoch)) {
      return false;
    }
    int count = 0;
    if (line.mid(26, 2) != QLatin1String("  ") || !parseInt(line.mid(28, 1), epoch.flag) ||
        !parseInt(line.mid(29, 3), count) || count <= 0) {
      return fail(QStringLiteral("bad epoch flag or count"));
    }
    QStringList ids;
    QString satLine = line;
    while (ids.size() < count) {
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
        if (!next(satLine) || !satLine.startsWith(QString(32, QLatin1Char(' ')))) {
          return fail(QStringLiteral("bad continuation line"));
        }
      }
    }
    const QStringList types = file.types.value(QLatin1Char('G'));
    const int linesPerSat = (int(types.size()) + valuesPerLineV2 - 1) / valuesPerLineV2;
    for (const QString& id : ids) {
      Satellite sat;
      sat.id = id;
      for (int l = 0; l < linesPerSat; ++l) {
        QString obsLine;
        if (!next(obsLine)) {
          return fail(QStringLiteral("missing observation line"));
        }
        if (obsLine.size() > 80) {
          return fail(QStringLiteral("observation line longer than 80 columns"));
        }
        for (int i = 0; i < valuesPerLineV2; ++i) {
          const int t = l * valuesPerLineV2 + i;
          if (t >= types.size()) {
            break;
          }
          Value value;
          if (!parseField(obsLine, fieldWidth * i, value)) {
            return fail(QStringLiteral("bad observation field %1").arg(i));
          }
          sat.values[types[t]] = value;
        }
      }
      epoch.satellites.push_back(sat);
    }
    return true;
  }

  bool readEpochV3(const QString& line, Epoch& epoch) {
    if (!line.startsWith(QLatin1String("> ")) || !parseTime(line, 2, 4, epoch)) {
      return fail(QStringLiteral("bad epoch line"));
    }
    int count = 0;
    if (line.mid(29, 2) != QLatin1String("  ") || !parseInt(line.mid(31, 1), epoch.flag) ||
        !parseInt(line.mid(32, 3), count) || count <= 0 || line.mid(35).trimmed().size() > 0) {
      return fail(QStringLiteral("bad epoch flag or count"));
    }
    for (int s = 0; s < count; ++s) {
      QString obsLine;
      if (!next(obsLine)) {
        return fail(QStringLiteral("missing observation line"));
      }
      Satellite sat;
      sat.id = satelliteId(obsLine.left(3));
      const QStringList types = file.types.value(sat.id[0]);
      if (types.isEmpty()) {
        return fail(QStringLiteral("satellite system without types"));
      }
      if (obsLine.size() > 3 + fieldWidth * types.size()) {
        return fail(QStringLiteral("observation line longer than its types"));
      }
      for (int t = 0; t < types.size(); ++t) {
        Value value;
        if (!parseField(obsLine, 3 + fieldWidth * t, value)) {
          return fail(QStringLiteral("bad observation field %1").arg(t));
        }
        sat.values[types[t]] = value;
      }
      epoch.satellites.push_back(sat);
    }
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

}  // namespace rinexreader
