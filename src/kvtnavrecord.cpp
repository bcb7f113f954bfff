// RINEX navigation record and header texts, file names, and which of two
// broadcast ephemerides of one satellite is the newer one.
#include "kvtnavrecord.h"

#include <QLocale>
#include <algorithm>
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
  appendFormatted(text, "%s%19.12e%19.12e%19.12e%19.12e\n", orbitIndent(rinexVersion), a, b, c, d);
}

// Satellite, epoch and three values; version 3 adds the system letter and
// writes a four-digit year and a whole second, version 2 a two-digit year and
// the second as a real number.
void appendEpochLine(QByteArray& text, char system, int number, const calendardate& cd,
                     int rinexVersion, double a, double b, double c) {
  if (rinexVersion == 3) {
    appendFormatted(text, "%c%02d %04d %02d %02d %02d %02d %02d%19.12e%19.12e%19.12e\n", system,
                    number, cd.year, cd.month, cd.day, cd.hour, cd.minute, cd.second, a, b, c);
  } else {
    appendFormatted(text, "%02d %02d %02d %02d %02d %02d%5.1f%19.12e%19.12e%19.12e\n", number,
                    cd.year % 100, cd.month, cd.day, cd.hour, cd.minute, double(cd.second), a, b,
                    c);
  }
}

}  // namespace

bool hasStorableSatellite(const gpsephemeris& ep) {
  return ep.satellite >= 1 && ep.satellite <= maxGpsSatellite;
}

bool hasStorableSlot(const glonassephemeris& ep) {
  return ep.almanacNumber >= 1 && ep.almanacNumber <= maxGlonassSlot;
}

double svAccuracy(int uraIndex) {
  const double metres =
      uraIndex <= 6 ? std::pow(2.0, 1.0 + uraIndex / 2.0) : std::pow(2.0, uraIndex - 2.0);
  return std::ceil(10.0 * metres) / 10.0;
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
  appendFormatted(text, "%s%19.12e%19.12e\n", orbitIndent(rinexVersion), double(ep.tow),
                  fitInterval);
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

QByteArray navHeaderText(t_navFileKind kind, const QString& pgmName, const QString& runBy,
                         const QDateTime& utcNow) {
  const QDateTime utc = utcNow.toUTC();
  QByteArray text;
  QString date;
  switch (kind) {
    case t_navFileKind::mixed3:
      appendFormatted(text, "%9.2f%11sN: GNSS NAV DATA    M: Mixed%12sRINEX VERSION / TYPE\n", 3.0,
                      "", "");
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
