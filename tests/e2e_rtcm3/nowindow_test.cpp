// The program without window ("kvt -nw") against a real Ntrip caster (str2str)
// serving the RTCM 3 recording, its wall clock at the recording's date: the
// RINEX 2.11 and 3.00 observation files hold every epoch, satellite and value
// of the independent decoder's (convbin) RINEX, also after a hang-up, and read back cleanly with
// convbin; the navigation files hold its navigation records; a client of the
// ephemeris port receives every ephemeris of the stream as RINEX text.
#include <gtest/gtest.h>

#include <QDir>
#include <QTcpSocket>
#include <cmath>
#include <map>
#include <memory>

#include "navreference.h"
#include "observations.h"
#include "programrun.h"
#include "replaycaster.h"
#include "rinexreader.h"
#include "testsupport.h"

namespace {

using namespace e2ertcm3;

constexpr double replaySpeed = 20.0;
constexpr int patienceMs = 90000;
constexpr int connectWaitMs = 200;
constexpr double glonassFrameTimeStep = 30.0;  // tk: hours, minutes and a 30 s flag
const QByteArray acceptedLine = "Get Data: TEST in RTCM 3.x format";
const QByteArray rejectedLine = "Wrong observation epoch(s)";
// Named by the GPS time of the data ("15 min": 23:00 to 23:15 of day 352)
// and, for navigation files, by the host's UTC day.
const QString observationFile = QStringLiteral("TEST352X00.09O");
// Written when the last epoch arrives; that one is written at the end of the run.
const QByteArray lastButOneEpoch[2] = {" 09 12 18 23 10  4.0000000",
                                       "> 2009 12 18 23 10  4.0000000"};

struct t_version {
  int rinex;                     // 2 or 3
  QString observationReference;  // below tests/data
  t_typeMap typeOf;
  QStringList navigationFiles;
  QStringList navigationReferences;
  int endSignal;  // how the run is ended: Ctrl-C, or a hang-up as when a terminal closes
};

const t_version versions[] = {
    {2,
     QStringLiteral("ref/testglo.211o"),
     sameType,
     {QStringLiteral("BRDC3520.09N"), QStringLiteral("BRDC3520.09G")},
     {QStringLiteral("ref/testglo.211n"), QStringLiteral("ref/testglo.211g")},
     SIGINT},
    {3,
     QStringLiteral("ref/testglo.300o"),
     rinex3Type,
     {QStringLiteral("BRDC3520.09P")},
     {QStringLiteral("ref/testglo.300p")},
     SIGINT},
    {3,
     QStringLiteral("ref/testglo.300o"),
     rinex3Type,
     {QStringLiteral("BRDC3520.09P")},
     {QStringLiteral("ref/testglo.300p")},
     SIGHUP},
};

// One program run with its caster and a client of its ephemeris port.
struct t_run {
  explicit t_run(const t_version& version) : version(version) {}

  void start() {
    t_replayCaster::Options options;
    options.recording = recordingPath();
    options.speed = replaySpeed;
    options.keepDates = true;
    ASSERT_TRUE(caster.start(options)) << caster.error.toStdString();
    ASSERT_TRUE(QDir().mkpath(program.path(QStringLiteral("rinex"))));
    ASSERT_TRUE(QDir().mkpath(program.path(QStringLiteral("eph"))));
    const int ephemerisPort = kvttest::freePort();
    const int v3 = version.rinex == 3 ? 2 : 0;
    ASSERT_TRUE(
        program.startProgram({{QStringLiteral("mountPoints"), QStringList{caster.entry()}},
                              {QStringLiteral("rnxPath"), program.path(QStringLiteral("rinex"))},
                              {QStringLiteral("rnxIntr"), QStringLiteral("15 min")},
                              {QStringLiteral("rnxV3"), v3},
                              {QStringLiteral("ephPath"), program.path(QStringLiteral("eph"))},
                              {QStringLiteral("ephIntr"), QStringLiteral("1 day")},
                              {QStringLiteral("ephV3"), v3},
                              {QStringLiteral("outEphPort"), QString::number(ephemerisPort)}},
                             t_replayCaster::clockShiftToRecording()))
        << program.error.toStdString();
    ASSERT_TRUE(program.waitUntil(
        [&] {
          port.connectToHost(QStringLiteral("127.0.0.1"), quint16(ephemerisPort));
          if (port.waitForConnected(connectWaitMs)) {
            return true;
          }
          port.abort();
          return false;
        },
        patienceMs))
        << program.error.toStdString() << program.describe();
    ASSERT_TRUE(program.waitUntil([&] { return log().contains(acceptedLine); }, patienceMs))
        << program.error.toStdString() << program.describe();
    caster.go();
  }

  // Waits for the last frames, then ends the program with Ctrl-C.
  void finish() {
    const QByteArray lastMark = lastButOneEpoch[version.rinex == 3 ? 1 : 0];
    EXPECT_TRUE(program.waitUntil([&] { return observations(observationFile).contains(lastMark); },
                                  patienceMs))
        << program.error.toStdString() << program.describe();
    EXPECT_TRUE(caster.waitForReplayEnd(patienceMs));
    const int ephemerides = recordingGpsEphemerides + recordingGlonassEphemerides;
    EXPECT_TRUE(program.waitUntil([&] { return portRecordsSoFar() >= ephemerides; }, patienceMs))
        << portText.toStdString();
    EXPECT_TRUE(program.interrupt(version.endSignal))
        << program.error.toStdString() << program.describe();
    while (port.state() == QAbstractSocket::ConnectedState && port.waitForReadyRead(5000)) {
      portText += port.readAll();
    }
    portText += port.readAll();
  }

  // First lines of records received so far: the only lines not indented.
  int portRecordsSoFar() {
    if (port.waitForReadyRead(10)) {
      portText += port.readAll();
    }
    int count = 0;
    for (const QByteArray& line : portText.split('\n')) {
      count += !line.isEmpty() && line[0] != ' ';
    }
    return count;
  }

  QByteArray log() const { return kvttest::readFile(program.path(QStringLiteral("kvt.log"))); }
  QByteArray observations(const QString& name) const {
    return kvttest::readFile(program.path(QStringLiteral("rinex/") + name));
  }

  const t_version& version;
  t_replayCaster caster;
  e2etest::t_programRun program;
  QTcpSocket port;
  QByteArray portText;
};

// --- navigation records against the reference, with the known differences
// (tests/data/README.md) ------------------------------------------------------

std::vector<rinexreader::NavRecord> navigationRecords(const QByteArray& text,
                                                      const std::string& name) {
  rinexreader::NavFile file;
  QString error;
  EXPECT_TRUE(rinexreader::readNavigation(text, file, error))
      << name << ": " << error.toStdString();
  return file.records;
}

void expectNavigationFiles(const t_run& run) {
  const t_version& version = run.version;
  QStringList expectedFiles = version.navigationFiles;
  expectedFiles.sort();
  EXPECT_EQ(QDir(run.program.path(QStringLiteral("eph"))).entryList(QDir::Files).join(' '),
            expectedFiles.join(' '));
  std::vector<rinexreader::NavRecord> ours;
  std::vector<rinexreader::NavRecord> reference;
  for (int i = 0; i < version.navigationFiles.size(); ++i) {
    const QString name = version.navigationFiles[i];
    const QByteArray text = kvttest::readFile(run.program.path(QStringLiteral("eph/") + name));
    rinexreader::NavFile file;
    QString error;
    ASSERT_TRUE(rinexreader::readNavigation(text, file, error))
        << name.toStdString() << ": " << error.toStdString();
    EXPECT_EQ(file.version, version.rinex == 3 ? 3.0 : 2.11);
    EXPECT_TRUE(file.header.filter(QStringLiteral("PGM / RUN BY / DATE")).size() == 1);
    ours.insert(ours.end(), file.records.begin(), file.records.end());
    const std::vector<rinexreader::NavRecord> expected =
        navigationRecords(kvttest::readFile(kvttest::dataPath(version.navigationReferences[i])),
                          version.navigationReferences[i].toStdString());
    reference.insert(reference.end(), expected.begin(), expected.end());
  }
  kvttest::expectSameNavRecords(kvttest::navRecordsByKey(ours),
                                kvttest::gpsAndGlonassOnly(kvttest::navRecordsByKey(reference)),
                                version.rinex);
}

// Every ephemeris of the stream, repeats included, and only record text.
void expectEphemerisPort(const t_run& run) {
  std::vector<rinexreader::NavRecord> received;
  QString error;
  ASSERT_TRUE(rinexreader::readNavigationRecords(run.portText, run.version.rinex == 3 ? 3.0 : 2.11,
                                                 received, error))
      << error.toStdString() << "\n"
      << run.portText.toStdString();
  int gps = 0;
  int glonass = 0;
  for (const rinexreader::NavRecord& r : received) {
    gps += r.system == 'G';
    glonass += r.system == 'R';
  }
  EXPECT_EQ(gps, recordingGpsEphemerides);
  EXPECT_EQ(glonass, recordingGlonassEphemerides);
  // The port sends what the files hold: each distinct record is one of
  // theirs; a repeated GLONASS ephemeris carries the frame time of its message.
  std::vector<rinexreader::NavRecord> inFiles;
  for (const QString& name : run.version.navigationFiles) {
    const std::vector<rinexreader::NavRecord> records = navigationRecords(
        kvttest::readFile(run.program.path(QStringLiteral("eph/") + name)), name.toStdString());
    inFiles.insert(inFiles.end(), records.begin(), records.end());
  }
  const kvttest::t_navRecords files = kvttest::navRecordsByKey(inFiles);
  std::map<QString, int> seen;
  for (const rinexreader::NavRecord& r : received) {
    SCOPED_TRACE(r.key().toStdString());
    const auto found = files.find(r.key());
    ASSERT_NE(found, files.end());
    ++seen[r.key()];
    ASSERT_EQ(r.values.size(), found->second.values.size());
    for (size_t v = 0; v < r.values.size(); ++v) {
      if (r.system == 'R' && v == rinexreader::glonassFrameTime) {
        EXPECT_EQ(std::fmod(r.values[v].value, glonassFrameTimeStep), 0.0);
        EXPECT_GE(r.values[v].value, found->second.values[v].value);
      } else {
        EXPECT_EQ(r.values[v].value, found->second.values[v].value) << "value " << v;
      }
    }
  }
  EXPECT_EQ(seen.size(), files.size());
}

// --- observation files --------------------------------------------------------

void expectObservationFile(t_run& run) {
  const t_version& version = run.version;
  EXPECT_EQ(QDir(run.program.path(QStringLiteral("rinex"))).entryList(QDir::Files).join(' '),
            observationFile);
  rinexreader::File file;
  QString error;
  ASSERT_TRUE(rinexreader::read(run.observations(observationFile), file, error))
      << error.toStdString();
  EXPECT_EQ(file.version, version.rinex == 3 ? 3.0 : 2.11);
  EXPECT_EQ(file.endOfFile, version.rinex == 3);
  EXPECT_TRUE(file.header.filter(QStringLiteral("TIME OF FIRST OBS"))
                  .value(0)
                  .startsWith(QStringLiteral("  2009    12    18    23    07   00.0000000")))
      << file.header.join('\n').toStdString();
  const std::vector<rinexreader::Epoch> reference = referenceEpochs(version.observationReference);
  expectSameEpochs(file.epochs, reference, version.typeOf, [](size_t) { return qint64(0); });
  expectStrengthDigits(file.epochs);

  // An independent reader takes every epoch, satellite and value back.
  const QByteArray back =
      convbinReadBack(run.program.path(QStringLiteral("rinex/") + observationFile),
                      run.program.path(QStringLiteral("readback.obs")));
  rinexreader::File readBack;
  ASSERT_TRUE(rinexreader::read(back, readBack, error)) << error.toStdString();
  expectSameEpochs(readBack.epochs,
                   withSbasL1Only(referenceEpochs(QStringLiteral("ref/testglo.211o"))), sameType,
                   [](size_t) { return qint64(0); });
}

TEST(ProgramWithoutWindow, WritesTheRecordingAsTheIndependentDecoderAndServesItsEphemerides) {
  // All runs at once, each its own program, caster and directories.
  std::vector<std::unique_ptr<t_run>> runs;
  for (const t_version& version : versions) {
    runs.push_back(std::make_unique<t_run>(version));
    runs.back()->start();
    ASSERT_FALSE(HasFatalFailure());
  }
  for (auto& run : runs) {
    run->finish();
  }
  for (auto& run : runs) {
    SCOPED_TRACE("RINEX " + std::to_string(run->version.rinex) + ", ended by signal " +
                 std::to_string(run->version.endSignal));
    EXPECT_FALSE(run->log().contains(rejectedLine)) << run->program.describe();
    expectObservationFile(*run);
    expectNavigationFiles(*run);
    expectEphemerisPort(*run);
  }
}

}  // namespace
