// Stream ids: the mount point name, made unique among the configured entries.
#include "kvtstreamid.h"

#include <QHash>
#include <QSet>
#include <QUrl>

#include "kvtutils.h"

namespace {

// URL path of an entry, or null when the entry has fewer than two fields.
QByteArray entryPath(const QString& entry) {
  const QStringList fields = entry.split(QLatin1Char(' '));
  if (fields.size() < 2) {
    return QByteArray();
  }
  const QByteArray path = QUrl(fields[0]).path().toLatin1();
  return path.isNull() ? QByteArray("") : path;
}

// The id by the count of earlier entries with the same path. A control
// character of the name (raw or percent-encoded in the entry) must reach no
// log line, file name, header or output.
QByteArray countedId(const QByteArray& path, int count) {
  QByteArray id = withoutControlCharacters(path.startsWith('/') ? path.mid(1) : path);
  if (count > 0 && !id.isEmpty()) {
    id.chop(1);
    id += QByteArray::number(count);
  }
  return id;
}

// Hands out the ids entry by entry, in the order of the entries.
class t_idAssigner {
 public:
  QByteArray next(const QByteArray& path, int index) {
    QByteArray id = countedId(path, earlierWithPath.value(path));
    while (earlierIds.contains(id)) {
      id += '_' + QByteArray::number(index);
    }
    earlierIds.insert(id);
    ++earlierWithPath[path];
    return id;
  }

 private:
  QHash<QByteArray, int> earlierWithPath;
  QSet<QByteArray> earlierIds;
};

}  // namespace

QByteArray uniqueStreamId(const QByteArray& path, int iMount, const QStringList& mountPoints) {
  t_idAssigner ids;
  for (int i = 0; i < iMount && i < mountPoints.size(); ++i) {
    const QByteArray other = entryPath(mountPoints[i]);
    if (!other.isNull()) {
      ids.next(other, i);
    }
  }
  return ids.next(path, iMount);
}

QList<QByteArray> uniqueStreamIds(const QStringList& mountPoints) {
  t_idAssigner ids;
  QList<QByteArray> result;
  result.reserve(mountPoints.size());
  for (int i = 0; i < mountPoints.size(); ++i) {
    const QByteArray path = entryPath(mountPoints[i]);
    result.append(path.isNull() ? QByteArray() : ids.next(path, i));
  }
  return result;
}
