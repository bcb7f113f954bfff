// The text form of one "mountPoints" entry.
#include "kvtmountpoints.h"

#include <QStringList>

bool parseMountPointEntry(const QString& entry, kvtMountPointEntry& parsed) {
  // Single blanks separate the fields; empty fields are kept.
  const QStringList fields = entry.split(QLatin1Char(' '), Qt::KeepEmptyParts);
  if (fields.size() < 5) {
    return false;
  }
  parsed.url = QUrl(fields[0]);
  parsed.format = fields[1].toLatin1();
  parsed.latitude = fields[2].toLatin1();
  parsed.longitude = fields[3].toLatin1();
  parsed.nmea = fields[4].toLatin1();
  return true;
}
