// Fuzz target of the network texts the RINEX writer reads: a downloaded
// skeleton (HTTP answer) and the source-table lookup of the skeleton directory.
#include <QByteArray>
#include <QList>
#include <QStringList>
#include <cstddef>
#include <cstdint>

#include "kvtrinexheader.h"

namespace {
constexpr int maxHeaderLine = 80;

// A header line may never break the file: no control characters, at most 80 columns.
void checkHeaderLines(const QStringList& lines) {
  for (const QString& line : lines) {
    if (line.size() > maxHeaderLine) {
      __builtin_trap();
    }
    for (const QChar c : line) {
      if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
        __builtin_trap();
      }
    }
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray input(reinterpret_cast<const char*>(data), int(size));
  const QList<QByteArray> lines = input.split('\n');

  t_rnxHeaderInfo info;
  info.pgmName = QStringLiteral("KVT 1.5");
  info.statID = "MOUN0";
  info.format = "RTCM_3";
  for (const int version : {2, 3}) {
    info.rinexVersion = version;
    kvtSkeletonReader reader(version);
    for (const QByteArray& line : lines) {
      if (!reader.addLine(line + '\n')) {
        break;
      }
    }
    checkHeaderLines(reader.lines());
    checkHeaderLines(rnxSkeletonHeader(reader.lines(), info));
  }

  QStringList table;
  for (const QByteArray& line : lines) {
    table << QString::fromLatin1(line + '\n');
  }
  const QString directory = rnxSkeletonDirectory(table, QStringLiteral("MOUN0"));
  const QUrl url = rnxSkeletonUrl(directory, QStringLiteral("MOUN0"));
  if (!url.isEmpty() && (url.host().isEmpty() || url.port() <= 0)) {
    __builtin_trap();
  }
  return 0;
}
