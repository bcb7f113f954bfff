// The program without window against a real Ntrip caster (str2str) serving the
// RTCM 2 recording of a reference station: its RINEX observation files (2.11
// and 3.00) and its synchronised ASCII output carry the pseudoranges and phases
// that an independent decoder (convbin) read from the same bytes.
#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "castersupport.h"
#include "kvtconst.h"
#include "kvtgpstime.h"
#include "ntripcaster.h"
#include "programrun.h"
#include "rinexreader.h"
#include "rtcm2encoder.h"
#include "testsupport.h"

namespace {

// The recording: 186 epochs at 1 Hz, GPS 2009-12-18 23:12:25 to 23:15:30, GPS-UTC 15 s.
const QDateTime firstEpochUtc(QDate(2009, 12, 18), QTime(23, 12, 10), Qt::UTC);
constexpr int recordingWeek = 1562;
constexpr qint64 lastSecondOfWeek = 515730;  // 23:15:30 on Friday
const QStringList rinexFiles = {QStringLiteral("TEST352X00.09O"), QStringLiteral("TEST352X15.09O")};
constexpr int rotationMinute = 15;  // "15 min" files: 23:00 to 23:15, 23:15 to 23:30

// An epoch goes to RINEX when the first observation of the next one arrives,
// and a second is released to the synchronised output when a newer one
// arrives. So that the last epoch of the recording surely reaches both before
// the run is ended, the stream served goes on with a hand-made GPS epoch one
// second later (one satellite, messages 18 and 19 on L1 and L2). The RINEX
// writer adds that epoch when the run ends; the synchroniser never releases it.
constexpr int carrierPhaseMessage = 18;  // RTCM 10402.3 message types
constexpr int pseudorangeMessage = 19;
constexpr double trailerSecondOfHour = 931.0;  // 23:15:31
constexpr qint64 trailerSecondOfWeek = 515731;
constexpr int trailerSatellite = 3;
constexpr double trailerRangeL1 = 20332120.56;  // m, a multiple of 0.02 m
constexpr double trailerRangeL2 = 20332119.94;
constexpr double trailerPhaseL1 = 1234.5;  // cycles, a multiple of 1/256 cycle
constexpr double trailerPhaseL2 = -987.25;
constexpr quint32 trailerDelayMs = 1000;
const QByteArray lastSyncMark = "1562 515730.0000000";
const QByteArray lastRinex2Mark = " 09 12 18 23 15 30.0000000";
const QByteArray lastRinex3Mark = "> 2009 12 18 23 15 30.0000000";

constexpr int replaySpeed = 10;
// str2str releases the first epoch 4 s of recording time after it opens the
// file, at 10x too soon for a program started afterwards; the caster serves
// it 3 s (real time) later.
constexpr int replayLeadMs = 3000;
// Time-tag file: 64-byte header, 4-byte start time and its 8-byte fraction,
// then per step a little-endian uint32 tick in ms and the uint32 file offset
// reached by then.
constexpr int tagStepsStart = 76;
constexpr int tagStepBytes = 8;

constexpr int patienceMs = 120000;

constexpr double ambiguityCycles = 8388608.0;  // type 18 phases are sent modulo 2^23 cycles
// Both sides print 3 decimals of values that are multiples of 0.02 m (ranges)
// and 1/256 cycle (phases): a difference of one unit of the source shows.
constexpr double printedTolerance = 0.001 + 1e-6;
constexpr size_t problemsShown = 20;

struct t_values {
  double C1 = 0, C2 = 0, P1 = 0, P2 = 0, L1 = 0, L2 = 0, S1 = 0, S2 = 0;  // 0: none
};
// GPS seconds since 1980-01-06 -> satellite ("G03") -> values.
using t_epochs = std::map<qint64, std::map<std::string, t_values>>;
// Where each observation type of a RINEX file goes; other types must be blank.
using t_columns = std::map<QString, double t_values::*>;

const t_columns referenceColumns = {{QStringLiteral("C1C"), &t_values::C1},
                                    {QStringLiteral("L1C"), &t_values::L1},
                                    {QStringLiteral("C2P"), &t_values::P2},
                                    {QStringLiteral("L2P"), &t_values::L2}};
const t_columns rinex2Columns = {
    {QStringLiteral("C1"), &t_values::C1}, {QStringLiteral("C2"), &t_values::C2},
    {QStringLiteral("P1"), &t_values::P1}, {QStringLiteral("P2"), &t_values::P2},
    {QStringLiteral("L1"), &t_values::L1}, {QStringLiteral("L2"), &t_values::L2},
    {QStringLiteral("S1"), &t_values::S1}, {QStringLiteral("S2"), &t_values::S2}};
// No C2 code in this stream: the L2 phase belongs in the P-code columns.
const t_columns rinex3Columns = {
    {QStringLiteral("C1C"), &t_values::C1}, {QStringLiteral("C1P"), &t_values::P1},
    {QStringLiteral("L1C"), &t_values::L1}, {QStringLiteral("S1C"), &t_values::S1},
    {QStringLiteral("C2X"), &t_values::C2}, {QStringLiteral("C2C"), &t_values::C2},
    {QStringLiteral("C2P"), &t_values::P2}, {QStringLiteral("L2P"), &t_values::L2},
    {QStringLiteral("S2P"), &t_values::S2}};

// The bytes of the hand-made epoch, behind two filler words on whose last
// bits the parity of its first header depends.
QByteArray trailerEpoch() {
  rtcm2test::StreamEncoder encoder;
  encoder.word(0);
  encoder.word(0);
  const auto satellite = [](std::uint32_t field) {
    return std::vector<rtcm2test::Satellite>{{trailerSatellite, false, false, field}};
  };
  encoder.observations(carrierPhaseMessage, false, trailerSecondOfHour,
                       satellite(rtcm2test::phaseField(trailerPhaseL1)));
  encoder.observations(pseudorangeMessage, false, trailerSecondOfHour,
                       satellite(rtcm2test::rangeField(trailerRangeL1)));
  encoder.observations(carrierPhaseMessage, true, trailerSecondOfHour,
                       satellite(rtcm2test::phaseField(trailerPhaseL2)));
  encoder.observations(pseudorangeMessage, true, trailerSecondOfHour,
                       satellite(rtcm2test::rangeField(trailerRangeL2)));
  return QByteArray::fromStdString(encoder.bytes);
}

bool writeFile(const QString& name, const QByteArray& bytes) {
  QFile file(name);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The recording and the hand-made epoch behind it, with a last time-tag step
// for the added bytes.
QString servedRecording(const QTemporaryDir& dir) {
  const QString name = dir.filePath(QStringLiteral("testglo.rtcm2"));
  const QByteArray stream =
      kvttest::readFile(kvttest::dataPath(QStringLiteral("streams/testglo.rtcm2"))) +
      trailerEpoch();
  QByteArray tag =
      kvttest::readFile(kvttest::dataPath(QStringLiteral("streams/testglo.rtcm2.tag")));
  if (tag.size() <= tagStepsStart || (tag.size() - tagStepsStart) % tagStepBytes != 0) {
    return QString();
  }
  const quint32 lastTick = qFromLittleEndian<quint32>(tag.constData() + tag.size() - tagStepBytes);
  char step[tagStepBytes];
  qToLittleEndian<quint32>(lastTick + trailerDelayMs, step);
  qToLittleEndian<quint32>(quint32(stream.size()), step + tagStepBytes / 2);
  tag.append(step, tagStepBytes);
  if (!writeFile(name, stream) || !writeFile(name + QStringLiteral(".tag"), tag)) {
    return QString();
  }
  return name;
}

// One run of the program, its wall clock shifted to the time of the recording.
struct t_rinexRun {
  explicit t_rinexRun(bool rinex3) : rinex3(rinex3) {}

  bool start(const QString& entry) {
    // The replay at 10x runs ahead of this clock by at most three minutes:
    // well within the ten minutes the retrieval accepts and the half hour
    // within which the hour of the RTCM 2 time tags is resolved.
    const qint64 shift = firstEpochUtc.toSecsSinceEpoch() - QDateTime::currentSecsSinceEpoch();
    return QDir().mkpath(program.path(QStringLiteral("rinex"))) &&
           program.startProgram(
               {{QStringLiteral("mountPoints"), QStringList{entry}},
                {QStringLiteral("rnxPath"), program.path(QStringLiteral("rinex"))},
                {QStringLiteral("rnxIntr"), QStringLiteral("15 min")},
                {QStringLiteral("rnxV3"), rinex3 ? 2 : 0},
                {QStringLiteral("outFile"), program.path(QStringLiteral("sync.txt"))},
                {QStringLiteral("waitTime"), 1}},
               shift);
  }

  // The last second the program can write has reached both outputs.
  bool finished() const {
    return file(QStringLiteral("sync.txt")).contains(lastSyncMark) &&
           file(QStringLiteral("rinex/") + rinexFiles.last())
               .contains(rinex3 ? lastRinex3Mark : lastRinex2Mark);
  }

  QByteArray file(const QString& name) const { return kvttest::readFile(program.path(name)); }
  std::string describe() const { return program.error.toStdString() + "\n" + program.describe(); }

  const bool rinex3;
  e2etest::t_programRun program;
  bool endedByCtrlC = false;  // with exit code 0
};

qint64 gpsSecond(const rinexreader::Epoch& epoch) {
  const double second = epoch.gpsTime();
  EXPECT_EQ(second, std::round(second)) << "epoch not on a whole second";
  return std::llround(second);
}

// The epochs of RINEX files with each observation type in its column.
t_epochs fromRinex(const std::vector<rinexreader::Epoch>& epochs, const t_columns& columns) {
  t_epochs out;
  for (const rinexreader::Epoch& epoch : epochs) {
    const qint64 second = gpsSecond(epoch);
    EXPECT_EQ(epoch.flag, 0) << second;
    auto& satellites = out[second];
    EXPECT_TRUE(satellites.empty()) << "epoch written twice: " << second;
    for (const rinexreader::Satellite& sat : epoch.satellites) {
      t_values& values = satellites[sat.id.toStdString()];
      for (auto it = sat.values.cbegin(); it != sat.values.cend(); ++it) {
        if (!it.value().present) {
          continue;
        }
        const auto column = columns.find(it.key());
        if (column == columns.end()) {
          ADD_FAILURE() << sat.id.toStdString() << " " << it.key().toStdString() << " at " << second
                        << " must be blank";
          continue;
        }
        values.*(column->second) = it.value().value;
      }
    }
    EXPECT_EQ(satellites.size(), epoch.satellites.size()) << "satellite twice at " << second;
  }
  return out;
}

// The RINEX files of a run: two quarter-hour files, each with its own epochs.
t_epochs fromRinexFiles(const t_rinexRun& run) {
  EXPECT_EQ(QDir(run.program.path(QStringLiteral("rinex"))).entryList(QDir::Files, QDir::Name),
            rinexFiles);
  std::vector<rinexreader::Epoch> epochs;
  for (int i = 0; i < rinexFiles.size(); ++i) {
    rinexreader::File file;
    QString error;
    if (!rinexreader::read(run.file(QStringLiteral("rinex/") + rinexFiles[i]), file, error)) {
      ADD_FAILURE() << rinexFiles[i].toStdString() << ": " << error.toStdString();
      continue;
    }
    EXPECT_EQ(file.version, run.rinex3 ? 3.0 : 2.11);
    EXPECT_EQ(file.endOfFile, run.rinex3) << rinexFiles[i].toStdString();
    for (const rinexreader::Epoch& epoch : file.epochs) {
      EXPECT_EQ(epoch.minute >= rotationMinute, i == 1)
          << rinexFiles[i].toStdString() << " holds " << epoch.minute << ":" << epoch.second;
    }
    epochs.insert(epochs.end(), file.epochs.begin(), file.epochs.end());
  }
  return fromRinex(epochs, run.rinex3 ? rinex3Columns : rinex2Columns);
}

t_epochs fromSyncFile(const QByteArray& text) {
  t_epochs out;
  for (const std::vector<castertest::t_line>& epoch : castertest::splitFile(text)) {
    if (epoch.empty()) {
      ADD_FAILURE() << "epoch without observations";
      continue;
    }
    const qint64 second = epochKey(epoch.front().week, epoch.front().seconds);
    auto& satellites = out[second];
    EXPECT_TRUE(satellites.empty()) << "second released twice: " << second;
    for (const castertest::t_line& line : epoch) {
      EXPECT_EQ(line.statID, "TEST");
      EXPECT_EQ(line.week, recordingWeek);
      EXPECT_EQ(double(line.week) * double(secondsPerWeek) + line.seconds, double(second));
      EXPECT_EQ(line.snr1, 0);
      EXPECT_EQ(line.snr2, 0);
      const std::vector<double>& v = line.values;
      satellites[line.sat] = t_values{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]};
    }
    EXPECT_EQ(satellites.size(), epoch.size()) << "satellite twice at " << second;
  }
  return out;
}

t_epochs fromReference() {
  rinexreader::File file;
  QString error;
  EXPECT_TRUE(rinexreader::read(
      kvttest::readFile(kvttest::dataPath(QStringLiteral("ref/testglo-rtcm2.300o"))), file, error))
      << error.toStdString();
  return fromRinex(file.epochs, referenceColumns);
}

// Difference of two phases modulo the ambiguity, in (-2^22, 2^22].
double phaseDifference(double actual, double source) {
  double d = std::fmod(actual - source, ambiguityCycles);
  if (d > ambiguityCycles / 2) {
    d -= ambiguityCycles;
  } else if (d <= -ambiguityCycles / 2) {
    d += ambiguityCycles;
  }
  return d;
}

class t_problems {
 public:
  void add(const std::string& where, const char* what, double actual, double expected) {
    if (list.size() < problemsShown) {
      list.push_back(where + " " + what + ": " + std::to_string(actual) + " instead of " +
                     std::to_string(expected));
    }
    ++count;
  }
  void expectNone(const std::string& output) const {
    std::string text;
    for (const std::string& line : list) {
      text += line + "\n";
    }
    EXPECT_EQ(count, 0) << output << ":\n" << text;
  }

 private:
  std::vector<std::string> list;
  int count = 0;
};

void checkRange(t_problems& problems, const std::string& where, const char* what, double actual,
                double source) {
  if (std::fabs(actual - source) > printedTolerance) {
    problems.add(where, what, actual, source);
  }
}

// A phase as sent, modulo 2^23 cycles; for GPS resolved to the full phase
// whose ambiguity brings it nearest to the range.
void checkPhase(t_problems& problems, const std::string& where, const char* what, double actual,
                double source, double range, double wavelength) {
  if (source == 0.0 ? actual != 0.0
                    : std::fabs(phaseDifference(actual, source)) > printedTolerance) {
    problems.add(where, what, actual, source);
  }
  if (where[0] == 'G' && source != 0.0 &&
      std::fabs(actual * wavelength - range) > ambiguityCycles / 2 * wavelength) {
    problems.add(where, (std::string(what) + " ambiguity").c_str(), actual * wavelength, range);
  }
}

// Every epoch of the source with its satellites and their values.
void expectSourceValues(const t_epochs& actual, const t_epochs& source, const std::string& output) {
  ASSERT_FALSE(source.empty());
  ASSERT_EQ(source.rbegin()->first, qint64(recordingWeek) * secondsPerWeek + lastSecondOfWeek);
  std::vector<qint64> expectedSeconds;
  for (const auto& epoch : source) {
    expectedSeconds.push_back(epoch.first);
  }
  std::vector<qint64> actualSeconds;
  for (const auto& epoch : actual) {
    actualSeconds.push_back(epoch.first);
  }
  std::vector<qint64> missing;
  std::vector<qint64> extra;
  std::set_difference(expectedSeconds.begin(), expectedSeconds.end(), actualSeconds.begin(),
                      actualSeconds.end(), std::back_inserter(missing));
  std::set_difference(actualSeconds.begin(), actualSeconds.end(), expectedSeconds.begin(),
                      expectedSeconds.end(), std::back_inserter(extra));
  ASSERT_TRUE(missing.empty() && extra.empty())
      << output << ": seconds missing " << ::testing::PrintToString(missing) << ", unexpected "
      << ::testing::PrintToString(extra);

  t_problems problems;
  for (const auto& [second, satellites] : actual) {
    const auto& sourceSatellites = source.at(second);
    std::vector<std::string> names;
    std::vector<std::string> sourceNames;
    for (const auto& sat : satellites) {
      names.push_back(sat.first);
    }
    for (const auto& sat : sourceSatellites) {
      sourceNames.push_back(sat.first);
    }
    EXPECT_EQ(names, sourceNames) << output << " at " << second % secondsPerWeek;
    for (const auto& [name, v] : satellites) {
      const auto found = sourceSatellites.find(name);
      if (found == sourceSatellites.end()) {
        continue;
      }
      const t_values& s = found->second;
      const std::string where = name + " at " + std::to_string(second % secondsPerWeek);
      checkRange(problems, where, "C1", v.C1, s.C1);
      checkRange(problems, where, "P2", v.P2, s.P2);
      // The station sends C/A on L1 and P on L2, no signal strengths.
      checkRange(problems, where, "C2", v.C2, 0.0);
      checkRange(problems, where, "P1", v.P1, 0.0);
      checkRange(problems, where, "S1", v.S1, 0.0);
      checkRange(problems, where, "S2", v.S2, 0.0);
      checkPhase(problems, where, "L1", v.L1, s.L1, v.C1, t_CST::lambda1);
      checkPhase(problems, where, "L2", v.L2, s.L2, v.P2, t_CST::lambda2);
    }
  }
  problems.expectNone(output);
}

// The hand-made epoch, written when the run ended, taken out of the RINEX epochs.
void expectTrailerEpoch(t_epochs& rinex, const std::string& output) {
  const auto trailer = rinex.find(qint64(recordingWeek) * secondsPerWeek + trailerSecondOfWeek);
  ASSERT_NE(trailer, rinex.end()) << output << ": the last epoch is lost at the end of the run";
  char name[8];
  std::snprintf(name, sizeof name, "G%02d", trailerSatellite);
  ASSERT_EQ(trailer->second.size(), 1u) << output;
  ASSERT_EQ(trailer->second.begin()->first, name) << output;
  const t_values& v = trailer->second.begin()->second;
  t_problems problems;
  const std::string where = std::string(name) + " at " + std::to_string(trailerSecondOfWeek);
  checkRange(problems, where, "C1", v.C1, trailerRangeL1);
  checkRange(problems, where, "P2", v.P2, trailerRangeL2);
  checkPhase(problems, where, "L1", v.L1, trailerPhaseL1, v.C1, t_CST::lambda1);
  checkPhase(problems, where, "L2", v.L2, trailerPhaseL2, v.P2, t_CST::lambda2);
  problems.expectNone(output);
  rinex.erase(trailer);
}

void expectCleanRun(const t_rinexRun& run) {
  EXPECT_TRUE(run.endedByCtrlC) << run.describe();
  EXPECT_TRUE(run.file(QStringLiteral("stdout.txt")).contains("Program Interrupted by Ctrl-C\n"));
  const QByteArray errors = run.file(QStringLiteral("stderr.txt"));
  EXPECT_FALSE(errors.contains("Sanitizer") || errors.contains("runtime error")) << run.describe();
  const QByteArray log = run.file(QStringLiteral("kvt.log"));
  EXPECT_TRUE(log.contains(" Get Data: TEST in RTCM 2.x format\n")) << run.describe();
  for (const char* unwanted : {"Wrong observation epoch", "old epoch", "reconnecting", "Timeout"}) {
    EXPECT_FALSE(log.contains(unwanted)) << unwanted << "\n" << run.describe();
  }
}

TEST(Rtcm2NoWindow, RinexFilesAndSynchronisedOutputCarryTheSourceValues) {
  QTemporaryDir served;
  const QString recording = servedRecording(served);
  ASSERT_FALSE(recording.isEmpty());
  kvttest::NtripCaster caster;
  ASSERT_TRUE(caster.start({recording, QStringLiteral("TEST"), QStringLiteral("user"),
                            QStringLiteral("pass"), replaySpeed, 0, replayLeadMs}))
      << caster.error().toStdString();
  const QString entry = caster.entryUrl(QStringLiteral("user"), QStringLiteral("pass")) +
                        QStringLiteral(" RTCM_2.3 35.68 139.77 no");

  // Two runs from the same caster at the same time: RINEX 2.11 and RINEX 3.00.
  t_rinexRun rinex2(false);
  t_rinexRun rinex3(true);
  ASSERT_TRUE(rinex2.start(entry)) << rinex2.describe();
  ASSERT_TRUE(rinex3.start(entry)) << rinex3.describe();
  const bool finished = rinex2.program.waitUntil([&] { return rinex2.finished(); }, patienceMs) &&
                        rinex3.program.waitUntil([&] { return rinex3.finished(); }, patienceMs);
  rinex2.endedByCtrlC = rinex2.program.interrupt();
  rinex3.endedByCtrlC = rinex3.program.interrupt();
  caster.stop();
  ASSERT_TRUE(finished) << "RINEX 2 run:\n"
                        << rinex2.describe() << "RINEX 3 run:\n"
                        << rinex3.describe();
  expectCleanRun(rinex2);
  expectCleanRun(rinex3);

  const t_epochs source = fromReference();
  ASSERT_EQ(source.size(), 186u);
  for (const t_rinexRun* run : {&rinex2, &rinex3}) {
    const std::string output = run->rinex3 ? "RINEX 3.00" : "RINEX 2.11";
    t_epochs rinex = fromRinexFiles(*run);
    expectTrailerEpoch(rinex, output);
    expectSourceValues(rinex, source, output);
  }
  expectSourceValues(fromSyncFile(rinex2.file(QStringLiteral("sync.txt"))), source,
                     "synchronised output");
  EXPECT_EQ(rinex3.file(QStringLiteral("sync.txt")), rinex2.file(QStringLiteral("sync.txt")));
}

}  // namespace
