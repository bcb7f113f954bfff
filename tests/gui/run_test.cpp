// A whole run from the main window against two real casters (str2str): two
// streams added from their source-tables, Start, counters and log growing,
// RINEX, navigation and synchronised outputs written, Stop releasing the
// port and file so that a new Start can open them again.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <memory>

#include "guisupport.h"
#include "kvtlogview.h"
#include "kvtmountpointtable.h"
#include "kvttabledlg.h"
#include "kvtutils.h"
#include "kvtwindow.h"
#include "ntripcaster.h"
#include "testsupport.h"

namespace {

using guitest::action;
using guitest::clickButton;
using kvttest::waitUntil;

// Data waits are generous: they only bound a test that would otherwise hang.
constexpr int dataWaitMs = 60000;

// The recording's first epoch, GPS 2009-12-18 23:07:00: the host clock is
// moved there so that the retrieval threads accept its observations.
const QDateTime recordingStart(QDate(2009, 12, 18), QTime(23, 7, 0), Qt::UTC);

// Adds the single stream of the caster at port through "Add Mountpoints".
void addStreamFrom(kvtWindow& window, int port) {
  auto handler = guitest::onModal([port](QWidget* modal) {
    auto* dialog = qobject_cast<kvtTableDlg*>(modal);
    if (!dialog) {
      return false;
    }
    dialog->findChild<QLineEdit*>(QStringLiteral("casterPort"))->setText(QString::number(port));
    EXPECT_TRUE(guitest::getTable(dialog));
    dialog->findChild<QTableWidget*>()->selectRow(0);
    clickButton(dialog, QStringLiteral("OK"));
    return true;
  });
  action(&window, QStringLiteral("Add &Mountpoints"))->trigger();
}

QStringList filesIn(const QString& directory) {
  return QDir(directory).entryList(QDir::Files, QDir::Name);
}

bool portFree(int port) {
  QTcpServer probe;
  return probe.listen(QHostAddress::Any, quint16(port));
}

// Two casters serving the same recording as ALFA0 and BRAV0, every output
// configured into a temporary directory, the host clock at the recording, and
// a window with both streams added from their casters' source-tables.
class WindowRun : public ::testing::Test {
 protected:
  void SetUp() override {
    kvttest::NtripCaster::Options options;
    options.file = kvttest::dataPath(QStringLiteral("streams/oemv-1004.rtcm3"));
    options.speed = 4;
    options.mountPoint = QStringLiteral("ALFA0");
    ASSERT_TRUE(casterA.start(options)) << casterA.error().toStdString();
    options.mountPoint = QStringLiteral("BRAV0");
    ASSERT_TRUE(casterB.start(options)) << casterB.error().toStdString();

    QDir().mkpath(rnxPath);
    QDir().mkpath(ephPath);
    // Ports free once the casters have theirs.
    outPort = kvttest::freePort();
    outEphPort = kvttest::freePort();
    while (outEphPort == outPort) {
      outEphPort = kvttest::freePort();
    }
    kvttest::resetSettings({{"casterHost", "127.0.0.1"},
                            {"casterPort", casterA.port()},
                            {"casterUser", "user"},
                            {"casterPassword", "pass"},
                            {"rnxPath", rnxPath},
                            {"rnxIntr", "1 day"},
                            {"ephPath", ephPath},
                            {"ephIntr", "1 day"},
                            {"outFile", outFile},
                            {"outPort", QString::number(outPort)},
                            {"outEphPort", QString::number(outEphPort)},
                            {"logFile", logFile},
                            {"waitTime", 2}});
    kvtClock::setOffset(kvtClock::currentDateTimeUtc().msecsTo(recordingStart));

    window = std::make_unique<kvtWindow>();
    window->show();
    addStreamFrom(*window, casterA.port());
    addStreamFrom(*window, casterB.port());
    rows = window->findChild<kvtMountPointTable*>();
    ASSERT_EQ(rows->rowCount(), 2);
    start = action(window.get(), QStringLiteral("Sta&rt"));
    stop = action(window.get(), QStringLiteral("Sto&p"));
    add = action(window.get(), QStringLiteral("Add &Mountpoints"));
    log = window->findChild<kvtLogView*>();
  }

  void TearDown() override {
    kvtClock::reset();
    kvttest::resetSettings();
  }

  // Start saves the rows and leaves only Stop to press.
  void startRetrieval() {
    ASSERT_TRUE(start->isEnabled());
    start->trigger();
    EXPECT_FALSE(start->isEnabled());
    EXPECT_FALSE(add->isEnabled());
    EXPECT_TRUE(stop->isEnabled());
    EXPECT_EQ(QSettings().value(QStringLiteral("mountPoints")).toStringList().size(), 2);
  }

  // Both byte counters, both ports and the log view show the two streams arriving.
  void expectDataArriving() {
    QTcpSocket syncClient;
    syncClient.connectToHost(QHostAddress::LocalHost, quint16(outPort));
    QTcpSocket ephClient;
    ephClient.connectToHost(QHostAddress::LocalHost, quint16(outEphPort));
    QByteArray syncBytes;
    QByteArray ephBytes;
    const auto receiving = [&]() {
      syncBytes += syncClient.readAll();
      ephBytes += ephClient.readAll();
      const QString text = log->toPlainText();
      return rows->item(0, 6)->text() != QStringLiteral("0 byte(s)") &&
             rows->item(1, 6)->text() != QStringLiteral("0 byte(s)") && syncBytes.contains('C') &&
             ephBytes.contains('\n') &&
             text.contains(QStringLiteral("Get Data: ALFA0 in RTCM 3.x format")) &&
             text.contains(QStringLiteral("Get Data: BRAV0 in RTCM 3.x format"));
    };
    ASSERT_TRUE(waitUntil(receiving, dataWaitMs)) << log->toPlainText().toStdString();
    EXPECT_TRUE(log->toPlainText().contains(QStringLiteral("============ Start KVT ============")));
    EXPECT_EQ(syncBytes.at(0), 'A');
    const QString counted = rows->item(0, 6)->text();
    EXPECT_TRUE(waitUntil([&]() { return rows->item(0, 6)->text() != counted; }, dataWaitMs));
  }

  // Stop asks first, then frees the synchronised output's port. Every later
  // question is answered alike.
  void stopRetrieval() {
    answer = guitest::answerMessageBoxes(QMessageBox::Yes, &asked);
    QElapsedTimer stopping;
    stopping.start();
    stop->trigger();
    ::testing::Test::RecordProperty("stopMilliseconds", int(stopping.elapsed()));
    EXPECT_EQ(asked.title, QStringLiteral("Stop"));
    EXPECT_EQ(asked.text, QStringLiteral("Stop retrieving data?"));
    EXPECT_TRUE(start->isEnabled());
    EXPECT_TRUE(add->isEnabled());
    EXPECT_FALSE(stop->isEnabled());
    EXPECT_TRUE(portFree(outPort));
  }

  // The RINEX observation files of both streams, the synchronised file and a
  // navigation file are on disk.
  void expectFilesWritten() {
    const QStringList rinexFiles = filesIn(rnxPath);
    EXPECT_TRUE(rinexFiles.contains(QStringLiteral("ALFA3520.09O")))
        << rinexFiles.join(' ').toStdString();
    EXPECT_TRUE(rinexFiles.contains(QStringLiteral("BRAV3520.09O")))
        << rinexFiles.join(' ').toStdString();
    const QByteArray rinex = kvttest::readFile(rnxPath + QStringLiteral("/ALFA3520.09O"));
    EXPECT_TRUE(rinex.contains("END OF HEADER"));
    EXPECT_TRUE(rinex.contains("\n 09 12 18 23 07 ")) << rinex.left(2000).toStdString();
    const QByteArray sync = kvttest::readFile(outFile);
    EXPECT_TRUE(sync.startsWith("A\n"));
    EXPECT_TRUE(sync.contains("\nALFA0 G"));
    EXPECT_TRUE(sync.contains("\nBRAV0 G"));
    bool navigation = false;
    for (const QString& name : filesIn(ephPath)) {
      navigation = navigation || name.startsWith(QStringLiteral("BRDC"));
    }
    EXPECT_TRUE(navigation) << filesIn(ephPath).join(' ').toStdString();
  }

  // Counters are kept; a new Start opens the port again, and Stop frees it.
  void restartAndStopAgain() {
    const QString keptCount = rows->item(1, 6)->text();
    start->trigger();
    EXPECT_EQ(rows->item(1, 6)->text(), keptCount);
    EXPECT_TRUE(stop->isEnabled());
    EXPECT_FALSE(portFree(outPort));
    QTcpSocket secondClient;
    secondClient.connectToHost(QHostAddress::LocalHost, quint16(outPort));
    EXPECT_TRUE(secondClient.waitForConnected(5000));
    stop->trigger();
    EXPECT_TRUE(portFree(outPort));
  }

  // The log file has both runs.
  void expectLogFile() {
    const QByteArray logged = kvttest::readFile(logFile);
    EXPECT_EQ(logged.count("============ Start KVT ============"), 2);
    EXPECT_TRUE(logged.contains("Get Data: BRAV0 in RTCM 3.x format"));
  }

  kvttest::NtripCaster casterA;
  kvttest::NtripCaster casterB;
  QTemporaryDir work;
  const QString rnxPath = work.filePath(QStringLiteral("rnx"));
  const QString ephPath = work.filePath(QStringLiteral("eph"));
  const QString outFile = work.filePath(QStringLiteral("sync.txt"));
  const QString logFile = work.filePath(QStringLiteral("kvt.log"));
  int outPort = 0;
  int outEphPort = 0;
  std::unique_ptr<kvtWindow> window;
  kvtMountPointTable* rows = nullptr;
  kvtLogView* log = nullptr;
  QAction* start = nullptr;
  QAction* stop = nullptr;
  QAction* add = nullptr;
  guitest::AskedBox asked;
  std::unique_ptr<QTimer> answer;
};

TEST_F(WindowRun, TwoStreamsFromTheRealCasterStartAndStop) {
  ASSERT_NO_FATAL_FAILURE(startRetrieval());
  ASSERT_NO_FATAL_FAILURE(expectDataArriving());
  stopRetrieval();
  expectFilesWritten();
  restartAndStopAgain();
  expectLogFile();
}

}  // namespace
