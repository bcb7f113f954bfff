// The offline replay ("kvt --replay"): every recording of tests/data/streams
// gives the RINEX observation and navigation files (2.11 and 3.00, 3.04 of the
// MSM streams) and the synchronised ASCII output that a live "kvt -nw" run writes from the same
// bytes served by a real caster (str2str), apart from the date of creation;
// the replay needs no clock shift. Several replays meet in one synchronised
// output; big files report their progress; wrong requests end with a reason.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "programrun.h"
#include "rinexreader.h"
#include "rtigs_stream.h"
#include "testsupport.h"

namespace {

constexpr int patienceMs = 120000;
constexpr int replayWaitMs = 60000;
// The live caster sends the recording in steps of this many bytes, this far
// apart, after a lead in which the program joins it.
constexpr int stepBytes = 2048;
constexpr int stepMs = 20;
constexpr int leadMs = 5000;
const QString mountPoint = QStringLiteral("TEST");
const QByteArray creationLabel = "PGM / RUN BY / DATE";

struct t_recording {
  const char* file;    // below tests/data/streams
  const char* format;  // decoder name of the stream entry
  QDateTime firstEpochUtc;
};

QDateTime utc(int year, int month, int day, int hour, int minute, int second) {
  return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
}

// First epochs in UTC: GPS time less GPS - UTC (15 s in 2009 and 2011, 14 s in 2008).
const t_recording recordings[] = {
    {"testglo.rtcm3", "RTCM_3.0", utc(2009, 12, 18, 23, 6, 45)},
    {"oemv-1004.rtcm3", "RTCM_3.0", utc(2009, 12, 18, 23, 6, 45)},
    {"oemv-1003.rtcm3", "RTCM_3.0", utc(2009, 12, 18, 23, 6, 45)},
    {"oemv-1002.rtcm3", "RTCM_3.0", utc(2009, 12, 18, 23, 6, 45)},
    {"oemv-1001.rtcm3", "RTCM_3.0", utc(2009, 12, 18, 23, 6, 45)},
    {"javad-1004.rtcm3", "RTCM_3.1", utc(2011, 1, 15, 2, 26, 28)},
    {"oemv-msm7.rtcm3", "RTCM_3.2", utc(2009, 12, 18, 23, 6, 45)},
    {"javad-msm4.rtcm3", "RTCM_3.2", utc(2011, 1, 15, 2, 26, 28)},
    {"ubx-1002.rtcm3", "RTCM_3.0", utc(2008, 5, 26, 5, 59, 11)},
    {"testglo.rtcm2", "RTCM_2.3", utc(2009, 12, 18, 23, 12, 10)},
    {"testglo.rtigs", "RTIGS", utc(2009, 12, 18, 23, 6, 45)},
};

QString replayDate(const t_recording& recording) {
  return recording.firstEpochUtc.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm"));
}

QByteArray streamBytes(const t_recording& recording) {
  return kvttest::readFile(kvttest::dataPath(QStringLiteral("streams/") + recording.file));
}

// A file without the line that carries its date of creation.
QByteArray withoutCreationDate(const QString& path) {
  QByteArray kept;
  for (const QByteArray& line : kvttest::readFile(path).split('\n')) {
    if (!line.contains(creationLabel)) {
      kept += line + '\n';
    }
  }
  return kept;
}

// Every file of a directory with its content, without the date of creation.
std::map<QString, QByteArray> filesOf(const QString& dir) {
  std::map<QString, QByteArray> files;
  const QDir directory(dir);
  for (const QString& name : directory.entryList(QDir::Files, QDir::Name)) {
    files[name] = withoutCreationDate(directory.filePath(name));
  }
  return files;
}

// The first line where two texts differ, for a failure message.
std::string firstDifference(const QByteArray& expected, const QByteArray& actual) {
  const QList<QByteArray> a = expected.split('\n');
  const QList<QByteArray> b = actual.split('\n');
  for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
    const QByteArray left = a.value(i);
    const QByteArray right = b.value(i);
    if (left != right) {
      return "line " + std::to_string(i + 1) + "\nreplay: " + left.toStdString() +
             "\nlive:   " + right.toStdString();
    }
  }
  return "no difference";
}

QStringList names(const std::map<QString, QByteArray>& files) {
  QStringList list;
  for (const auto& file : files) {
    list << file.first;
  }
  return list;
}

// The program in replay mode, in a home of its own.
struct t_replayRun {
  // Writes the settings file (with "logFile") and runs the program with arguments.
  bool run(const QVariantMap& settings, const QStringList& arguments) {
    {
      QSettings store(conf(), QSettings::IniFormat);
      for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
        store.setValue(it.key(), it.value());
      }
      store.setValue(QStringLiteral("logFile"), path(QStringLiteral("kvt.log")));
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(KVT_PROGRAM),
                  QStringList{QStringLiteral("--conf"), conf()} + arguments);
    const bool ended = process.waitForFinished(replayWaitMs);
    err = process.readAllStandardError();
    return ended && process.exitStatus() == QProcess::NormalExit;
  }

  QString conf() const { return path(QStringLiteral("replay.conf")); }
  QString path(const QString& name) const { return home.filePath(name); }
  std::string describe() const {
    return "log:\n" + kvttest::readFile(path(QStringLiteral("kvt.log"))).toStdString() +
           "\nstderr:\n" + err.toStdString();
  }

  QTemporaryDir home;
  QProcess process;
  QByteArray err;
};

// Output settings of a run, in directories below base.
QVariantMap outputSettings(const QString& base, bool rinex3) {
  const int v3 = rinex3 ? 2 : 0;
  return {{QStringLiteral("rnxPath"), base + QStringLiteral("/rinex")},
          {QStringLiteral("rnxIntr"), QStringLiteral("15 min")},
          {QStringLiteral("rnxV3"), v3},
          {QStringLiteral("ephPath"), base + QStringLiteral("/eph")},
          {QStringLiteral("ephIntr"), QStringLiteral("1 day")},
          {QStringLiteral("ephV3"), v3},
          {QStringLiteral("outFile"), base + QStringLiteral("/sync.txt")},
          {QStringLiteral("waitTime"), 1}};
}

bool makeOutputDirectories(const QString& base) {
  return QDir().mkpath(base + QStringLiteral("/rinex")) &&
         QDir().mkpath(base + QStringLiteral("/eph"));
}

// One recording, one RINEX version: the live run against its caster and the
// replay of the same bytes, with the same stream entry.
struct t_comparison {
  t_comparison(const t_recording& recording, bool rinex3) : recording(recording), rinex3(rinex3) {}

  std::string name() const {
    return std::string(recording.file) + (rinex3 ? " RINEX 3.00" : " RINEX 2.11");
  }

  void startLive() {
    const QByteArray bytes = streamBytes(recording);
    ASSERT_FALSE(bytes.isEmpty());
    std::vector<uint32_t> steps;
    for (qsizetype end = stepBytes; end < bytes.size() + stepBytes; end += stepBytes) {
      steps.push_back(uint32_t(std::min(end, bytes.size())));
    }
    const QByteArray tag = e2etest::replayTimeTag(recording.firstEpochUtc, steps, leadMs, stepMs);
    ASSERT_TRUE(live.startCaster(bytes, tag, mountPoint)) << live.error.toStdString();
    const QString base = live.path(QStringLiteral("out"));
    ASSERT_TRUE(makeOutputDirectories(base));
    QVariantMap settings = outputSettings(base, rinex3);
    settings[QStringLiteral("mountPoints")] =
        QStringList{live.entry(QString::fromLatin1(recording.format))};
    // The live run needs its clock at the recording; the replay does not.
    ASSERT_TRUE(live.startProgram(
        settings, recording.firstEpochUtc.toSecsSinceEpoch() - QDateTime::currentSecsSinceEpoch()))
        << live.error.toStdString();
  }

  // The replay, named after the mount point of the live entry, which its
  // settings hold as well.
  void runReplay() {
    const QString base = replay.path(QStringLiteral("out"));
    ASSERT_TRUE(makeOutputDirectories(base));
    const QString file = replay.path(mountPoint + QLatin1Char('.') +
                                     QFileInfo(QString::fromLatin1(recording.file)).suffix());
    QFile::remove(file);
    ASSERT_TRUE(QFile::copy(kvttest::dataPath(QStringLiteral("streams/") + recording.file), file));
    QVariantMap settings = outputSettings(base, rinex3);
    settings[QStringLiteral("mountPoints")] =
        QStringList{live.entry(QString::fromLatin1(recording.format))};
    ASSERT_TRUE(replay.run(settings, {QStringLiteral("--replay"), file, QStringLiteral("--format"),
                                      QString::fromLatin1(recording.format),
                                      QStringLiteral("--date"), replayDate(recording)}))
        << replay.describe();
    EXPECT_EQ(replay.process.exitCode(), 0) << replay.describe();
    replayed = outputs(base);
    EXPECT_FALSE(replayed.at(QStringLiteral("rinex")).empty()) << replay.describe();
  }

  static std::map<QString, std::map<QString, QByteArray>> outputs(const QString& base) {
    return {
        {QStringLiteral("rinex"), filesOf(base + QStringLiteral("/rinex"))},
        {QStringLiteral("eph"), filesOf(base + QStringLiteral("/eph"))},
        {QStringLiteral("sync"),
         {{QStringLiteral("sync.txt"), kvttest::readFile(base + QStringLiteral("/sync.txt"))}}}};
  }

  // The live run has everything once its synchronised output and navigation
  // files are those of the replay: the last epoch reaches RINEX at the end.
  void finishLive() {
    const QString base = live.path(QStringLiteral("out"));
    const bool complete = live.waitUntil(
        [&] {
          const auto now = outputs(base);
          return now.at(QStringLiteral("sync")) == replayed.at(QStringLiteral("sync")) &&
                 now.at(QStringLiteral("eph")) == replayed.at(QStringLiteral("eph"));
        },
        patienceMs);
    EXPECT_TRUE(complete) << live.error.toStdString() << live.describe();
    EXPECT_TRUE(live.interrupt()) << live.error.toStdString() << live.describe();
    lived = outputs(base);
  }

  void expectEqualFiles() const {
    for (const auto& [kind, files] : replayed) {
      SCOPED_TRACE(kind.toStdString());
      const auto& liveFiles = lived.at(kind);
      EXPECT_EQ(names(files), names(liveFiles));
      for (const auto& [fileName, content] : files) {
        const auto found = liveFiles.find(fileName);
        if (found != liveFiles.end()) {
          EXPECT_TRUE(content == found->second)
              << fileName.toStdString() << ": " << firstDifference(content, found->second);
        }
      }
    }
  }

  const t_recording& recording;
  const bool rinex3;
  e2etest::t_programRun live;
  t_replayRun replay;
  std::map<QString, std::map<QString, QByteArray>> replayed;
  std::map<QString, std::map<QString, QByteArray>> lived;
};

TEST(Replay, WritesTheFilesOfALiveRunOfTheSameBytes) {
  // Every live run at once, each its own caster, program and directories.
  std::vector<std::unique_ptr<t_comparison>> comparisons;
  for (const t_recording& recording : recordings) {
    for (const bool rinex3 : {false, true}) {
      comparisons.push_back(std::make_unique<t_comparison>(recording, rinex3));
      SCOPED_TRACE(comparisons.back()->name());
      comparisons.back()->startLive();
      ASSERT_FALSE(HasFatalFailure());
    }
  }
  for (auto& comparison : comparisons) {
    SCOPED_TRACE(comparison->name());
    comparison->runReplay();
    ASSERT_FALSE(HasFatalFailure());
  }
  for (auto& comparison : comparisons) {
    SCOPED_TRACE(comparison->name());
    comparison->finishLive();
    comparison->expectEqualFiles();
  }
}

QString copyOfRecording(const t_replayRun& run, const char* recording, const QString& name) {
  const QString file = run.path(name);
  QFile::remove(file);
  return QFile::copy(kvttest::dataPath(QStringLiteral("streams/") + recording), file) ? file
                                                                                      : QString();
}

// Two stations of the same minutes meet second by second in one synchronised
// output; each RINEX file is the one its replay alone writes. A raw daily
// file's name gives the date when no --date is given.
TEST(Replay, SeveralStreamsMeetInOneSynchronisedOutput) {
  t_replayRun both;
  const QString base = both.path(QStringLiteral("out"));
  ASSERT_TRUE(makeOutputDirectories(base));
  const QString first = copyOfRecording(both, "testglo.rtcm3", QStringLiteral("TEST.rtcm3"));
  const QString second = copyOfRecording(both, "oemv-1004.rtcm3", QStringLiteral("OEMV_091218"));
  ASSERT_FALSE(first.isEmpty() || second.isEmpty());
  ASSERT_TRUE(both.run(outputSettings(base, false),
                       {"--replay", first, "--format", "RTCM_3.0", "--date", "2009-12-18",
                        "--replay", second, "--format", "RTCM_3.0"}))
      << both.describe();
  EXPECT_EQ(both.process.exitCode(), 0) << both.describe();
  const std::map<QString, QByteArray> files = filesOf(base + QStringLiteral("/rinex"));
  EXPECT_EQ(names(files), QStringList({"OEMV352X00.09O", "TEST352X00.09O"}));

  // Both stations in every second the shorter recording covers (46 epochs).
  std::map<QByteArray, QSet<QByteArray>> stationsOfSecond;
  for (const QByteArray& line : kvttest::readFile(base + QStringLiteral("/sync.txt")).split('\n')) {
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() > 4) {
      stationsOfSecond[fields[3]].insert(fields[0]);
    }
  }
  int shared = 0;
  for (const auto& [second, stations] : stationsOfSecond) {
    shared += stations.size() == 2;
  }
  EXPECT_EQ(shared, 46);

  // The header names the file replayed: the single replays read the same ones.
  for (const auto& [replayed, file, date] :
       {std::tuple{first, "TEST352X00.09O", "2009-12-18"},
        std::tuple{second, "OEMV352X00.09O", "2009-12-18T23:07"}}) {
    SCOPED_TRACE(file);
    t_replayRun alone;
    const QString aloneBase = alone.path(QStringLiteral("out"));
    ASSERT_TRUE(makeOutputDirectories(aloneBase));
    ASSERT_TRUE(alone.run(outputSettings(aloneBase, false),
                          {"--replay", replayed, "--format", "RTCM_3.0", "--date", date}))
        << alone.describe();
    const std::map<QString, QByteArray> single = filesOf(aloneBase + QStringLiteral("/rinex"));
    const QString name = QString::fromLatin1(file);
    ASSERT_EQ(single.count(name), 1u);
    EXPECT_TRUE(single.at(name) == files.at(name))
        << firstDifference(single.at(name), files.at(name));
  }
}

// Data that resume an hour later (an outage of the receiver) are taken, as a
// live run takes them when its clock has gone on over the gap.
TEST(Replay, GoesOnAfterAGapInTheData) {
  std::vector<rtigstest::ObsEpoch> epochs =
      rtigstest::readRinex2Obs(kvttest::dataPath(QStringLiteral("ref/testglo.211o")));
  std::vector<rtigstest::NavRecord> navs =
      rtigstest::readRinex2GpsNav(kvttest::dataPath(QStringLiteral("ref/testglo.211n")));
  ASSERT_EQ(epochs.size(), 186u);
  constexpr int64_t gapSeconds = 3600;  // a multiple of 16, the unit of toc and toe
  std::vector<rtigstest::ObsEpoch> later(epochs.begin() + 93, epochs.end());
  rtigstest::shiftObs(later, gapSeconds);
  epochs.resize(93);
  epochs.insert(epochs.end(), later.begin(), later.end());
  std::vector<rtigstest::NavRecord> laterNavs = navs;
  rtigstest::shiftNav(laterNavs, gapSeconds);
  navs.insert(navs.end(), laterNavs.begin(), laterNavs.end());
  const rtigstest::Stream stream = rtigstest::buildStream(epochs, navs);

  t_replayRun run;
  const QString file = run.path(QStringLiteral("TEST.rtigs"));
  QFile out(file);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write(stream.bytes) == stream.bytes.size());
  out.close();
  const QString base = run.path(QStringLiteral("out"));
  ASSERT_TRUE(makeOutputDirectories(base));
  QVariantMap settings = outputSettings(base, false);
  settings[QStringLiteral("rnxIntr")] = QStringLiteral("1 hour");
  ASSERT_TRUE(run.run(settings, {"--replay", file, "--format", "RTIGS"})) << run.describe();
  EXPECT_EQ(run.process.exitCode(), 0);
  EXPECT_FALSE(kvttest::readFile(run.path(QStringLiteral("kvt.log"))).contains("Wrong observation"))
      << run.describe();
  // 23:07:00 to 23:08:32 and, an hour later, 00:08:33 to 00:10:05 of the next day.
  const std::map<QString, QByteArray> files = filesOf(base + QStringLiteral("/rinex"));
  ASSERT_EQ(names(files), QStringList({"TEST352X.09O", "TEST353A.09O"})) << run.describe();
  size_t written = 0;
  for (const auto& file : files) {
    const QString name = file.first;
    rinexreader::File rinex;
    QString error;
    ASSERT_TRUE(
        rinexreader::read(kvttest::readFile(base + QStringLiteral("/rinex/") + name), rinex, error))
        << name.toStdString() << error.toStdString();
    written += rinex.epochs.size();
  }
  EXPECT_EQ(written, 186u);
}

// A RINEX file that cannot be opened is said once, as in a live run.
TEST(Replay, SaysOnceThatARinexFileCannotBeOpened) {
  t_replayRun run;
  const QString file = copyOfRecording(run, "oemv-1004.rtcm3", QStringLiteral("TEST.rtcm3"));
  ASSERT_FALSE(file.isEmpty());
  const QString missing = run.path(QStringLiteral("missing"));
  ASSERT_TRUE(run.run({{QStringLiteral("rnxPath"), missing}},
                      {"--replay", file, "--format", "RTCM_3.0", "--date", "2009-12-18"}))
      << run.describe();
  EXPECT_EQ(run.process.exitCode(), 0);
  const QByteArray log = kvttest::readFile(run.path(QStringLiteral("kvt.log")));
  EXPECT_EQ(log.count("TEST: cannot open RINEX file " + missing.toLocal8Bit() +
                      "/TEST3520.09O: No such file or directory\n"),
            1)
      << run.describe();
}

// A file of a few megabytes tells how far the replay has come, in tenths.
TEST(Replay, BigFilesReportTheirProgress) {
  t_replayRun run;
  const QByteArray once = streamBytes(recordings[0]);
  const QString file = run.path(QStringLiteral("TEST.rtcm3"));
  QFile big(file);
  ASSERT_TRUE(big.open(QIODevice::WriteOnly));
  constexpr int copies = 80;  // 4.6 MB
  for (int i = 0; i < copies; ++i) {
    big.write(once);
  }
  big.close();
  ASSERT_TRUE(run.run({}, {"--replay", file, "--format", "RTCM_3.0", "--date", "2009-12-18"}))
      << run.describe();
  EXPECT_EQ(run.process.exitCode(), 0);
  QByteArrayList progress;
  for (const QByteArray& line : run.err.split('\n')) {
    if (line.startsWith("kvt: replay of ")) {
      progress << line;
    }
  }
  ASSERT_EQ(progress.size(), 10) << run.err.toStdString();
  EXPECT_EQ(progress.front(), "kvt: replay of " + file.toLocal8Bit() + ": 10% (0.5 of 4.6 MB)");
  EXPECT_EQ(progress.back(), "kvt: replay of " + file.toLocal8Bit() + ": 100% (4.6 of 4.6 MB)");
}

TEST(Replay, RequestsThatCannotRunEndWithTheirReason) {
  struct Case {
    QStringList args;
    int exitCode;
    QByteArray firstLine;
  };
  const Case cases[] = {
      {{"--replay", "/nonexistent/TEST.rtcm3", "--format", "RTCM_3.0"},
       1,
       "kvt: cannot read /nonexistent/TEST.rtcm3: No such file or directory"},
      {{"--replay", "TEST.rtcm3"}, 2, "kvt: --replay TEST.rtcm3 needs its --format"},
      {{"--replay", "TEST", "--format", "ZERO"},
       2,
       "kvt: --format ZERO is none of RTCM_2, RTCM_3 and RTIGS"},
      {{"--replay", "TEST", "--format", "RTCM_3", "--date", "2009-12-32"},
       2,
       "kvt: --date 2009-12-32 is not YYYY-MM-DD or YYYY-MM-DDTHH:MM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    t_replayRun run;
    ASSERT_TRUE(run.run({}, c.args)) << run.describe();
    EXPECT_EQ(run.process.exitCode(), c.exitCode);
    QByteArray firstLine;
    for (const QByteArray& line : run.err.split('\n')) {
      if (line.startsWith("kvt: ")) {
        firstLine = line;
        break;
      }
    }
    EXPECT_EQ(firstLine, c.firstLine) << run.err.toStdString();
  }
}

}  // namespace
