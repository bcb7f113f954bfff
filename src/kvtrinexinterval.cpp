// Intervals of RINEX observation and navigation files and their codes in file names.
#include "kvtrinexinterval.h"

#include <QTime>

namespace {
QChar hourLetter(int hour) { return QChar('A' + hour); }

QString twoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

// The start of the hour after hour h of datTim's date (the next day's 00:00 after 23 h).
QDateTime nextHourStart(const QDateTime& datTim, int hour) {
  QDateTime next = datTim;
  if (hour > 22) {
    next.setDate(datTim.date().addDays(1));
    next.setTime(QTime(0, 0));
  } else {
    next.setTime(QTime(hour + 1, 0));
  }
  return next;
}
// The step of an "N min" setting; 0 when intStr is none.
int minuteStep(const QString& intStr) {
  const int minPos = intStr.indexOf(QLatin1String("min"));
  const int step = minPos > 0 ? intStr.left(minPos - 1).toInt() : 0;
  return step > 0 && step <= 60 ? step : 0;
}
}  // namespace

bool isIntervalSetting(const QString& intStr) {
  return minuteStep(intStr) > 0 || intStr == QLatin1String("1 hour") ||
         intStr == QLatin1String("1 day");
}

QString nextEpochStr(const QDateTime& datTim, const QString& intStr, QDateTime* nextEpoch) {
  const int hour = datTim.time().hour();
  const int minute = datTim.time().minute();

  QString code;
  QDateTime next;
  const int step = minuteStep(intStr);
  if (step > 0) {
    // Intervals start at multiples of the step within the hour.
    const int limit = (minute / step + 1) * step;
    if (minute < 60 - step && limit <= 60 - step) {
      code = hourLetter(hour) + twoDigits(limit - step);
      next = datTim;
      next.setTime(QTime(hour, limit));
    } else {
      code = hourLetter(hour) + twoDigits(60 - step);
      next = nextHourStart(datTim, hour);
    }
  } else if (intStr == QLatin1String("1 hour")) {
    code = hourLetter(hour);
    next = nextHourStart(datTim, hour);
  } else {
    code = QStringLiteral("0");
    next = datTim;
    next.setDate(datTim.date().addDays(1));
    next.setTime(QTime(0, 0));
  }
  if (nextEpoch) {
    *nextEpoch = next;
  }
  return code;
}
