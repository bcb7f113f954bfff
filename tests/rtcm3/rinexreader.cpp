// A small RINEX 2.11 reader for the reference files of the decoder tests.
#include "rinexreader.h"

#include <QDate>
#include <QFile>
#include <QTextStream>
#include <cmath>

namespace rinex {

namespace {

// Lines may end early because trailing blanks are often cut off. A start past the end gives an
// empty string, where substr alone would throw; a length past the end is clamped by substr.
std::string field(const std::string& line, size_t start, size_t length) {
  return start < line.size() ? line.substr(start, length) : std::string();
}

// An empty string counts as blank too, so a field cut off at the line end is treated like one
// filled with spaces.
bool isBlank(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

// The RINEX 2 rule for two digits: 80 to 99 are 1980 to 1999, 0 to 79 are 2000 to 2079.
int fullYear(int twoDigits) { return twoDigits < 80 ? 2000 + twoDigits : 1900 + twoDigits; }

std::vector<std::string> readLines(const QString& path) {
  std::vector<std::string> lines;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return lines;
  }
  while (!file.atEnd()) {
    QByteArray line = file.readLine();
    // Takes off LF and CR LF alike, since a CR left behind would count as text in the last field.
    while (line.endsWith('\n') || line.endsWith('\r')) {
      line.chop(1);
    }
    lines.push_back(line.toStdString());
  }
  return lines;
}

// "-.123456789012D+03" style numbers: the value and the unit of the last digit.
printedNumber parseNumber(std::string text) {
  printedNumber number;
  for (char& ch : text) {
    if (ch == 'D' || ch == 'd') {
      // std::stod knows only E as the exponent letter and would stop at a Fortran D, losing the
      // exponent.
      ch = 'E';
    }
  }
  number.value = std::stod(text);
  const size_t point = text.find('.');
  const size_t exponent = text.find('E');
  const size_t mantissaEnd = exponent == std::string::npos ? text.size() : exponent;
  const int decimals = point == std::string::npos ? 0 : int(mantissaEnd - point - 1);
  const int power = exponent == std::string::npos ? 0 : std::stoi(text.substr(exponent + 1));
  // For -.123456789012D+03 there are 12 decimals and the power is 3, so one unit of the last digit
  // is 1e-9.
  number.lastDigit = std::pow(10.0, power - decimals);
  return number;
}

}  // namespace

void gpsWeekAndSeconds(int year, int month, int day, int hour, int minute, double second, int& week,
                       double& seconds) {
  // Days since the start of GPS time, without leap seconds because the input is already GPS time.
  // Day 11 is week 1 plus 4 days, so midnight gives 345600 s.
  const qint64 days = QDate(1980, 1, 6).daysTo(QDate(year, month, day));
  week = int(days / 7);
  seconds = double(days % 7) * 86400.0 + hour * 3600.0 + minute * 60.0 + second;
}

observationFile readObservations(const QString& path) {
  observationFile out;
  const std::vector<std::string> lines = readLines(path);
  size_t i = 0;
  for (; i < lines.size(); ++i) {
    const std::string label = field(lines[i], 60, 20);
    if (label.rfind("# / TYPES OF OBSERV", 0) == 0) {
      // Nine types of six columns each fit on a line, with the code in the last two columns.
      // Continuation lines bear the same label and simply append.
      for (size_t column = 6; column + 6 <= 60; column += 6) {
        const std::string type = field(lines[i], column + 4, 2);
        if (!isBlank(type)) {
          out.types.push_back(type);
        }
      }
    } else if (label.rfind("END OF HEADER", 0) == 0) {
      ++i;
      break;
    }
  }
  // Five values fit on a line, rounded up: 7 types need (7 + 4) / 5 = 2 lines.
  const size_t linesPerSatellite = (out.types.size() + 4) / 5;
  while (i < lines.size()) {
    const std::string& header = lines[i++];
    if (isBlank(header)) {
      continue;
    }
    observationEpoch epoch;
    gpsWeekAndSeconds(fullYear(std::stoi(field(header, 1, 2))), std::stoi(field(header, 4, 2)),
                      std::stoi(field(header, 7, 2)), std::stoi(field(header, 10, 2)),
                      std::stoi(field(header, 13, 2)), std::stod(field(header, 15, 11)),
                      epoch.gpsWeek, epoch.gpsSeconds);
    const int flag = std::stoi(field(header, 28, 1));
    const int count = std::stoi(field(header, 29, 3));
    if (flag > 1) {  // event records: header lines follow instead of satellites
      i += size_t(count);
      continue;
    }
    std::string list = field(header, 32, 36);
    // A line lists 12 satellites. With 26 of them two more lines are read, at 12 and 24, before
    // the observations begin.
    for (int extra = 12; extra < count; extra += 12) {
      list += field(lines[i++], 32, 36);
    }
    for (int s = 0; s < count; ++s) {
      satelliteObservations sat;
      const std::string id = list.substr(size_t(s) * 3, 3);
      // A blank system letter means GPS in RINEX 2.
      sat.system = id[0] == ' ' ? 'G' : id[0];
      sat.number = std::stoi(id.substr(1));
      // The lines are consumed even when all their values are blank, or the next satellite would
      // start at the wrong line.
      for (size_t l = 0; l < linesPerSatellite && i < lines.size(); ++l) {
        const std::string& line = lines[i++];
        for (size_t t = 0; t < 5 && l * 5 + t < out.types.size(); ++t) {
          // Each value takes 16 columns; the last two are the loss-of-lock and strength digits and
          // are left out.
          const std::string value = field(line, t * 16, 14);
          if (!isBlank(value)) {
            sat.values[out.types[l * 5 + t]] = std::stod(value);
          }
        }
      }
      epoch.satellites.push_back(sat);
    }
    out.epochs.push_back(epoch);
  }
  return out;
}

std::vector<navigationRecord> readNavigation(const QString& path) {
  std::vector<navigationRecord> records;
  const std::vector<std::string> lines = readLines(path);
  size_t i = 0;
  bool glonass = false;
  for (; i < lines.size(); ++i) {
    if (field(lines[i], 60, 20).rfind("RINEX VERSION / TYPE", 0) == 0) {
      // In a navigation header the file type G stands for GLONASS, while GPS files have N.
      glonass = field(lines[i], 20, 1) == "G";
    }
    if (field(lines[i], 60, 20).rfind("END OF HEADER", 0) == 0) {
      ++i;
      break;
    }
  }
  const size_t linesPerRecord = glonass ? 4 : 8;
  // A record cut off at the end of the file is dropped instead of being read past the last line.
  while (i + linesPerRecord <= lines.size()) {
    const std::string& first = lines[i];
    navigationRecord r;
    r.satellite = std::stoi(field(first, 0, 2));
    r.year = fullYear(std::stoi(field(first, 3, 2)));
    r.month = std::stoi(field(first, 6, 2));
    r.day = std::stoi(field(first, 9, 2));
    r.hour = std::stoi(field(first, 12, 2));
    r.minute = std::stoi(field(first, 15, 2));
    r.second = std::stod(field(first, 17, 5));
    for (size_t l = 0; l < linesPerRecord; ++l) {
      const std::string& line = lines[i + l];
      // The first line starts with satellite and epoch, so its numbers begin at column 22, on the
      // other lines at column 3.
      for (size_t column = l == 0 ? 22 : 3; column + 19 <= line.size(); column += 19) {
        const std::string text = field(line, column, 19);
        if (!isBlank(text)) {
          r.numbers.push_back(parseNumber(text));
        }
      }
    }
    records.push_back(r);
    i += linesPerRecord;
  }
  return records;
}

}  // namespace rinex
