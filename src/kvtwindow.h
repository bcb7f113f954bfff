// The main window: options in six tabs, the mount point list with its run
// control (Start, Stop, adding and deleting streams) and the log view.
#ifndef KVTWINDOW_H
#define KVTWINDOW_H

#include <QByteArray>
#include <QMainWindow>
#include <QStringList>

class QAction;
class QCloseEvent;
class QMenu;
class QTimer;
class kvtCaster;
class kvtGeneralPage;
class kvtLogView;
class kvtMonitorPage;
class kvtMountPointTable;
class kvtProxyPage;
class kvtRinexEphPage;
class kvtRinexObsPage;
class kvtSyncPage;

class kvtWindow : public QMainWindow {
  Q_OBJECT
 public:
  kvtWindow();
  ~kvtWindow() override;

 public slots:
  void slotMessage(QByteArray msg);

 private slots:
  void slotHelp();
  void slotAbout();
  void slotFontSel();
  void slotSaveOptions();
  void slotAddMountPoints();
  void slotGetData();
  void slotStop();
  void slotNewMountPoints(QStringList* mountPoints);
  void slotDeleteMountPoints();
  void slotSelectionChanged();
  void slotWhatsThis();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateMenu();
  void AddToolbar();
  QAction* createAction(const QString& text, void (kvtWindow::*slot)());
  // Deletes the synchroniser, which ends and deletes every retrieval thread.
  void stopRetrieval();
  void startThreads();
  void fillMountPointTable();
  void setWhatsThisTexts();
  void buildCentralWidget();

  QMenu* fileMenu = nullptr;
  QMenu* helpMenu = nullptr;

  QAction* actHelp = nullptr;
  QAction* actAbout = nullptr;
  QAction* actFontSel = nullptr;
  QAction* actSaveOptions = nullptr;
  QAction* actQuit = nullptr;
  QAction* actAddMountPoints = nullptr;
  QAction* actDeleteMountPoints = nullptr;
  QAction* actGetData = nullptr;
  QAction* actStop = nullptr;
  QAction* actWhatsThis = nullptr;

  kvtProxyPage* proxyPage = nullptr;
  kvtGeneralPage* generalPage = nullptr;
  kvtRinexObsPage* rinexObsPage = nullptr;
  kvtRinexEphPage* rinexEphPage = nullptr;
  kvtSyncPage* syncPage = nullptr;
  kvtMonitorPage* monitorPage = nullptr;

  kvtMountPointTable* mountPointsTable = nullptr;
  kvtLogView* log = nullptr;

  // The running synchroniser, null while idle; owned.
  kvtCaster* caster = nullptr;
  // While retrieving: counts down reconnection delays and ages the data, once a second.
  QTimer* stateClock = nullptr;
};

#endif
