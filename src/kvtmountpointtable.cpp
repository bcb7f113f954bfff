// The main window's list of streams.
#include "kvtmountpointtable.h"

#include <QHeaderView>
#include <QStyledItemDelegate>

#include "kvtmountpoints.h"
#include "kvtntrip2request.h"
#include "kvtstreamstatus.h"
#include "kvttableitem.h"

namespace {
// Clears the edit flag alone, so the cell can still be selected with its row. The same pointer
// comes back, which lets calls be nested inside setItem.
QTableWidgetItem* fixedItem(QTableWidgetItem* item) {
  item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  return item;
}

// The new item has no owner until setItem hands it to the table.
QTableWidgetItem* textItem(const QString& text, bool editable) {
  auto* item = new QTableWidgetItem(text);
  return editable ? item : fixedItem(item);
}

// User and password stay percent-encoded in the hidden column and in the
// entries: decoded, a blank, ":" or "@" in them would break the entry's form.
// Without both the column is empty.
QString accountText(const QUrl& url) {
  if (url.userName().isEmpty() && url.password().isEmpty()) {
    return QString();
  }
  return url.userInfo(QUrl::FullyEncoded);
}

// host:port/MOUNT; for an Ntrip 2.0 stream with its scheme in front and its
// port also when the entry leaves it to the scheme.
QString mountPointText(const QUrl& url) {
  const kvtNtripWay way = ntripWay(url);
  // The "://" written here is what streamUrl looks for to split the scheme off again, so the two
  // must change together.
  const QString scheme =
      way == kvtNtripWay::ntrip1 ? QString() : ntripScheme(way) + QStringLiteral("://");
  return scheme + url.host() + QLatin1Char(':') + QString::number(ntripPort(url)) + url.path();
}

// Draws selected rows that have a state's colour in that colour, tinted.
class StateColourDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  // Runs for each cell before it is painted. A selected cell without a background of its own keeps
  // the usual selection look.
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    if ((option->state & QStyle::State_Selected) &&
        option->backgroundBrush.style() != Qt::NoBrush) {
      option->backgroundBrush = selectedRowColour(option->backgroundBrush.color(),
                                                  option->palette.color(QPalette::Highlight));
      // With the flag left set, the style would paint its plain highlight over the mixed colour.
      option->state &= ~QStyle::State_Selected;
    }
  }
};

// Blanks separate an entry's fields; a blank typed into a cell must not shift them.
QString entryField(const QTableWidgetItem* cell) {
  // Blanks at the ends go first and inner ones become underscores: " RTCM 3 " gives "RTCM_3". A
  // missing cell gives an empty field, which parseMountPointEntry still counts as one of its five.
  return cell ? cell->text().trimmed().replace(QLatin1Char(' '), QLatin1Char('_')) : QString();
}
}  // namespace

QColor selectedRowColour(const QColor& state, const QColor& highlight) {
  // Three parts state, two parts selection.
  auto mix = [](int a, int b) { return (3 * a + 2 * b) / 5; };
  // The division truncates: 255 over 0 gives 765 / 5 = 153, and 0 over 255 gives 510 / 5 = 102.
  // Weights that sum to the divisor keep each channel within 0 to 255.
  return QColor(mix(state.red(), highlight.red()), mix(state.green(), highlight.green()),
                mix(state.blue(), highlight.blue()));
}

kvtMountPointTable::kvtMountPointTable(int W) : QTableWidget(0, numberOfColumns) {
  // The labels stand in the order of the Column enum; a column added there needs its label at the
  // same place here.
  static const QStringList labels =
      QStringLiteral(
          "account,mountpoint,decoder,lat,long,nmea,bytes,stream,state,last data,latency")
          .split(QLatin1Char(','));
  QHeaderView* header = horizontalHeader();
  header->resizeSection(mountpoint, 34 * W);
  header->resizeSection(decoder, 9 * W);
  header->resizeSection(lat, 7 * W);
  header->resizeSection(lon, 7 * W);
  header->resizeSection(nmea, 5 * W);
  header->resizeSection(bytes, 10 * W);
  header->resizeSection(stream, 8 * W);
  header->resizeSection(state, 18 * W);
  header->resizeSection(lastData, 9 * W);
  header->setSectionResizeMode(QHeaderView::Interactive);
  // The last column, latency, takes the width that is left, which is why it gets no size above.
  header->setStretchLastSection(true);
  setHorizontalHeaderLabels(labels);
  setGridStyle(Qt::NoPen);
  // Columns that do not fit are reached by scrolling, at any font.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  // The table does not take ownership of a delegate set this way; the parent argument is what gets
  // it deleted with the table.
  setItemDelegate(new StateColourDelegate(this));
}

// The entry is parsed before insertRow, so a malformed one leaves the table untouched.
bool kvtMountPointTable::insertEntry(int row, const QString& entry, bool bytesEditable) {
  kvtMountPointEntry parts;
  if (!parseMountPointEntry(entry, parts)) {
    return false;
  }
  const QUrl& url = parts.url;
  // Only the exact text "yes" opens latitude and longitude for editing; "YES" or an empty field
  // leaves them fixed.
  const bool positionEditable = parts.nmea == "yes";
  insertRow(row);
  setItem(row, account, textItem(accountText(url), false));
  setItem(row, mountpoint, textItem(mountPointText(url), false));
  setItem(row, decoder, textItem(QString::fromLatin1(parts.format), true));
  setItem(row, lat, textItem(QString::fromLatin1(parts.latitude), positionEditable));
  setItem(row, lon, textItem(QString::fromLatin1(parts.longitude), positionEditable));
  setItem(row, nmea, textItem(QString::fromLatin1(parts.nmea), false));
  auto* counter = new kvtTableItem;
  setItem(row, bytes, bytesEditable ? counter : fixedItem(counter));
  setItem(row, stream, textItem(QString(), false));
  setItem(row, state, new kvtStreamStatus(stream, lastData, latency));
  setItem(row, lastData, textItem(QString(), false));
  setItem(row, latency, textItem(QString(), false));
  return true;
}

void kvtMountPointTable::arrange() {
  hideColumn(account);
  // This sorts once, by the displayed text, and moves whole rows, so a row number obtained earlier
  // may then mean another stream.
  sortItems(mountpoint, Qt::AscendingOrder);
}

// Reverses mountPointText and accountText, and needs both cells to exist.
QUrl kvtMountPointTable::streamUrl(int row) const {
  // An Ntrip 2.0 stream's cell begins with its scheme.
  QString text = item(row, mountpoint)->text();
  const qsizetype schemeEnd = text.indexOf(QLatin1String("://"));
  const QString scheme = schemeEnd < 0 ? QString() : text.left(schemeEnd + 1);
  text.remove(0, schemeEnd < 0 ? 0 : schemeEnd + 3);
  const QString userInfo = item(row, account)->text();
  return QUrl(scheme + QStringLiteral("//") +
              (userInfo.isEmpty() ? QString() : userInfo + QLatin1Char('@')) + text);
}

QByteArray kvtMountPointTable::cellBytes(int row, int column) const {
  const QTableWidgetItem* cell = item(row, column);
  return cell ? cell->text().toLatin1() : QByteArray();
}

// Null when the cell is missing or holds an item of another type, so callers have to test the
// result, as refreshStates does with statusItem.
kvtTableItem* kvtMountPointTable::bytesItem(int row) const {
  return dynamic_cast<kvtTableItem*>(item(row, bytes));
}

kvtStreamStatus* kvtMountPointTable::statusItem(int row) const {
  return dynamic_cast<kvtStreamStatus*>(item(row, state));
}

void kvtMountPointTable::refreshStates() {
  for (int row = 0; row < rowCount(); ++row) {
    if (kvtStreamStatus* status = statusItem(row)) {
      status->refresh();
    }
  }
}

// Writes the form insertEntry reads, including edits made in the cells. The live columns from
// bytes onward are not part of an entry.
QStringList kvtMountPointTable::entries() const {
  QStringList result;
  for (int row = 0; row < rowCount(); ++row) {
    QString entry = streamUrl(row).toString(QUrl::FullyEncoded);
    // Relies on decoder, lat, lon and nmea being neighbours in the enum, in the order of the
    // entry's fields.
    for (int column = decoder; column <= nmea; ++column) {
      entry += QLatin1Char(' ') + entryField(item(row, column));
    }
    result.append(entry);
  }
  return result;
}
