// The main window: options in six tabs, the mount point list with its run
// control and the log view.
#include "kvtwindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFontDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWhatsThis>
#include <memory>

#include "kvtaboutdlg.h"
#include "kvtapp.h"
#include "kvtcaster.h"
#include "kvtgetthread.h"
#include "kvthlpdlg.h"
#include "kvtlogview.h"
#include "kvtmountpointtable.h"
#include "kvtmqttlink.h"
#include "kvtoptionspages.h"
#include "kvtsettingkeys.h"
#include "kvtsettings.h"
#include "kvtstreamid.h"
#include "kvtstreamplots.h"
#include "kvtstreamstatus.h"
#include "kvttabledlg.h"
#include "kvttableitem.h"
#include "kvtversion.h"

namespace {
// Shows the options, streams, log and plots in one window and drives the retrieval of the streams.
// Start saves the options, creates the synchroniser and queues one entry per row; a timer then
// turns the entries into threads, which report to the log, the table and the synchroniser. Stop,
// closing and destruction share one path that empties the queue and deletes the synchroniser. The
// caster pointer tells a running retrieval from an idle window, and savedOptions tells whether
// closing has to ask about saving.
const char startLine[] = "============ Start KVT ============";

// The table dialog opens this far right of and below the window's corner.
constexpr int dialogOffset = 50;
// The states' countdowns and the ages of data go on in whole seconds.
constexpr int stateClockMs = 1000;

// The unit W of the layout: sizes are given as multiples of it, so that they grow with the font.
int widthOfW(const QFont& font) { return QFontMetrics(font).horizontalAdvance(QLatin1Char('w')); }

// The window's size when nothing is kept, in W: wide enough for every
// column of the mount point list.
constexpr int keptWidth = 118;
constexpr int keptHeight = 88;
// The heights of the log and the plots when nothing is kept, in W; the
// mount point list takes the rest. Where the room is short, the plots and
// then the log give way down to their least heights, so that the list keeps
// its least height.
constexpr int logHeight = 10;
constexpr int leastLogHeight = 6;
constexpr int plotsHeight = 24;
constexpr int leastPlotsHeight = 12;
constexpr int leastTableHeight = 12;

// Room for a window on the screen it is on.
QSize availableSize(const QWidget* window) {
  // Without a screen of its own the window is measured against the primary one; with none at all
  // the result is Qt's largest widget size, which sets no bound in practice.
  const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry().size() : QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

// A list of count positive sizes kept in the store, or none.
QList<int> keptSizes(const QStringList& kept, int count) {
  QList<int> sizes;
  for (const QString& text : kept) {
    bool number = false;
    const int size = text.toInt(&number);
    // One unreadable or negative entry discards the whole list, as the remaining sizes would no
    // longer match their panes. Zero passes: the splitter reports it for a collapsed plots pane.
    if (!number || size < 0) {
      return {};
    }
    sizes.append(size);
  }
  return sizes.size() == count ? sizes : QList<int>();
}

// The counterpart of keptSizes: plain decimal texts that its toInt reads back.
QStringList sizeTexts(const QList<int>& sizes) {
  QStringList texts;
  for (int size : sizes) {
    texts.append(QString::number(size));
  }
  return texts;
}

// In the program the application object is a kvtApp; tests run the window
// inside a plain QApplication and then have no log file or ephemeris port.
kvtApp* application() { return qobject_cast<kvtApp*>(QCoreApplication::instance()); }
}  // namespace

// The order of the steps matters. The menu and toolbar take actions that must exist, filling the
// table may disable Start, and restoring the layout measures the toolbar and the panes. The
// snapshot of the options comes last, when the pages and the table hold what was read from the
// store.
kvtWindow::kvtWindow() : QMainWindow(nullptr) {
  const int W = widthOfW(font());
  setBoundedMinimumSize(77, 65, W);
  setWindowTitle(tr("FZA Ntrip Client (KVT) Version %1").arg(QLatin1String(kvtVersion)));

  actHelp = createAction(tr("&Help Contents"), &kvtWindow::slotHelp);
  actAbout = createAction(tr("&About KVT"), &kvtWindow::slotAbout);
  actFontSel = createAction(tr("Select &Font"), &kvtWindow::slotFontSel);
  actSaveOptions = createAction(tr("&Save Options"), &kvtWindow::slotSaveOptions);
  // Not made by createAction, which takes only slots of this class. Going through close() brings
  // Quit to closeEvent, so it asks about unsaved options and keeps the layout like the window's
  // close button.
  actQuit = new QAction(tr("&Quit"), this);
  connect(actQuit, &QAction::triggered, this, &QWidget::close);
  actAddMountPoints = createAction(tr("Add &Mountpoints"), &kvtWindow::slotAddMountPoints);
  actDeleteMountPoints = createAction(tr("&Delete Mountpoints"), &kvtWindow::slotDeleteMountPoints);
  actDeleteMountPoints->setEnabled(false);
  actGetData = createAction(tr("Sta&rt"), &kvtWindow::slotGetData);
  actStop = createAction(tr("Sto&p"), &kvtWindow::slotStop);
  actStop->setEnabled(false);
  actWhatsThis = createAction(tr("Help=Shift+F1"), &kvtWindow::slotWhatsThis);

  CreateMenu();
  AddToolbar();

  kvtSettingsStore settings;
  proxyPage = new kvtProxyPage(settings, W);
  generalPage = new kvtGeneralPage(settings, W);
  rinexObsPage = new kvtRinexObsPage(settings, W);
  rinexEphPage = new kvtRinexEphPage(settings, W);
  syncPage = new kvtSyncPage(settings, W);
  monitorPage = new kvtMonitorPage(settings, W);

  mountPointsTable = new kvtMountPointTable(W);
  fillMountPointTable();
  // The slot draws through plots, which is created further down: nothing in between may change the
  // selection.
  connect(mountPointsTable, &QTableWidget::itemSelectionChanged, this,
          &kvtWindow::slotSelectionChanged);

  log = new kvtLogView;
  plots = new kvtStreamPlots;
  setWhatsThisTexts();
  buildCentralWidget();

  // Both timers are only prepared here. They run during a retrieval: queueThreads starts them, and
  // stopRetrieval stops them.
  stateClock = new QTimer(this);
  stateClock->setInterval(stateClockMs);
  connect(stateClock, &QTimer::timeout, mountPointsTable, &kvtMountPointTable::refreshStates);
  connect(stateClock, &QTimer::timeout, this, &kvtWindow::updatePlots);
  startClock = new QTimer(this);
  startClock->setInterval(kvtGetThread::startSpacingMs);
  connect(startClock, &QTimer::timeout, this, &kvtWindow::startNextThread);

  restoreLayout(W);
  savedOptions = optionValues();
}

// Runs while the table and the timers, deleted later with the window's other children, still
// exist; stopRetrieval uses both.
kvtWindow::~kvtWindow() { stopRetrieval(); }

// The window is the action's parent and deletes it. The checked flag that triggered carries is
// dropped, as the slots take no argument.
QAction* kvtWindow::createAction(const QString& text, void (kvtWindow::*slot)()) {
  auto* action = new QAction(text, this);
  connect(action, &QAction::triggered, this, slot);
  return action;
}

void kvtWindow::CreateMenu() {
  fileMenu = menuBar()->addMenu(tr("&File"));
  fileMenu->addAction(actFontSel);
  fileMenu->addSeparator();
  fileMenu->addAction(actSaveOptions);
  fileMenu->addSeparator();
  fileMenu->addAction(actQuit);

  helpMenu = menuBar()->addMenu(tr("&Help"));
  helpMenu->addAction(actHelp);
  helpMenu->addAction(actAbout);
}

void kvtWindow::AddToolbar() {
  auto* toolBar = new QToolBar(this);
  addToolBar(Qt::BottomToolBarArea, toolBar);
  toolBar->setMovable(false);
  toolBar->addAction(actAddMountPoints);
  toolBar->addAction(actDeleteMountPoints);
  toolBar->addAction(actGetData);
  toolBar->addAction(actStop);
  // A label of 35 blanks serves as a spacer that sets the help action apart from the run control.
  toolBar->addWidget(new QLabel(QString(35, QLatin1Char(' '))));
  toolBar->addAction(actWhatsThis);
}

void kvtWindow::fillMountPointTable() {
  kvtSettingsStore settings;
  const QStringList entries = kvtSetting::mountPoints.read(settings);
  if (entries.isEmpty()) {
    // Only the disabling is done here, since actions start out enabled; slotNewMountPoints enables
    // Start again once streams are added.
    actGetData->setEnabled(false);
  }
  int row = 0;
  for (const QString& entry : entries) {
    // The row advances only for an entry the table accepted, so that a refused one leaves no gap.
    if (mountPointsTable->insertEntry(row, entry, false)) {
      ++row;
    }
  }
  mountPointsTable->arrange();
}

void kvtWindow::setWhatsThisTexts() {
  mountPointsTable->setWhatsThis(
      tr("<p>Use 'Add Mountpoints' to choose streams from a broadcaster's source-table. Select "
         "one or more rows and press 'Delete Mountpoints' to remove them.</p><p>You may edit the "
         "'decoder' cell to force a decoder: 'RTCM_2.x', 'RTCM_3.x', 'RTIGS', or 'ZERO' to store "
         "the stream's bytes untouched in daily files.</p><p>Streams marked 'yes' in column "
         "'nmea' are started by sending your approximate position in an NMEA GGA message. Only "
         "there are 'lat' and 'long' editable; enter them in degrees, north and east "
         "positive.</p>"));
  log->setWhatsThis(
      tr("Records of KVT's activities are shown in the Log section. The message log covers the "
         "communication status between KVT and the NTRIP broadcaster as well as any problems "
         "that occur in the communication link, stream availability, stream delay, stream "
         "conversion etc."));
}

void kvtWindow::buildCentralWidget() {
  auto* tabs = new QTabWidget;
  tabs->addTab(proxyPage, tr("Proxy"));
  tabs->addTab(generalPage, tr("General"));
  tabs->addTab(rinexObsPage, tr("RINEX Observations"));
  tabs->addTab(rinexEphPage, tr("RINEX Ephemeris"));
  tabs->addTab(syncPage, tr("Synchronized Observations"));
  tabs->addTab(monitorPage, tr("Monitor"));

  // The order of the panes is a contract: restoreLayout and the stored splitter sizes address them
  // by position, options 0, list 1, log 2 and plots 3. Sizes kept under another order would go to
  // the wrong panes.
  panes = new QSplitter(Qt::Vertical);
  panes->addWidget(tabs);
  panes->addWidget(mountPointsTable);
  panes->addWidget(log);
  panes->addWidget(plots);
  // Only the plots can be pushed out of the way, to the window's bottom edge.
  panes->setChildrenCollapsible(false);
  panes->setCollapsible(3, true);
  // The mount point list takes the extra height when the window grows.
  panes->setStretchFactor(1, 1);
  setCentralWidget(panes);
}

void kvtWindow::setBoundedMinimumSize(int widthW, int heightW, int W) {
  setMinimumSize(QSize(widthW * W, heightW * W).boundedTo(availableSize(this)));
}

void kvtWindow::restoreLayout(int W) {
  kvtSettingsStore settings;
  const QList<int> size = keptSizes(kvtSetting::windowSize.read(settings), 2);
  const QSize wanted =
      size.isEmpty() ? QSize(keptWidth * W, keptHeight * W) : QSize(size[0], size[1]);
  // The minimum is applied last and so wins over the bound; it was itself limited to the screen
  // when it was set.
  resize(wanted.boundedTo(availableSize(this)).expandedTo(minimumSize()));

  const QList<int> paneSizes = keptSizes(kvtSetting::splitterSizes.read(settings), 4);
  // Kept sizes are used as they are; the calculation below serves only when the store has no four
  // valid ones.
  if (!paneSizes.isEmpty()) {
    panes->setSizes(paneSizes);
    return;
  }
  // The height left for the panes: the window less the menu bar, the toolbar and the handles
  // between the panes, three for four panes. The toolbar is looked up among the children, so
  // AddToolbar must have run before.
  const int room = height() - menuBar()->sizeHint().height() -
                   findChild<QToolBar*>()->sizeHint().height() -
                   (panes->count() - 1) * panes->handleWidth();
  const int options = panes->widget(0)->sizeHint().height();
  int log = logHeight * W;
  int plots = plotsHeight * W;
  // Captures by reference, so each call reckons with the current log and plots heights; the second
  // correction below sees what the first has already gained.
  auto table = [&]() { return room - options - log - plots; };
  // With W = 10, room 600 and options 300, the list starts at 600 - 300 - 100 - 240 = -40 and
  // lacks 160 of its 120. The plots would drop to 80 but stop at 120, which leaves the list 80.
  // The log then gives the missing 40 and ends at its least height of 60, and the list has 120.
  plots = std::max(plots - std::max(leastTableHeight * W - table(), 0), leastPlotsHeight * W);
  log = std::max(log - std::max(leastTableHeight * W - table(), 0), leastLogHeight * W);
  // In a very small window the list's share can still be negative after both corrections, hence
  // the lower bound of zero.
  panes->setSizes({options, std::max(table(), 0), log, plots});
}

// The layout is no part of optionValues, so moving a splitter or resizing never raises the
// question about saving; it is kept on every accepted close.
void kvtWindow::saveLayout() {
  kvtSettingsStore settings;
  kvtSetting::windowSize.write(settings, sizeTexts({width(), height()}));
  kvtSetting::splitterSizes.write(settings, sizeTexts(panes->sizes()));
  saveSettings(settings);
}

QStringList kvtWindow::optionValues() const {
  QStringList values;
  // The pages come in a fixed order with the rows after them, so that two snapshots can be
  // compared as plain lists. A new options page must be added here and in slotSaveOptions, or its
  // changes would go unnoticed or unsaved.
  for (const kvtOptionsPage* page : std::initializer_list<const kvtOptionsPage*>{
           proxyPage, generalPage, rinexObsPage, rinexEphPage, syncPage, monitorPage}) {
    values += page->values();
  }
  values += mountPointsTable->entries();
  return values;
}

void kvtWindow::updatePlots() {
  QList<const kvtStreamStatus*> selected;
  for (int row = 0; row < mountPointsTable->rowCount(); ++row) {
    const QTableWidgetItem* cell = mountPointsTable->item(row, kvtMountPointTable::mountpoint);
    const kvtStreamStatus* status = mountPointsTable->statusItem(row);
    // A row counts as selected by its mount point cell alone. Streams still idle are left out,
    // having had no run to plot.
    if (cell && cell->isSelected() && status && status->phase() != kvtRunPhase::idle) {
      selected.append(status);
    }
  }
  plots->plot(selected);
}

// Created without a parent and not kept, so the help window is independent of this one.
void kvtWindow::slotHelp() { new kvtHlpDlg(nullptr, QUrl(QStringLiteral("qrc:/kvthelp.html"))); }

void kvtWindow::slotAbout() { new kvtAboutDlg(nullptr); }

void kvtWindow::slotWhatsThis() { QWhatsThis::enterWhatsThisMode(); }

void kvtWindow::slotFontSel() {
  bool chosen = false;
  const QFont newFont = QFontDialog::getFont(&chosen, font(), this);
  if (!chosen) {
    return;
  }
  // The font is stored at once, without waiting for Save Options.
  kvtSettingsStore settings;
  kvtSetting::font.write(settings, newFont.toString());
  saveSettings(settings);
  QApplication::setFont(newFont);
  // Measured with the new font, because all sizes in W change with it.
  setBoundedMinimumSize(60, 80, widthOfW(newFont));
  resize(minimumSize());
}

void kvtWindow::slotSaveOptions() {
  kvtSettingsStore settings;
  proxyPage->save(settings);
  generalPage->save(settings);
  rinexObsPage->save(settings);
  rinexEphPage->save(settings);
  syncPage->save(settings);
  monitorPage->save(settings);
  // This stored list is also what queueThreads reads to form the stream ids.
  kvtSetting::mountPoints.write(settings, mountPointsTable->entries());
  saveSettings(settings);
  // The new reference for closeEvent: without it, closing would ask again about options just
  // saved.
  savedOptions = optionValues();
}

void kvtWindow::closeEvent(QCloseEvent* event) {
  // Asked only when saving would change something.
  if (optionValues() != savedOptions) {
    const QMessageBox::StandardButton answer =
        QMessageBox::question(this, tr("Close"), tr("Save Options?"),
                              QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    // Cancel returns before anything is stopped, so the retrieval goes on undisturbed.
    if (answer == QMessageBox::Cancel) {
      event->ignore();
      return;
    }
    if (answer == QMessageBox::Yes) {
      slotSaveOptions();
    }
  }
  // Retrieval ends with the window, also while help windows keep the program running.
  stopRetrieval();
  saveLayout();
  QMainWindow::closeEvent(event);
}

void kvtWindow::slotAddMountPoints() {
  kvtSettingsStore settings;
  const QString storedHost = kvtSetting::proxyHost.read(settings);
  const int storedPort = kvtSetting::proxyPort.number(settings);
  // The port is compared as a number, so "08080" and "8080" count as the same.
  if (proxyPage->proxyHost() != storedHost || proxyPage->proxyPort().toInt() != storedPort) {
    // The download reads the proxy from the store: the answer decides which one it uses.
    if (QMessageBox::question(this, tr("Question"), tr("Proxy options changed. Use the new ones?"),
                              QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes) {
      kvtSetting::proxyHost.write(settings, proxyPage->proxyHost());
      kvtSetting::proxyPort.write(settings, proxyPage->proxyPort());
      saveSettings(settings);
    }
  }
  kvtTableDlg dialog(this);
  dialog.move(pos() + QPoint(dialogOffset, dialogOffset));
  // Connected before exec(), which returns only when the dialog is closed: the chosen streams
  // arrive through the signal while the dialog still exists on the stack.
  connect(&dialog, &kvtTableDlg::newMountPoints, this, &kvtWindow::slotNewMountPoints);
  dialog.exec();
}

void kvtWindow::slotNewMountPoints(QStringList* mountPoints) {
  // The receiver owns the list and frees it on return, so this signal must have no second receiver
  // that uses it.
  const std::unique_ptr<QStringList> owned(mountPoints);
  int row = 0;
  for (const QString& entry : *owned) {
    // New entries are given rows from 0 on, in the order of the list, and not rows after the
    // existing ones.
    if (mountPointsTable->insertEntry(row, entry, true)) {
      ++row;
    }
  }
  mountPointsTable->arrange();
  if (!owned->isEmpty()) {
    actGetData->setEnabled(true);
  }
}

void kvtWindow::slotDeleteMountPoints() {
  QList<int> marked;
  for (int row = 0; row < mountPointsTable->rowCount(); ++row) {
    const QTableWidgetItem* cell = mountPointsTable->item(row, kvtMountPointTable::mountpoint);
    if (cell && cell->isSelected()) {
      marked.append(row);
    }
  }
  // Removed from the bottom up, so that the row numbers still to come stay valid: with rows 1 and
  // 3 marked, removing 1 first would turn row 3 into row 2.
  for (auto it = marked.crbegin(); it != marked.crend(); ++it) {
    mountPointsTable->removeRow(*it);
  }
  actDeleteMountPoints->setEnabled(false);
  if (mountPointsTable->rowCount() == 0) {
    actGetData->setEnabled(false);
  }
}

void kvtWindow::slotSelectionChanged() {
  // This also applies during a retrieval, so a row can be deleted while its thread is queued or
  // running. That is why pending entries refer to the row's items through QPointer.
  actDeleteMountPoints->setEnabled(!mountPointsTable->selectedItems().isEmpty());
  updatePlots();
}

void kvtWindow::slotGetData() {
  // Saving comes first, because queueThreads takes the mount point list from the store and not
  // from the table.
  slotSaveOptions();

  actAddMountPoints->setEnabled(false);
  actDeleteMountPoints->setEnabled(false);
  actGetData->setEnabled(false);
  actStop->setEnabled(true);

  // Start is disabled while retrieving; were a synchroniser left, it must
  // release its port and file before the new one opens them.
  stopRetrieval();
  // Must exist before queueThreads: startNextThread creates nothing while caster is null.
  caster = new kvtCaster(syncPage->outputFile(), syncPage->outputPort().toInt());
  kvtApp* app = application();
  if (app) {
    app->setPort(rinexEphPage->ephemerisPort().toInt());
  }
  connect(caster, &kvtCaster::newMessage, this, &kvtWindow::slotMessage);
  if (app) {
    connect(caster, &kvtCaster::newMessage, app, &kvtApp::slotMessage);
  }
  // The start line comes from no signal, so it is handed to the window's log and to the
  // application one by one.
  slotMessage(startLine);
  if (app) {
    app->slotMessage(startLine);
    // A null link means there is none to listen to; the retrieval starts all the same.
    if (kvtMqttLink* mqtt = app->startMqtt(caster)) {
      connect(mqtt, &kvtMqttLink::newMessage, this, &kvtWindow::slotMessage);
    }
  }
  queueThreads();
}

void kvtWindow::queueThreads() {
  // The ids of all rows at once, from the list Start has just saved.
  const QList<QByteArray> ids = uniqueStreamIds(kvtSetting::mountPoints.read(kvtSettingsStore()));
  // Each row's texts are copied now, so editing a cell during a long start does not reach streams
  // still waiting. A row beyond the list of ids gets no id instead of reading past its end.
  for (int row = 0; row < mountPointsTable->rowCount(); ++row) {
    pendingThreads.push_back({mountPointsTable->streamUrl(row),
                              mountPointsTable->cellBytes(row, kvtMountPointTable::decoder),
                              mountPointsTable->cellBytes(row, kvtMountPointTable::lat),
                              mountPointsTable->cellBytes(row, kvtMountPointTable::lon),
                              mountPointsTable->cellBytes(row, kvtMountPointTable::nmea), row,
                              row < ids.size() ? std::optional(ids[row]) : std::nullopt,
                              mountPointsTable->bytesItem(row), mountPointsTable->statusItem(row)});
  }
  stateClock->start();
  // The first stream at once, the others by the clock: the window stays live
  // while hundreds of streams start, and Stop ends a start at once.
  startNextThread();
  // With a single stream the queue is already empty here and the clock is not needed.
  if (!pendingThreads.empty()) {
    startClock->start();
  }
}

void kvtWindow::startNextThread() {
  // The clock may fire once more after the queue has run out or the retrieval has ended; it then
  // only stops itself.
  if (pendingThreads.empty() || !caster) {
    startClock->stop();
    return;
  }
  // A copy, since pop_front destroys the queued entry.
  const PendingThread next = pendingThreads.front();
  pendingThreads.pop_front();
  auto* thread = new kvtGetThread(next.url, next.decoder, next.latitude, next.longitude, next.nmea,
                                  next.row, kvtGetThread::CreatorPause::none, next.staID);
  // All connections are made before start(), so that no early message, state or byte count is
  // lost.
  connect(thread, &kvtGetThread::newMessage, this, &kvtWindow::slotMessage);
  if (kvtApp* app = application()) {
    connect(thread, &kvtGetThread::newMessage, app, &kvtApp::slotMessage);
  }
  // Null when the row was deleted after Start: the stream is still retrieved, but no cell counts
  // its bytes.
  if (next.counter) {
    connect(thread, &kvtGetThread::newBytes, next.counter.data(), &kvtTableItem::slotNewBytes);
  }
  if (kvtStreamStatus* status = next.status.data()) {
    // The status begins its run before its signals are connected, so that a reported state meets a
    // run already begun.
    status->runStarted(thread->staID());
    connect(thread, &kvtGetThread::newState, status, &kvtStreamStatus::slotNewState);
    connect(thread, &kvtGetThread::newBytes, status, &kvtStreamStatus::slotNewBytes);
    connect(thread, &kvtGetThread::newLatency, status, &kvtStreamStatus::slotNewLatency);
  }
  // Handed over before it starts, so that a thread that runs is known to the synchroniser, whose
  // deletion ends it.
  caster->addGetThread(thread);
  thread->start();
  if (pendingThreads.empty()) {
    startClock->stop();
  }
}

void kvtWindow::slotStop() {
  if (QMessageBox::question(this, tr("Stop"), tr("Stop retrieving data?"),
                            QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
    return;
  }
  // Only after a Yes. The buttons then return to their idle state, the reverse of what slotGetData
  // sets.
  stopRetrieval();
  actGetData->setEnabled(true);
  actStop->setEnabled(false);
  actAddMountPoints->setEnabled(true);
}

void kvtWindow::stopRetrieval() {
  // The clock and the queue go first, so that no further thread is created while the running ones
  // are ended. With nothing running, the whole call is harmless and may be repeated.
  startClock->stop();
  pendingThreads.clear();
  kvtCaster* running = caster;
  // Cleared before the deletion, so that anything called meanwhile finds an idle window and not a
  // half-destroyed synchroniser.
  caster = nullptr;
  delete running;
  // The states are reset only if a retrieval ran, and only after the deletion has ended its
  // threads.
  if (running) {
    stateClock->stop();
    for (int row = 0; row < mountPointsTable->rowCount(); ++row) {
      if (kvtStreamStatus* status = mountPointsTable->statusItem(row)) {
        status->runStopped();
      }
    }
  }
}

// The connections use Qt's automatic type: a message emitted in another thread is queued and
// appended in the window's own thread.
void kvtWindow::slotMessage(QByteArray msg) { log->appendMessage(msg); }
