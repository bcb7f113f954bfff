// Test-only RTIGS stream maker.
#include "rtigs_stream.h"

#include <QStringList>
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "kvtgpstime.h"
#include "rinexreader.h"
#include "testsupport.h"

namespace rtigstest {

namespace {

// Turns RINEX 2 files into a byte stream of RTIGS records and a matching time tag. The two readers
// produce epochs and ephemerides with absolute GPS seconds, which the shift functions can move in
// place before buildStream encodes them. buildStream merges both kinds by time and notes in
// epochEnds where the bytes of an epoch stop; timeTag takes these offsets. Satellites and
// ephemerides that do not fit their record fields are left out and counted in skippedValues, so a
// caller must look at that count to know whether the stream is complete.
constexpr int maxSatsPerRecord = 12;
constexpr std::array<double, 15> uraMetres = {
    2.0, 2.8, 4.0, 5.7, 8.0, 11.3, 16.0, 32.0, 64.0, 128.0, 256.0, 512.0, 1024.0, 2048.0, 4096.0};

// GPS seconds since 1980-01-06 at the start of a day.
int64_t gpsSecondsAt(int year, int month, int day) {
  return std::llround(rinexreader::Time{year, month, day, 0, 0, 0.0}.gpsTime());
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
  // Expects a time not before the GPS epoch, since % would give negative seconds. 945212820 splits
  // into week 1562 and second 515220.
  week = int(time / secondsPerWeek);
  sow = int(time % secondsPerWeek);
}

// Shifting makes the result independent of the host's byte order: 3000 (0x0BB8) is written as B8
// 0B 00 00.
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
  // Must stay sorted from newest to oldest, because the loop returns the first step that has been
  // reached.
  static const Step steps[] = {{gpsSecondsAt(2017, 1, 1), 18},
                               {gpsSecondsAt(2015, 7, 1), 17},
                               {gpsSecondsAt(2012, 7, 1), 16},
                               {gpsSecondsAt(2009, 1, 1), 15},
                               {gpsSecondsAt(2006, 1, 1), 14}};
  for (const Step& step : steps) {
    // The table dates are UTC midnights counted as if they were GPS time, so the new offset is
    // added to get the GPS time of the change: the 18 s apply from 2017-01-01 00:00:18 GPS, and
    // one second earlier the result is still 17.
    if (gpsTime >= step.from + step.offset) {
      return step.offset;
    }
  }
  return 13;
}

std::vector<ObsEpoch> readRinex2Obs(const QString& path) {
  rinexreader::File file;
  QString error;
  if (!rinexreader::read(kvttest::readFile(path), file, error) || file.version >= 3.0) {
    return {};
  }
  const QStringList types = file.types.value(QLatin1Char('G'));
  std::vector<ObsEpoch> epochs;
  for (const rinexreader::Epoch& read : file.epochs) {
    ObsEpoch epoch;
    // The record header holds whole seconds, so the epoch is rounded to the nearest one.
    epoch.gpsTime = std::llround(read.gpsTime());
    for (const rinexreader::Satellite& sat : read.satellites) {
      if (sat.system() != 'G') {
        continue;
      }
      SatValues v;
      v.prn = sat.number();
      for (const QString& type : types) {
        // Observation types without a member in SatValues get a null slot and are ignored. A value
        // absent from the file leaves its member at 0, which socFromValues takes as missing for P1
        // and P2.
        double* slot = type == "C1"   ? &v.C1
                       : type == "P1" ? &v.P1
                       : type == "P2" ? &v.P2
                       : type == "L1" ? &v.L1
                       : type == "L2" ? &v.L2
                       : type == "S1" ? &v.S1
                       : type == "S2" ? &v.S2
                                      : nullptr;
        const rinexreader::Value value = sat.values.value(type);
        if (slot != nullptr && value.present) {
          *slot = value.value;
        }
      }
      epoch.sats.push_back(v);
    }
    // An epoch without GPS satellites is kept too, so that it still gets its entry in epochEnds.
    epochs.push_back(epoch);
  }
  return epochs;
}

std::vector<NavRecord> readRinex2GpsNav(const QString& path) {
  rinexreader::NavFile file;
  QString error;
  if (!rinexreader::readNavigation(kvttest::readFile(path), file, error) || file.version >= 3.0 ||
      file.type != 'N') {
    return {};
  }
  // The values taken over as printed.
  using rinexreader::GpsField;
  // Pairs of member and RINEX field let one loop copy the values; a new field of the same type
  // needs just another row.
  static const std::pair<double gpsephemeris::*, GpsField> doubles[] = {
      {&gpsephemeris::af0, rinexreader::af0},
      {&gpsephemeris::af1, rinexreader::af1},
      {&gpsephemeris::af2, rinexreader::af2},
      {&gpsephemeris::crs, rinexreader::crs},
      {&gpsephemeris::deltaN, rinexreader::deltaN},
      {&gpsephemeris::m0, rinexreader::m0},
      {&gpsephemeris::cuc, rinexreader::cuc},
      {&gpsephemeris::e, rinexreader::e},
      {&gpsephemeris::cus, rinexreader::cus},
      {&gpsephemeris::sqrtA, rinexreader::sqrtA},
      {&gpsephemeris::cic, rinexreader::cic},
      {&gpsephemeris::omega0, rinexreader::omega0},
      {&gpsephemeris::cis, rinexreader::cis},
      {&gpsephemeris::i0, rinexreader::i0},
      {&gpsephemeris::crc, rinexreader::crc},
      {&gpsephemeris::omega, rinexreader::omega},
      {&gpsephemeris::omegaDot, rinexreader::omegaDot},
      {&gpsephemeris::iDot, rinexreader::iDot},
      {&gpsephemeris::tgd, rinexreader::tgd}};
  static const std::pair<int gpsephemeris::*, GpsField> integers[] = {
      {&gpsephemeris::iode, rinexreader::iode},
      {&gpsephemeris::toe, rinexreader::toe},
      {&gpsephemeris::gpsWeek, rinexreader::gpsWeek},
      {&gpsephemeris::svHealth, rinexreader::svHealth},
      {&gpsephemeris::iodc, rinexreader::iodc}};
  std::vector<NavRecord> records;
  for (const rinexreader::NavRecord& read : file.records) {
    auto v = [&read](GpsField field) { return read.values[field].value; };
    NavRecord rec;
    gpsephemeris& e = rec.eph;
    e.satellite = read.number;
    // The week of toc is dropped here, which is why shiftNav has to work it out again from toe.
    e.toc = int(std::llround(read.gpsTime()) % secondsPerWeek);
    for (const auto& [member, field] : doubles) {
      e.*member = v(field);
    }
    for (const auto& [member, field] : integers) {
      e.*member = int(v(field));
    }
    // Codes on L2 occupy bits 1 and 2, where navFromEphemeris expects them: a value of 1 becomes
    // 2, and 3 becomes 6.
    e.flags = (unsigned(v(rinexreader::codesOnL2)) & 0x3) << 1;
    if (v(rinexreader::l2PDataFlag) != 0.0) {
      e.flags |= gpsEphL2PCodeData;
    }
    e.uraIndex = uraIndexOf(v(rinexreader::svAccuracy));
    // RINEX counts the transmission time from the start of the week of toe, so it can be negative
    // for a message sent in the week before; -7200 then lands two hours before the week starts,
    // and the modulo below yields a tow of 597600.
    rec.transmitTime = int64_t(e.gpsWeek) * secondsPerWeek +
                       int64_t(std::lround(v(rinexreader::transmissionTime)));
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
    // toc was first placed in the week of toe, which is wrong when the two straddle a week
    // boundary. With toe at second 0 and toc at 604784 the difference exceeds 302400, so a week is
    // taken off and toc lies 16 s before toe. The comparison uses toe without the shift because
    // toc is not shifted yet.
    if (toc - (toe - seconds) > secondsPerWeek / 2) {
      toc -= secondsPerWeek;
    } else if ((toe - seconds) - toc > secondsPerWeek / 2) {
      toc += secondsPerWeek;
    }
    toc += seconds;
    int tocWeek = 0;
    // Overwrites gpsWeek, so both absolute times must have been computed before. The week of toc
    // is discarded, as gpsWeek belongs to toe.
    split(toe, e.gpsWeek, e.toe);
    split(toc, tocWeek, e.toc);
    rec.transmitTime += seconds;
    e.tow = int(rec.transmitTime % secondsPerWeek);
  }
}

Stream buildStream(const std::vector<ObsEpoch>& epochs, const std::vector<NavRecord>& navs) {
  Stream stream;
  std::vector<NavRecord> pending = navs;
  // The merge below relies on this order; the stable sort keeps ephemerides with equal times in
  // file order, so the output is reproducible.
  std::stable_sort(pending.begin(), pending.end(), [](const NavRecord& a, const NavRecord& b) {
    return a.transmitTime < b.transmitTime;
  });
  std::size_t nextNav = 0;
  auto appendNav = [&stream](const NavRecord& rec) {
    NavFields fields;
    // Taken from the transmission time and not from gpsWeek, because toe may already lie in the
    // following week. Week 1562 gives 538.
    const uint32_t week10 = uint32_t(rec.transmitTime / secondsPerWeek) % 1024;
    if (!navFromEphemeris(rec.eph, week10, fields)) {
      ++stream.skippedValues;
      return;
    }
    stream.bytes += ephemerisRecord(uint32_t(rec.transmitTime + ephemerisRecordDelay),
                                    uint8_t(rec.eph.satellite), subframes(fields));
  };
  for (const ObsEpoch& epoch : epochs) {
    // An ephemeris whose header time equals the epoch goes before it. One transmitted at the first
    // epoch is stamped 18 s later and, with one epoch per second, precedes the nineteenth.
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
      // Fourteen accepted satellites become records of 12 and 2. Exactly twelve leave blocks
      // empty, and the check after the loop then prevents an empty record.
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
  // Ephemerides due after the last epoch were appended behind it; moving the last offset makes the
  // time tag cover them as well. Without epochs there is no entry to move.
  if (!stream.epochEnds.empty()) {
    stream.epochEnds.back() = uint32_t(stream.bytes.size());
  }
  return stream;
}

QByteArray timeTag(int64_t firstEpochGpsTime, const std::vector<uint32_t>& epochEnds) {
  constexpr uint32_t firstEpochTick = 3000;  // ms after opening
  constexpr uint32_t epochInterval = 1000;
  QByteArray tag("TIMETAG RTKLIB 2.4.3");
  // The name has 20 characters, so 44 zero bytes follow before the first number.
  tag = tag.leftJustified(64, '\0');
  // Converts GPS time to Unix time in UTC: with an offset of 15 s, 23:07:00 GPS on 2009-12-18
  // becomes 23:06:45 UTC.
  appendLittleEndian(
      tag, uint32_t(firstEpochGpsTime + unixToGpsEpoch - gpsUtcOffset(firstEpochGpsTime)));
  appendLittleEndian(tag, 0);
  appendLittleEndian(tag, 0);
  appendLittleEndian(tag, firstEpochTick);
  appendLittleEndian(tag, 0);
  for (std::size_t k = 0; k < epochEnds.size(); ++k) {
    // The tick comes from the index and not from the epoch's own time, so gaps between epochs are
    // not reproduced. Entry 0 has tick 3000 and entry 185 has 188000.
    appendLittleEndian(tag, firstEpochTick + uint32_t(k) * epochInterval);
    appendLittleEndian(tag, epochEnds[k]);
  }
  return tag;
}

}  // namespace rtigstest
