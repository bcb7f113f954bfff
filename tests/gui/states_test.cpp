// The state of every stream in the main window while retrieving from real
// casters (str2str): a rejected stream, one whose caster is killed, and a
// healthy one; and a Start of many streams that leaves the window live and
// can be stopped at once.
#include <gtest/gtest.h>

#include <QAction>
#include <QChart>
#include <QChartView>
#include <QElapsedTimer>
#include <QLineSeries>
#include <QTest>
#include <QTimer>
#include <memory>

#include "fakeserver.h"
#include "guisupport.h"
#include "kvtgetthread.h"
#include "kvtlogview.h"
#include "kvtmountpointtable.h"
#include "kvtstreamstatus.h"
#include "kvtutils.h"
#include "kvtwindow.h"
#include "ntripcaster.h"
#include "testsupport.h"

namespace {

using guitest::action;
using kvttest::waitUntil;
using Kind = kvtStreamState::Kind;

// Bounds of waits that would otherwise hang; the states come within seconds.
constexpr int patienceMs = 20000;

// GPS 2009-12-18 23:07:00, the recordings' first epoch, is UTC 23:06:45.
const QDateTime recordingStartUtc(QDate(2009, 12, 18), QTime(23, 6, 45), Qt::UTC);

QString entry(const QString& url) { return url + QStringLiteral(" RTCM_3.0 50.09 8.66 no"); }

class StreamStates : public ::testing::Test {
 protected:
  void SetUp() override {
    kvttest::NtripCaster::Options options;
    options.file = kvttest::dataPath(QStringLiteral("streams/testglo.rtcm3"));
    options.mountPoint = QStringLiteral("GOOD0");
    options.speed = 4;
    options.startOffset = 50;
    ASSERT_TRUE(healthy.start(options)) << healthy.error().toStdString();
    options.mountPoint = QStringLiteral("GONE0");
    options.speed = 1;
    options.startOffset = 0;
    ASSERT_TRUE(killed.start(options)) << killed.error().toStdString();
    const QString wrongPassword = healthy.entryUrl(QStringLiteral("user"), QStringLiteral("wrong"));
    kvttest::resetSettings(
        {{"mountPoints",
          QStringList({entry(healthy.entryUrl(QStringLiteral("user"), QStringLiteral("pass"))),
                       entry(killed.entryUrl(QStringLiteral("user"), QStringLiteral("pass"))),
                       entry(wrongPassword)})},
         {"obsRate", "1 Hz"},
         {"adviseFail", 0},
         {"perfIntr", "1 min"}});
    kvtClock::setOffset(kvtClock::currentDateTimeUtc().msecsTo(recordingStartUtc));
    window = std::make_unique<kvtWindow>();
    window->show();
    rows = window->findChild<kvtMountPointTable*>();
    log = window->findChild<kvtLogView*>();
    ASSERT_EQ(rows->rowCount(), 3);
  }

  void TearDown() override {
    window.reset();
    kvtClock::reset();
    kvttest::resetSettings();
  }

  QString cell(int row, int column) const { return rows->item(row, column)->text(); }
  QColor colour(int row) const {
    return rows->item(row, kvtMountPointTable::mountpoint)->background().color();
  }
  bool shows(int row, Kind kind) const {
    const kvtStreamStatus* status = rows->statusItem(row);
    return status->state().kind == kind &&
           colour(row) == streamStateColour(kvtRunPhase::running, kind);
  }

  kvttest::NtripCaster healthy;
  kvttest::NtripCaster killed;
  std::unique_ptr<kvtWindow> window;
  kvtMountPointTable* rows = nullptr;
  kvtLogView* log = nullptr;
};

TEST_F(StreamStates, RejectedKilledAndHealthyStreamsShowTheirStateAndColour) {
  // Two rows of the healthy caster: the one whose thread is refused has the
  // wrong password in its hidden account column.
  int good = -1;
  int rejected = -1;
  for (int row = 0; row < rows->rowCount(); ++row) {
    if (cell(row, kvtMountPointTable::mountpoint).endsWith(QStringLiteral("/GOOD0"))) {
      (cell(row, kvtMountPointTable::account) == QStringLiteral("user:wrong") ? rejected : good) =
          row;
    }
  }
  const int gone = rows->findItems(QStringLiteral("/GONE0"), Qt::MatchEndsWith).first()->row();
  ASSERT_GE(good, 0);
  ASSERT_GE(rejected, 0);

  // Every state text the killed stream's row shows, as a user watching it would see them.
  QStringList goneTexts;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&]() {
    const QString text = cell(gone, kvtMountPointTable::state);
    if (goneTexts.isEmpty() || goneTexts.last() != text) {
      goneTexts.append(text);
    }
  });
  watcher.start(10);

  action(window.get(), QStringLiteral("Sta&rt"))->trigger();
  ASSERT_TRUE(waitUntil(
      [&]() {
        return shows(good, Kind::receiving) && shows(gone, Kind::receiving) &&
               shows(rejected, Kind::rejected);
      },
      patienceMs))
      << log->toPlainText().toStdString();
  EXPECT_EQ(cell(good, kvtMountPointTable::state), QStringLiteral("receiving"));
  EXPECT_EQ(cell(rejected, kvtMountPointTable::state), QStringLiteral("rejected (401)"));
  // The stream ids are those of the log lines.
  const QString rejectedId = cell(rejected, kvtMountPointTable::stream);
  EXPECT_EQ(cell(good, kvtMountPointTable::stream), QStringLiteral("GOOD0"));
  EXPECT_EQ(cell(gone, kvtMountPointTable::stream), QStringLiteral("GONE0"));
  EXPECT_NE(rejectedId, QStringLiteral("GOOD0"));
  EXPECT_TRUE(log->toPlainText().contains(rejectedId + QStringLiteral(": Caster Response: HTTP")));
  EXPECT_TRUE(cell(good, kvtMountPointTable::lastData).endsWith(QStringLiteral(" s")));

  // The healthy stream, selected, is plotted; its first latency report (the
  // GPS minute of its first epochs ends 10 s into the replay) gives a point.
  rows->selectRow(good);
  QChart* latency = window->findChild<QChartView*>(QStringLiteral("latencyPlot"))->chart();
  ASSERT_TRUE(waitUntil(
      [&]() {
        return latency->series().size() == 1 &&
               !static_cast<QLineSeries*>(latency->series()[0])->points().isEmpty();
      },
      patienceMs))
      << log->toPlainText().toStdString();
  EXPECT_EQ(latency->series()[0]->name(), QStringLiteral("GOOD0"));
  EXPECT_TRUE(cell(good, kvtMountPointTable::latency).endsWith(QStringLiteral(" s")));
  EXPECT_TRUE(log->toPlainText().contains(QStringLiteral("GOOD0: Mean latency ")));

  killed.stop();
  ASSERT_TRUE(waitUntil([&]() { return shows(gone, Kind::outage); }, patienceMs))
      << log->toPlainText().toStdString();
  // On the way: a broken connection waiting for its first attempt a second later.
  EXPECT_TRUE(goneTexts.contains(QStringLiteral("reconnecting in 1 s")))
      << goneTexts.join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(
      cell(gone, kvtMountPointTable::state).startsWith(QStringLiteral("outage, reconnecting in ")));
  EXPECT_TRUE(log->toPlainText().contains(QStringLiteral("GONE0: Failure threshold exceeded")));
  EXPECT_TRUE(shows(good, Kind::receiving));
  EXPECT_TRUE(shows(rejected, Kind::rejected));
}

// A hundred streams of a caster that accepts every connection and never answers.
class ManyStreams : public ::testing::Test {
 protected:
  static constexpr int streams = 100;

  void SetUp() override {
    QStringList entries;
    for (int i = 0; i < streams; ++i) {
      entries.append(QStringLiteral("//user:pass@127.0.0.1:%1/M%2 RTCM_3.0 50.09 8.66 no")
                         .arg(server.port())
                         .arg(i, 3, 10, QLatin1Char('0')));
    }
    kvttest::resetSettings({{"mountPoints", entries}});
    window = std::make_unique<kvtWindow>();
    window->show();
    rows = window->findChild<kvtMountPointTable*>();
    ASSERT_EQ(rows->rowCount(), streams);
  }

  void TearDown() override {
    window.reset();
    kvttest::resetSettings();
  }

  // Rows whose thread exists: the window writes the stream id when it creates it.
  int threadsCreated() const {
    int created = 0;
    for (int row = 0; row < rows->rowCount(); ++row) {
      created += rows->item(row, kvtMountPointTable::stream)->text().isEmpty() ? 0 : 1;
    }
    return created;
  }

  // Start, and an event posted right after it; true when that event came
  // before the last stream's thread existed.
  bool startAndPost() {
    bool delivered = false;
    bool lastThreadMissing = false;
    action(window.get(), QStringLiteral("Sta&rt"))->trigger();
    QTimer::singleShot(0, [&]() {
      delivered = true;
      lastThreadMissing = rows->item(streams - 1, kvtMountPointTable::stream)->text().isEmpty();
    });
    EXPECT_TRUE(waitUntil([&]() { return delivered; }, patienceMs));
    return lastThreadMissing;
  }

  // After the retrieval ended: every connection closed, no thread made later.
  void expectEveryThreadEnded(int created) {
    EXPECT_LT(created, streams);
    EXPECT_TRUE(waitUntil([&]() { return server.openConnections() == 0; }, 5000))
        << server.openConnections();
    const int connections = server.connectionCount();
    QTest::qWait(3 * kvtGetThread::startSpacingMs);
    EXPECT_EQ(server.connectionCount(), connections);
  }

  kvttest::FakeServer server{{{kvttest::FakeStep::readRequest(), kvttest::FakeStep::hold()}}};
  std::unique_ptr<kvtWindow> window;
  kvtMountPointTable* rows = nullptr;
};

TEST_F(ManyStreams, StartLeavesTheWindowLiveAndStopEndsEveryThreadAtOnce) {
  EXPECT_TRUE(startAndPost());
  // The streams start 100 ms apart, and each is asked for its stream.
  ASSERT_TRUE(waitUntil([&]() { return threadsCreated() >= 10; }, patienceMs));
  ASSERT_TRUE(server.waitForRequests(5, patienceMs));
  EXPECT_LT(threadsCreated(), streams);

  guitest::AskedBox asked;
  auto answer = guitest::answerMessageBoxes(QMessageBox::Yes, &asked);
  QElapsedTimer stopping;
  stopping.start();
  action(window.get(), QStringLiteral("Sto&p"))->trigger();
  ::testing::Test::RecordProperty("stopMilliseconds", int(stopping.elapsed()));
  EXPECT_EQ(asked.text, QStringLiteral("Stop retrieving data?"));
  const int created = threadsCreated();
  expectEveryThreadEnded(created);
  EXPECT_EQ(threadsCreated(), created);
  EXPECT_TRUE(action(window.get(), QStringLiteral("Sta&rt"))->isEnabled());
  for (int row = 0; row < rows->rowCount(); ++row) {
    EXPECT_EQ(rows->item(row, kvtMountPointTable::state)->text(), QStringLiteral("stopped"));
  }
}

TEST_F(ManyStreams, ClosingTheWindowDuringTheStartEndsEveryThread) {
  EXPECT_TRUE(startAndPost());
  ASSERT_TRUE(server.waitForRequests(3, patienceMs));
  guitest::AskedBox asked;
  auto answer = guitest::answerMessageBoxes(QMessageBox::No, &asked);
  EXPECT_TRUE(window->close());
  expectEveryThreadEnded(threadsCreated());
}

}  // namespace
