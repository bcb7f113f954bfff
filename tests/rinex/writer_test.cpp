// The RINEX observation writer: file names, rotation, the upload script,
// appending, end of file, skeleton files and whole files.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <optional>

#include "feed.h"
#include "golden.h"
#include "handmade.h"
#include "kvtrinex.h"
#include "kvtutils.h"
#include "rinexreader.h"
#include "testsupport.h"

namespace {

QDateTime gps(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

QString entry(const QString& mount, const QString& host = QStringLiteral("127.0.0.1")) {
  return QStringLiteral("//user:pass@%1:2101/%2 RTCM_3.0 50.09 8.66 no").arg(host, mount);
}

class RinexWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    qputenv("USER", "tester");
    kvtClock::setFixed(gps(2008, 4, 16, 8, 9, 10));
    configure({});
  }
  void TearDown() override { kvtClock::reset(); }

  void configure(const QVariantMap& extra) {
    QVariantMap values{
        {QStringLiteral("rnxPath"), dir.path()},
        {QStringLiteral("rnxIntr"), QStringLiteral("15 min")},
        {QStringLiteral("rnxSkel"), QStringLiteral("skl")},
        {QStringLiteral("mountPoints"), QStringList{entry(QStringLiteral("MOUN0"))}}};
    for (auto it = extra.cbegin(); it != extra.cend(); ++it) {
      values[it.key()] = it.value();
    }
    kvttest::resetSettings(values);
  }

  // A writer without public skeleton: no skeleton server can be asked.
  std::unique_ptr<kvtRinex> writer(const QByteArray& statID = "MOUN0", const char* nmea = "no") {
    const QUrl url(
        QStringLiteral("http://user:pass@127.0.0.1:2101/%1").arg(QString::fromLatin1(statID)));
    auto rinex = std::make_unique<kvtRinex>(statID, url, "RTCM_3.0", "50.09", "8.66", nmea);
    withoutPublicSkeleton(*rinex);
    return rinex;
  }

  QByteArray file(const QString& name) { return kvttest::readFile(dir.filePath(name)); }

  QTemporaryDir dir;
};

struct NameCase {
  const char* statID;
  QStringList mounts;
  const char* interval;
  QDateTime time;
  const char* fileName;
  const char* skeletonName;
};

class FileNameTest : public RinexWriterTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(FileNameTest, FollowsTheNamingRule) {
  const NameCase& c = GetParam();
  configure({{QStringLiteral("rnxIntr"), QString::fromLatin1(c.interval)},
             {QStringLiteral("mountPoints"), c.mounts}});
  auto rinex = writer(c.statID);
  rinex->resolveFileName(c.time);
  EXPECT_EQ(rinex->currentFileName().toStdString(),
            dir.filePath(QString::fromLatin1(c.fileName)).toStdString());
  EXPECT_EQ(rinex->skeletonFileName().toStdString(),
            dir.filePath(QString::fromLatin1(c.skeletonName)).toStdString());
  EXPECT_EQ(QFileInfo(rinex->currentFileName()).absolutePath().toStdString(),
            QFileInfo(dir.path()).absoluteFilePath().toStdString());
}

const QDateTime at1237 = QDateTime(QDate(2008, 4, 15), QTime(12, 37), Qt::UTC);
const QStringList oneMount = {entry(QStringLiteral("MOUN1"))};
const QStringList twoMounts = {entry(QStringLiteral("MOUNTA")), entry(QStringLiteral("MOUNTB"))};
const QStringList sameMount = {entry(QStringLiteral("MOUN0"), QStringLiteral("127.0.0.1")),
                               entry(QStringLiteral("MOUN0"), QStringLiteral("localhost"))};
const QStringList unsafeMounts = {entry(QStringLiteral("../../etc")),
                                  entry(QStringLiteral("../../var"))};

INSTANTIATE_TEST_SUITE_P(
    Names, FileNameTest,
    ::testing::Values(
        NameCase{"MOUN1", oneMount, "15 min", at1237, "MOUN106M30.08O", "MOUN.skl"},
        NameCase{"MOUN1", oneMount, "1 hour", at1237, "MOUN106M.08O", "MOUN.skl"},
        NameCase{"MOUN1", oneMount, "1 day", at1237, "MOUN1060.08O", "MOUN.skl"},
        NameCase{"MOUN1", oneMount, "1 min",
                 QDateTime(QDate(2008, 4, 15), QTime(10, 59, 30), Qt::UTC), "MOUN106K59.08O",
                 "MOUN.skl"},
        NameCase{"MOUN1", oneMount, "15 min", QDateTime(QDate(2008, 4, 15), QTime(23, 50), Qt::UTC),
                 "MOUN106X45.08O", "MOUN.skl"},
        NameCase{"MOUNTA", twoMounts, "15 min", at1237, "MOUN106M30_TA.08O", "MOUN_TA.skl"},
        NameCase{"MOUNTB", twoMounts, "15 min", at1237, "MOUN106M30_TB.08O", "MOUN_TB.skl"},
        NameCase{"MOUN0", sameMount, "15 min", at1237, "MOUN106M30_0.08O", "MOUN_0.skl"},
        NameCase{"MOUN1", sameMount, "15 min", at1237, "MOUN106M30_1.08O", "MOUN_1.skl"},
        // A mount point name never places a file outside the directory.
        NameCase{"../../etc", unsafeMounts, "15 min", at1237, "___.106M30_._etc.08O",
                 "___._._etc.skl"},
        NameCase{"a/b\\c..",
                 {entry(QStringLiteral("x"))},
                 "1 day",
                 at1237,
                 "a_b_1060.08O",
                 "a_b_.skl"}));

TEST_F(RinexWriterTest, PathEndingInSeparatorGetsNoSecond) {
  configure({{QStringLiteral("rnxPath"), dir.path() + QLatin1Char('/')}});
  auto rinex = writer();
  rinex->resolveFileName(at1237);
  EXPECT_EQ(rinex->currentFileName().toStdString(),
            (dir.path() + QStringLiteral("/MOUN106M30.08O")).toStdString());
}

TEST_F(RinexWriterTest, PathFromEnvironment) {
  qputenv("KVT_T_RNX", dir.path().toLocal8Bit());
  configure({{QStringLiteral("rnxPath"), QStringLiteral("${KVT_T_RNX}")}});
  auto rinex = writer();
  rinex->resolveFileName(at1237);
  EXPECT_EQ(rinex->currentFileName().toStdString(),
            (dir.path() + QStringLiteral("/MOUN106M30.08O")).toStdString());
  EXPECT_EQ(rinex->closeEpoch().toString(Qt::ISODate).toStdString(), "2008-04-15T12:45:00Z");
}

TEST_F(RinexWriterTest, WholeFileVersion2Golden) {
  {
    auto rinex = writer();
    feedEpoch(*rinex, handmadeEpoch(), handmadeEpochTime());
    feedEpoch(*rinex, handmadeNextEpoch(), handmadeEpochTime().addMSecs(750));
    flushAfter(*rinex, handmadeEpochTime().addSecs(1));
  }
  expectGolden(file(QStringLiteral("MOUN106M30.08O")), "file_211.txt");
}

TEST_F(RinexWriterTest, WholeFileVersion3Golden) {
  configure({{QStringLiteral("rnxV3"), 2}});
  {
    auto rinex = writer("MOUN0", "yes");
    feedEpoch(*rinex, handmadeEpoch(), handmadeEpochTime());
    feedEpoch(*rinex, handmadeNextEpoch(), handmadeEpochTime().addMSecs(750));
    flushAfter(*rinex, handmadeEpochTime().addSecs(1));
  }
  expectGolden(file(QStringLiteral("MOUN106M30.08O")), "file_300.txt");
}

// As a replay writes: the same file, but complete only once it is closed.
TEST_F(RinexWriterTest, WithoutFlushEachEpochTheFileIsCompleteWhenClosed) {
  {
    auto rinex = writer();
    rinex->setFlushEachEpoch(false);
    feedEpoch(*rinex, handmadeEpoch(), handmadeEpochTime());
    feedEpoch(*rinex, handmadeNextEpoch(), handmadeEpochTime().addMSecs(750));
    flushAfter(*rinex, handmadeEpochTime().addSecs(1));
    const QByteArray meanwhile = file(QStringLiteral("MOUN106M30.08O"));
    EXPECT_TRUE(meanwhile.endsWith("END OF HEADER\n")) << "the header, and no epoch yet";
  }
  expectGolden(file(QStringLiteral("MOUN106M30.08O")), "file_211.txt");
}

TEST_F(RinexWriterTest, EpochWrittenWhenNextOneBegins) {
  auto rinex = writer();
  const QDateTime t30 = gps(2008, 4, 15, 12, 37, 30);
  feedEpoch(*rinex, {{'G', 5, 21000000.0}, {'G', 7, 22000000.0}}, t30);
  EXPECT_TRUE(file(QStringLiteral("MOUN106M30.08O")).isEmpty());
  feedEpoch(*rinex, {{'G', 5, 21000300.0}}, t30.addSecs(1));
  rinexreader::File parsed;
  QString error;
  ASSERT_TRUE(rinexreader::read(file(QStringLiteral("MOUN106M30.08O")), parsed, error))
      << qPrintable(error);
  ASSERT_EQ(parsed.epochs.size(), 1u);
  EXPECT_EQ(parsed.epochs[0].satellites.size(), 2u);
  EXPECT_DOUBLE_EQ(parsed.epochs[0].second, 30.0);

  // The copy of 31.0 stayed buffered. A late record of 30 joins the next
  // dump but keeps its own time, in an epoch record of its own.
  feedEpoch(*rinex, {{'G', 9, 23000000.0}}, t30);
  feedEpoch(*rinex, {{'G', 5, 21000600.0}}, t30.addSecs(2));
  ASSERT_TRUE(rinexreader::read(file(QStringLiteral("MOUN106M30.08O")), parsed, error))
      << qPrintable(error);
  ASSERT_EQ(parsed.epochs.size(), 3u);
  EXPECT_DOUBLE_EQ(parsed.epochs[1].second, 30.0);
  ASSERT_EQ(parsed.epochs[1].satellites.size(), 1u);
  EXPECT_EQ(parsed.epochs[1].satellites[0].id.toStdString(), "G09");
  EXPECT_DOUBLE_EQ(parsed.epochs[2].second, 31.0);
  ASSERT_EQ(parsed.epochs[2].satellites.size(), 1u);
  EXPECT_EQ(parsed.epochs[2].satellites[0].id.toStdString(), "G05");
}

TEST_F(RinexWriterTest, SubSecondEpochsStaySeparate) {
  auto rinex = writer();
  const QDateTime start = gps(2008, 4, 15, 12, 37, 30);
  for (int tenth = 0; tenth <= 20; tenth += 2) {
    feedEpoch(*rinex, {{'G', 5, 21000000.0 + tenth}, {'G', 7, 22000000.0 + tenth}},
              start.addMSecs(100 * tenth));
  }
  flushAfter(*rinex, start.addSecs(2));
  rinexreader::File parsed;
  QString error;
  ASSERT_TRUE(rinexreader::read(file(QStringLiteral("MOUN106M30.08O")), parsed, error))
      << qPrintable(error);
  ASSERT_EQ(parsed.epochs.size(), 11u);
  for (size_t i = 0; i < parsed.epochs.size(); ++i) {
    EXPECT_NEAR(parsed.epochs[i].second, 30.0 + 0.2 * double(i), 1e-9);
    ASSERT_EQ(parsed.epochs[i].satellites.size(), 2u);
    EXPECT_DOUBLE_EQ(parsed.epochs[i].satellites[1].values[QStringLiteral("C1")].value,
                     22000000.0 + 2.0 * double(i));
  }
}

TEST_F(RinexWriterTest, SamplingStillWritesOlderEpochs) {
  auto rinex = writer();
  const QDateTime start = gps(2008, 4, 15, 12, 37, 0);
  for (int s = 0; s <= 61; ++s) {
    feedEpoch(*rinex, {{'G', 5, 21000000.0 + s}}, start.addSecs(s), 30);
  }
  rinexreader::File parsed;
  QString error;
  ASSERT_TRUE(rinexreader::read(file(QStringLiteral("MOUN106M30.08O")), parsed, error))
      << qPrintable(error);
  ASSERT_EQ(parsed.epochs.size(), 3u);  // 00, 30 and 60 s; 60 s written by 61 s
  EXPECT_EQ(parsed.epochs[2].minute, 38);
  EXPECT_DOUBLE_EQ(parsed.epochs[2].second, 0.0);
}

TEST_F(RinexWriterTest, RotatesAtTheNominalSecond) {
  {
    auto rinex = writer();
    feedEpoch(*rinex, {{'G', 5, 21000000.0}}, gps(2008, 4, 15, 12, 44, 58));
    // 12:44:59.6 rounds to 12:45:00, which belongs to the next file.
    feedEpoch(*rinex, {{'G', 5, 21000100.0}}, gps(2008, 4, 15, 12, 44, 59, 600));
    feedEpoch(*rinex, {{'G', 5, 21000200.0}}, gps(2008, 4, 15, 12, 45, 0, 600));
    flushAfter(*rinex, gps(2008, 4, 15, 12, 45, 1));
  }
  EXPECT_EQ(observationFiles(dir.path()).join(' ').toStdString(), "MOUN106M30.08O MOUN106M45.08O");
  rinexreader::File first, second;
  QString error;
  ASSERT_TRUE(rinexreader::read(file(QStringLiteral("MOUN106M30.08O")), first, error));
  ASSERT_TRUE(rinexreader::read(file(QStringLiteral("MOUN106M45.08O")), second, error));
  ASSERT_EQ(first.epochs.size(), 1u);
  ASSERT_EQ(second.epochs.size(), 2u) << file(QStringLiteral("MOUN106M45.08O")).toStdString();
  EXPECT_EQ(second.epochs[0].minute, 44);
  EXPECT_NEAR(second.epochs[0].second, 59.6, 1e-9);
  EXPECT_TRUE(second.header.filter(QStringLiteral("TIME OF FIRST OBS"))[0].contains(
      QStringLiteral("   59.6000000")));
}

TEST_F(RinexWriterTest, GapsSkipIntervalsWithoutEmptyFiles) {
  configure({{QStringLiteral("rnxIntr"), QStringLiteral("1 min")}});
  {
    auto rinex = writer();
    feedEpoch(*rinex, {{'G', 5, 21000000.0}}, gps(2008, 4, 15, 23, 58, 10));
    feedEpoch(*rinex, {{'G', 5, 21000000.0}}, gps(2008, 4, 16, 0, 2, 10));
    flushAfter(*rinex, gps(2008, 4, 16, 0, 2, 10));
  }
  EXPECT_EQ(observationFiles(dir.path()).join(' ').toStdString(), "MOUN106X58.08O MOUN107A02.08O");
}

// A script that records each argument list it receives, one line per call.
QString writeUploadScript(const QString& dir) {
  const QString path = dir + QStringLiteral("/up load.sh");
  QFile script(path);
  script.open(QIODevice::WriteOnly);
  script.write(
      "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> \"$(dirname \"$0\")/received.txt\"\n");
  script.close();
  script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  return path;
}

QStringList waitForLines(const QString& path, int count) {
  QDeadlineTimer deadline(20000);
  QStringList lines;
  while (!deadline.hasExpired()) {
    lines = QString::fromLocal8Bit(kvttest::readFile(path)).split('\n', Qt::SkipEmptyParts);
    if (lines.size() >= count) {
      break;
    }
    QThread::msleep(20);
  }
  return lines;
}

TEST_F(RinexWriterTest, ScriptGetsEachClosedFileOnce) {
  QTemporaryDir scriptDir;
  const QString rnxDir = dir.filePath(QStringLiteral("rnx dir; $(echo x)"));
  ASSERT_TRUE(QDir().mkpath(rnxDir));
  configure({{QStringLiteral("rnxPath"), rnxDir},
             {QStringLiteral("rnxIntr"), QStringLiteral("1 min")},
             {QStringLiteral("rnxScript"), writeUploadScript(scriptDir.path())}});
  {
    auto rinex = writer();
    // Five minutes and a half of epochs every 10 s: six files, five of them closed.
    for (QDateTime t = gps(2008, 4, 15, 10, 58, 30); t < gps(2008, 4, 15, 11, 4);
         t = t.addSecs(10)) {
      feedEpoch(*rinex, {{'G', 5, 21000000.0}}, t);
    }
  }
  const QStringList files = observationFiles(rnxDir);
  ASSERT_EQ(files.size(), 6);
  const QStringList received = waitForLines(scriptDir.filePath(QStringLiteral("received.txt")), 5);
  QStringList expected;
  for (int i = 0; i < 5; ++i) {
    expected << QStringLiteral("1|") + rnxDir + QLatin1Char('/') + files[i];
  }
  QStringList sorted = received;
  sorted.sort();
  EXPECT_EQ(sorted.join('\n').toStdString(), expected.join('\n').toStdString());
  for (const QString& name : files) {
    rinexreader::File parsed;
    QString error;
    EXPECT_TRUE(
        rinexreader::read(kvttest::readFile(rnxDir + QLatin1Char('/') + name), parsed, error))
        << qPrintable(name) << ": " << qPrintable(error);
    EXPECT_FALSE(parsed.epochs.empty());
  }
  // The last file is closed by the destructor, which starts no script.
  QThread::msleep(300);
  EXPECT_EQ(waitForLines(scriptDir.filePath(QStringLiteral("received.txt")), 5).size(), 5);
}

// The last epoch, held at the end of the run, begins a new interval: it goes
// into a file of its own, which gets the skeleton already there, while the
// file before it is closed as at the end of the run, without the script; no
// skeleton is downloaded, also when a new UTC day would want one.
TEST_F(RinexWriterTest, EndOfRunPutsTheHeldEpochInItsFileWithoutScriptOrDownload) {
  QTemporaryDir scriptDir;
  const QString received = scriptDir.filePath(QStringLiteral("received.txt"));
  configure({{QStringLiteral("rnxIntr"), QStringLiteral("1 min")},
             {QStringLiteral("rnxScript"), writeUploadScript(scriptDir.path())}});
  std::atomic<int> downloads{0};
  {
    auto rinex = writer();
    rinex->setSkeletonSource([&downloads](const QUrl&, int rinexVersion, bool) {
      ++downloads;
      kvtSkeletonReader reader(rinexVersion);
      for (const QByteArray& line :
           kvttest::readFile(kvttest::dataPath(QStringLiteral("rinex/moun.skl"))).split('\n')) {
        if (!reader.addLine(line + '\n')) {
          break;
        }
      }
      return std::optional<kvtSkeletonReader>(reader);
    });
    for (const QDateTime& t : {gps(2008, 4, 15, 11, 59, 30), gps(2008, 4, 15, 12, 0, 58),
                               gps(2008, 4, 15, 12, 0, 59), gps(2008, 4, 15, 12, 1, 0)}) {
      feedEpoch(*rinex, {{'G', 5, 21000000.0}}, t);
    }
    // The file closed in the run reaches the script.
    ASSERT_EQ(waitForLines(received, 1).size(), 1);
    kvtClock::setFixed(gps(2008, 4, 17, 0, 0, 5));
  }
  EXPECT_EQ(downloads.load(), 1);
  EXPECT_EQ(observationFiles(dir.path()).join(' ').toStdString(),
            "MOUN106L59.08O MOUN106M00.08O MOUN106M01.08O");
  const QList<std::pair<const char*, std::vector<double>>> filesAndSeconds = {
      {"MOUN106L59.08O", {30.0}}, {"MOUN106M00.08O", {58.0, 59.0}}, {"MOUN106M01.08O", {0.0}}};
  for (const auto& [name, seconds] : filesAndSeconds) {
    SCOPED_TRACE(name);
    const QByteArray text = file(QString::fromLatin1(name));
    EXPECT_TRUE(text.contains("10501M001")) << "the skeleton of the first file";
    rinexreader::File parsed;
    QString error;
    ASSERT_TRUE(rinexreader::read(text, parsed, error)) << qPrintable(error);
    std::vector<double> written;
    for (const auto& epoch : parsed.epochs) {
      written.push_back(epoch.second);
    }
    EXPECT_EQ(written, seconds);
  }
  QThread::msleep(300);
  EXPECT_EQ(waitForLines(received, 1).join('\n').toStdString(),
            ("1|" + dir.filePath(QStringLiteral("MOUN106L59.08O"))).toStdString());
}

int headerCount(const QByteArray& text) { return text.count("END OF HEADER"); }
int epochCount(const QByteArray& text, int version) {
  return version == 3 ? text.count("\n> ") : text.count("\n 08 ");
}

TEST_F(RinexWriterTest, AppendSettingContinuesExistingFile) {
  {
    auto rinex = writer();
    feedEpoch(*rinex, {{'G', 5, 21000000.0}}, gps(2008, 4, 15, 12, 37, 0));
    flushAfter(*rinex, gps(2008, 4, 15, 12, 37, 0));
  }
  configure({{QStringLiteral("rnxAppend"), 2}});
  {
    auto rinex = writer();
    feedEpoch(*rinex, {{'G', 5, 21000100.0}}, gps(2008, 4, 15, 12, 38, 0));
    flushAfter(*rinex, gps(2008, 4, 15, 12, 38, 0));
  }
  const QByteArray text = file(QStringLiteral("MOUN106M30.08O"));
  EXPECT_EQ(headerCount(text), 1);
  EXPECT_EQ(epochCount(text, 2), 2);

  configure({});
  {
    auto rinex = writer();
    feedEpoch(*rinex, {{'G', 5, 21000200.0}}, gps(2008, 4, 15, 12, 39, 0));
    flushAfter(*rinex, gps(2008, 4, 15, 12, 39, 0));
  }
  const QByteArray fresh = file(QStringLiteral("MOUN106M30.08O"));
  EXPECT_EQ(headerCount(fresh), 1);
  EXPECT_EQ(epochCount(fresh, 2), 1) << "without rnxAppend the file starts afresh";
}

TEST_F(RinexWriterTest, ReconnectFlagAppendsToExistingFileOnce) {
  // The file of 12:45 exists already, that of 12:30 does not.
  QFile existing(dir.filePath(QStringLiteral("MOUN106M45.08O")));
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.write("earlier content\n");
  existing.close();

  auto rinex = writer();
  rinex->setReconnectFlag(true);
  feedEpoch(*rinex, {{'G', 5, 21000000.0}}, gps(2008, 4, 15, 12, 44, 0));
  feedEpoch(*rinex, {{'G', 5, 21000000.0}}, gps(2008, 4, 15, 12, 45, 0));
  // The flag survived the new file of 12:30 and was used up by the existing one.
  EXPECT_EQ(headerCount(file(QStringLiteral("MOUN106M30.08O"))), 1);
  feedEpoch(*rinex, {{'G', 5, 21000000.0}}, gps(2008, 4, 15, 13, 0, 0));
  const QByteArray appended = file(QStringLiteral("MOUN106M45.08O"));
  EXPECT_TRUE(appended.startsWith("earlier content\n"));
  EXPECT_EQ(headerCount(appended), 0);
  EXPECT_EQ(epochCount(appended, 2), 1);

  // Cleared by that append: an existing file of a later interval is truncated.
  QFile later(dir.filePath(QStringLiteral("MOUN106N15.08O")));
  ASSERT_TRUE(later.open(QIODevice::WriteOnly));
  later.write("earlier content\n");
  later.close();
  feedEpoch(*rinex, {{'G', 5, 21000000.0}}, gps(2008, 4, 15, 13, 15, 0));
  feedEpoch(*rinex, {{'G', 5, 21000000.0}}, gps(2008, 4, 15, 13, 16, 0));
  EXPECT_FALSE(file(QStringLiteral("MOUN106N15.08O")).startsWith("earlier"));
}

// An empty file left by an earlier run has no header to continue.
TEST_F(RinexWriterTest, AnEmptyExistingFileIsStartedAsNew) {
  for (const bool reconnected : {false, true}) {
    SCOPED_TRACE(reconnected);
    configure({{QStringLiteral("rnxAppend"), reconnected ? 0 : 2}});
    QFile empty(dir.filePath(QStringLiteral("MOUN106M30.08O")));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly | QIODevice::Truncate));
    empty.close();
    auto rinex = writer();
    rinex->setReconnectFlag(reconnected);
    feedEpoch(*rinex, {{'G', 5, 21000000.0}}, gps(2008, 4, 15, 12, 37, 0));
    flushAfter(*rinex, gps(2008, 4, 15, 12, 37, 0));
    const QByteArray text = file(QStringLiteral("MOUN106M30.08O"));
    EXPECT_EQ(headerCount(text), 1);
    EXPECT_EQ(epochCount(text, 2), 1);
    rinexreader::File parsed;
    QString error;
    EXPECT_TRUE(rinexreader::read(text, parsed, error)) << qPrintable(error);
  }
}

TEST_F(RinexWriterTest, EndOfRunWritesTheBufferedLastEpoch) {
  {
    auto rinex = writer();
    const QDateTime t30 = gps(2008, 4, 15, 12, 37, 30);
    feedEpoch(*rinex, {{'G', 5, 21000000.0}}, t30);
    feedEpoch(*rinex, {{'G', 5, 21000300.0}, {'G', 7, 22000300.0}}, t30.addSecs(1));
  }
  rinexreader::File parsed;
  QString error;
  ASSERT_TRUE(rinexreader::read(file(QStringLiteral("MOUN106M30.08O")), parsed, error))
      << qPrintable(error);
  ASSERT_EQ(parsed.epochs.size(), 2u);
  EXPECT_DOUBLE_EQ(parsed.epochs[1].second, 31.0);
  EXPECT_EQ(parsed.epochs[1].satellites.size(), 2u);
}

TEST_F(RinexWriterTest, Version3EndOfFile) {
  configure({{QStringLiteral("rnxV3"), 2}});
  {
    auto rinex = writer();
    feedEpoch(*rinex, {{'G', 5, 21000000.0}}, gps(2008, 4, 15, 12, 44, 0));
    feedEpoch(*rinex, {{'G', 5, 21000000.0}}, gps(2008, 4, 15, 12, 45, 0));
    flushAfter(*rinex, gps(2008, 4, 15, 12, 45, 0));
  }
  for (const char* name : {"MOUN106M30.08O", "MOUN106M45.08O"}) {
    rinexreader::File parsed;
    QString error;
    ASSERT_TRUE(rinexreader::read(file(QString::fromLatin1(name)), parsed, error))
        << qPrintable(error);
    EXPECT_TRUE(parsed.endOfFile) << name;
    EXPECT_EQ(parsed.epochs.size(), 1u);
  }

  // With rnxAppend the file stays open for the next run: no END OF FILE at the end.
  configure({{QStringLiteral("rnxV3"), 2}, {QStringLiteral("rnxAppend"), 2}});
  {
    auto rinex = writer();
    feedEpoch(*rinex, {{'G', 5, 21000000.0}}, gps(2008, 4, 15, 13, 0, 0));
    flushAfter(*rinex, gps(2008, 4, 15, 13, 0, 0));
  }
  EXPECT_FALSE(file(QStringLiteral("MOUN106N00.08O")).contains("END OF FILE"));
}

// The epochs of a file that cannot be opened are lost, and each such file
// is said once: a missing directory, a file in place of the directory, a
// stream id too long for a file name.
TEST_F(RinexWriterTest, FileThatCannotBeOpenedIsReportedOncePerFile) {
  const QString missing = dir.filePath(QStringLiteral("missing"));
  const QString plainFile = dir.filePath(QStringLiteral("plain"));
  QFile plain(plainFile);
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  const QByteArray longId = "MOUN" + QByteArray(300, 'X');
  struct Case {
    QString rnxPath;
    QByteArray statID;
    QString fileStart;  // of the first file, the interval code follows
    const char* error;
  };
  const Case cases[] = {
      {missing, "MOUN0", missing + QStringLiteral("/MOUN106M"), "No such file or directory"},
      {plainFile, "MOUN0", plainFile + QStringLiteral("/MOUN106M"), "Not a directory"},
      {dir.path(), longId, dir.path() + QStringLiteral("/MOUN106M"), "File name too long"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // A second stream sharing the first four characters puts the whole id into the name.
    configure({{QStringLiteral("rnxPath"), c.rnxPath},
               {QStringLiteral("mountPoints"), QStringList{entry(QString::fromLatin1(c.statID)),
                                                           entry(QStringLiteral("MOUN9"))}}});
    auto rinex = writer(c.statID);
    QSignalSpy messages(rinex.get(), &kvtRinex::newMessage);
    for (const int second : {0, 1, 2}) {
      feedEpoch(*rinex, {{'G', 5, 21000000.0}}, gps(2008, 4, 15, 12, 44, 58).addSecs(second));
    }
    flushAfter(*rinex, gps(2008, 4, 15, 12, 45, 0));
    EXPECT_TRUE(rinex->isHeaderWritten());
    const QByteArray part = c.statID == longId ? "_" + longId.mid(4) : "_0";
    QList<QByteArray> expected;
    for (const char* code : {"30", "45"}) {
      expected << c.statID + ": cannot open RINEX file " + QFile::encodeName(c.fileStart) + code +
                      part + ".08O: " + c.error;
    }
    QList<QByteArray> texts;
    for (const QList<QVariant>& args : messages) {
      texts << args.at(0).toByteArray();
    }
    EXPECT_EQ(texts, expected);
  }
  EXPECT_FALSE(QFileInfo::exists(missing));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("plain")});
}

void writeSkeleton(const QString& path, const QByteArray& text) {
  QFile skeleton(path);
  ASSERT_TRUE(skeleton.open(QIODevice::WriteOnly));
  skeleton.write(text);
}

TEST_F(RinexWriterTest, PersonalSkeletonHeader) {
  for (const int version : {2, 3}) {
    writeSkeleton(
        dir.filePath(QStringLiteral("MOUN.skl")),
        kvttest::readFile(kvttest::dataPath(version == 3 ? QStringLiteral("rinex/MOUN_300.skl")
                                                         : QStringLiteral("rinex/MOUN_211.skl"))));
    configure({{QStringLiteral("rnxV3"), version == 3 ? 2 : 0}});
    {
      auto rinex = writer();
      feedEpoch(*rinex, {{'G', 5, 21000000.0}}, gps(2008, 4, 15, 12, 37, 5, 250));
      flushAfter(*rinex, gps(2008, 4, 15, 12, 37, 5));
    }
    const QByteArray text = file(QStringLiteral("MOUN106M30.08O"));
    expectGolden(text, version == 3 ? "file_skeleton_300.txt" : "file_skeleton_211.txt");
    rinexreader::File parsed;
    QString error;
    EXPECT_TRUE(rinexreader::read(text, parsed, error)) << qPrintable(error);
  }
}

TEST_F(RinexWriterTest, PersonalSkeletonWithoutPlaceholders) {
  writeSkeleton(
      dir.filePath(QStringLiteral("MOUN.skl")),
      "     2.11           OBSERVATION DATA    M (MIXED)           RINEX VERSION / TYPE\r\n"
      "MOUN                                                        MARKER NAME\r\n"
      "                                                            END OF HEADER\r\n"
      "not part of the header\n");
  {
    auto rinex = writer();
    feedEpoch(*rinex, {{'G', 5, 21000000.0}}, gps(2008, 4, 15, 12, 37, 0));
    flushAfter(*rinex, gps(2008, 4, 15, 12, 37, 0));
  }
  const QByteArray text = file(QStringLiteral("MOUN106M30.08O"));
  EXPECT_TRUE(text.startsWith(
      "     2.11           OBSERVATION DATA    M (MIXED)           RINEX VERSION / TYPE\n"
      "MOUN                                                        MARKER NAME\n"
      "                                                            END OF HEADER\n"
      " 08 04 15 12 37  0.0000000  0  1G 5\n"))
      << text.toStdString();
  EXPECT_FALSE(text.contains("PGM / RUN BY / DATE"));
  EXPECT_FALSE(text.contains("TIME OF FIRST OBS"));
  EXPECT_FALSE(text.contains("not part"));
}

}  // namespace
