// RINEX navigation record and header texts, file names, and which of two
// broadcast ephemerides of one satellite is the newer one.
#include "kvtnavrecord.h"

#include <QLocale>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "RTCM3/rtcm3parser.h"
#include "kvtgpstime.h"
#include "kvtrinexinterval.h"
#include "kvtutils.h"

namespace {
constexpr int msecPerSecond = 1000;
constexpr int utcFlag = 1;  // updatetime: result in UTC, not GPS time

__attribute__((format(printf, 2, 3))) void appendFormatted(QByteArray& text, const char* format,
                                                           ...) {
  char line[128];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  if (length > 0) {
    text.append(line, std::min<int>(length, sizeof(line) - 1));
  }
}

// Broadcast orbit lines: four D19.12 fields behind 3X (RINEX 2.11) or 4X (RINEX 3.00).
const char* orbitIndent(int rinexVersion) { return rinexVersion == 3 ? "    " : "   "; }

void appendOrbitLine(QByteArray& text, int rinexVersion, double a, double b, double c, double d) {
  text.append(orbitIndent(rinexVersion));
  for (const double value : {a, b, c, d}) {
    appendOrbitField(text, value);
  }
  text.append('\n');
}

// The last line of a record: two fields.
void appendLastLine(QByteArray& text, int rinexVersion, double a, double b) {
  text.append(orbitIndent(rinexVersion));
  appendOrbitField(text, a);
  appendOrbitField(text, b);
  text.append('\n');
}

// Satellite, epoch and three values; version 3 adds the system letter and
// writes a four-digit year and a whole second, version 2 a two-digit year and
// the second as a real number.
void appendEpochLine(QByteArray& text, char system, int number, const calendardate& cd,
                     int rinexVersion, double a, double b, double c) {
  if (rinexVersion == 3) {
    appendFormatted(text, "%c%02d %04d %02d %02d %02d %02d %02d", system, number, cd.year, cd.month,
                    cd.day, cd.hour, cd.minute, cd.second);
  } else {
    appendFormatted(text, "%02d %02d %02d %02d %02d %02d%5.1f", number, cd.year % 100, cd.month,
                    cd.day, cd.hour, cd.minute, double(cd.second));
  }
  for (const double value : {a, b, c}) {
    appendOrbitField(text, value);
  }
  text.append('\n');
}

// The rule of GPS ephemerides: a later week, or the same week and a later clock time.
bool newerByWeekAndToc(int candidateWeek, int candidateToc, int storedWeek, int storedToc) {
  if (candidateWeek != storedWeek) {
    return candidateWeek > storedWeek;
  }
  return candidateToc > storedToc;
}

// RINEX 3.04 Galileo: data sources (bit 0 I/NAV E1-B, 1 F/NAV E5a-I, 2 I/NAV
// E5b-I, 8 clock for E5a and E1, 9 clock for E5b and E1) and health (bit 0
// E1-B DVS, 1-2 E1-B HS, 3 E5a DVS, 4-5 E5a HS, 6 E5b DVS, 7-8 E5b HS).
constexpr int galileoINavSources = (1 << 0) | (1 << 2) | (1 << 9);
constexpr int galileoFNavSources = (1 << 1) | (1 << 8);

int galileoHealth(const galileoephemeris& ep) {
  return (ep.e1bDataInvalid << 0) | (ep.e1bHealth << 1) | (ep.e5aDataInvalid << 3) |
         (ep.e5aHealth << 4) | (ep.e5bDataInvalid << 6) | (ep.e5bHealth << 7);
}

// BeiDou week 0 began at GPS week 1356 (2006-01-01): BDT calendar dates.
constexpr int gpsWeekOfBeidouWeek0 = 1356;
// RINEX 3.04 QZSS: the L2 P data flag is 1, QZSS not tracking L2 P.
constexpr double qzssL2PDataFlag = 1.0;
constexpr double spare = 0.0;
constexpr double transmissionTime = 0.0;  // not carried by the messages

// The lines behind the epoch line of the Keplerian records, up to BROADCAST ORBIT 4.
void appendKeplerOrbits(QByteArray& text, double issue, double crs, double deltaN, double m0,
                        double cuc, double e, double cus, double sqrtA, double toe, double cic,
                        double omega0, double cis, double i0, double crc, double omega,
                        double omegaDot) {
  appendOrbitLine(text, 3, issue, crs, deltaN, m0);
  appendOrbitLine(text, 3, cuc, e, cus, sqrtA);
  appendOrbitLine(text, 3, toe, cic, omega0, cis);
  appendOrbitLine(text, 3, i0, crc, omega, omegaDot);
}

}  // namespace

void appendOrbitField(QByteArray& text, double value) {
  char field[orbitFieldChars + 8];  // room for an exponent of three digits
  const std::to_chars_result result = std::to_chars(field, field + sizeof(field), value,
                                                    std::chars_format::scientific, orbitDigits);
  const auto length = int(result.ptr - field);
  if (length < orbitFieldChars) {
    text.append(orbitFieldChars - length, ' ');
  }
  text.append(field, length);
}

bool hasStorableSatellite(const gpsephemeris& ep) {
  return ep.satellite >= 1 && ep.satellite <= maxGpsSatellite;
}

bool hasStorableSlot(const glonassephemeris& ep) {
  return ep.almanacNumber >= 1 && ep.almanacNumber <= maxGlonassSlot;
}

bool hasStorableSatellite(const galileoephemeris& ep) {
  return ep.satellite >= 1 && ep.satellite <= maxGalileoSatellite;
}

bool hasStorableSatellite(const beidouephemeris& ep) {
  return ep.satellite >= 1 && ep.satellite <= maxBeidouSatellite;
}

bool hasStorableSatellite(const qzssephemeris& ep) {
  return ep.satellite >= 1 && ep.satellite <= maxQzssSatellite;
}

double svAccuracy(int uraIndex) {
  const double metres =
      uraIndex <= 6 ? std::pow(2.0, 1.0 + uraIndex / 2.0) : std::pow(2.0, uraIndex - 2.0);
  return std::ceil(10.0 * metres) / 10.0;
}

double galileoSisa(int sisaIndex) {
  // Steps of 1, 2 and 4 cm up to 2 m, then of 16 cm up to 6 m.
  if (sisaIndex < 0 || sisaIndex > 125) {
    return -1.0;
  }
  if (sisaIndex < 50) {
    return sisaIndex * 0.01;
  }
  if (sisaIndex < 75) {
    return 0.5 + (sisaIndex - 50) * 0.02;
  }
  if (sisaIndex < 100) {
    return 1.0 + (sisaIndex - 75) * 0.04;
  }
  return 2.0 + (sisaIndex - 100) * 0.16;
}

int glonassFrameTime(int tk) {
  const int utcSeconds = tk - moscowAheadOfUtc;
  return utcSeconds < 0 ? utcSeconds + secondsPerDay : utcSeconds;
}

void glonassReferenceTime(const glonassephemeris& ep, int& week, int& sec) {
  week = ep.gpsWeek;
  sec = ep.gpsTow;
  updatetime(week, sec, ep.tb * msecPerSecond, utcFlag);
}

bool isNewerGpsEph(const gpsephemeris& candidate, const gpsephemeris& stored) {
  if (candidate.gpsWeek != stored.gpsWeek) {
    return candidate.gpsWeek > stored.gpsWeek;
  }
  return candidate.toc > stored.toc;
}

bool isNewerGalileoEph(const galileoephemeris& candidate, const galileoephemeris& stored) {
  return newerByWeekAndToc(candidate.gpsWeek, candidate.toc, stored.gpsWeek, stored.toc);
}

bool isNewerBeidouEph(const beidouephemeris& candidate, const beidouephemeris& stored) {
  return newerByWeekAndToc(candidate.bdtWeek, candidate.toc, stored.bdtWeek, stored.toc);
}

bool isNewerQzssEph(const qzssephemeris& candidate, const qzssephemeris& stored) {
  return newerByWeekAndToc(candidate.gpsWeek, candidate.toc, stored.gpsWeek, stored.toc);
}

bool isNewerGlonassEph(const glonassephemeris& candidate, const glonassephemeris& stored) {
  int candidateWeek = 0;
  int candidateSec = 0;
  int storedWeek = 0;
  int storedSec = 0;
  glonassReferenceTime(candidate, candidateWeek, candidateSec);
  glonassReferenceTime(stored, storedWeek, storedSec);
  if (candidateWeek != storedWeek) {
    return candidateWeek > storedWeek;
  }
  return candidateSec > storedSec;
}

QByteArray gpsRecordText(const gpsephemeris& ep, int rinexVersion) {
  // The clock reference time is GPS time: no leap seconds.
  calendardate cd;
  converttime(cd, ep.gpsWeek, ep.toc);

  const double codesOnL2 =
      ((ep.flags & gpsEphL2CACode) ? 2.0 : 0.0) + ((ep.flags & gpsEphL2PCode) ? 1.0 : 0.0);
  const double l2PDataFlag = (ep.flags & gpsEphL2PCodeData) ? 1.0 : 0.0;
  constexpr double fitInterval = 0.0;

  QByteArray text;
  appendEpochLine(text, 'G', ep.satellite, cd, rinexVersion, ep.af0, ep.af1, ep.af2);
  appendOrbitLine(text, rinexVersion, ep.iode, ep.crs, ep.deltaN, ep.m0);
  appendOrbitLine(text, rinexVersion, ep.cuc, ep.e, ep.cus, ep.sqrtA);
  appendOrbitLine(text, rinexVersion, ep.toe, ep.cic, ep.omega0, ep.cis);
  appendOrbitLine(text, rinexVersion, ep.i0, ep.crc, ep.omega, ep.omegaDot);
  appendOrbitLine(text, rinexVersion, ep.iDot, codesOnL2, ep.gpsWeek, l2PDataFlag);
  appendOrbitLine(text, rinexVersion, svAccuracy(ep.uraIndex), ep.svHealth, ep.tgd, ep.iodc);
  appendLastLine(text, rinexVersion, double(ep.tow), fitInterval);
  return text;
}

QByteArray glonassRecordText(const glonassephemeris& ep, int rinexVersion) {
  int week = 0;
  int sec = 0;
  glonassReferenceTime(ep, week, sec);
  calendardate cd;
  converttime(cd, week, sec);

  const double health = (ep.flags & gloEphUnhealthy) ? 1.0 : 0.0;

  QByteArray text;
  // RINEX stores the clock bias -tauN: tauN is subtracted from the satellite
  // time (GLONASS ICD), RINEX clock biases are added.
  appendEpochLine(text, 'R', ep.almanacNumber, cd, rinexVersion, -ep.tau, ep.gamma,
                  glonassFrameTime(ep.tk));
  appendOrbitLine(text, rinexVersion, ep.xPos, ep.xVel, ep.xAcc, health);
  appendOrbitLine(text, rinexVersion, ep.yPos, ep.yVel, ep.yAcc, ep.frequencyNumber);
  appendOrbitLine(text, rinexVersion, ep.zPos, ep.zVel, ep.zAcc, ep.age);
  return text;
}

QByteArray galileoRecordText(const galileoephemeris& ep) {
  calendardate cd;
  converttime(cd, ep.gpsWeek, ep.toc);  // GST: the GPS week and seconds, no leap seconds
  const bool iNav = (ep.flags & galEphINav) != 0;
  QByteArray text;
  appendEpochLine(text, 'E', ep.satellite, cd, 3, ep.af0, ep.af1, ep.af2);
  appendKeplerOrbits(text, ep.iodNav, ep.crs, ep.deltaN, ep.m0, ep.cuc, ep.e, ep.cus, ep.sqrtA,
                     ep.toe, ep.cic, ep.omega0, ep.cis, ep.i0, ep.crc, ep.omega, ep.omegaDot);
  appendOrbitLine(text, 3, ep.iDot, iNav ? galileoINavSources : galileoFNavSources, ep.gpsWeek,
                  spare);
  appendOrbitLine(text, 3, galileoSisa(ep.sisaIndex), galileoHealth(ep), ep.bgdE5aE1, ep.bgdE5bE1);
  appendLastLine(text, 3, transmissionTime, spare);
  return text;
}

QByteArray beidouRecordText(const beidouephemeris& ep) {
  calendardate cd;
  converttime(cd, ep.bdtWeek + gpsWeekOfBeidouWeek0, ep.toc);  // BDT
  QByteArray text;
  appendEpochLine(text, 'C', ep.satellite, cd, 3, ep.af0, ep.af1, ep.af2);
  appendKeplerOrbits(text, ep.aode, ep.crs, ep.deltaN, ep.m0, ep.cuc, ep.e, ep.cus, ep.sqrtA,
                     ep.toe, ep.cic, ep.omega0, ep.cis, ep.i0, ep.crc, ep.omega, ep.omegaDot);
  appendOrbitLine(text, 3, ep.iDot, spare, ep.bdtWeek, spare);
  appendOrbitLine(text, 3, svAccuracy(ep.uraIndex), ep.svHealth, ep.tgd1, ep.tgd2);
  appendLastLine(text, 3, transmissionTime, ep.aodc);
  return text;
}

QByteArray qzssRecordText(const qzssephemeris& ep) {
  calendardate cd;
  converttime(cd, ep.gpsWeek, ep.toc);  // QZSS time is GPS time
  QByteArray text;
  appendEpochLine(text, 'J', ep.satellite, cd, 3, ep.af0, ep.af1, ep.af2);
  appendKeplerOrbits(text, ep.iode, ep.crs, ep.deltaN, ep.m0, ep.cuc, ep.e, ep.cus, ep.sqrtA,
                     ep.toe, ep.cic, ep.omega0, ep.cis, ep.i0, ep.crc, ep.omega, ep.omegaDot);
  appendOrbitLine(text, 3, ep.iDot, ep.codesOnL2, ep.gpsWeek, qzssL2PDataFlag);
  appendOrbitLine(text, 3, svAccuracy(ep.uraIndex), ep.svHealth, ep.tgd, ep.iodc);
  appendLastLine(text, 3, transmissionTime, ep.fitIntervalFlag);
  return text;
}

QByteArray navMixedVersionLine(double version) {
  QByteArray text;
  appendFormatted(text, "%9.2f%11sN: GNSS NAV DATA    M: Mixed%12sRINEX VERSION / TYPE\n", version,
                  "", "");
  return text;
}

QByteArray navHeaderText(t_navFileKind kind, const QString& pgmName, const QString& runBy,
                         const QDateTime& utcNow) {
  const QDateTime utc = utcNow.toUTC();
  QByteArray text;
  QString date;
  switch (kind) {
    case t_navFileKind::mixed3:
      text = navMixedVersionLine(3.0);
      date = QLocale::c().toString(utc, QStringLiteral("yyyyMMdd hhmmss 'UTC'"));
      break;
    case t_navFileKind::gps2:
      appendFormatted(text, "%9.2f%11sN: GPS NAV DATA%25sRINEX VERSION / TYPE\n", 2.11, "", "");
      date = QLocale::c().toString(utc.date(), QStringLiteral("dd-MMM-yyyy"));
      break;
    case t_navFileKind::glonass2:
      appendFormatted(text, "%9.2f%11sG: GLONASS NAV DATA%21sRINEX VERSION / TYPE\n", 2.11, "", "");
      date = QLocale::c().toString(utc.date(), QStringLiteral("dd-MMM-yyyy"));
      break;
  }
  text += (fixedWidth20(pgmName) + fixedWidth20(runBy) + fixedWidth20(date) +
           QStringLiteral("PGM / RUN BY / DATE\n"))
              .toLatin1();
  appendFormatted(text, "%60sEND OF HEADER\n", "");
  return text;
}

QString navFileName(const QString& ephPath, const QDateTime& utcNow, const QString& ephIntr,
                    char letter) {
  const QDateTime utc = utcNow.toUTC();
  return ephPath + QStringLiteral("BRDC") +
         QStringLiteral("%1").arg(utc.date().dayOfYear(), 3, 10, QLatin1Char('0')) +
         nextEpochStr(utc, ephIntr, nullptr) + QLatin1Char('.') +
         utc.toString(QStringLiteral("yy")) + QLatin1Char(letter);
}
