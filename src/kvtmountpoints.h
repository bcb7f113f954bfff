// The text form of one "mountPoints" entry: URL, decoder name, latitude,
// longitude and "nmea" flag, separated by single blanks.
#ifndef KVTMOUNTPOINTS_H
#define KVTMOUNTPOINTS_H

#include <QByteArray>
#include <QString>
#include <QUrl>

struct kvtMountPointEntry {
  QUrl url;
  QByteArray format;
  QByteArray latitude;
  QByteArray longitude;
  QByteArray nmea;
};

// False for an entry of fewer than five fields, which callers skip.
bool parseMountPointEntry(const QString& entry, kvtMountPointEntry& parsed);

#endif
