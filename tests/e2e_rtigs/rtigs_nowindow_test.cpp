// The program without window against a real Ntrip caster (str2str) serving an
// RTIGS stream made of a reference station's RINEX files: the RINEX
// observation and navigation files it writes hold the reference values, field
// by field, to the precision that an RTIGS record carries.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>

#include "kvtconst.h"
#include "kvtgpstime.h"
#include "kvtutils.h"
#include "programrun.h"
#include "rinexreader.h"
#include "rtigs_stream.h"
#include "testsupport.h"

namespace {

constexpr int leadMs = 3000;         // the program is connected before the first epoch
constexpr int epochIntervalMs = 40;  // 25 times real time: 186 epochs in 7.4 s
constexpr int patienceMs = 60000;
constexpr int64_t rinexInterval = 900;  // "15 min"
constexpr int64_t toeUnit = 16;         // s, IS-GPS-200 table 20-III
constexpr double pi = 3.141592653589793;

// What an RTIGS record carries: whole millimetres of range, phase residuals in
// units of 0.00002 m, whole dB-Hz of signal strength.
constexpr double rangeTolerance = 0.0005;
constexpr double residualUnit = 0.00002;
constexpr double strengthTolerance = 0.5;
constexpr int strengthDigitMax = 9;
constexpr int strengthFullScale = 60;  // dB-Hz of digit 9

const QDateTime gpsStart(QDate(1980, 1, 6), QTime(0, 0), Qt::UTC);
const QString mountPoint = QStringLiteral("RTIGS");

// The GPS second of an epoch or a navigation record, since 1980-01-06.
int64_t gpsSeconds(const rinexreader::Time& time) {
  EXPECT_EQ(time.second, std::round(time.second)) << "not a whole second";
  return std::llround(time.gpsTime());
}

QDateTime gpsDateTime(int64_t seconds) { return gpsStart.addSecs(seconds); }

QDateTime utcOfGps(int64_t seconds) {
  return gpsDateTime(seconds - rtigstest::gpsUtcOffset(seconds));
}

int64_t gpsNow() {
  const int64_t utcAsGps = gpsStart.secsTo(kvtClock::currentDateTimeUtc());
  return utcAsGps + rtigstest::gpsUtcOffset(utcAsGps);
}

// A RINEX 2.11 GPS or a RINEX 3.00 navigation file.
bool readTypeNNavigation(const QByteArray& text, rinexreader::NavFile& file, QString& error) {
  if (!rinexreader::readNavigation(text, file, error)) {
    return false;
  }
  if (file.type != 'N') {
    error = QStringLiteral("not a navigation file of type N: \"%1\"").arg(file.header.value(0));
    return false;
  }
  return true;
}

// --- The reference: the RINEX files the stream is made of ------------------

struct t_reference {
  rinexreader::File obs;
  std::map<int64_t, const rinexreader::Epoch*> epochs;  // by GPS second
  rinexreader::NavFile nav;
  std::map<int, const rinexreader::NavRecord*> navByPrn;
  int64_t firstEpoch = 0;
  int64_t lastEpoch = 0;
};

// Read once; the maps point into the files, so the record stays where it was built.
const t_reference& reference() {
  static const std::unique_ptr<const t_reference> ref = [] {
    auto r = std::make_unique<t_reference>();
    QString error;
    EXPECT_TRUE(
        rinexreader::read(kvttest::readFile(kvttest::dataPath("ref/testglo.211o")), r->obs, error))
        << error.toStdString();
    EXPECT_TRUE(readTypeNNavigation(kvttest::readFile(kvttest::dataPath("ref/testglo.211n")),
                                    r->nav, error))
        << error.toStdString();
    for (const rinexreader::Epoch& epoch : r->obs.epochs) {
      r->epochs[gpsSeconds(epoch)] = &epoch;
    }
    for (const rinexreader::NavRecord& record : r->nav.records) {
      r->navByPrn[record.number] = &record;
    }
    if (!r->epochs.empty()) {
      r->firstEpoch = r->epochs.begin()->first;
      r->lastEpoch = r->epochs.rbegin()->first;
    }
    return r;
  }();
  return *ref;
}

// The stream: the GPS observations and ephemerides of the reference files as
// RTIGS records, moved by shift seconds (a multiple of 16 s).
rtigstest::Stream makeStream(int64_t shift) {
  std::vector<rtigstest::ObsEpoch> epochs =
      rtigstest::readRinex2Obs(kvttest::dataPath("ref/testglo.211o"));
  std::vector<rtigstest::NavRecord> navs =
      rtigstest::readRinex2GpsNav(kvttest::dataPath("ref/testglo.211n"));
  rtigstest::shiftObs(epochs, shift);
  rtigstest::shiftNav(navs, shift);
  return rtigstest::buildStream(epochs, navs);
}

// --- The program's files -----------------------------------------------------

// The records of GPS satellites; the RTIGS stream carries no others.
std::size_t gpsRecords(const rinexreader::NavFile& file) {
  return std::size_t(
      std::count_if(file.records.begin(), file.records.end(),
                    [](const rinexreader::NavRecord& r) { return r.system == 'G'; }));
}

struct t_output {
  QStringList obsNames;
  std::vector<rinexreader::File> obs;
  QStringList navNames;
  std::vector<rinexreader::NavFile> nav;
};

bool readOutput(const e2etest::t_programRun& run, bool rinex3, t_output& out, QString& error) {
  out = t_output();
  out.obsNames = run.files(QStringLiteral("rinex"), QStringLiteral("*.??O"));
  for (const QString& name : out.obsNames) {
    out.obs.emplace_back();
    if (!rinexreader::read(kvttest::readFile(name), out.obs.back(), error)) {
      error = name + QStringLiteral(": ") + error;
      return false;
    }
  }
  out.navNames =
      run.files(QStringLiteral("nav"), rinex3 ? QStringLiteral("*.??P") : QStringLiteral("*.??N"));
  for (const QString& name : out.navNames) {
    out.nav.emplace_back();
    if (!readTypeNNavigation(kvttest::readFile(name), out.nav.back(), error)) {
      error = name + QStringLiteral(": ") + error;
      return false;
    }
  }
  return true;
}

// Every ephemeris and every epoch but the last have been written. An epoch is
// written when the next one begins, so by then the last one has arrived; the
// program writes it when the run ends.
bool outputComplete(const e2etest::t_programRun& run, bool rinex3, int64_t shift) {
  t_output out;
  QString error;
  if (!readOutput(run, rinex3, out, error)) {
    return false;  // a file in the middle of a line
  }
  const int64_t awaited = reference().lastEpoch - 1 + shift;
  bool epochWritten = false;
  for (const rinexreader::File& file : out.obs) {
    for (const rinexreader::Epoch& epoch : file.epochs) {
      epochWritten = epochWritten || gpsSeconds(epoch) == awaited;
    }
  }
  std::size_t records = 0;
  for (const rinexreader::NavFile& file : out.nav) {
    records += gpsRecords(file);
  }
  return epochWritten && records >= reference().nav.records.size();
}

// --- Observations ------------------------------------------------------------

enum class t_kind { range, phase1, phase2, strength, zero, blank };

struct t_column {
  const char* type;    // in the program's file
  const char* source;  // reference type it comes from
  t_kind kind;
  const char* strengthOf;  // phases: the type whose value gives the signal-strength digit
};

// RINEX 2.11: C1 C2 P1 P2 L1 L2 S1 S2. The reference has no P1: the stream
// carries P1 = C/A. RTIGS has no C2, which is written as 0.000.
const std::vector<t_column> columnsV2 = {
    {"C1", "C1", t_kind::range, nullptr},    {"C2", nullptr, t_kind::zero, nullptr},
    {"P1", "C1", t_kind::range, nullptr},    {"P2", "P2", t_kind::range, nullptr},
    {"L1", "L1", t_kind::phase1, "S1"},      {"L2", "L2", t_kind::phase2, "S2"},
    {"S1", "S1", t_kind::strength, nullptr}, {"S2", "S2", t_kind::strength, nullptr}};

// RINEX 3.00 GPS: with P2 present the L2 phase and strength are in the P columns.
const std::vector<t_column> columnsV3 = {
    {"C1C", "C1", t_kind::range, nullptr},    {"C1P", "C1", t_kind::range, nullptr},
    {"L1C", "L1", t_kind::phase1, "S1C"},     {"S1C", "S1", t_kind::strength, nullptr},
    {"C2X", nullptr, t_kind::zero, nullptr},  {"C2P", "P2", t_kind::range, nullptr},
    {"L2X", nullptr, t_kind::blank, nullptr}, {"S2X", nullptr, t_kind::blank, nullptr},
    {"L2P", "L2", t_kind::phase2, "S2P"},     {"S2P", "S2", t_kind::strength, nullptr}};

QStringList typesOf(const std::vector<t_column>& columns) {
  QStringList types;
  for (const t_column& column : columns) {
    types << QLatin1String(column.type);
  }
  return types;
}

// The signal-strength digit of a whole dB-Hz value: ceil(S / 60 * 9), at most 9.
char strengthDigit(double strength) {
  const int s = int(strength);
  return char('0' + std::min(strengthDigitMax,
                             (s * strengthDigitMax + strengthFullScale - 1) / strengthFullScale));
}

// Where the file holding an epoch is named and begins: "RTIG", day of year,
// hour letter and quarter, ".yyO"; all in GPS time.
QString obsFileName(int64_t epoch) {
  const QDateTime time = gpsDateTime(epoch);
  const int quarter = time.time().minute() / 15 * 15;
  return mountPoint.left(4) + QStringLiteral("%1").arg(time.date().dayOfYear(), 3, 10, QChar('0')) +
         QChar('A' + time.time().hour()) + QStringLiteral("%1").arg(quarter, 2, 10, QChar('0')) +
         time.toString(QStringLiteral(".yyO"));
}

QString timeOfFirstObs(int64_t epoch) {
  const QDateTime time = gpsDateTime(epoch);
  return time.toString(QStringLiteral("  yyyy    MM    dd    hh    mm   ss.zzz0000")) +
         QStringLiteral("     GPS         TIME OF FIRST OBS");
}

void expectSatellite(const rinexreader::Satellite& sat, const rinexreader::Satellite& ref,
                     const std::vector<t_column>& columns) {
  for (const t_column& column : columns) {
    SCOPED_TRACE(column.type);
    const rinexreader::Value value = sat.values.value(QLatin1String(column.type));
    EXPECT_EQ(value.lli, ' ');
    if (column.kind == t_kind::blank) {
      EXPECT_FALSE(value.present);
      continue;
    }
    ASSERT_TRUE(value.present);
    if (column.kind == t_kind::zero) {
      EXPECT_EQ(value.value, 0.0);
      EXPECT_EQ(value.ssi, ' ');
      continue;
    }
    const rinexreader::Value source = ref.values.value(QLatin1String(column.source));
    ASSERT_TRUE(source.present) << "reference lacks " << column.source;
    switch (column.kind) {
      case t_kind::range:
        EXPECT_NEAR(value.value, source.value, rangeTolerance);
        break;
      case t_kind::phase1:
        EXPECT_NEAR(value.value, source.value, residualUnit / 2 / t_CST::lambda1);
        break;
      case t_kind::phase2:
        EXPECT_NEAR(value.value, source.value, residualUnit / 2 / t_CST::lambda2);
        break;
      case t_kind::strength:
        EXPECT_NEAR(value.value, source.value, strengthTolerance);
        EXPECT_EQ(value.value, std::round(value.value));
        break;
      default:
        break;
    }
    if (column.strengthOf != nullptr) {
      EXPECT_EQ(value.ssi, strengthDigit(sat.values.value(QLatin1String(column.strengthOf)).value));
    } else {
      EXPECT_EQ(value.ssi, ' ');
    }
  }
}

// Every epoch of the reference, once, in files named after their interval,
// with the reference's GPS satellites in the reference's order.
void expectObservations(const t_output& out, int64_t shift, bool rinex3) {
  const std::vector<t_column>& columns = rinex3 ? columnsV3 : columnsV2;
  std::set<int64_t> written;
  ASSERT_FALSE(out.obs.empty());
  for (std::size_t f = 0; f < out.obs.size(); ++f) {
    const rinexreader::File& file = out.obs[f];
    SCOPED_TRACE(out.obsNames[f].toStdString());
    EXPECT_EQ(file.version, rinex3 ? 3.0 : 2.11);
    EXPECT_EQ(file.types.value('G'), typesOf(columns));
    EXPECT_EQ(file.endOfFile, rinex3);
    ASSERT_FALSE(file.epochs.empty());
    const int64_t first = gpsSeconds(file.epochs.front());
    EXPECT_EQ(QFileInfo(out.obsNames[f]).fileName(), obsFileName(first));
    EXPECT_TRUE(file.header.contains(timeOfFirstObs(first)));
    for (const rinexreader::Epoch& epoch : file.epochs) {
      const int64_t second = gpsSeconds(epoch);
      SCOPED_TRACE(gpsDateTime(second).toString(Qt::ISODate).toStdString());
      EXPECT_EQ(second / rinexInterval, first / rinexInterval) << "epoch outside its file";
      EXPECT_TRUE(written.insert(second).second) << "epoch written twice";
      EXPECT_EQ(epoch.flag, 0);
      const auto ref = reference().epochs.find(second - shift);
      ASSERT_NE(ref, reference().epochs.end()) << "epoch not in the reference";
      std::vector<const rinexreader::Satellite*> gps;
      for (const rinexreader::Satellite& sat : ref->second->satellites) {
        if (sat.id.startsWith('G')) {
          gps.push_back(&sat);
        }
      }
      ASSERT_EQ(epoch.satellites.size(), gps.size());
      for (std::size_t s = 0; s < gps.size(); ++s) {
        SCOPED_TRACE(gps[s]->id.toStdString());
        ASSERT_EQ(epoch.satellites[s].id, gps[s]->id);
        expectSatellite(epoch.satellites[s], *gps[s], columns);
      }
    }
  }
  for (const auto& [second, epoch] : reference().epochs) {
    EXPECT_TRUE(written.count(second + shift)) << "missing epoch " << second + shift;
  }
}

// --- Ephemerides -------------------------------------------------------------

struct t_field {
  rinexreader::GpsField field;
  const char* name;
  double unit;  // IS-GPS-200 scale factor of the subframe field
};

const std::vector<t_field> scaledFields = {
    {rinexreader::af0, "af0", std::ldexp(1, -31)},
    {rinexreader::af1, "af1", std::ldexp(1, -43)},
    {rinexreader::af2, "af2", std::ldexp(1, -55)},
    {rinexreader::crs, "Crs", std::ldexp(1, -5)},
    {rinexreader::deltaN, "delta n", std::ldexp(pi, -43)},
    {rinexreader::m0, "M0", std::ldexp(pi, -31)},
    {rinexreader::cuc, "Cuc", std::ldexp(1, -29)},
    {rinexreader::e, "e", std::ldexp(1, -33)},
    {rinexreader::cus, "Cus", std::ldexp(1, -29)},
    {rinexreader::sqrtA, "sqrt A", std::ldexp(1, -19)},
    {rinexreader::cic, "Cic", std::ldexp(1, -29)},
    {rinexreader::omega0, "OMEGA0", std::ldexp(pi, -31)},
    {rinexreader::cis, "Cis", std::ldexp(1, -29)},
    {rinexreader::i0, "i0", std::ldexp(pi, -31)},
    {rinexreader::crc, "Crc", std::ldexp(1, -5)},
    {rinexreader::omega, "omega", std::ldexp(pi, -31)},
    {rinexreader::omegaDot, "OMEGA DOT", std::ldexp(pi, -43)},
    {rinexreader::iDot, "IDOT", std::ldexp(pi, -43)},
    {rinexreader::tgd, "TGD", std::ldexp(1, -31)},
};

std::vector<double> valuesOf(const rinexreader::NavRecord& record) {
  std::vector<double> values;
  for (const rinexreader::Number& number : record.values) {
    values.push_back(number.value);
  }
  return values;
}

// The record carries the URA index; the program prints the index's accuracy
// 2^(1+N/2) (N <= 6) rounded up to a tenth, the reference the URA table value.
double printedAccuracy(double reference) {
  const std::map<double, double> differing = {{2.8, 2.9}, {11.3, 11.4}};
  const auto it = differing.find(reference);
  return it == differing.end() ? reference : it->second;
}

int64_t toeTime(const rinexreader::NavRecord& record) {
  return int64_t(record.values[rinexreader::gpsWeek].value) * secondsPerWeek +
         int64_t(record.values[rinexreader::toe].value);
}

void expectRecord(const rinexreader::NavRecord& rec, const rinexreader::NavRecord& ref,
                  int64_t shift) {
  const std::vector<double> v = valuesOf(rec);
  const std::vector<double> r = valuesOf(ref);
  EXPECT_EQ(gpsSeconds(rec), gpsSeconds(ref) + shift) << "toc";
  EXPECT_EQ(toeTime(rec), toeTime(ref) + shift) << "week and toe";
  EXPECT_GE(v[rinexreader::toe], 0.0);
  EXPECT_LT(v[rinexreader::toe], double(secondsPerWeek));
  EXPECT_EQ(std::fmod(v[rinexreader::toe], double(toeUnit)), 0.0);
  for (const t_field& f : scaledFields) {
    EXPECT_NEAR(v[f.field], r[f.field], f.unit / 2) << f.name;
  }
  EXPECT_EQ(v[rinexreader::iode], r[rinexreader::iode]);
  EXPECT_EQ(v[rinexreader::iodc], r[rinexreader::iodc]);
  EXPECT_EQ(v[rinexreader::l2PDataFlag], r[rinexreader::l2PDataFlag]);
  // The header time stamps the record 18 s after the start of subframe 1,
  // which is where the stream maker puts the reference's transmission time.
  const int64_t transmission = int64_t(r[rinexreader::gpsWeek]) * secondsPerWeek +
                               int64_t(r[rinexreader::transmissionTime]) + shift;
  EXPECT_EQ(v[rinexreader::transmissionTime], double(transmission % secondsPerWeek));
  // Known differences of the RTIGS path: the codes on L2 are not carried, the
  // health is its summary bit only, the accuracy comes from the URA index, and
  // the fit interval is always written as 0.
  EXPECT_EQ(v[rinexreader::codesOnL2], 0.0);
  EXPECT_EQ(v[rinexreader::svHealth], double(int(r[rinexreader::svHealth]) >> 5));
  EXPECT_EQ(v[rinexreader::svAccuracy], printedAccuracy(r[rinexreader::svAccuracy]));
  EXPECT_EQ(v[rinexreader::fitInterval], 0.0);
}

// One record per satellite of the reference, in files named after the host's
// UTC date (one of expectedNames).
void expectNavigation(const t_output& out, int64_t shift, bool rinex3,
                      const QStringList& expectedNames) {
  ASSERT_FALSE(out.nav.empty());
  std::map<int, const rinexreader::NavRecord*> byPrn;
  for (std::size_t f = 0; f < out.nav.size(); ++f) {
    const rinexreader::NavFile& file = out.nav[f];
    SCOPED_TRACE(out.navNames[f].toStdString());
    EXPECT_TRUE(expectedNames.contains(QFileInfo(out.navNames[f]).fileName()));
    EXPECT_EQ(file.version, rinex3 ? 3.0 : 2.11);
    EXPECT_EQ(file.records.size(), gpsRecords(file)) << "records of other systems";
    for (const rinexreader::NavRecord& record : file.records) {
      if (record.system == 'G') {
        EXPECT_TRUE(byPrn.emplace(record.number, &record).second)
            << "G" << record.number << " twice";
      }
    }
  }
  ASSERT_EQ(byPrn.size(), reference().navByPrn.size());
  for (const auto& [prn, ref] : reference().navByPrn) {
    SCOPED_TRACE(testing::Message() << "G" << prn);
    const auto rec = byPrn.find(prn);
    ASSERT_NE(rec, byPrn.end());
    expectRecord(*rec->second, *ref, shift);
  }
}

QString navFileName(const QDate& utcDate, bool rinex3) {
  return QStringLiteral("BRDC%1").arg(utcDate.dayOfYear(), 3, 10, QChar('0')) + QLatin1Char('0') +
         utcDate.toString(rinex3 ? QStringLiteral(".yyP") : QStringLiteral(".yyN"));
}

// --- The runs ----------------------------------------------------------------

struct t_scenario {
  int64_t shift = 0;      // of the stream against the reference, a multiple of 16 s
  qint64 clockShift = 0;  // of the program's wall clock
  bool rinex3 = false;
};

// Runs the program on the stream of a scenario and checks its files; names, if
// given, receives the names of the files it wrote.
void runScenario(const t_scenario& scenario, QStringList* names = nullptr) {
  ASSERT_EQ(reference().obs.epochs.size(), 186u);
  ASSERT_EQ(reference().nav.records.size(), 15u);
  ASSERT_EQ(scenario.shift % toeUnit, 0);
  const rtigstest::Stream stream = makeStream(scenario.shift);
  ASSERT_EQ(stream.skippedValues, 0);
  ASSERT_EQ(stream.epochEnds.size(), reference().epochs.size());

  e2etest::t_programRun run;
  const int64_t firstEpoch = reference().firstEpoch + scenario.shift;
  const QByteArray tag = e2etest::replayTimeTag(utcOfGps(firstEpoch).addMSecs(-leadMs),
                                                stream.epochEnds, leadMs, epochIntervalMs);
  ASSERT_TRUE(run.startCaster(stream.bytes, tag, mountPoint)) << run.error.toStdString();
  ASSERT_TRUE(QDir().mkpath(run.path(QStringLiteral("rinex"))));
  ASSERT_TRUE(QDir().mkpath(run.path(QStringLiteral("nav"))));
  const int check = scenario.rinex3 ? 2 : 0;
  const QVariantMap settings = {
      {QStringLiteral("mountPoints"), QStringList{run.entry(QStringLiteral("RTIGS"))}},
      {QStringLiteral("rnxPath"), run.path(QStringLiteral("rinex"))},
      {QStringLiteral("rnxIntr"), QStringLiteral("15 min")},
      {QStringLiteral("rnxV3"), check},
      {QStringLiteral("ephPath"), run.path(QStringLiteral("nav"))},
      {QStringLiteral("ephIntr"), QStringLiteral("1 day")},
      {QStringLiteral("ephV3"), check}};
  const QDate firstUtcDate = kvtClock::currentDateTimeUtc().addSecs(scenario.clockShift).date();
  ASSERT_TRUE(run.startProgram(settings, scenario.clockShift)) << run.error.toStdString();

  const bool complete = run.waitUntil(
      [&] { return outputComplete(run, scenario.rinex3, scenario.shift); }, patienceMs);
  const QDate lastUtcDate = kvtClock::currentDateTimeUtc().addSecs(scenario.clockShift).date();
  const bool ended = run.interrupt();
  ASSERT_TRUE(complete) << run.error.toStdString() << "\n" << run.describe();
  EXPECT_TRUE(ended) << run.error.toStdString() << "\n" << run.describe();

  const QByteArray log = kvttest::readFile(run.path(QStringLiteral("kvt.log")));
  EXPECT_TRUE(log.contains(" Get Data: RTIGS in RTIGS format\n")) << log.toStdString();
  EXPECT_FALSE(log.contains("Wrong observation epoch")) << log.toStdString();
  EXPECT_FALSE(log.contains("reconnecting")) << log.toStdString();

  t_output out;
  QString error;
  ASSERT_TRUE(readOutput(run, scenario.rinex3, out, error)) << error.toStdString();
  for (const QString& name : out.obsNames + out.navNames) {
    if (names != nullptr) {
      *names << QFileInfo(name).fileName();
    }
  }
  expectObservations(out, scenario.shift, scenario.rinex3);
  expectNavigation(
      out, scenario.shift, scenario.rinex3,
      {navFileName(firstUtcDate, scenario.rinex3), navFileName(lastUtcDate, scenario.rinex3)});
}

// The 2009 recording as it is, the program's wall clock moved to its time.
TEST(RtigsNoWindow, RecordingOf2009GivesRinex2Files) {
  t_scenario scenario;
  const QDateTime firstEpochUtc = utcOfGps(reference().firstEpoch);
  scenario.clockShift = kvtClock::currentDateTimeUtc().secsTo(firstEpochUtc.addMSecs(-leadMs));
  QStringList names;
  runScenario(scenario, &names);
  // GPS 2009-12-18 23:07, day 352, interval X00; the host's UTC day for the ephemerides.
  EXPECT_EQ(names, QStringList({"RTIG352X00.09O", "BRDC3520.09N"}));
}

// The same stream moved to the present, past the GPS week roll-over of 2019,
// against the host clock as it is.
TEST(RtigsNoWindow, StreamOfTodayGivesRinex3Files) {
  t_scenario scenario;
  const int64_t offset = gpsNow() + leadMs / 1000 - reference().firstEpoch;
  scenario.shift = (offset + toeUnit / 2) / toeUnit * toeUnit;
  scenario.rinex3 = true;
  runScenario(scenario);
}

}  // namespace
