// Observations of a run against the reference RINEX.
#include "observations.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <cmath>
#include <map>

#include "testsupport.h"

namespace e2ertcm3 {

namespace {
// Both sides print 3 decimals: ranges to 1 mm, phases to 0.001 cycles.
constexpr double printedTolerance = 0.001 + 1e-6;
constexpr int convbinWaitMs = 60000;

// The trailing space lets callers stream a word such as "twice" or "missing" straight after it;
// satellite and type stay empty in messages about a whole epoch.
std::string describe(size_t index, const rinexreader::Epoch& epoch, const QString& satellite = {},
                     const QString& type = {}) {
  return "epoch " + std::to_string(index) + " (" + std::to_string(gpsSecond(epoch)) + ") " +
         satellite.toStdString() + " " + type.toStdString();
}

// A field printed as 0.000 counts as no value, the same as a blank one.
bool hasValue(const rinexreader::Value& value) { return value.present && value.value != 0.0; }

}  // namespace

// Rounds to the nearest second, so a small fraction in the epoch time is lost here;
// expectSameEpochs therefore checks separately that the seconds are whole.
qint64 gpsSecond(const rinexreader::Epoch& epoch) { return std::llround(epoch.gpsTime()); }

std::vector<rinexreader::Epoch> referenceEpochs(const QString& relativePath) {
  rinexreader::File file;
  QString error;
  const bool read =
      rinexreader::read(kvttest::readFile(kvttest::dataPath(relativePath)), file, error);
  // EXPECT rather than ASSERT, because gtest's fatal assertions need a function that returns void.
  // The caller still gets the epochs, possibly none.
  EXPECT_TRUE(read) << relativePath.toStdString() << ": " << error.toStdString();
  // Without this check an empty reference would match an equally empty file under test.
  EXPECT_FALSE(file.epochs.empty()) << relativePath.toStdString();
  return file.epochs;
}

QString sameType(QChar, const QString& type) { return type; }

QString rinex3Type(QChar system, const QString& type) {
  // Only three-character GPS types on band 2 with attribute P change: "C2P" becomes "C2W" and
  // "L2P" becomes "L2W", while "C1P" and the "C2P" of a GLONASS satellite stay as they are.
  if (system == QLatin1Char('G') && type.size() == 3 && type[1] == QLatin1Char('2') &&
      type[2] == QLatin1Char('P')) {
    return type.left(2) + QLatin1Char('W');
  }
  return type;
}

// Compares in both directions: the values of ours are looked up in the reference first, then the
// reference's values are checked for having been matched. A failed ASSERT leaves this function
// only, so the caller carries on.
void expectSameEpochs(const std::vector<rinexreader::Epoch>& ours,
                      const std::vector<rinexreader::Epoch>& expected, const t_typeMap& typeOf,
                      const std::function<qint64(size_t)>& shift) {
  // The loop indexes both lists with one counter, so different lengths have to end the comparison
  // here.
  ASSERT_EQ(ours.size(), expected.size());
  for (size_t e = 0; e < ours.size(); ++e) {
    const rinexreader::Epoch& mine = ours[e];
    const rinexreader::Epoch& theirs = expected[e];
    ASSERT_EQ(gpsSecond(mine), gpsSecond(theirs) + shift(e)) << describe(e, mine);
    // gpsSecond rounds, so an epoch at 4.3 s would pass the check above as 4 s; this one catches
    // it.
    ASSERT_EQ(mine.second, std::round(mine.second)) << describe(e, mine);
    EXPECT_EQ(mine.flag, 0) << describe(e, mine);
    std::map<QString, const rinexreader::Satellite*> satellites;
    for (const rinexreader::Satellite& sat : mine.satellites) {
      // emplace keeps the first entry and reports false for a repeated id.
      EXPECT_TRUE(satellites.emplace(sat.id, &sat).second) << describe(e, mine, sat.id) << "twice";
    }
    // Equal counts, together with finding each reference satellite below, rule out extra
    // satellites in ours.
    ASSERT_EQ(satellites.size(), theirs.satellites.size()) << describe(e, mine);
    for (const rinexreader::Satellite& reference : theirs.satellites) {
      const auto found = satellites.find(reference.id);
      ASSERT_NE(found, satellites.end()) << describe(e, mine, reference.id) << "missing";
      const QChar system = reference.id[0];
      // Every value of ours where the reference has it, nothing where it has none.
      std::map<QString, int> carried;
      for (auto value = found->second->values.cbegin(); value != found->second->values.cend();
           ++value) {
        const QString type = typeOf(system, value.key());
        const auto expectedValue = reference.values.find(type);
        // Nothing to compare with: ours may be blank or zero, and the type is not counted as
        // carried.
        if (type.isEmpty() || expectedValue == reference.values.end() || !expectedValue->present) {
          EXPECT_FALSE(hasValue(value.value())) << describe(e, mine, reference.id, value.key());
          continue;
        }
        ASSERT_TRUE(value->present) << describe(e, mine, reference.id, value.key()) << "blank";
        EXPECT_NEAR(value->value, expectedValue->value, printedTolerance)
            << describe(e, mine, reference.id, value.key());
        // Counted under the reference's type name, so that two of our types mapped to the same one
        // show up as 2.
        ++carried[type];
      }
      for (auto value = reference.values.cbegin(); value != reference.values.cend(); ++value) {
        if (value->present) {
          // A count of 0 means ours lacks the value; operator[] supplies that 0 for a type never
          // counted. A count of 2 means, for example, that both "C2P" and "C2W" of a GPS satellite
          // were filled.
          EXPECT_EQ(carried[value.key()], 1) << describe(e, mine, reference.id, value.key());
        }
      }
    }
  }
}

std::vector<rinexreader::Epoch> withSbasL1Only(std::vector<rinexreader::Epoch> epochs) {
  for (rinexreader::Epoch& epoch : epochs) {
    for (rinexreader::Satellite& sat : epoch.satellites) {
      if (!sat.id.startsWith(QLatin1Char('S'))) {
        continue;
      }
      // No increment in the loop header: erase already returns the following element, and a kept
      // element is stepped over with std::next.
      for (auto value = sat.values.begin(); value != sat.values.end();) {
        // The second character of a type is its band, so "C1" and "L1" stay and "C5" goes.
        value = value.key().mid(1, 1) == QLatin1String("1") ? std::next(value)
                                                            : sat.values.erase(value);
      }
    }
  }
  return epochs;
}

void expectStrengthDigits(const std::vector<rinexreader::Epoch>& epochs) {
  for (size_t e = 0; e < epochs.size(); ++e) {
    for (const rinexreader::Satellite& sat : epochs[e].satellites) {
      for (auto phase = sat.values.cbegin(); phase != sat.values.cend(); ++phase) {
        if (!phase.key().startsWith(QLatin1Char('L')) || !hasValue(phase.value())) {
          continue;
        }
        // The strength type differs from the phase type in its first letter only: "L1" gives "S1",
        // "L2P" gives "S2P".
        QString strengthType = phase.key();
        strengthType[0] = QLatin1Char('S');
        // A missing S type gives a default-constructed value here, not an error, and the digit is
        // then checked against that.
        const double cnr = sat.values.value(strengthType).value;
        EXPECT_EQ(phase->ssi, char('0' + kvttest::rtcm3StrengthDigit(cnr)))
            << describe(e, epochs[e], sat.id, phase.key()) << "strength " << cnr;
      }
    }
  }
}

QByteArray convbinReadBack(const QString& path, const QString& outputPath) {
  const QString convbin = QStandardPaths::findExecutable(QStringLiteral("convbin"));
  if (convbin.isEmpty()) {
    ADD_FAILURE() << "convbin not found (package rtklib)";
    return {};
  }
  QProcess process;
  // Merged so that the failure message below includes what convbin writes to its error output.
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(convbin, {QStringLiteral("-r"), QStringLiteral("rinex"), QStringLiteral("-v"),
                          QStringLiteral("2.11"), QStringLiteral("-os"), QStringLiteral("-o"),
                          outputPath, path});
  if (!process.waitForFinished(convbinWaitMs) || process.exitCode() != 0) {
    ADD_FAILURE() << "convbin failed: " << process.readAll().toStdString();
    return {};
  }
  return kvttest::readFile(outputPath);
}

}  // namespace e2ertcm3
