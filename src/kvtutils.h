// Path, clock and GPS time helpers used across the program.
#ifndef KVTUTILS_H
#define KVTUTILS_H

#include <QDateTime>
#include <QString>

// Replaces the span from the first "${" to the last "}" by the value of the
// environment variable named inside it (greedy, one replacement).
void expandEnvVar(QString& str);

// Host UTC time as GPS week and seconds of week, without leap seconds.
void currentGPSWeeks(int& week, double& sec);

// Date and time of a GPS week and seconds of week (no leap seconds applied,
// milliseconds truncated). The result carries local time specification.
QDateTime dateAndTimeFromGPSweek(int GPSWeek, double GPSWeeks);

// The same date and time with UTC specification: a plain calendar value that
// needs no time zone of the system (and has no daylight-saving gaps).
QDateTime gpsCalendarUtc(int GPSWeek, double GPSWeeks);

// GPS week and seconds of week of a UTC date-time, without leap seconds.
void gpsWeeksFromDateTime(const QDateTime& utc, int& week, double& sec);

// The host clock as every component reads it. Tests drive it through
// kvtClock::setFixed or kvtClock::setOffset so that schedules of minutes and
// date changes can be checked without waiting.
namespace kvtClock {
QDateTime currentDateTimeUtc();
void setFixed(const QDateTime& utc);  // time stands still at utc
void setOffset(qint64 msecs);         // host clock shifted by msecs
void reset();                         // back to the host clock
}  // namespace kvtClock

// A 20-character field of a RINEX header line: the text cut or padded with blanks.
QString fixedWidth20(const QString& text);

// Outside text (a mount point name, a caster's answer) made harmless for the
// log, file names, RINEX headers and the synchronised output: every control
// character (C0, DEL and C1) becomes "_", so that it can neither end a line
// nor send a terminal an escape sequence.
QByteArray withoutControlCharacters(const QByteArray& text);

// Makes a stream id or mount point name safe as one file name component:
// "/", "\" and the dots of ".." become "_"; ordinary names are unchanged.
QString safeFileComponent(const QString& name);

#endif
