// Test-only RTIGS stream maker.
#include "rtigs_stream.h"

#include <QDate>
#include <QFile>
#include <QStringList>
#include <algorithm>
#include <array>
#include <cmath>

#include "kvtgpstime.h"

namespace rtigstest {

namespace {

constexpr int maxSatsPerRecord = 12;
constexpr std::array<double, 15> uraMetres = {
    2.0, 2.8, 4.0, 5.7, 8.0, 11.3, 16.0, 32.0, 64.0, 128.0, 256.0, 512.0, 1024.0, 2048.0, 4096.0};

int64_t gpsSeconds(int year, int month, int day, int hour, int minute, double second) {
  if (year < 100) {
    year += year < 80 ? 2000 : 1900;
  }
  const int64_t days = QDate(year, month, day).toJulianDay() - QDate(1980, 1, 6).toJulianDay();
  return days * 86400 + hour * 3600 + minute * 60 + int64_t(std::lround(second));
}

int field(const QByteArray& line, int column, int width) {
  return line.mid(column, width).trimmed().toInt();
}

double number(const QByteArray& line, int column, int width) {
  QByteArray text = line.mid(column, width).trimmed();
  text.replace('D', 'E');
  return text.toDouble();
}

QList<QByteArray> lines(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return {};
  }
  QList<QByteArray> result = file.readAll().split('\n');
  for (QByteArray& line : result) {
    if (line.endsWith('\r')) {
      line.chop(1);
    }
  }
  return result;
}

int endOfHeader(const QList<QByteArray>& text) {
  for (int i = 0; i < text.size(); ++i) {
    if (text[i].mid(60).startsWith("END OF HEADER")) {
      return i + 1;
    }
  }
  return -1;
}

int uraIndexOf(double metres) {
  int best = 0;
  for (int i = 1; i < int(uraMetres.size()); ++i) {
    if (std::fabs(uraMetres[i] - metres) < std::fabs(uraMetres[best] - metres)) {
      best = i;
    }
  }
  return best;
}

// seconds of week and week of an absolute GPS time.
void split(int64_t time, int& week, int& sow) {
  week = int(time / secondsPerWeek);
  sow = int(time % secondsPerWeek);
}

void appendLittleEndian(QByteArray& buf, uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    buf.append(char((value >> (8 * i)) & 0xFF));
  }
}

}  // namespace

int64_t gpsUtcOffset(int64_t gpsTime) {
  struct Step {
    int64_t from;
    int64_t offset;
  };
  static const Step steps[] = {{gpsSeconds(2017, 1, 1, 0, 0, 0), 18},
                               {gpsSeconds(2015, 7, 1, 0, 0, 0), 17},
                               {gpsSeconds(2012, 7, 1, 0, 0, 0), 16},
                               {gpsSeconds(2009, 1, 1, 0, 0, 0), 15},
                               {gpsSeconds(2006, 1, 1, 0, 0, 0), 14}};
  for (const Step& step : steps) {
    if (gpsTime >= step.from + step.offset) {
      return step.offset;
    }
  }
  return 13;
}

std::vector<ObsEpoch> readRinex2Obs(const QString& path) {
  const QList<QByteArray> text = lines(path);
  int i = endOfHeader(text);
  if (i < 0) {
    return {};
  }
  QStringList types;
  for (int h = 0; h < i; ++h) {
    if (text[h].mid(60).startsWith("# / TYPES OF OBSERV")) {
      for (int k = 0; k < 9; ++k) {
        const QString type = QString::fromLatin1(text[h].mid(10 + 6 * k, 2)).trimmed();
        if (!type.isEmpty()) {
          types << type;
        }
      }
    }
  }
  std::vector<ObsEpoch> epochs;
  while (i < text.size() && !text[i].trimmed().isEmpty()) {
    const QByteArray& head = text[i];
    ObsEpoch epoch;
    epoch.gpsTime = gpsSeconds(field(head, 0, 3), field(head, 3, 3), field(head, 6, 3),
                               field(head, 9, 3), field(head, 12, 3), number(head, 15, 11));
    const int count = field(head, 29, 3);
    QList<QByteArray> sats;
    while (sats.size() < count) {
      for (int k = 0; k < 12 && sats.size() < count; ++k) {
        sats << text[i].mid(32 + 3 * k, 3);
      }
      ++i;
    }
    const int linesPerSat = (int(types.size()) + 4) / 5;
    for (const QByteArray& sat : sats) {
      QList<double> values;
      for (int l = 0; l < linesPerSat; ++l) {
        const QByteArray line = text[i++].leftJustified(80, ' ');
        for (int k = 0; k < 5 && values.size() < types.size(); ++k) {
          values << number(line, 16 * k, 14);
        }
      }
      if (sat.at(0) != 'G' && sat.at(0) != ' ') {
        continue;
      }
      SatValues v;
      v.prn = sat.mid(1).trimmed().toInt();
      for (int t = 0; t < types.size(); ++t) {
        const QString& type = types[t];
        double* slot = type == "C1"   ? &v.C1
                       : type == "P1" ? &v.P1
                       : type == "P2" ? &v.P2
                       : type == "L1" ? &v.L1
                       : type == "L2" ? &v.L2
                       : type == "S1" ? &v.S1
                       : type == "S2" ? &v.S2
                                      : nullptr;
        if (slot != nullptr) {
          *slot = values[t];
        }
      }
      epoch.sats.push_back(v);
    }
    epochs.push_back(epoch);
  }
  return epochs;
}

std::vector<NavRecord> readRinex2GpsNav(const QString& path) {
  const QList<QByteArray> text = lines(path);
  int i = endOfHeader(text);
  if (i < 0) {
    return {};
  }
  std::vector<NavRecord> records;
  for (; i + 7 < text.size(); i += 8) {
    QList<double> v;  // the 29 values of broadcast orbits 1 to 7, after the clock line
    for (int l = 1; l <= 7; ++l) {
      const QByteArray line = text[i + l].leftJustified(80, ' ');
      for (int k = 0; k < 4; ++k) {
        v << number(line, 3 + 19 * k, 19);
      }
    }
    const QByteArray head = text[i].leftJustified(80, ' ');
    NavRecord rec;
    gpsephemeris& e = rec.eph;
    e.satellite = field(head, 0, 2);
    const int64_t toc = gpsSeconds(field(head, 3, 2), field(head, 6, 2), field(head, 9, 2),
                                   field(head, 12, 2), field(head, 15, 2), number(head, 17, 5));
    e.toc = int(toc % secondsPerWeek);
    e.af0 = number(head, 22, 19);
    e.af1 = number(head, 41, 19);
    e.af2 = number(head, 60, 19);
    e.iode = int(v[0]);
    e.crs = v[1];
    e.deltaN = v[2];
    e.m0 = v[3];
    e.cuc = v[4];
    e.e = v[5];
    e.cus = v[6];
    e.sqrtA = v[7];
    e.toe = int(v[8]);
    e.cic = v[9];
    e.omega0 = v[10];
    e.cis = v[11];
    e.i0 = v[12];
    e.crc = v[13];
    e.omega = v[14];
    e.omegaDot = v[15];
    e.iDot = v[16];
    e.flags = (unsigned(v[17]) & 0x3) << 1;
    e.gpsWeek = int(v[18]);
    if (v[19] != 0.0) {
      e.flags |= gpsEphL2PCodeData;
    }
    e.uraIndex = uraIndexOf(v[20]);
    e.svHealth = int(v[21]);
    e.tgd = v[22];
    e.iodc = int(v[23]);
    rec.transmitTime = int64_t(e.gpsWeek) * secondsPerWeek + int64_t(std::lround(v[24]));
    e.tow = int(rec.transmitTime % secondsPerWeek);
    records.push_back(rec);
  }
  return records;
}

void shiftObs(std::vector<ObsEpoch>& epochs, int64_t seconds) {
  for (ObsEpoch& epoch : epochs) {
    epoch.gpsTime += seconds;
  }
}

void shiftNav(std::vector<NavRecord>& records, int64_t seconds) {
  for (NavRecord& rec : records) {
    gpsephemeris& e = rec.eph;
    const int64_t toe = int64_t(e.gpsWeek) * secondsPerWeek + e.toe + seconds;
    // toc lies within half a week of toe.
    int64_t toc = int64_t(e.gpsWeek) * secondsPerWeek + e.toc;
    if (toc - (toe - seconds) > secondsPerWeek / 2) {
      toc -= secondsPerWeek;
    } else if ((toe - seconds) - toc > secondsPerWeek / 2) {
      toc += secondsPerWeek;
    }
    toc += seconds;
    int tocWeek = 0;
    split(toe, e.gpsWeek, e.toe);
    split(toc, tocWeek, e.toc);
    rec.transmitTime += seconds;
    e.tow = int(rec.transmitTime % secondsPerWeek);
  }
}

Stream buildStream(const std::vector<ObsEpoch>& epochs, const std::vector<NavRecord>& navs) {
  Stream stream;
  std::vector<NavRecord> pending = navs;
  std::stable_sort(pending.begin(), pending.end(), [](const NavRecord& a, const NavRecord& b) {
    return a.transmitTime < b.transmitTime;
  });
  std::size_t nextNav = 0;
  auto appendNav = [&stream](const NavRecord& rec) {
    NavFields fields;
    const uint32_t week10 = uint32_t(rec.transmitTime / secondsPerWeek) % 1024;
    if (!navFromEphemeris(rec.eph, week10, fields)) {
      ++stream.skippedValues;
      return;
    }
    stream.bytes += ephemerisRecord(uint32_t(rec.transmitTime + ephemerisRecordDelay),
                                    uint8_t(rec.eph.satellite), subframes(fields));
  };
  for (const ObsEpoch& epoch : epochs) {
    while (nextNav < pending.size() &&
           pending[nextNav].transmitTime + ephemerisRecordDelay <= epoch.gpsTime) {
      appendNav(pending[nextNav++]);
    }
    std::vector<SocFields> blocks;
    for (const SatValues& sat : epoch.sats) {
      SocFields fields;
      if (socFromValues(sat, fields)) {
        blocks.push_back(fields);
      } else {
        ++stream.skippedValues;
      }
      if (int(blocks.size()) == maxSatsPerRecord) {
        stream.bytes += observationRecord(uint32_t(epoch.gpsTime), blocks);
        blocks.clear();
      }
    }
    if (!blocks.empty()) {
      stream.bytes += observationRecord(uint32_t(epoch.gpsTime), blocks);
    }
    stream.epochEnds.push_back(uint32_t(stream.bytes.size()));
  }
  while (nextNav < pending.size()) {
    appendNav(pending[nextNav++]);
  }
  if (!stream.epochEnds.empty()) {
    stream.epochEnds.back() = uint32_t(stream.bytes.size());
  }
  return stream;
}

QByteArray timeTag(int64_t firstEpochGpsTime, const std::vector<uint32_t>& epochEnds) {
  constexpr uint32_t firstEpochTick = 3000;  // ms after opening
  constexpr uint32_t epochInterval = 1000;
  QByteArray tag("TIMETAG RTKLIB 2.4.3");
  tag = tag.leftJustified(64, '\0');
  appendLittleEndian(
      tag, uint32_t(firstEpochGpsTime + unixToGpsEpoch - gpsUtcOffset(firstEpochGpsTime)));
  appendLittleEndian(tag, 0);
  appendLittleEndian(tag, 0);
  appendLittleEndian(tag, firstEpochTick);
  appendLittleEndian(tag, 0);
  for (std::size_t k = 0; k < epochEnds.size(); ++k) {
    appendLittleEndian(tag, firstEpochTick + uint32_t(k) * epochInterval);
    appendLittleEndian(tag, epochEnds[k]);
  }
  return tag;
}

}  // namespace rtigstest
