// Path, clock and GPS time helpers used across the program.
#include "kvtutils.h"

#include <QRegularExpression>
#include <atomic>
#include <cmath>

#include "kvtgpstime.h"

namespace {
// Clock readings turned into GPS week and seconds and back, plus small text helpers for paths,
// fixed-width fields and file names. The three atomics hold the state behind kvtClock, so it can
// be read and set from several threads; currentGPSWeeks goes through that clock and follows a
// fixed or shifted time too.
std::atomic<qint64> clockOffsetMs{0};
std::atomic<qint64> fixedMs{0};
std::atomic<bool> fixedSet{false};

constexpr double julianDayOfGpsEpoch = 2444244.5;
}  // namespace

void expandEnvVar(QString& str) {
  static const QRegularExpression rx(QStringLiteral("(\\$\\{.+\\})"));
  const QRegularExpressionMatch match = rx.match(str);
  if (!match.hasMatch()) {
    return;
  }
  const QString reference = match.captured(1);
  // Drops the two leading characters and the closing brace: "${HOME}" has 7 characters, so 4 are
  // taken from position 2, giving "HOME". An unset variable is replaced by nothing.
  const QString name = reference.mid(2, reference.length() - 3);
  const QString value = QString::fromLocal8Bit(qgetenv(name.toLocal8Bit().constData()));
  str.replace(reference, value, Qt::CaseSensitive);
}

void gpsWeeksFromDateTime(const QDateTime& utc, int& week, double& sec) {
  const QDate date = utc.date();
  const QTime time = utc.time();
  // toJulianDay() gives whole days, 2444245 for 6 January 1980, so the difference is 0.5 there:
  // 0.5 / 7 truncates to week 0, the Saturday after (6.5 / 7) too, and the next Sunday (7.5 / 7)
  // to week 1.
  week = int((double(date.toJulianDay()) - julianDayOfGpsEpoch) / 7.0);
  // Qt numbers Sunday 7; the remainder makes it day 0, the start of the GPS week.
  sec = (date.dayOfWeek() % 7) * 24.0 * 3600.0 + time.hour() * 3600.0 + time.minute() * 60.0 +
        time.second() + time.msec() / 1000.0;
}

void currentGPSWeeks(int& week, double& sec) {
  gpsWeeksFromDateTime(kvtClock::currentDateTimeUtc(), week, sec);
}

QDateTime gpsCalendarUtc(int GPSWeek, double GPSWeeks) {
  static const QDate zeroEpoch(1980, 1, 6);
  const int days = int(GPSWeeks) / secondsPerDay;
  const QDate date = zeroEpoch.addDays(7 * qint64(GPSWeek) + days);
  const int msecs = int((GPSWeeks - days * secondsPerDay) * 1000);
  const QTime time = QTime(0, 0).addMSecs(msecs);
  return QDateTime(date, time, Qt::UTC);
}

QDateTime dateAndTimeFromGPSweek(int GPSWeek, double GPSWeeks) {
  const QDateTime utc = gpsCalendarUtc(GPSWeek, GPSWeeks);
  return QDateTime(utc.date(), utc.time());
}

namespace kvtClock {
QDateTime currentDateTimeUtc() {
  if (fixedSet.load()) {
    return QDateTime::fromMSecsSinceEpoch(fixedMs.load(), Qt::UTC);
  }
  return QDateTime::fromMSecsSinceEpoch(QDateTime::currentMSecsSinceEpoch() + clockOffsetMs.load(),
                                        Qt::UTC);
}

void setFixed(const QDateTime& utc) {
  // The time is stored before the flag, so a reader that sees the flag never gets an older time.
  fixedMs.store(utc.toMSecsSinceEpoch());
  fixedSet.store(true);
}

void setOffset(qint64 msecs) {
  fixedSet.store(false);
  clockOffsetMs.store(msecs);
}

void reset() {
  fixedSet.store(false);
  clockOffsetMs.store(0);
}
}  // namespace kvtClock

QString fixedWidth20(const QString& text) { return text.leftJustified(20, QLatin1Char(' '), true); }

QByteArray withoutControlCharacters(const QByteArray& text) {
  QByteArray safe = text;
  for (char& c : safe) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || (byte >= 0x7f && byte < 0xa0)) {
      c = '_';
    }
  }
  return safe;
}

QString safeFileComponent(const QString& name) {
  QString safe = name;
  safe.replace(QLatin1Char('/'), QLatin1Char('_'));
  safe.replace(QLatin1Char('\\'), QLatin1Char('_'));
  safe.replace(QLatin1String(".."), QLatin1String("__"));
  return safe;
}
