// A test-only encoder of the chunked transfer coding (RFC 9112, section 7.1),
// for the scripted Ntrip 2.0 caster, the chunk tests and the fuzz seeds.
#ifndef CHUNKENCODER_H
#define CHUNKENCODER_H

#include <QByteArray>
#include <QList>

namespace kvttest {

struct ChunkOptions {
  QByteArray extension;  // put behind every chunk size, e.g. ";name=value"
  QByteArray trailer;    // trailer lines after the last chunk, each ending in CR LF
  bool upperCase = false;
  bool lastChunk = true;  // end with the chunk of size 0
};

// payload cut into chunks of the given sizes, used in turn and repeated (a
// size below 1 counts as 1); no sizes: one chunk.
inline QByteArray chunked(const QByteArray& payload, const QList<int>& sizes,
                          const ChunkOptions& options = {}) {
  QByteArray body;
  qsizetype at = 0;
  for (qsizetype k = 0; at < payload.size(); ++k) {
    const int size = sizes.isEmpty() ? int(payload.size()) : qMax(1, sizes[k % sizes.size()]);
    const QByteArray data = payload.mid(at, size);
    at += data.size();
    QByteArray hex = QByteArray::number(data.size(), 16);
    body += (options.upperCase ? hex.toUpper() : hex) + options.extension + "\r\n" + data + "\r\n";
  }
  if (options.lastChunk) {
    body += "0" + options.extension + "\r\n" + options.trailer + "\r\n";
  }
  return body;
}

}  // namespace kvttest

#endif
