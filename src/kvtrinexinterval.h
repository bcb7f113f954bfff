// Intervals of RINEX observation and navigation files and their codes in file names.
#ifndef KVTRINEXINTERVAL_H
#define KVTRINEXINTERVAL_H

#include <QDateTime>
#include <QString>

// The code of the interval that contains datTim, for an interval setting
// such as "15 min", "1 hour" or "1 day": the hour letter and the first minute
// ("M30"), the hour letter alone, or "0". When nextEpoch is set it receives
// the start of the next interval.
QString nextEpochStr(const QDateTime& datTim, const QString& intStr, QDateTime* nextEpoch);

// Whether nextEpochStr understands intStr as an interval: "N min" (N from 1
// to 60), "1 hour" or "1 day". Anything else gives files of one day.
bool isIntervalSetting(const QString& intStr);

#endif
