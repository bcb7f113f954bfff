// The received-bytes counter in the "bytes" column of the mount point table.
#include "kvttableitem.h"

#include <QMutexLocker>

namespace {
constexpr double bytesPerKilobyte = 1000.0;
constexpr double bytesPerMegabyte = 1000000.0;
constexpr int countFieldWidth = 5;
}  // namespace

QString byteCountText(double nbyte) {
  if (nbyte < bytesPerKilobyte) {
    // The conversion to an integer drops any fraction and keeps exponents out of the text.
    return QStringLiteral("%1 byte(s)").arg(static_cast<qint64>(nbyte));
  }
  if (nbyte < bytesPerMegabyte) {
    return QStringLiteral("%1 kb").arg(nbyte / bytesPerKilobyte, countFieldWidth, 'g');
  }
  // For example, 123456789 bytes are divided to 123.456789 and shown as "123.457 Mb".
  return QStringLiteral("%1 Mb").arg(nbyte / bytesPerMegabyte, countFieldWidth, 'g');
}

kvtTableItem::kvtTableItem() { setText(byteCountText(bytesReceived)); }

void kvtTableItem::slotNewBytes(QByteArray staID, double nbyte) {
  Q_UNUSED(staID);
  // Held over both the sum and the text, so concurrent calls neither lose bytes nor leave an older
  // count displayed.
  QMutexLocker locker(&mutex);
  bytesReceived += nbyte;
  setText(byteCountText(bytesReceived));
}
