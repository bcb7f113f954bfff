// The source-table dialog: downloads a caster's source-table, shows its
// streams and hands the selected ones to the main window as entries.
#ifndef KVTTABLEDLG_H
#define KVTTABLEDLG_H

#include <QDialog>
#include <QString>
#include <QStringList>

class QLineEdit;
class QPushButton;
class QTableWidget;

// The fields of a source-table stream record ("STR;..."), its line end removed.
QStringList streamRecordFields(const QString& line);

// One stream as a "mountPoints" entry: //user:password@host:port/mountpoint
// with user and password percent-encoded, the format with blanks as "_",
// latitude, longitude and the "nmea" flag.
QString mountPointEntry(const QString& host, int port, const QString& user, const QString& password,
                        const QString& mountPoint, const QString& format, const QString& latitude,
                        const QString& longitude, const QString& nmea);

class kvtTableDlg : public QDialog {
  Q_OBJECT
 public:
  explicit kvtTableDlg(QWidget* parent);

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

 private:
  void fillTable(const QStringList& records);
  QString cellText(int row, int column) const;

  QLineEdit* casterHostLineEdit;
  QLineEdit* casterPortLineEdit;
  QLineEdit* casterUserLineEdit;
  QLineEdit* casterPasswordLineEdit;
  QPushButton* buttonWhatsThis;
  QPushButton* buttonGet;
  QPushButton* buttonCancel;
  QPushButton* buttonOK;
  QTableWidget* table;
  QStringList allLines;
};

#endif
