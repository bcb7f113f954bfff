// The main window's list of streams: one row per "mountPoints" entry with a
// live byte counter and, while retrieving, the stream's id, state, age of the
// last data and latest mean latency.
#ifndef KVTMOUNTPOINTTABLE_H
#define KVTMOUNTPOINTTABLE_H

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QStringList>
#include <QTableWidget>
#include <QUrl>

class kvtStreamStatus;
class kvtTableItem;

// The background of a selected row of a state's colour: the colour under a
// tint of the selection, so that the state stays visible.
QColor selectedRowColour(const QColor& state, const QColor& highlight);

class kvtMountPointTable : public QTableWidget {
  Q_OBJECT
 public:
  enum Column {
    account,
    mountpoint,
    decoder,
    lat,
    lon,
    nmea,
    bytes,
    stream,
    state,
    lastData,
    latency,
    numberOfColumns
  };

  // W is the width of "w" in the window's font.
  explicit kvtMountPointTable(int W);

  // Inserts a row at index row for one "mountPoints" entry. An entry of fewer
  // than five blank-separated parts inserts nothing and returns false.
  bool insertEntry(int row, const QString& entry, bool bytesEditable);

  // Hides the account column and sorts the rows by mount point.
  void arrange();

  // The row's stream URL with its user information.
  QUrl streamUrl(int row) const;
  // A cell's text as 8 bits, as the retrieval thread takes it.
  QByteArray cellBytes(int row, int column) const;
  kvtTableItem* bytesItem(int row) const;
  kvtStreamStatus* statusItem(int row) const;

  // Every row's countdown and age of data, a second later.
  void refreshStates();

  // Every row, in the current order, in the form of a "mountPoints" entry.
  QStringList entries() const;
};

#endif
