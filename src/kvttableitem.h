// The received-bytes counter in the "bytes" column of the mount point table.
#ifndef KVTTABLEITEM_H
#define KVTTABLEITEM_H

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QTableWidgetItem>

// "999 byte(s)", "    1 kb", "1.234 kb", "123.457 Mb": whole bytes below 1000,
// otherwise kilo- or megabytes in a five-character field, six significant digits.
QString byteCountText(double nbyte);

class kvtTableItem : public QObject, public QTableWidgetItem {
  Q_OBJECT
 public:
  kvtTableItem();

 public slots:
  // Adds nbyte to the count; the stream id is not needed, one item serves one row.
  void slotNewBytes(QByteArray staID, double nbyte);

 private:
  QMutex mutex;
  double bytesReceived = 0.0;
};

#endif
