// The source-table dialog: downloads a caster's source-table, shows its
// streams and hands the selected ones to the main window as entries.
#ifndef KVTTABLEDLG_H
#define KVTTABLEDLG_H

#include <QDialog>
#include <QString>
#include <QStringList>
#include <memory>

#include "kvtntrip2request.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class kvtSourceTableDownload;
struct kvtTableFailure;

// The fields of a source-table stream record ("STR;..."), its line end removed.
QStringList streamRecordFields(const QString& line);

// One stream as a "mountPoints" entry: //user:password@host:port/mountpoint
// with user and password percent-encoded (//host:port/mountpoint when both
// are empty), the format with blanks as "_", latitude, longitude and the
// "nmea" flag. An Ntrip 2.0 caster's entry begins with the scheme of its way,
// "http:" or "https:".
QString mountPointEntry(const QString& host, int port, const QString& user, const QString& password,
                        const QString& mountPoint, const QString& format, const QString& latitude,
                        const QString& longitude, const QString& nmea,
                        kvtNtripWay way = kvtNtripWay::ntrip1);

// Why a download of the table of host:port brought no table, in the user's words.
QString tableFailureText(const kvtTableFailure& why, const QString& host, int port);

class kvtTableDlg : public QDialog {
  Q_OBJECT
 public:
  explicit kvtTableDlg(QWidget* parent);
  // A download still running is cancelled.
  ~kvtTableDlg() override;

  // The program's one source-table reader, shared with the retrieval threads.
  static int getFullTable(const QString& casterHost, int casterPort, QStringList& lines,
                          bool alwaysRead);

 signals:
  // Emitted once by OK with a new list; the receiver owns and deletes it.
  void newMountPoints(QStringList* mountPoints);

 private slots:
  void accept() override;
  void slotGetTable();
  void slotWhatsThis();
  void slotStopDownload();
  void slotTableDownloaded();
  void slotVersionChanged();

 private:
  // The way the version and TLS fields choose.
  kvtNtripWay casterWay() const;

  void fillTable(const QStringList& records);
  QString cellText(int row, int column) const;

  QLineEdit* casterHostLineEdit;
  QLineEdit* casterPortLineEdit;
  QLineEdit* casterUserLineEdit;
  QLineEdit* casterPasswordLineEdit;
  QComboBox* casterVersionComboBox;
  QCheckBox* casterTlsCheckBox;
  QPushButton* buttonWhatsThis;
  QPushButton* buttonGet;
  QPushButton* buttonStop;
  QPushButton* buttonCancel;
  QPushButton* buttonOK;
  QTableWidget* table;
  QLabel* downloadStatus;
  QStringList allLines;
  // The running download, null otherwise; the GUI thread waits for none.
  std::unique_ptr<kvtSourceTableDownload> download;
};

#endif
