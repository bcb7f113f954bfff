// Stream ids: the mount point name, made unique among the configured entries.
#ifndef KVTSTREAMID_H
#define KVTSTREAMID_H

#include <QByteArray>
#include <QList>
#include <QStringList>

// The stream id of entry iMount of "mountPoints" (whose URL path is path):
// the path without its leading "/" and with its control characters as "_",
// its last character replaced by the number of earlier entries with the same
// path. An id that still equals the id of an
// earlier entry gets "_" and the entry's index appended, so that no two
// streams share log names and files.
QByteArray uniqueStreamId(const QByteArray& path, int iMount, const QStringList& mountPoints);

// The stream ids of all entries at once, in one pass: element i is
// uniqueStreamId of entry i's URL path, i and mountPoints; null for entries of
// fewer than two fields, which have none.
QList<QByteArray> uniqueStreamIds(const QStringList& mountPoints);

#endif
