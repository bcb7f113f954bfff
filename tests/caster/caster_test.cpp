// The epoch synchroniser: wait rule, late data, sampling and the ASCII file.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <cmath>
#include <limits>
#include <memory>

#include "castersupport.h"
#include "kvtcaster.h"
#include "kvtgpstime.h"
#include "testsupport.h"

namespace {

using castertest::makeObs;

constexpr int week = 1562;
constexpr double second0 = 515300.0;  // a seconds of week; keys are week * 604800 + seconds

class CasterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    outPath = dir.filePath(QStringLiteral("sync.txt"));
  }

  // Settings as the window saves them, with the ASCII file configured.
  void makeCaster(QVariantMap settings = {}, int port = 0) {
    if (!settings.contains(QStringLiteral("outFile"))) {
      settings.insert(QStringLiteral("outFile"), outPath);
    }
    if (!settings.contains(QStringLiteral("waitTime"))) {
      settings.insert(QStringLiteral("waitTime"), 5);
    }
    kvttest::resetSettings(settings);
    caster = std::make_unique<kvtCaster>(outPath, port);
    messages = std::make_unique<QSignalSpy>(caster.get(), &kvtCaster::newMessage);
  }

  // Feeds one observation as a retrieval thread would; returns the guard,
  // null from then on: the synchroniser keeps the values, not the record.
  p_obs feed(double seconds, const QByteArray& staID = "STA1", bool firstObs = true, int satNum = 1,
             int obsWeek = week) {
    p_obs obs = makeObs(obsWeek, seconds, satNum);
    caster->newObs(staID, firstObs, obs);
    return obs;
  }

  std::vector<std::vector<castertest::t_line>> fileEpochs() const {
    return castertest::splitFile(kvttest::readFile(outPath));
  }

  // Seconds of week of the released epochs, in file order.
  std::vector<double> releasedSeconds() const {
    std::vector<double> seconds;
    for (const auto& epoch : fileEpochs()) {
      EXPECT_FALSE(epoch.empty());
      seconds.push_back(epoch.front().seconds);
      for (const auto& obs : epoch) {
        EXPECT_EQ(obs.seconds, epoch.front().seconds) << "one second per epoch";
      }
    }
    return seconds;
  }

  QList<QByteArray> messageTexts() const {
    QList<QByteArray> texts;
    for (const QList<QVariant>& args : *messages) {
      texts.append(args.at(0).toByteArray());
    }
    return texts;
  }

  QTemporaryDir dir;
  QString outPath;
  std::unique_ptr<kvtCaster> caster;
  std::unique_ptr<QSignalSpy> messages;
};

TEST_F(CasterTest, WaitRuleSequence) {
  makeCaster();
  feed(second0);
  feed(second0 + 1);
  EXPECT_EQ(kvttest::readFile(outPath), QByteArray());

  feed(second0 + 6);
  EXPECT_EQ(releasedSeconds(), (std::vector<double>{second0, second0 + 1}));
  const QByteArray afterRelease = kvttest::readFile(outPath);

  feed(second0 + 1);
  EXPECT_EQ(kvttest::readFile(outPath), afterRelease) << "late observations are dropped";
  // The message names the second of the week, not the key.
  EXPECT_EQ(messageTexts(), QList<QByteArray>{"Station STA1: old epoch 515301 thrown away"});

  // Seconds after the last released one are still accepted, and 106 itself
  // is still buffered.
  feed(second0 + 2);
  EXPECT_EQ(messages->size(), 1);
  feed(second0 + 7);
  EXPECT_EQ(releasedSeconds(), (std::vector<double>{second0, second0 + 1, second0 + 2}));
  feed(second0 + 11);
  EXPECT_EQ(releasedSeconds(),
            (std::vector<double>{second0, second0 + 1, second0 + 2, second0 + 6}));
}

// The record is the synchroniser's from the hand-over on, and it deletes it
// at once whatever becomes of its values: buffered, late or without a time.
TEST_F(CasterTest, EveryRecordIsDeletedOnArrival) {
  makeCaster();
  EXPECT_TRUE(feed(second0).isNull());
  EXPECT_TRUE(feed(second0 + 10).isNull());
  EXPECT_TRUE(feed(second0).isNull());
  EXPECT_TRUE(feed(std::numeric_limits<double>::quiet_NaN()).isNull());
  EXPECT_EQ(releasedSeconds(), std::vector<double>{second0});
}

// The records of one decoder call at once: as one by one, the flag of the
// batch standing for its first record.
TEST_F(CasterTest, BatchActsAsItsRecordsOneByOne) {
  const auto batchOf = [](std::vector<double> seconds, bool firstObs) {
    auto batch = std::make_shared<t_obsBatch>();
    int satNum = 0;
    for (double s : seconds) {
      const p_obs obs = makeObs(week, s, ++satNum);
      batch->records.push_back(*obs);
      delete obs.data();
    }
    batch->firstObs = firstObs;
    return p_obsBatch(batch);
  };
  makeCaster({{QStringLiteral("waitTime"), 1}});
  caster->newObsBatch("STA1", batchOf({second0, second0}, true));
  caster->newObsBatch("STA2", batchOf({second0, second0 + 1}, true));
  const auto epochs = fileEpochs();
  ASSERT_EQ(epochs.size(), 1u);
  ASSERT_EQ(epochs[0].size(), 3u);
  EXPECT_EQ(epochs[0][0].statID + epochs[0][0].sat, "STA2G01");
  EXPECT_EQ(epochs[0][1].statID + epochs[0][1].sat, "STA1G02");
  EXPECT_EQ(epochs[0][2].statID + epochs[0][2].sat, "STA1G01");

  // Late records: one message for a batch that opens a decoder call, and
  // only for its first record; none for the rest of a call.
  caster->newObsBatch("STA3", batchOf({second0, second0}, true));
  caster->newObsBatch("STA4", batchOf({second0}, false));
  caster->newObsBatch("STA5", p_obsBatch());
  EXPECT_EQ(messageTexts(), QList<QByteArray>{"Station STA3: old epoch 515300 thrown away"});
}

TEST_F(CasterTest, LateMessageOncePerBatchAndOnlyWithAnOutput) {
  struct Case {
    bool firstObs;
    QVariant outFile;
    QVariant outPort;
    bool message;
  };
  const Case cases[] = {
      {true, QStringLiteral("sync.txt"), QVariant(), true},
      {false, QStringLiteral("sync.txt"), QVariant(), false},
      {true, QString(), QStringLiteral("5000"), true},
      {true, QString(), QString(), false},
  };
  for (const Case& c : cases) {
    makeCaster({{QStringLiteral("outFile"), c.outFile}, {QStringLiteral("outPort"), c.outPort}});
    feed(second0 + 10);
    feed(second0, "STA2", c.firstObs);
    EXPECT_EQ(messages->size(), c.message ? 1 : 0)
        << "firstObs " << c.firstObs << ", outFile '" << c.outFile.toString().toStdString()
        << "', outPort '" << c.outPort.toString().toStdString() << "'";
  }
}

TEST_F(CasterTest, WaitTimeZeroOrLessActsAsOne) {
  for (int configured : {0, -3}) {
    makeCaster({{QStringLiteral("waitTime"), configured}});
    feed(second0);
    EXPECT_EQ(kvttest::readFile(outPath), QByteArray());
    feed(second0 + 1);
    EXPECT_EQ(releasedSeconds(), std::vector<double>{second0}) << configured;
  }
}

// Beyond the window's 1 to 30 s a wait would never release anything.
TEST_F(CasterTest, WaitTimeOutsideTheWindowsRangeIsClampedWithALogLine) {
  struct Case {
    int configured;
    int used;
    QByteArray message;  // empty: none
  };
  const Case cases[] = {{2147483647, 30, "Setting waitTime 2147483647 outside 1 to 30, 30 used"},
                        {31, 30, "Setting waitTime 31 outside 1 to 30, 30 used"},
                        {-3, 1, "Setting waitTime -3 outside 1 to 30, 1 used"},
                        {30, 30, ""},
                        {0, 1, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.configured);
    makeCaster({{QStringLiteral("waitTime"), c.configured}});
    QCoreApplication::processEvents();
    EXPECT_EQ(messageTexts(),
              c.message.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{c.message});
    feed(second0);
    feed(second0 + c.used - 1);
    EXPECT_TRUE(releasedSeconds().empty());
    feed(second0 + c.used);
    EXPECT_EQ(releasedSeconds(), std::vector<double>{second0});
  }
}

// The streams' writers read "rnxIntr" for every file; the run says once what
// it does not understand. An absent value (and one without RINEX files) goes
// without a word.
TEST_F(CasterTest, IntervalThatIsNotUnderstoodIsReportedOnce) {
  struct Case {
    const char* rnxPath;
    const char* rnxIntr;
    QByteArray message;
  };
  const Case cases[] = {{"/rinex", "abc", "Setting rnxIntr \"abc\" not understood, 1 day used"},
                        {"/rinex", "0 min", "Setting rnxIntr \"0 min\" not understood, 1 day used"},
                        {"/rinex", "15 min", ""},
                        {"/rinex", "1 hour", ""},
                        {"/rinex", "1 day", ""},
                        {"/rinex", "", ""},
                        {"", "abc", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rnxIntr);
    makeCaster({{QStringLiteral("rnxPath"), QLatin1String(c.rnxPath)},
                {QStringLiteral("rnxIntr"), QLatin1String(c.rnxIntr)}});
    QCoreApplication::processEvents();
    EXPECT_EQ(messageTexts(),
              c.message.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{c.message});
  }
}

TEST_F(CasterTest, WaitTimeDelaysTheRelease) {
  makeCaster({{QStringLiteral("waitTime"), 3}});
  feed(second0);
  feed(second0 + 2);
  EXPECT_TRUE(releasedSeconds().empty());
  feed(second0 + 3);
  EXPECT_EQ(releasedSeconds(), std::vector<double>{second0});
}

// Keys count from the start of GPS time: with 13 the second that passes is not
// a multiple of 13 within its week (1562 * 604800 leaves 2 modulo 13).
TEST_F(CasterTest, SamplingWritesOnlyMultiplesOfTheInterval) {
  struct Case {
    int binSampl;
    std::vector<double> written;
  };
  const long weekStart = week * secondsPerWeek;
  const Case cases[] = {
      {10, {515230, 515240, 515250}},
      {13, {515240}},
      {0, {}},
  };
  for (const Case& c : cases) {
    makeCaster({{QStringLiteral("binSampl"), c.binSampl}, {QStringLiteral("waitTime"), 1}});
    for (double s = 515229; s <= 515252; ++s) {
      feed(s);
    }
    std::vector<double> expected = c.written;
    if (c.binSampl == 0) {
      for (double s = 515229; s <= 515251; ++s) {
        expected.push_back(s);
      }
    }
    for (double s : expected) {
      if (c.binSampl != 0) {
        EXPECT_EQ((weekStart + long(s)) % c.binSampl, 0);
      }
    }
    EXPECT_EQ(releasedSeconds(), expected) << c.binSampl;
  }
}

TEST_F(CasterTest, FirstObservationIsNeverLate) {
  makeCaster();
  feed(3.0, "STA1", true, 1, 100);
  feed(2.0, "STA1", true, 1, 100);
  EXPECT_EQ(messages->size(), 1) << "the one before the first is late";
  feed(9.0, "STA1", true, 1, 100);
  EXPECT_EQ(releasedSeconds(), std::vector<double>{3.0});
}

// A wrong clock far ahead releases everything buffered at once; the correct
// observations behind it are late until real time catches up.
TEST_F(CasterTest, FarFutureObservationReleasesAllAndMakesTheRestLate) {
  makeCaster();
  feed(second0, "STA1");
  feed(second0 + 1, "STA2");
  feed(second0 + 2, "STA1");
  const int futureWeek = week + 10000;  // beyond any walk second by second
  feed(second0, "WRONG", true, 1, futureWeek);
  EXPECT_EQ(releasedSeconds(), (std::vector<double>{second0, second0 + 1, second0 + 2}));

  feed(second0 + 3, "STA1");
  feed(second0 + 4, "STA2", false);
  EXPECT_EQ(messageTexts(), QList<QByteArray>{"Station STA1: old epoch 515303 thrown away"});
  // Within the wait time of the wrong one: accepted, and released after it.
  feed(second0 - 4, "STA1", true, 1, futureWeek);
  EXPECT_EQ(messages->size(), 1);
  feed(second0 + 5, "WRONG", true, 1, futureWeek);
  const auto epochs = fileEpochs();
  ASSERT_EQ(epochs.size(), 5u);
  EXPECT_EQ(epochs[3][0].statID, "STA1");
  EXPECT_EQ(epochs[3][0].week, futureWeek);
  EXPECT_EQ(epochs[4][0].statID, "WRONG");
}

TEST_F(CasterTest, EpochHoldsAllStationsNewestFirst) {
  makeCaster({{QStringLiteral("waitTime"), 1}});
  feed(second0, "STA1", true, 3);
  feed(second0, "STA1", false, 7);
  feed(second0, "STA2", true, 3);
  feed(second0 + 1, "STA1", true, 3);
  const auto epochs = fileEpochs();
  ASSERT_EQ(epochs.size(), 1u);
  ASSERT_EQ(epochs[0].size(), 3u);
  EXPECT_EQ(epochs[0][0].statID + epochs[0][0].sat, "STA2G03");
  EXPECT_EQ(epochs[0][1].statID + epochs[0][1].sat, "STA1G07");
  EXPECT_EQ(epochs[0][2].statID + epochs[0][2].sat, "STA1G03");
  EXPECT_EQ(epochs[0][0].week, week);
  EXPECT_DOUBLE_EQ(epochs[0][0].values[0], 20000003.0);
}

TEST_F(CasterTest, StreamIdReplacesTheDecodersAndIsCutTo20) {
  makeCaster({{QStringLiteral("waitTime"), 1}});
  // The decoder wrote "DECODER" into each record: the id replaces all of it.
  feed(second0, "ABCDEFGHIJKLMNOPQRSTU");
  feed(second0, "AB");
  feed(second0 + 1);
  const auto epochs = fileEpochs();
  ASSERT_EQ(epochs.size(), 1u);
  ASSERT_EQ(epochs[0].size(), 2u);
  EXPECT_EQ(epochs[0][0].statID, "AB");
  EXPECT_EQ(epochs[0][1].statID, "ABCDEFGHIJKLMNOPQRST");
}

TEST_F(CasterTest, NothingIsReleasedWithoutNewData) {
  makeCaster();
  feed(second0);
  QCoreApplication::processEvents();
  EXPECT_EQ(kvttest::readFile(outPath), QByteArray());
}

TEST_F(CasterTest, DestructionDropsUnreleasedSeconds) {
  makeCaster();
  feed(second0);
  feed(second0 + 6);
  EXPECT_EQ(releasedSeconds(), std::vector<double>{second0});
  caster.reset();
  EXPECT_EQ(releasedSeconds(), std::vector<double>{second0});
}

// Records that retrieval threads emitted just before they ended are still in
// the event queue when the synchroniser goes; they must not be leaked.
TEST_F(CasterTest, ObservationsStillQueuedAtDestructionAreTakenOver) {
  makeCaster();
  registerObsMetaType();
  const p_obs queued = makeObs(week, second0);
  ASSERT_TRUE(QMetaObject::invokeMethod(caster.get(), "newObs", Qt::QueuedConnection,
                                        Q_ARG(QByteArray, "STA1"), Q_ARG(bool, true),
                                        Q_ARG(p_obs, queued)));
  caster.reset();
  EXPECT_TRUE(queued.isNull());
}

TEST_F(CasterTest, ObservationWithoutASecondIsDropped) {
  makeCaster();
  for (double bad :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300}) {
    EXPECT_TRUE(feed(bad).isNull());
  }
  caster->newObs("STA1", true, p_obs());
  // Nothing was taken as the first observation: this one is not late.
  feed(second0);
  feed(second0 + 5);
  EXPECT_EQ(messages->size(), 0);
  EXPECT_EQ(releasedSeconds(), std::vector<double>{second0});
}

TEST_F(CasterTest, ExistingFileAppendedOnlyWhenChecked) {
  struct Case {
    QVariant rnxAppend;
    bool kept;
  };
  for (const Case& c : {Case{2, true}, Case{0, false}, Case{1, false}, Case{QVariant(), false}}) {
    {
      QFile file(outPath);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      file.write("old\n");
    }
    makeCaster({{QStringLiteral("rnxAppend"), c.rnxAppend}, {QStringLiteral("waitTime"), 1}});
    feed(second0);
    feed(second0 + 1);
    const QByteArray text = kvttest::readFile(outPath);
    EXPECT_EQ(text.startsWith("old\nA\n"), c.kept) << c.rnxAppend.toString().toStdString();
    EXPECT_EQ(text.startsWith("A\n"), !c.kept);
    caster.reset();
  }
}

TEST_F(CasterTest, FileNameExpandsEnvironment) {
  qputenv("KVT_CASTER_TEST_DIR", dir.path().toLocal8Bit());
  kvttest::resetSettings({{QStringLiteral("waitTime"), 1}});
  kvtCaster expanding(QStringLiteral("${KVT_CASTER_TEST_DIR}/env.txt"), 0);
  expanding.newObs("STA1", true, makeObs(week, second0));
  expanding.newObs("STA1", true, makeObs(week, second0 + 1));
  EXPECT_TRUE(kvttest::readFile(dir.filePath(QStringLiteral("env.txt"))).startsWith("A\nSTA1 G01"));
}

TEST(CasterOutputs, NoFileNoPortStillSynchronises) {
  kvttest::resetSettings({{QStringLiteral("waitTime"), 1}});
  kvtCaster caster(QString(), 0);
  const p_obs a = makeObs(week, second0);
  caster.newObs("STA1", true, a);
  caster.newObs("STA1", true, makeObs(week, second0 + 1));
  EXPECT_TRUE(a.isNull());
}

// Nobody is connected while the constructor runs: such failures are reported
// once the event loop delivers them.
TEST(CasterOutputs, FileThatCannotBeOpenedIsReported) {
  kvttest::resetSettings({{QStringLiteral("waitTime"), 1}});
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("missing/sync.txt"));
  kvtCaster caster(path, 0);
  QSignalSpy messages(&caster, &kvtCaster::newMessage);
  QCoreApplication::processEvents();
  ASSERT_EQ(messages.size(), 1);
  const QByteArray text = messages.at(0).at(0).toByteArray();
  EXPECT_TRUE(text.contains("cannot open file " + path.toLocal8Bit())) << text.constData();
  const p_obs a = makeObs(week, second0);
  caster.newObs("STA1", true, a);
  caster.newObs("STA1", true, makeObs(week, second0 + 1));
  EXPECT_TRUE(a.isNull());
}

// Listening TCP sockets of this process: its socket descriptors whose inode
// the kernel lists in state LISTEN (0A).
int listeningSockets() {
  QSet<QByteArray> inodes;
  for (const QString& fd : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System)) {
    const QString target = QFile::symLinkTarget(QStringLiteral("/proc/self/fd/") + fd);
    if (target.contains(QLatin1String("socket:["))) {
      inodes.insert(target.section(QLatin1Char('['), 1).chopped(1).toLatin1());
    }
  }
  int count = 0;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    for (const QByteArray& line : kvttest::readFile(QLatin1String(table)).split('\n')) {
      const QList<QByteArray> fields = line.simplified().split(' ');
      count += fields.size() > 9 && fields[3] == "0A" && inodes.contains(fields[9]);
    }
  }
  return count;
}

// Out of range, a port must not wrap to another one (65536 to any free port).
TEST(CasterOutputs, PortOutsideTheRangeIsRefusedWithALogLine) {
  kvttest::resetSettings({{QStringLiteral("waitTime"), 1}});
  const int before = listeningSockets();
  {
    kvtCaster listening(QString(), kvttest::freePort());
    EXPECT_EQ(listeningSockets(), before + 1);
  }
  for (const int port : {-1, 65536, 99999}) {
    kvtCaster caster(QString(), port);
    QSignalSpy messages(&caster, &kvtCaster::newMessage);
    QCoreApplication::processEvents();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(
        messages.at(0).at(0).toByteArray(),
        "Synchronized observations: port " + QByteArray::number(port) + ": invalid port number");
    EXPECT_EQ(listeningSockets(), before) << port;
  }
}

TEST(CasterOutputs, PortThatCannotBeBoundIsReportedAndTheFileStillWritten) {
  QTcpServer occupant;
  ASSERT_TRUE(occupant.listen(QHostAddress::AnyIPv4, 0));
  const int port = occupant.serverPort();
  kvttest::resetSettings({{QStringLiteral("waitTime"), 1}});
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("sync.txt"));
  kvtCaster caster(path, port);
  QSignalSpy messages(&caster, &kvtCaster::newMessage);
  QCoreApplication::processEvents();
  ASSERT_EQ(messages.size(), 1);
  const QByteArray text = messages.at(0).at(0).toByteArray();
  EXPECT_TRUE(text.contains("port " + QByteArray::number(port) + " could not be opened"))
      << text.constData();
  caster.newObs("STA1", true, makeObs(week, second0));
  caster.newObs("STA1", true, makeObs(week, second0 + 1));
  EXPECT_TRUE(kvttest::readFile(path).startsWith("A\nSTA1 G01"));
}

}  // namespace
