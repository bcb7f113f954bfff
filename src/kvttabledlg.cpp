// The source-table dialog.
#include "kvttabledlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <QWhatsThis>

#include "kvtsettingkeys.h"
#include "kvtsettings.h"
#include "kvtsourcetable.h"
#include "kvtsourcetabledownload.h"

namespace {
// Fields of a stream record, counted from the record type "STR" as field 0.
constexpr int fieldMountPoint = 1;
// The view does not show this flag as sent: fillTable() turns it into "no" or "yes", and accept()
// passes that word on.
constexpr int fieldNmea = 11;
// Columns of the view: field n is shown in column n - 1.
constexpr int columnMountPoint = fieldMountPoint - 1;
// Given directly as columns, one less than the field: format is field 3 of the record, latitude
// field 9 and longitude field 10.
constexpr int columnFormat = 2;
constexpr int columnLatitude = 8;
constexpr int columnLongitude = 9;
constexpr int columnNmea = fieldNmea - 1;

// Clears only the editable flag. The cell can still be selected, which accept() needs, but the
// user cannot type over a text that goes into an entry.
QTableWidgetItem* fixedItem(const QString& text) {
  auto* item = new QTableWidgetItem(text);
  item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  return item;
}

// The encoding works on the UTF-8 bytes and yields plain ASCII, so the Latin-1 conversion loses
// nothing. A ':', '@' or '/' within a password becomes %3A, %40 or %2F and cannot be taken for a
// separator of the URL.
QString encoded(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

// Blanks separate an entry's fields.
QString withoutBlanks(const QString& text) {
  // Trimming comes first, so outer blanks vanish and only inner ones become underscores: " a b "
  // gives "a_b".
  return text.trimmed().replace(QLatin1Char(' '), QLatin1Char('_'));
}
}  // namespace

// Empty fields are kept because fields are known by position alone: "STR;ABC;;RTCM 3" gives four
// fields with the format still at index 3. Dropping the empty one would shift all that follow.
QStringList streamRecordFields(const QString& line) {
  QString record = line;
  while (record.endsWith(QLatin1Char('\n')) || record.endsWith(QLatin1Char('\r'))) {
    record.chop(1);
  }
  return record.split(QLatin1Char(';'), Qt::KeepEmptyParts);
}

QString mountPointEntry(const QString& host, int port, const QString& user, const QString& password,
                        const QString& mountPoint, const QString& format, const QString& latitude,
                        const QString& longitude, const QString& nmea, kvtNtripWay way) {
  // One leading slash goes, since the URL adds its own; left in, it would be encoded as %2F and
  // become part of the mount point's name.
  const QString path = mountPoint.startsWith(QLatin1Char('/')) ? mountPoint.mid(1) : mountPoint;
  const QString scheme = ntripScheme(way);
  // A stream without user and password has no user information at all.
  const QString account =
      user.isEmpty() && password.isEmpty()
          ? QString()
          : encoded(user) + QLatin1Char(':') + encoded(password) + QLatin1Char('@');
  // The scheme comes without its colon. Where it is empty the colon is left out too, so that the
  // entry begins with "//".
  const QString url = (scheme.isEmpty() ? QString() : scheme + QLatin1Char(':')) +
                      QStringLiteral("//") + account + withoutBlanks(host) + QLatin1Char(':') +
                      QString::number(port) + QLatin1Char('/') + encoded(path);
  return url + QLatin1Char(' ') + QString(format).replace(QLatin1Char(' '), QLatin1Char('_')) +
         QLatin1Char(' ') + withoutBlanks(latitude) + QLatin1Char(' ') + withoutBlanks(longitude) +
         QLatin1Char(' ') + withoutBlanks(nmea);
}

// Works in two steps: the reason decides first, and only noConnection goes on to the second
// switch, which looks at how connecting failed. Neither switch has a default, so a compiler that
// checks enum switches can point out a new value that has no text yet.
QString tableFailureText(const kvtTableFailure& why, const QString& host, int port) {
  using Reason = kvtTableFailure::Reason;
  const QString caster = host + QLatin1Char(':') + QString::number(port);
  switch (why.reason) {
    case Reason::none:
      return QString();
    case Reason::stopped:
      return kvtTableDlg::tr("Download stopped.");
    case Reason::silent:
      return kvtTableDlg::tr("The caster %1 accepted the connection but did not answer (time-out).")
          .arg(caster);
    case Reason::closed:
      return kvtTableDlg::tr("The caster %1 closed the connection without an answer.").arg(caster);
    case Reason::notATable:
      return kvtTableDlg::tr("The caster %1 rejected the request: %2").arg(caster, why.answer);
    case Reason::noConnection:
      break;
  }
  switch (why.connection) {
    case kvtConnectFailure::badAddress:
      return kvtTableDlg::tr("No valid caster host and port.");
    case kvtConnectFailure::hostNotFound:
      return kvtTableDlg::tr("Host %1 not found.").arg(host);
    case kvtConnectFailure::refused:
      return kvtTableDlg::tr("Connection refused by %1.").arg(caster);
    case kvtConnectFailure::unreachable:
      return kvtTableDlg::tr("%1 cannot be reached.").arg(caster);
    case kvtConnectFailure::timeout:
      return kvtTableDlg::tr("No connection to %1 (time-out).").arg(caster);
    case kvtConnectFailure::tls:
    case kvtConnectFailure::tunnel:
      // These two carry a ready-made explanation, passed on as it is, without the caster's
      // address.
      return why.detail;
    case kvtConnectFailure::none:
    case kvtConnectFailure::stopped:
      break;
  }
  // Reached when no connection was made but the connection failure is none or stopped.
  return kvtTableDlg::tr("Download stopped.");
}

int kvtTableDlg::getFullTable(const QString& casterHost, int casterPort, QStringList& lines,
                              bool alwaysRead) {
  // The leading "::" selects the free function. Without it the name would mean this static member,
  // which would call itself without end.
  return ::getFullTable(casterHost, casterPort, lines, alwaysRead);
}

// The widgets are created without a parent; adding the layouts to mainLayout makes the dialog
// their parent, and it deletes them. The fields start with the stored settings, which accept()
// writes back.
kvtTableDlg::kvtTableDlg(QWidget* parent) : QDialog(parent) {
  setMinimumSize(600, 400);
  setWindowTitle(tr("Add Mountpoints"));
  auto* mainLayout = new QVBoxLayout(this);

  kvtSettingsStore settings;
  casterHostLineEdit = new QLineEdit(kvtSetting::casterHost.read(settings));
  casterPortLineEdit = new QLineEdit(kvtSetting::casterPort.read(settings));
  casterUserLineEdit = new QLineEdit(kvtSetting::casterUser.read(settings));
  casterPasswordLineEdit = new QLineEdit(kvtSetting::casterPassword.read(settings));
  // The settings keys serve as object names too, so changing a key also changes the name under
  // which the widget can be looked up.
  casterHostLineEdit->setObjectName(kvtSetting::casterHost.key());
  casterPortLineEdit->setObjectName(kvtSetting::casterPort.key());
  casterUserLineEdit->setObjectName(kvtSetting::casterUser.key());
  casterPasswordLineEdit->setObjectName(kvtSetting::casterPassword.key());
  // Field and column widths are multiples of the letter 'w', so they grow with the font.
  const int W = QFontMetrics(font()).horizontalAdvance(QLatin1Char('w'));
  casterHostLineEdit->setMaximumWidth(18 * W);
  casterPortLineEdit->setMaximumWidth(9 * W);
  casterUserLineEdit->setMaximumWidth(9 * W);
  casterPasswordLineEdit->setMaximumWidth(9 * W);
  casterPasswordLineEdit->setEchoMode(QLineEdit::Password);

  casterVersionComboBox = new QComboBox;
  casterVersionComboBox->setObjectName(kvtSetting::casterVersion.key());
  casterVersionComboBox->addItems({QStringLiteral("1.0"), QStringLiteral("2.0")});
  // Any stored value other than "2.0" selects Ntrip 1.0. The order of the items matters:
  // slotVersionChanged() and casterWay() take index 1 for Ntrip 2.0.
  casterVersionComboBox->setCurrentIndex(
      kvtSetting::casterVersion.read(settings) == QLatin1String("2.0") ? 1 : 0);
  casterTlsCheckBox = new QCheckBox(tr("TLS"));
  casterTlsCheckBox->setObjectName(kvtSetting::casterTls.key());
  casterTlsCheckBox->setChecked(kvtSetting::casterTls.isOn(settings));
  connect(casterVersionComboBox, &QComboBox::currentIndexChanged, this,
          &kvtTableDlg::slotVersionChanged);
  // The index was set before the signal was connected, so this call gives the TLS box its first
  // enabled state.
  slotVersionChanged();
  casterVersionComboBox->setWhatsThis(
      tr("<p>The version of the Ntrip protocol to speak with this caster. Ntrip 1.0 is the "
         "original one, which every caster understands. Ntrip 2.0 (RTCM 10410.1) speaks HTTP/1.1; "
         "many casters of today offer it, some only it, and over TLS it is the only one.</p>"
         "<p>The streams you add keep the choice: their entries begin with 'http:' for Ntrip "
         "2.0 and 'https:' for Ntrip 2.0 over TLS, and no scheme for Ntrip 1.0.</p>"));
  casterTlsCheckBox->setWhatsThis(
      tr("<p>Tick 'TLS' for a caster that serves Ntrip 2.0 over TLS (https), usually on port "
         "443: user ID and password then never travel in the clear.</p><p>The caster's "
         "certificate is always verified, against the system's certificate store and the "
         "caster's host name; a caster certified by a CA of its own needs that CA's certificate "
         "in the file named under 'TLS CA file' on the proxy page of the options. A certificate "
         "that cannot be verified is refused with the reason.</p>"));

  const QString casterHelp =
      tr("<p>Enter the host name or IP address of the Ntrip broadcaster (caster) and its port "
         "number, often 2101 or 80.</p><p>The Ntrip project's website keeps a public directory of "
         "known casters; the casters of the EUREF and IGS networks (www.euref-ip.net and "
         "www.igs-ip.net, port 2101) are good ones to begin with.</p>");
  casterHostLineEdit->setWhatsThis(casterHelp);
  casterPortLineEdit->setWhatsThis(casterHelp);
  casterUserLineEdit->setWhatsThis(
      tr("<p>Access to some streams is restricted. Enter the user ID you received for this "
         "caster; casters usually hand out user IDs and passwords after registration on their "
         "operator's website, which the caster's network records name.</p>"));
  casterPasswordLineEdit->setWhatsThis(
      tr("<p>Access to some streams is restricted. Enter the password that belongs to your user "
         "ID for this caster; you usually receive both after registration on the operator's "
         "website.</p>"));

  auto* fields = new QGridLayout;
  fields->addWidget(new QLabel(tr("Caster host")), 0, 0);
  fields->addWidget(casterHostLineEdit, 0, 1);
  fields->addWidget(new QLabel(tr("Caster port")), 0, 2);
  fields->addWidget(casterPortLineEdit, 0, 3);
  fields->addWidget(new QLabel(tr("User")), 1, 0);
  fields->addWidget(casterUserLineEdit, 1, 1);
  fields->addWidget(new QLabel(tr("Password")), 1, 2);
  fields->addWidget(casterPasswordLineEdit, 1, 3);
  fields->addWidget(new QLabel(tr("Ntrip version")), 2, 0);
  auto* way = new QHBoxLayout;
  way->addWidget(casterVersionComboBox);
  way->addWidget(casterTlsCheckBox);
  way->addStretch(1);
  fields->addLayout(way, 2, 1);
  mainLayout->addLayout(fields);

  // Without rows or columns until fillTable() runs; pressing OK before that hands over an empty
  // list.
  table = new QTableWidget(0, 0);
  table->setWhatsThis(
      tr("<p>Press 'Get table' to download the caster's source-table. Select streams line by "
         "line, using Shift and Ctrl for several, and press 'OK' to add them to the list of "
         "mount points.</p><p>Mind the fields 'format' and 'format-details': only RTCM 2.x "
         "streams (which must contain message types 18 and 19), RTCM 3.x streams (which must "
         "contain message type 1002 or 1004 and may contain 1010 or 1012) and RTIGS streams can "
         "be decoded. RINEX Navigation files need RTCM 3.x message types 1019 and 1020 or an "
         "RTIGS stream.</p><p>The field 'nmea' tells whether the stream must be started by "
         "sending an NMEA GGA message with your approximate position.</p>"));
  mainLayout->addWidget(table);
  downloadStatus = new QLabel;
  downloadStatus->setObjectName(QStringLiteral("downloadStatus"));
  downloadStatus->setWordWrap(true);
  mainLayout->addWidget(downloadStatus);

  buttonWhatsThis = new QPushButton(tr("Help=Shift+F1"));
  buttonGet = new QPushButton(tr("Get table"));
  // Enter in one of the line edits therefore starts the download and does not close the dialog.
  buttonGet->setDefault(true);
  buttonStop = new QPushButton(tr("Stop download"));
  // Enabled only while a download runs: slotGetTable() switches it on, slotTableDownloaded() off
  // again.
  buttonStop->setEnabled(false);
  buttonCancel = new QPushButton(tr("Cancel"));
  buttonOK = new QPushButton(tr("OK"));
  connect(buttonGet, &QPushButton::clicked, this, &kvtTableDlg::slotGetTable);
  connect(buttonStop, &QPushButton::clicked, this, &kvtTableDlg::slotStopDownload);
  connect(buttonCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(buttonOK, &QPushButton::clicked, this, &kvtTableDlg::accept);
  connect(buttonWhatsThis, &QPushButton::clicked, this, &kvtTableDlg::slotWhatsThis);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(buttonWhatsThis);
  buttons->addStretch(1);
  buttons->addWidget(buttonGet);
  buttons->addWidget(buttonStop);
  buttons->addWidget(buttonCancel);
  buttons->addWidget(buttonOK);
  mainLayout->addLayout(buttons);
}

void kvtTableDlg::slotWhatsThis() { QWhatsThis::enterWhatsThisMode(); }

// Only the enabled state changes, not the tick. A user who switches to 1.0 and back finds the TLS
// choice again, and casterWay() ignores the tick in the meantime.
void kvtTableDlg::slotVersionChanged() {
  // TLS comes with Ntrip 2.0 only.
  casterTlsCheckBox->setEnabled(casterVersionComboBox->currentIndex() == 1);
}

// The version is tested first, because the TLS box may still be ticked, though disabled, under
// Ntrip 1.0.
kvtNtripWay kvtTableDlg::casterWay() const {
  if (casterVersionComboBox->currentIndex() != 1) {
    return kvtNtripWay::ntrip1;
  }
  return casterTlsCheckBox->isChecked() ? kvtNtripWay::ntrip2Tls : kvtNtripWay::ntrip2;
}

// Defined here and not in the header, where kvtSourceTableDownload is only declared: the
// unique_ptr needs the complete type to delete it.
kvtTableDlg::~kvtTableDlg() = default;

// Starts the download in its own thread and returns at once; slotTableDownloaded() takes over when
// the thread ends. Disabling the button first prevents a second click from replacing a running
// download.
void kvtTableDlg::slotGetTable() {
  buttonGet->setEnabled(false);
  buttonStop->setEnabled(true);
  allLines.clear();
  const QString host = casterHostLineEdit->text();
  // A text that is not a number gives port 0.
  const int port = casterPortLineEdit->text().toInt();
  downloadStatus->setText(tr("Downloading the source-table of %1:%2 ...").arg(host).arg(port));
  download = std::make_unique<kvtSourceTableDownload>(host, port, casterWay());
  // Connected before the start, so that even a very short run is noticed. The dialog lives in the
  // GUI thread and the signal comes from the download's, so the slot is queued and may touch
  // widgets.
  connect(download.get(), &QThread::finished, this, &kvtTableDlg::slotTableDownloaded);
  download->start();
}

void kvtTableDlg::slotStopDownload() {
  // Null before the first download and again once slotTableDownloaded() has taken the object over.
  if (download) {
    // The buttons and the status text stay as they are here; they change in slotTableDownloaded()
    // once the thread has ended.
    download->cancel();
  }
}

void kvtTableDlg::slotTableDownloaded() {
  // Taking the object out leaves the member null, so a slot that runs during the message box below
  // finds no download. The object itself lives until this function returns, which keeps the
  // references into it valid.
  const std::unique_ptr<kvtSourceTableDownload> done = std::move(download);
  buttonStop->setEnabled(false);
  const kvtTableFailure& why = done->failure();
  // A stop is the user's own wish, so it is reported in the status line without a message box. Its
  // text names no caster, hence the empty host and port 0.
  if (why.reason == kvtTableFailure::Reason::stopped) {
    downloadStatus->setText(tableFailureText(why, QString(), 0));
    buttonGet->setEnabled(true);
    return;
  }
  if (done->result() != 0 || why.reason != kvtTableFailure::Reason::none) {
    // Host and port come from the download, as the user may have edited the fields while it ran.
    const QString reason = tableFailureText(why, done->casterHost(), done->casterPort());
    downloadStatus->setText(reason);
    QMessageBox warning(QMessageBox::Warning, tr("KVT"), tr("Cannot retrieve table of data"),
                        QMessageBox::Ok);
    warning.setInformativeText(reason);
    warning.exec();
    buttonGet->setEnabled(true);
    return;
  }
  // On this path the "Get table" button stays disabled, unlike after a stop or a failure.
  allLines = done->lines();
  QStringList records;
  for (const QString& line : allLines) {
    // Only stream records become rows; the table's other lines are kept in allLines alone.
    if (line.startsWith(QLatin1String("STR"))) {
      records.append(line);
    }
  }
  downloadStatus->setText(tr("%n stream(s) in the source-table.", nullptr, int(records.size())));
  // A table without streams leaves the view as it is; one download per dialog.
  if (!records.isEmpty()) {
    fillTable(records);
  }
}

// The records must not be empty, as the first one sets the number of columns;
// slotTableDownloaded() checks this before the call.
void kvtTableDlg::fillTable(const QStringList& records) {
  static const QStringList labels =
      QStringLiteral(
          "mountpoint,identifier,format,format-details,carrier,system,network,country,latitude,"
          "longitude,nmea,solution,generator,compress.,authentic.,fee,bitrate,misc")
          .split(QLatin1Char(','));

  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // The record type has no column: 19 fields make 18 columns. In a longer record the surplus
  // fields are not shown, and a shorter one leaves cells without an item, which cellText() reads
  // as empty.
  const int columns = static_cast<int>(streamRecordFields(records.first()).size()) - 1;
  table->setColumnCount(columns);
  table->setRowCount(static_cast<int>(records.size()));
  for (int row = 0; row < records.size(); ++row) {
    const QStringList fields = streamRecordFields(records[row]);
    for (int field = 1; field < fields.size() && field - 1 < columns; ++field) {
      QString text = fields[field];
      if (field == fieldNmea) {
        // Just the exact text "0" becomes "no". A record with "1" shows "yes", and "yes" is also
        // the last word of its entry.
        text = text == QLatin1String("0") ? QStringLiteral("no") : QStringLiteral("yes");
      }
      table->setItem(row, field - 1, fixedItem(text));
    }
  }
  table->sortItems(columnMountPoint, Qt::AscendingOrder);
  table->setHorizontalHeaderLabels(labels);
  // Sorting is switched on only after all cells are set. If it were on during the filling, setting
  // a cell of the sorted column could move its row, and the record's remaining fields would land
  // in another one.
  table->setSortingEnabled(true);

  const int W = QFontMetrics(font()).horizontalAdvance(QLatin1Char('w'));
  table->setColumnWidth(0, 10 * W);
  table->setColumnWidth(columnFormat, 8 * W);
  table->setColumnWidth(3, 15 * W);
  for (int column = 4; column <= 11; ++column) {
    table->setColumnWidth(column, 8 * W);
  }
  table->setColumnWidth(12, 15 * W);
  for (int column = 13; column <= 16; ++column) {
    table->setColumnWidth(column, 8 * W);
  }
  table->setColumnWidth(17, 15 * W);
}

// A cell without an item, as a short record leaves it, gives an empty text.
QString kvtTableDlg::cellText(int row, int column) const {
  const QTableWidgetItem* cell = table->item(row, column);
  return cell ? cell->text() : QString();
}

// Saves the caster fields first, whether or not a stream is selected, then hands over the entries
// and closes the dialog last.
void kvtTableDlg::accept() {
  kvtSettingsStore settings;
  kvtSetting::casterHost.write(settings, casterHostLineEdit->text());
  kvtSetting::casterPort.write(settings, casterPortLineEdit->text());
  kvtSetting::casterUser.write(settings, casterUserLineEdit->text());
  kvtSetting::casterPassword.write(settings, casterPasswordLineEdit->text());
  kvtSetting::casterVersion.write(settings, casterVersionComboBox->currentText());
  // The tick is stored as it stands, even while Ntrip 1.0 makes it irrelevant, so the choice
  // outlasts the dialog.
  kvtSetting::casterTls.write(settings,
                              casterTlsCheckBox->isChecked() ? Qt::Checked : Qt::Unchecked);
  saveSettings(settings);

  auto* mountPoints = new QStringList;
  for (int row = 0; row < table->rowCount(); ++row) {
    const QTableWidgetItem* mountPointCell = table->item(row, columnMountPoint);
    // Whole rows are selected, so the mount point cell speaks for its row. Entries follow the
    // order of the view, which the user may have re-sorted.
    if (mountPointCell && mountPointCell->isSelected()) {
      mountPoints->append(mountPointEntry(
          casterHostLineEdit->text(), casterPortLineEdit->text().toInt(),
          casterUserLineEdit->text(), casterPasswordLineEdit->text(), mountPointCell->text(),
          cellText(row, columnFormat), cellText(row, columnLatitude),
          cellText(row, columnLongitude), cellText(row, columnNmea), casterWay()));
    }
  }
  // Emitted even when no row is selected; the receiver must cope with an empty list.
  emit newMountPoints(mountPoints);
  QDialog::accept();
}
