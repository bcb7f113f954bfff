// The main window: options in six tabs, the mount point list with its run
// control (Start, Stop, adding and deleting streams) and the streams' states,
// the log view, and plots of the selected streams.
#ifndef KVTWINDOW_H
#define KVTWINDOW_H

#include <QByteArray>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <deque>
#include <optional>

class QAction;
class QCloseEvent;
class QMenu;
class QSplitter;
class QTimer;
class kvtCaster;
class kvtGeneralPage;
class kvtLogView;
class kvtMonitorPage;
class kvtMountPointTable;
class kvtProxyPage;
class kvtRinexEphPage;
class kvtRinexObsPage;
class kvtStreamPlots;
class kvtStreamStatus;
class kvtSyncPage;
class kvtTableItem;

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
  // Deletes the synchroniser, which ends and deletes every retrieval thread,
  // also during a start.
  void stopRetrieval();
  // Takes the rows as Start finds them; their threads are created one by one.
  void queueThreads();
  void startNextThread();
  void fillMountPointTable();
  void setWhatsThisTexts();
  void buildCentralWidget();
  // The minimum size of widthW by heightW in units of W, but never more than
  // the screen has room for.
  void setBoundedMinimumSize(int widthW, int heightW, int W);
  // Window size and splitter positions: as kept in the store, or fitting the font.
  void restoreLayout(int W);
  void saveLayout();
  // What the options and the mount point rows show, to tell whether saving
  // would change anything.
  QStringList optionValues() const;
  // Plots the streams of the selected rows that were retrieved.
  void updatePlots();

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
  kvtStreamPlots* plots = nullptr;
  QSplitter* panes = nullptr;  // options, mount point list, log and plots, one above the other

  // optionValues() when the window was built or last saved its options.
  QStringList savedOptions;

  // The running synchroniser, null while idle; owned.
  kvtCaster* caster = nullptr;
  // While retrieving: counts down reconnection delays and ages the data, once a second.
  QTimer* stateClock = nullptr;

  // A row's thread still to be created, with what the row held at Start.
  struct PendingThread {
    QUrl url;
    QByteArray decoder, latitude, longitude, nmea;
    int row;
    std::optional<QByteArray> staID;
    QPointer<kvtTableItem> counter;  // null once the row is deleted
    QPointer<kvtStreamStatus> status;
  };
  std::deque<PendingThread> pendingThreads;
  // Creates the queued threads one at a time, as far apart as the streams start.
  QTimer* startClock = nullptr;
};

#endif
