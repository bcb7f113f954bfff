// The program without window ("kvt -nw") against real Ntrip casters (str2str)
// serving the four MSM streams, its wall clock at the recordings' dates: the
// RINEX 3.04 files hold every value of the independent decoder's RINEX 3.03 and
// GLONASS phases equal to those of the legacy stream of the same receiver log
// up to whole cycles per pass; the RINEX 2.11 file and both synchronised
// outputs carry the GPS and GLONASS values by the legacy mapping; the
// navigation files hold the reference's records.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "castersupport.h"
#include "navreference.h"
#include "ntripcaster.h"
#include "programrun.h"
#include "rinexreader.h"
#include "testsupport.h"

namespace {

// str2str releases the recordings twenty times faster than recorded: the 129 s
// of the Javad log take 6.5 s. The lead lets both programs join first.
constexpr int replaySpeed = 20;
constexpr int replayLeadMs = 4000;
constexpr int patienceMs = 90000;
constexpr int waitTime = 1;
// Both sides print 3 decimals.
constexpr double printedTolerance = 0.001 + 1e-6;
// The legacy stream's GLONASS phases have 0.0005 m units (0.003 cycles).
constexpr double wholeCycleTolerance = 0.01;

struct t_stream {
  const char* recording;  // below tests/data/streams, beside its ".tag"
  const char* reference;  // below tests/data/ref: RINEX 3.03 of the same bytes
  const char* legacy;     // the legacy stream's reference of the same receiver log
  const char* mountPoint;
  QDateTime firstEpochGps;
  int gpsMinusUtc;
  int epochs;
};

const QDateTime oemvStart(QDate(2009, 12, 18), QTime(23, 7, 0), Qt::UTC);
const QDateTime javadStart(QDate(2011, 1, 15), QTime(2, 26, 43), Qt::UTC);

const t_stream streams[] = {
    {"oemv-msm4.rtcm3", "oemv-msm4.303o", "oemv-1004", "OEM4", oemvStart, 15, 46},
    {"oemv-msm7.rtcm3", "oemv-msm7.303o", "oemv-1004", "OEM7", oemvStart, 15, 46},
    {"javad-msm4.rtcm3", "javad-msm4.303o", "javad-1004", "JAV4", javadStart, 15, 129},
    {"javad-msm7.rtcm3", "javad-msm7.303o", "javad-1004", "JAV7", javadStart, 15, 129},
};

rinexreader::File readObservations(const QByteArray& text, const std::string& what) {
  rinexreader::File file;
  QString error;
  EXPECT_TRUE(rinexreader::read(text, file, error)) << what << ": " << error.toStdString();
  return file;
}

rinexreader::File referenceFile(const QString& name) {
  return readObservations(kvttest::readFile(kvttest::dataPath(QStringLiteral("ref/") + name)),
                          name.toStdString());
}

kvttest::t_navRecords navigation(const QByteArray& text, const std::string& what) {
  rinexreader::NavFile file;
  QString error;
  EXPECT_TRUE(rinexreader::readNavigation(text, file, error))
      << what << ": " << error.toStdString();
  return kvttest::navRecordsByKey(file.records);
}

qint64 gpsSecond(const rinexreader::Time& time) { return std::llround(time.gpsTime()); }

// The value of a type in a satellite of a file; false when blank or absent.
bool valueOf(const rinexreader::Satellite& sat, const QString& type, double& value) {
  const auto found = sat.values.find(type);
  if (found == sat.values.end() || !found->present) {
    return false;
  }
  value = found->value;
  return true;
}

// Satellites of an epoch by id.
std::map<QString, const rinexreader::Satellite*> byId(const rinexreader::Epoch& epoch) {
  std::map<QString, const rinexreader::Satellite*> satellites;
  for (const rinexreader::Satellite& sat : epoch.satellites) {
    EXPECT_TRUE(satellites.emplace(sat.id, &sat).second) << sat.id.toStdString() << " twice";
  }
  return satellites;
}

// The legacy field of a GPS or GLONASS satellite from the RINEX 3 types of the
// reference: the first of the types that has a value.
struct t_legacyField {
  const char* field;  // RINEX 2.11 type
  const char* gps;    // RINEX 3 types in order of preference
  const char* glonass;
};
const t_legacyField legacyFields[] = {
    {"C1", "C1C", "C1C"},
    {"P1", "C1W C1P", "C1P"},
    {"C2", "C2X C2L C2S C2C", "C2C"},
    {"P2", "C2W C2P", "C2P"},
    {"L1", "L1C L1W L1P", "L1C L1P"},
    {"L2", "L2W L2P L2X L2L L2S L2C", "L2P L2C"},
    {"S1", "S1C S1W S1P", "S1C S1P"},
    {"S2", "S2W S2P S2X S2L S2S S2C", "S2P S2C"},
};

bool legacyValue(const rinexreader::Satellite& sat, const t_legacyField& field, double& value) {
  for (const QString& type : QString::fromLatin1(sat.system() == 'R' ? field.glonass : field.gps)
                                 .split(QLatin1Char(' '))) {
    if (valueOf(sat, type, value)) {
      return true;
    }
  }
  return false;
}

// One stream, one caster and two programs: RINEX 3.04 with a mixed navigation
// file, and RINEX 2.11 with 2.11 navigation files and the synchronised outputs.
struct t_streamRun {
  explicit t_streamRun(const t_stream& stream) : stream(stream) {}

  void start() {
    kvttest::NtripCaster::Options options;
    options.file =
        kvttest::dataPath(QStringLiteral("streams/") + QString::fromLatin1(stream.recording));
    options.mountPoint = QString::fromLatin1(stream.mountPoint);
    options.speed = replaySpeed;
    options.leadMs = replayLeadMs;
    ASSERT_TRUE(caster.start(options)) << caster.error().toStdString();
    const QString entry = caster.entryUrl(QStringLiteral("user"), QStringLiteral("pass")) +
                          QStringLiteral(" RTCM_3.0 35.68 139.77 no");
    syncPort = kvttest::freePort();
    const qint64 shift = stream.firstEpochGps.addSecs(-stream.gpsMinusUtc).toSecsSinceEpoch() -
                         QDateTime::currentSecsSinceEpoch();
    for (int v = 0; v < 2; ++v) {
      e2etest::t_programRun& run = runs[v];
      ASSERT_TRUE(QDir().mkpath(run.path(QStringLiteral("rinex"))));
      ASSERT_TRUE(QDir().mkpath(run.path(QStringLiteral("eph"))));
      QVariantMap settings{{QStringLiteral("mountPoints"), QStringList{entry}},
                           {QStringLiteral("rnxPath"), run.path(QStringLiteral("rinex"))},
                           {QStringLiteral("rnxIntr"), QStringLiteral("1 day")},
                           {QStringLiteral("rnxV3"), v == 0 ? 2 : 0},
                           {QStringLiteral("ephPath"), run.path(QStringLiteral("eph"))},
                           {QStringLiteral("ephIntr"), QStringLiteral("1 day")},
                           {QStringLiteral("ephV3"), v == 0 ? 2 : 0}};
      if (v == 1) {
        settings.insert(QStringLiteral("outFile"), run.path(QStringLiteral("sync.txt")));
        settings.insert(QStringLiteral("outPort"), QString::number(syncPort));
        settings.insert(QStringLiteral("waitTime"), waitTime);
      }
      ASSERT_TRUE(run.startProgram(settings, shift)) << run.error.toStdString();
    }
    ASSERT_TRUE(runs[1].waitUntil(
        [&]() {
          client = std::make_unique<castertest::t_streamReader>(syncPort);
          return client->connected();
        },
        patienceMs))
        << runs[1].describe();
    const QByteArray joined = " Get Data: " + QByteArray(stream.mountPoint) + " in RTCM 3.x format";
    for (e2etest::t_programRun& run : runs) {
      ASSERT_TRUE(run.waitUntil([&]() { return log(run).contains(joined); }, patienceMs))
          << run.describe();
    }
    EXPECT_TRUE(observations(runs[0]).isEmpty()) << "the replay began before the programs joined";
  }

  // Waits for the last but one epoch in both files and the last released
  // second in the synchronised file, then ends both programs with Ctrl-C.
  void finish() {
    const QDateTime lastButOne = stream.firstEpochGps.addSecs(stream.epochs - 2);
    const QByteArray mark3 =
        lastButOne.toString(QStringLiteral("> yyyy MM dd hh mm ss")).toLatin1();
    const QByteArray mark2 = lastButOne.toString(QStringLiteral(" yy MM dd hh mm ss")).toLatin1();
    EXPECT_TRUE(
        runs[0].waitUntil([&]() { return observations(runs[0]).contains(mark3); }, patienceMs))
        << runs[0].describe();
    EXPECT_TRUE(
        runs[1].waitUntil([&]() { return observations(runs[1]).contains(mark2); }, patienceMs))
        << runs[1].describe();
    const QByteArray lastReleased = " " + QByteArray::number(lastButOneSeconds(), 'f', 7) + " ";
    EXPECT_TRUE(runs[1].waitUntil([&]() { return sync().contains(lastReleased); }, patienceMs))
        << runs[1].describe();
    for (e2etest::t_programRun& run : runs) {
      EXPECT_TRUE(run.interrupt()) << run.error.toStdString() << run.describe();
      EXPECT_FALSE(log(run).contains("Wrong observation epoch")) << run.describe();
    }
    portBytes = client->received();
  }

  double lastButOneSeconds() const {
    rinexreader::Time time;
    const QDateTime t = stream.firstEpochGps.addSecs(stream.epochs - 2);
    time.year = t.date().year();
    time.month = t.date().month();
    time.day = t.date().day();
    time.hour = t.time().hour();
    time.minute = t.time().minute();
    time.second = t.time().second();
    return time.secondsOfWeek();
  }

  // Daily files: the day of year, interval code 0, the two-digit year.
  static QString dailyName(const QString& prefix, const QDate& day, char letter) {
    return prefix + QStringLiteral("%1").arg(day.dayOfYear(), 3, 10, QLatin1Char('0')) +
           QStringLiteral("0.") +
           QStringLiteral("%1").arg(day.year() % 100, 2, 10, QLatin1Char('0')) +
           QLatin1Char(letter);
  }
  // Named by the GPS date of the data.
  QString observationName() const {
    return dailyName(QString::fromLatin1(stream.mountPoint), stream.firstEpochGps.date(), 'O');
  }
  // Named by the host's UTC date.
  QString navigationName(char letter) const {
    return dailyName(QStringLiteral("BRDC"),
                     stream.firstEpochGps.addSecs(-stream.gpsMinusUtc).date(), letter);
  }

  static QByteArray log(const e2etest::t_programRun& run) {
    return kvttest::readFile(run.path(QStringLiteral("kvt.log")));
  }
  QByteArray observations(const e2etest::t_programRun& run) const {
    return kvttest::readFile(run.path(QStringLiteral("rinex/") + observationName()));
  }
  QByteArray sync() const { return kvttest::readFile(runs[1].path(QStringLiteral("sync.txt"))); }
  QByteArray navigation(const e2etest::t_programRun& run, char letter) const {
    return kvttest::readFile(run.path(QStringLiteral("eph/") + navigationName(letter)));
  }

  const t_stream& stream;
  kvttest::NtripCaster caster;
  e2etest::t_programRun runs[2];  // RINEX 3.04, RINEX 2.11 with the synchronised outputs
  int syncPort = 0;
  std::unique_ptr<castertest::t_streamReader> client;
  QByteArray portBytes;
};

// Every epoch and satellite of the reference, every value of it in ours.
void expectReferenceValues(const rinexreader::File& ours, const rinexreader::File& reference) {
  EXPECT_EQ(ours.version, 3.04);
  ASSERT_EQ(ours.epochs.size(), reference.epochs.size());
  int compared = 0;
  for (size_t e = 0; e < ours.epochs.size(); ++e) {
    const rinexreader::Epoch& mine = ours.epochs[e];
    const rinexreader::Epoch& theirs = reference.epochs[e];
    ASSERT_EQ(gpsSecond(mine), gpsSecond(theirs)) << e;
    const auto satellites = byId(mine);
    ASSERT_EQ(satellites.size(), theirs.satellites.size()) << e;
    for (const rinexreader::Satellite& sat : theirs.satellites) {
      const auto found = satellites.find(sat.id);
      ASSERT_NE(found, satellites.end()) << e << " " << sat.id.toStdString();
      for (auto it = sat.values.cbegin(); it != sat.values.cend(); ++it) {
        double value = 0.0;
        if (!it.value().present) {
          continue;
        }
        EXPECT_TRUE(valueOf(*found->second, it.key(), value))
            << e << " " << sat.id.toStdString() << " " << it.key().toStdString();
        EXPECT_NEAR(value, it.value().value, printedTolerance)
            << e << " " << sat.id.toStdString() << " " << it.key().toStdString();
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 1000);
}

// The GLONASS phases of ours minus those of the legacy stream's reference: a
// whole number of cycles, the same within each pass (a loss of lock of ours
// may begin a new one). What the comparison shows goes to the test's record.
void expectGlonassPhasesOfTheLegacyStream(const rinexreader::File& ours,
                                          const rinexreader::File& legacy,
                                          const std::string& name) {
  std::map<qint64, const rinexreader::Epoch*> legacyEpochs;
  for (const rinexreader::Epoch& epoch : legacy.epochs) {
    legacyEpochs[gpsSecond(epoch)] = &epoch;
  }
  std::map<std::string, double> passOffset;
  double largestResidual = 0.0;
  int pairs = 0;
  int passes = 0;
  std::set<double> offsets;
  for (const rinexreader::Epoch& epoch : ours.epochs) {
    const auto legacyEpoch = legacyEpochs.find(gpsSecond(epoch));
    ASSERT_NE(legacyEpoch, legacyEpochs.end());
    const auto legacySatellites = byId(*legacyEpoch->second);
    for (const rinexreader::Satellite& sat : epoch.satellites) {
      const auto old = legacySatellites.find(sat.id);
      if (sat.system() != 'R' || old == legacySatellites.end()) {
        continue;
      }
      double p2 = 0.0;
      const bool l2WithP = valueOf(*old->second, QStringLiteral("P2"), p2);
      const std::pair<QString, QString> phases[] = {
          {QStringLiteral("L1"), QStringLiteral("L1C")},
          {QStringLiteral("L2"), l2WithP ? QStringLiteral("L2P") : QStringLiteral("L2C")}};
      for (const auto& [legacyType, type] : phases) {
        double mine = 0.0;
        double theirs = 0.0;
        if (!valueOf(sat, type, mine) || !valueOf(*old->second, legacyType, theirs)) {
          continue;
        }
        const std::string key = sat.id.toStdString() + " " + type.toStdString();
        const double difference = mine - theirs;
        const bool lossOfLock = sat.values.value(type).lli != ' ';
        auto offset = passOffset.find(key);
        if (offset == passOffset.end() || lossOfLock) {
          offset = passOffset.insert_or_assign(key, std::round(difference)).first;
          offsets.insert(offset->second + 0.0);  // no "-0"
          ++passes;
        }
        const double residual = std::fabs(difference - offset->second);
        largestResidual = std::max(largestResidual, residual);
        EXPECT_LT(residual, wholeCycleTolerance) << gpsSecond(epoch) << " " << key;
        ++pairs;
      }
    }
  }
  EXPECT_GT(pairs, int(ours.epochs.size()));
  std::ostringstream offsetText;
  for (double offset : offsets) {
    offsetText << offset << " ";
  }
  ::testing::Test::RecordProperty(name + "_glonass_pairs", pairs);
  ::testing::Test::RecordProperty(name + "_glonass_passes", passes);
  ::testing::Test::RecordProperty(name + "_glonass_whole_cycle_offsets", offsetText.str());
  ::testing::Test::RecordProperty(name + "_glonass_largest_residual_millicycles",
                                  int(std::lround(largestResidual * 1000)));
}

// RINEX 2.11 and the two synchronised outputs: the legacy fields by the
// mapping, and none where the reference has no value.
void expectLegacyFields(const rinexreader::File& ours, const rinexreader::File& reference) {
  EXPECT_EQ(ours.version, 2.11);
  ASSERT_EQ(ours.epochs.size(), reference.epochs.size());
  int compared = 0;
  for (size_t e = 0; e < ours.epochs.size(); ++e) {
    const auto satellites = byId(ours.epochs[e]);
    ASSERT_EQ(satellites.size(), reference.epochs[e].satellites.size()) << e;
    for (const rinexreader::Satellite& sat : reference.epochs[e].satellites) {
      const auto found = satellites.find(sat.id);
      ASSERT_NE(found, satellites.end()) << e << " " << sat.id.toStdString();
      for (const t_legacyField& field : legacyFields) {
        double expected = 0.0;
        double actual = 0.0;
        if (!legacyValue(sat, field, expected)) {
          // Nor ours (the 2.11 writer prints a missing value as 0.000): GLONASS
          // phases, for one, wait for the satellite's channel in both.
          if (valueOf(*found->second, QString::fromLatin1(field.field), actual)) {
            EXPECT_EQ(actual, 0.0) << e << " " << sat.id.toStdString() << " " << field.field;
          }
          continue;
        }
        EXPECT_TRUE(valueOf(*found->second, QString::fromLatin1(field.field), actual))
            << e << " " << sat.id.toStdString() << " " << field.field;
        EXPECT_NEAR(actual, expected, printedTolerance)
            << e << " " << sat.id.toStdString() << " " << field.field;
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 1000);
}

double printed(double value) { return std::round(value * 1000.0) / 1000.0; }

// The released seconds (all but the last) of the ASCII file and the port, as the 2.11 file has
// them.
void expectSynchronisedOutputs(const t_streamRun& run, const rinexreader::File& rinex2) {
  const auto lines = castertest::splitFile(run.sync());
  const auto records = castertest::splitStream(run.portBytes);
  ASSERT_EQ(lines.size(), size_t(run.stream.epochs - 1));
  ASSERT_EQ(records.size(), lines.size());
  const char* const fields[] = {"C1", "C2", "P1", "P2", "L1", "L2", "S1", "S2"};
  double castertest::t_record::*const members[] = {
      &castertest::t_record::C1, &castertest::t_record::C2, &castertest::t_record::P1,
      &castertest::t_record::P2, &castertest::t_record::L1, &castertest::t_record::L2,
      &castertest::t_record::S1, &castertest::t_record::S2};
  for (size_t e = 0; e < lines.size(); ++e) {
    const auto satellites = byId(rinex2.epochs[e]);
    ASSERT_EQ(lines[e].size(), satellites.size()) << e;
    ASSERT_EQ(records[e].size(), satellites.size()) << e;
    for (size_t i = 0; i < lines[e].size(); ++i) {
      const castertest::t_line& line = lines[e][i];
      const castertest::t_record& record = records[e][i];
      const auto sat = satellites.find(QString::fromStdString(line.sat));
      ASSERT_NE(sat, satellites.end()) << e << " " << line.sat;
      EXPECT_EQ(line.seconds, rinex2.epochs[e].secondsOfWeek());
      EXPECT_EQ(record.GPSWeeks, line.seconds);
      EXPECT_EQ(QString::asprintf("%c%02d", record.satSys, record.satNum).toStdString(), line.sat);
      for (size_t f = 0; f < std::size(fields); ++f) {
        double expected = 0.0;
        if (!valueOf(*sat->second, QString::fromLatin1(fields[f]), expected)) {
          expected = 0.0;
        }
        EXPECT_EQ(line.values[f], expected) << e << " " << line.sat << " " << fields[f];
        EXPECT_EQ(printed(record.*members[f]), expected)
            << e << " " << line.sat << " " << fields[f];
      }
    }
  }
}

void expectNavigationFiles(const t_streamRun& run) {
  const QString legacy = QString::fromLatin1(run.stream.legacy);
  const auto reference = [&](const char* extension) {
    return kvttest::readFile(
        kvttest::dataPath(QStringLiteral("ref/") + legacy + QLatin1Char('.') + extension));
  };
  // Only GPS and GLONASS ephemerides in these streams: the mixed file stays 3.00.
  const QByteArray mixed = run.navigation(run.runs[0], 'P');
  EXPECT_TRUE(mixed.startsWith("     3.00           N: GNSS NAV DATA"));
  kvttest::expectSameNavRecords(navigation(mixed, "mixed"),
                                kvttest::gpsAndGlonassOnly(navigation(reference("300p"), "300p")),
                                3);
  kvttest::expectSameNavRecords(navigation(run.navigation(run.runs[1], 'N'), "N"),
                                navigation(reference("211n"), "211n"), 2);
  kvttest::expectSameNavRecords(navigation(run.navigation(run.runs[1], 'G'), "G"),
                                navigation(reference("211g"), "211g"), 2);
}

TEST(MsmStreamsNoWindow, FilesAndOutputsAsTheIndependentDecoderAndTheLegacyStreams) {
  std::vector<std::unique_ptr<t_streamRun>> runs;
  for (const t_stream& stream : streams) {
    runs.push_back(std::make_unique<t_streamRun>(stream));
    runs.back()->start();
    ASSERT_FALSE(HasFatalFailure()) << stream.recording;
  }
  for (auto& run : runs) {
    run->finish();
  }
  for (auto& run : runs) {
    const std::string name = run->stream.recording;
    SCOPED_TRACE(name);
    const rinexreader::File rinex3 =
        readObservations(run->observations(run->runs[0]), name + " RINEX 3.04");
    const rinexreader::File rinex2 =
        readObservations(run->observations(run->runs[1]), name + " RINEX 2.11");
    const rinexreader::File reference = referenceFile(QString::fromLatin1(run->stream.reference));
    expectReferenceValues(rinex3, reference);
    expectGlonassPhasesOfTheLegacyStream(
        rinex3, referenceFile(QString::fromLatin1(run->stream.legacy) + QStringLiteral(".211o")),
        name.substr(0, name.find('.')));
    expectLegacyFields(rinex2, reference);
    expectSynchronisedOutputs(*run, rinex2);
    expectNavigationFiles(*run);
  }
}

}  // namespace
