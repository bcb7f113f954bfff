// The writer against the reference RINEX of an independent decoder: records
// built from the reference files, written in 1-minute files, read back
// independently, must give every epoch, satellite and value of the reference.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cmath>

#include "feed.h"
#include "kvtrinex.h"
#include "kvtutils.h"
#include "rinexreader.h"
#include "testsupport.h"

namespace {

// The record field an observation type of RINEX 2.11 or 3.00 belongs to.
double* fieldOf(t_obs& obs, const QString& type) {
  if (type.size() < 2) {
    return nullptr;
  }
  const QChar kind = type[0];
  const bool l2 = type[1] == QLatin1Char('2');
  if (type[1] != QLatin1Char('1') && !l2) {
    return nullptr;
  }
  if (kind == QLatin1Char('L')) {
    return l2 ? &obs.L2 : &obs.L1;
  }
  if (kind == QLatin1Char('S')) {
    return l2 ? &obs.S2 : &obs.S1;
  }
  if (kind == QLatin1Char('P')) {
    return l2 ? &obs.P2 : &obs.P1;
  }
  if (kind == QLatin1Char('C')) {
    // RINEX 3 attributes P, W, Y are the P code; C, X, L, S, D the civil codes.
    const bool pCode = type.size() == 3 && QStringLiteral("PWY").contains(type[2]);
    return l2 ? (pCode ? &obs.P2 : &obs.C2) : (pCode ? &obs.P1 : &obs.C1);
  }
  return nullptr;
}

std::unique_ptr<t_obs> recordOf(const rinexreader::Epoch& epoch,
                                const rinexreader::Satellite& sat) {
  auto obs = std::make_unique<t_obs>();
  obs->satSys = sat.id[0].toLatin1();
  obs->satNum = sat.id.mid(1).toInt();
  const QDateTime minute(QDate(epoch.year, epoch.month, epoch.day), QTime(epoch.hour, epoch.minute),
                         Qt::UTC);
  gpsTime(minute, obs->GPSWeek, obs->GPSWeeks);
  obs->GPSWeeks += epoch.second;
  for (auto it = sat.values.cbegin(); it != sat.values.cend(); ++it) {
    double* field = fieldOf(*obs, it.key());
    if (field && it.value().present && *field == 0.0) {
      *field = it.value().value;
    }
  }
  return obs;
}

// How a file read back by convbin may differ: satellite order, and its RINEX
// reader keeps only the L1 observables of SBAS satellites.
struct Leeway {
  bool anyOrder = false;
  bool sbasL1Only = false;
};

// Same epochs, satellites and values.
void expectSameEpochs(const std::vector<rinexreader::Epoch>& expected,
                      const std::vector<rinexreader::Epoch>& actual, Leeway leeway = {}) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t e = 0; e < expected.size(); ++e) {
    const rinexreader::Epoch& want = expected[e];
    const rinexreader::Epoch& got = actual[e];
    SCOPED_TRACE(QStringLiteral("epoch %1 %2:%3:%4")
                     .arg(e)
                     .arg(want.hour)
                     .arg(want.minute)
                     .arg(want.second)
                     .toStdString());
    EXPECT_EQ(got.year, want.year);
    EXPECT_EQ(got.month, want.month);
    EXPECT_EQ(got.day, want.day);
    EXPECT_EQ(got.hour, want.hour);
    EXPECT_EQ(got.minute, want.minute);
    EXPECT_NEAR(got.second, want.second, 1e-7);
    EXPECT_EQ(got.flag, 0);
    ASSERT_EQ(got.satellites.size(), want.satellites.size());
    for (size_t s = 0; s < want.satellites.size(); ++s) {
      size_t g = s;
      if (leeway.anyOrder) {
        for (g = 0; g < got.satellites.size(); ++g) {
          if (got.satellites[g].id == want.satellites[s].id) {
            break;
          }
        }
        ASSERT_LT(g, got.satellites.size()) << qPrintable(want.satellites[s].id);
      }
      ASSERT_EQ(got.satellites[g].id.toStdString(), want.satellites[s].id.toStdString());
      const auto wantObs = recordOf(want, want.satellites[s]);
      const auto gotObs = recordOf(got, got.satellites[g]);
      const double wantValues[] = {wantObs->C1, wantObs->C2, wantObs->P1, wantObs->P2,
                                   wantObs->L1, wantObs->L2, wantObs->S1, wantObs->S2};
      const double gotValues[] = {gotObs->C1, gotObs->C2, gotObs->P1, gotObs->P2,
                                  gotObs->L1, gotObs->L2, gotObs->S1, gotObs->S2};
      const bool l1Only = leeway.sbasL1Only && wantObs->satSys == 'S';
      for (int i = 0; i < 8; ++i) {
        if (l1Only && i != 0 && i != 4 && i != 6) {
          continue;
        }
        // Pseudoranges to 1 mm, phases to 0.001 cycles: the printed precision.
        EXPECT_NEAR(gotValues[i], wantValues[i], 0.0005)
            << qPrintable(want.satellites[s].id) << " field " << i;
      }
    }
  }
}

double valueOf(const rinexreader::Satellite& sat, const QString& type) {
  const rinexreader::Value value = sat.values.value(type);
  return value.present ? value.value : 0.0;
}

// RINEX 3: the L2 phase stands with the C code when only the C2 code is
// present (GLONASS of testglo), otherwise with the P code.
// Returns how many L2 phases stood in the C-code and the P-code columns.
std::pair<int, int> expectL2ColumnRule(const std::vector<rinexreader::Epoch>& epochs) {
  int withC = 0;
  int withP = 0;
  for (const rinexreader::Epoch& epoch : epochs) {
    for (const rinexreader::Satellite& sat : epoch.satellites) {
      if (sat.id[0] == QLatin1Char('S')) {
        continue;
      }
      const QString civil =
          sat.id[0] == QLatin1Char('R') ? QStringLiteral("C") : QStringLiteral("X");
      const bool onlyC2 = valueOf(sat, QStringLiteral("C2") + civil) != 0.0 &&
                          valueOf(sat, QStringLiteral("C2P")) == 0.0;
      const double l2 =
          valueOf(sat, QStringLiteral("L2") + civil) + valueOf(sat, QStringLiteral("L2P"));
      if (l2 == 0.0) {
        continue;
      }
      const QString column = onlyC2 ? QStringLiteral("L2") + civil : QStringLiteral("L2P");
      EXPECT_EQ(valueOf(sat, column), l2) << qPrintable(sat.id);
      (onlyC2 ? withC : withP)++;
    }
  }
  return {withC, withP};
}

struct ReferenceCase {
  const char* file;
  int version;
  int expectedFiles;  // one per minute of data
  bool hasBothL2Columns;
};

class ReferenceTest : public ::testing::TestWithParam<ReferenceCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    kvtClock::setFixed(QDateTime(QDate(2010, 1, 1), QTime(0, 0), Qt::UTC));
    kvttest::resetSettings({{QStringLiteral("rnxPath"), dir.path()},
                            {QStringLiteral("rnxIntr"), QStringLiteral("1 min")},
                            {QStringLiteral("rnxSkel"), QString()},
                            {QStringLiteral("rnxV3"), GetParam().version == 3 ? 2 : 0}});
    QString error;
    ASSERT_TRUE(rinexreader::read(
        kvttest::readFile(kvttest::dataPath(QStringLiteral("ref/") + GetParam().file)), reference,
        error))
        << qPrintable(error);
    ASSERT_FALSE(reference.epochs.empty());
  }
  void TearDown() override { kvtClock::reset(); }

  // Feeds every record of the reference as the retrieval thread would.
  void writeAll() {
    kvtRinex rinex("TEST0", QUrl(QStringLiteral("http://127.0.0.1:2101/TEST0")), "RTCM_3.0", "35.7",
                   "139.5", "no");
    withoutPublicSkeleton(rinex);
    std::unique_ptr<t_obs> last;
    for (const rinexreader::Epoch& epoch : reference.epochs) {
      for (const rinexreader::Satellite& sat : epoch.satellites) {
        last = recordOf(epoch, sat);
        feedRecord(rinex, *last);
      }
    }
    rinex.dumpEpoch(epochKey(last->GPSWeek, last->GPSWeeks) + 2);
  }

  QList<QByteArray> writtenFiles() {
    QList<QByteArray> texts;
    for (const QString& name : observationFiles(dir.path())) {
      texts << kvttest::readFile(dir.filePath(name));
    }
    return texts;
  }

  QTemporaryDir dir;
  rinexreader::File reference;
};

TEST_P(ReferenceTest, ReproducesEveryEpoch) {
  writeAll();
  const QList<QByteArray> texts = writtenFiles();
  EXPECT_EQ(texts.size(), GetParam().expectedFiles);
  std::vector<rinexreader::Epoch> written;
  QString error;
  ASSERT_TRUE(rinexreader::readAll(texts, written, error)) << qPrintable(error);
  expectSameEpochs(reference.epochs, written);
  if (GetParam().version == 3) {
    const auto [withC, withP] = expectL2ColumnRule(written);
    EXPECT_EQ(withC > 0 && withP > 0, GetParam().hasBothL2Columns);
  }
}

// convbin reads the written files back: an independent parser agrees on
// header and layout.
TEST_P(ReferenceTest, IndependentReaderAgrees) {
  const QString convbin = QStandardPaths::findExecutable(QStringLiteral("convbin"));
  if (convbin.isEmpty()) {
    GTEST_SKIP() << "convbin (package rtklib) not installed";
  }
  writeAll();
  std::vector<rinexreader::Epoch> converted;
  for (const QString& name : observationFiles(dir.path())) {
    const QString output = dir.filePath(name + QStringLiteral(".convbin"));
    QProcess process;
    const QString version =
        GetParam().version == 3 ? QStringLiteral("3.00") : QStringLiteral("2.11");
    process.start(convbin,
                  {QStringLiteral("-r"), QStringLiteral("rinex"), QStringLiteral("-v"), version,
                   QStringLiteral("-os"), QStringLiteral("-o"), output, dir.filePath(name)});
    ASSERT_TRUE(process.waitForFinished(60000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    rinexreader::File file;
    QString error;
    ASSERT_TRUE(rinexreader::read(kvttest::readFile(output), file, error))
        << qPrintable(name) << ": " << qPrintable(error);
    converted.insert(converted.end(), file.epochs.begin(), file.epochs.end());
  }
  expectSameEpochs(reference.epochs, converted, Leeway{true, true});
}

INSTANTIATE_TEST_SUITE_P(Recordings, ReferenceTest,
                         ::testing::Values(ReferenceCase{"testglo.211o", 2, 4, true},
                                           ReferenceCase{"testglo.300o", 3, 4, true},
                                           ReferenceCase{"ubx-1002.211o", 2, 5, false},
                                           ReferenceCase{"ubx-1002.300o", 3, 5, false}));

}  // namespace
