// Stream ids: the mount point name, made unique among the configured entries.
#ifndef KVTSTREAMID_H
#define KVTSTREAMID_H

#include <QByteArray>
#include <QStringList>

// The stream id of entry iMount of "mountPoints" (whose URL path is path):
// the path without its leading "/" and with its control characters as "_",
// its last character replaced by the number of earlier entries with the same
// path. An id that still equals the id of an
// earlier entry gets "_" and the entry's index appended, so that no two
// streams share log names and files.
QByteArray uniqueStreamId(const QByteArray& path, int iMount, const QStringList& mountPoints);

#endif
