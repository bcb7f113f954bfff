// The MSM recordings against the RINEX 3.03 that an independent decoder made of
// them: every epoch, satellite and signal value; the legacy values of GPS and
// GLONASS from the signals the legacy messages carry; GLONASS phases also
// against the legacy stream of the same receiver log; the
// multi-GNSS capture; and the same records however the streams are cut.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <set>

#include "rinexreader.h"
#include "rtcm3support.h"
#include "testsupport.h"

using namespace rtcm3test;

namespace {

const QDateTime oemvDay(QDate(2009, 12, 18), QTime(23, 7, 0), Qt::UTC);
const QDateTime javadDay(QDate(2011, 1, 15), QTime(2, 26, 0), Qt::UTC);
// The capture was made on 2024-03-13: its ephemerides say so (weeks, GLONASS
// day number); its reference is dated a week before (tests/data/README.md).
const QDateTime usclDay(QDate(2024, 3, 13), QTime(16, 35, 0), Qt::UTC);
constexpr int usclReferenceWeeksEarly = 1;

struct msmCase {
  const char* stream;
  const char* reference;
  QDateTime clock;
  const char* legacyStream;  // the legacy messages of the same receiver log
};

const msmCase msmRecordings[] = {
    {"oemv-msm4.rtcm3", "oemv-msm4.303o", oemvDay, "oemv-1004.rtcm3"},
    {"oemv-msm7.rtcm3", "oemv-msm7.303o", oemvDay, "oemv-1004.rtcm3"},
    {"javad-msm4.rtcm3", "javad-msm4.303o", javadDay, "javad-1004.rtcm3"},
    {"javad-msm7.rtcm3", "javad-msm7.303o", javadDay, "javad-1004.rtcm3"},
};

// Printed with 3 decimals: ranges to 1 mm, phases to 0.001 cycle, Doppler to
// 0.001 Hz, carrier-to-noise densities to 0.001 dB-Hz.
constexpr double printedTolerance = 0.001;

rinexreader::File readReference(const QString& name) {
  rinexreader::File file;
  QString error;
  EXPECT_TRUE(rinexreader::read(kvttest::readFile(kvttest::dataPath("ref/" + name)), file, error))
      << name.toStdString() << ": " << error.toStdString();
  return file;
}

bool signalValue(const t_signalObs& s, char kind, double& value) {
  const struct {
    char letter;
    unsigned char bit;
    double t_signalObs::*field;
  } kinds[] = {{'C', obsKindCode, &t_signalObs::code},
               {'L', obsKindPhase, &t_signalObs::phase},
               {'D', obsKindDoppler, &t_signalObs::doppler},
               {'S', obsKindCnr, &t_signalObs::cnr}};
  for (const auto& k : kinds) {
    if (k.letter == kind) {
      value = s.*k.field;
      return (s.valid & k.bit) != 0;
    }
  }
  return false;
}

// A record of the legacy messages under RINEX 3 types: L1 goes with the code
// that was tracked, L2 with the C/A (L2C) code when only that one was.
bool legacyValue(const record& r, const QString& type, double& value) {
  const bool gps = r.satSys == 'G';
  const char p = gps ? 'W' : 'P';
  const char c2 = gps ? 'X' : 'C';
  const char l1 = r.C1 != 0.0 || r.P1 == 0.0 ? 'C' : p;
  const char l2 = r.P2 != 0.0 || r.C2 == 0.0 ? p : c2;
  const std::map<QString, double> values = {
      {QStringLiteral("C1C"), r.C1},     {QStringLiteral("C1") + p, r.P1},
      {QStringLiteral("L1") + l1, r.L1}, {QStringLiteral("S1") + l1, r.S1},
      {QStringLiteral("C2") + c2, r.C2}, {QStringLiteral("C2") + p, r.P2},
      {QStringLiteral("L2") + l2, r.L2}, {QStringLiteral("S2") + l2, r.S2}};
  const auto found = values.find(type);
  value = found != values.end() ? found->second : 0.0;
  return value != 0.0;
}

// The value of a RINEX 3 observation type in a record.
bool valueOfType(const record& r, const QString& type, double& value) {
  if (r.signalObs.empty()) {
    return legacyValue(r, type, value);
  }
  const t_signalObs* s = r.signal(type[1].toLatin1(), type[2].toLatin1());
  return s != nullptr && signalValue(*s, type[0].toLatin1(), value);
}

// Every epoch and satellite of the reference, and every value it holds; the
// reference's weeks are weekShift weeks before ours.
void compareWithReference(const decodedStream& decoded, const QString& referenceName,
                          int weekShift = 0) {
  const rinexreader::File reference = readReference(referenceName);
  ASSERT_FALSE(reference.epochs.empty());
  const std::vector<std::vector<record>> epochs = epochsOf(decoded.records);
  ASSERT_EQ(epochs.size(), reference.epochs.size());
  int values = 0;
  for (size_t e = 0; e < epochs.size(); ++e) {
    const rinexreader::Epoch& expected = reference.epochs[e];
    const std::vector<record>& epoch = epochs[e];
    ASSERT_EQ(epoch.front().GPSWeek, expected.week() + weekShift) << e;
    ASSERT_NEAR(epoch.front().GPSWeeks, expected.secondsOfWeek(), 1e-6) << e;
    ASSERT_EQ(epoch.size(), expected.satellites.size()) << e;
    for (const rinexreader::Satellite& sat : expected.satellites) {
      const std::string name = sat.id.toStdString();
      const record* r = findSatellite(epoch, sat.system(), sat.number());
      ASSERT_NE(r, nullptr) << e << " " << name;
      for (auto it = sat.values.cbegin(); it != sat.values.cend(); ++it) {
        if (!it.value().present) {
          continue;
        }
        double actual = 0.0;
        EXPECT_TRUE(valueOfType(*r, it.key(), actual))
            << e << " " << name << " " << it.key().toStdString();
        EXPECT_NEAR(actual, it.value().value, printedTolerance)
            << e << " " << name << " " << it.key().toStdString();
        ++values;
      }
    }
  }
  EXPECT_GT(values, 0);
}

TEST(MsmRecordings, EverySignalValueAsTheIndependentDecoder) {
  for (const msmCase& c : msmRecordings) {
    SCOPED_TRACE(c.stream);
    compareWithReference(decodeWhole(c.stream, c.clock), c.reference);
  }
}

// The signal with a value of the kind among a preference list ("1C1W1P").
const t_signalObs* preferred(const record& r, const char* list, unsigned char kind) {
  for (const char* p = list; *p != '\0'; p += 2) {
    const t_signalObs* s = r.signal(p[0], p[1]);
    if (s != nullptr && (s->valid & kind)) {
      return s;
    }
  }
  return nullptr;
}

TEST(MsmRecordings, LegacyFieldsComeFromTheSignalsTheLegacyMessagesCarry) {
  struct sources {
    char system;
    const char *c1, *p1, *c2, *p2, *l1, *l2;
  };
  // L1 C/A: C1 L1 S1; L1 P: P1; L2 P(Y) or Z: P2 L2 S2; L2C: C2; L1 falls
  // back to L1 P and L2 to L2C, as the legacy code indicators allow.
  const sources table[] = {{'G', "1C", "1W1P", "2X2L2S2C", "2W2P", "1C1W1P", "2W2P2X2L2S2C"},
                           {'R', "1C", "1P", "2C", "2P", "1C1P", "2P2C"}};
  int checked = 0;
  for (const msmCase& c : msmRecordings) {
    SCOPED_TRACE(c.stream);
    for (const record& r : decodeWhole(c.stream, c.clock).records) {
      for (const sources& s : table) {
        if (r.satSys != s.system) {
          continue;
        }
        const auto code = [&](const char* list) {
          const t_signalObs* found = preferred(r, list, obsKindCode);
          return found ? found->code : 0.0;
        };
        EXPECT_EQ(r.C1, code(s.c1));
        EXPECT_EQ(r.P1, code(s.p1));
        EXPECT_EQ(r.C2, code(s.c2));
        EXPECT_EQ(r.P2, code(s.p2));
        const t_signalObs* l1 = preferred(r, s.l1, obsKindPhase);
        const t_signalObs* l2 = preferred(r, s.l2, obsKindPhase);
        const t_signalObs* s1 = preferred(r, s.l1, obsKindCnr);
        const t_signalObs* s2 = preferred(r, s.l2, obsKindCnr);
        EXPECT_EQ(r.L1, l1 ? l1->phase : 0.0);
        EXPECT_EQ(r.L2, l2 ? l2->phase : 0.0);
        EXPECT_EQ(r.S1, s1 ? s1->cnr : 0.0);
        EXPECT_EQ(r.S2, s2 ? s2->cnr : 0.0);
        EXPECT_EQ(r.SNR1, l1 ? kvttest::rtcm3StrengthDigit(l1->cnr) : 0);
        EXPECT_EQ(r.SNR2, l2 ? kvttest::rtcm3StrengthDigit(l2->cnr) : 0);
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 1000);
}

// A GLONASS phase of the MSM stream and of the legacy stream of the same
// satellite, signal and epoch, in cycles.
struct phasePair {
  double msm;
  double legacy;
  bool lossOfLock;  // the MSM phase's loss-of-lock indicator
};

TEST(MsmRecordings, GlonassPhasesAreThoseOfTheLegacyStreamUpToWholeCyclesPerPass) {
  for (const msmCase& c : msmRecordings) {
    SCOPED_TRACE(c.stream);
    const std::vector<std::vector<record>> msm = epochsOf(decodeWhole(c.stream, c.clock).records);
    const std::vector<std::vector<record>> legacy =
        epochsOf(decodeWhole(c.legacyStream, c.clock).records);
    ASSERT_EQ(msm.size(), legacy.size());
    // Per satellite and signal ("R13 1C"), the pairs in epoch order.
    std::map<std::string, std::vector<phasePair>> passes;
    for (size_t e = 0; e < msm.size(); ++e) {
      ASSERT_EQ(msm[e].front().GPSWeeks, legacy[e].front().GPSWeeks);
      for (const record& old : legacy[e]) {
        const record* r = findSatellite(msm[e], old.satSys, old.satNum);
        if (old.satSys != 'R' || r == nullptr) {
          continue;
        }
        // The legacy L2 is that of the C/A code when only its range came.
        const char l2 = old.C2 != 0.0 && old.P2 == 0.0 ? 'C' : 'P';
        const std::pair<char, double> legacyPhases[] = {{'1', old.L1}, {'2', old.L2}};
        for (const auto& [band, phase] : legacyPhases) {
          const t_signalObs* s = r->signal(band, band == '1' ? 'C' : l2);
          if (phase == 0.0 || s == nullptr || !(s->valid & obsKindPhase)) {
            continue;
          }
          char key[16];
          std::snprintf(key, sizeof(key), "R%02d %c%c", old.satNum, s->band, s->attribute);
          passes[key].push_back({s->phase, phase, (s->lli & lliLossOfLock) != 0});
        }
      }
    }
    ASSERT_FALSE(passes.empty());
    size_t pairs = 0;
    for (const auto& [key, list] : passes) {
      SCOPED_TRACE(key);
      double offset = std::round(list.front().msm - list.front().legacy);
      for (const phasePair& p : list) {
        if (p.lossOfLock) {
          offset = std::round(p.msm - p.legacy);  // a new pass
        }
        EXPECT_NEAR(p.msm - p.legacy, offset, 0.01);
      }
      pairs += list.size();
    }
    // Every GLONASS satellite once its channel is known, on both frequencies.
    EXPECT_GT(pairs, msm.size() * 5);
  }
}

TEST(MsmRecordings, MultiGnssCaptureAsTheIndependentDecoder) {
  const decodedStream decoded = decodeWhole("uscl-msm.rtcm3", usclDay);
  compareWithReference(decoded, "uscl-msm.303o", usclReferenceWeeksEarly);
  std::map<char, int> systems;
  std::set<std::pair<char, int>> satellites;
  for (const record& r : decoded.records) {
    ++systems[r.satSys];
    EXPECT_TRUE(satellites.insert({r.satSys, r.satNum}).second) << r.satSys << r.satNum;
  }
  EXPECT_EQ(decoded.records.size(), 39u);
  const std::map<char, int> expected = {{'G', 11}, {'R', 8}, {'E', 7}, {'S', 2}, {'C', 11}};
  EXPECT_EQ(systems, expected);
  EXPECT_EQ(decoded.gps.size(), 1u);
  EXPECT_EQ(decoded.glonass.size(), 1u);
  EXPECT_EQ(decoded.galileo.size(), 2u);
  EXPECT_EQ(decoded.beidou.size(), 1u);
  EXPECT_TRUE(decoded.qzss.empty());
}

TEST(MsmRecordings, SplitInvariance) {
  std::vector<std::pair<const char*, QDateTime>> streams;
  for (const msmCase& c : msmRecordings) {
    streams.emplace_back(c.stream, c.clock);
  }
  streams.emplace_back("uscl-msm.rtcm3", usclDay);
  for (const auto& [stream, clock] : streams) {
    SCOPED_TRACE(stream);
    const decodedStream whole = decodeWhole(stream, clock);
    ASSERT_FALSE(whole.records.empty());
    const decodedStream byteByByte = decodeFile(stream, clock, [] { return 1; });
    EXPECT_TRUE(byteByByte.records == whole.records);
    EXPECT_TRUE(sameEphemerides(byteByByte, whole));
    std::mt19937 random(2304);
    std::uniform_int_distribution<int> sizes(1, 2000);
    const decodedStream chunks = decodeFile(stream, clock, [&] { return sizes(random); });
    EXPECT_TRUE(chunks.records == whole.records);
    EXPECT_TRUE(sameEphemerides(chunks, whole));
  }
}

}  // namespace
