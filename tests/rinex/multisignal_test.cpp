// RINEX 3.04 files of multiple signal streams: the header with the types the
// stream carries, GLONASS slots and phase shifts; epochs of every system with
// loss-of-lock and strength indicators; a signal that comes later goes into the
// next file; appending keeps the file's columns; a file begun by a legacy
// epoch stays 3.00; RINEX 2.11 takes the block's fields.
#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>
#include <optional>

#include "feed.h"
#include "golden.h"
#include "kvtrinex.h"
#include "kvtrinexheader.h"
#include "kvtutils.h"
#include "rinexreader.h"
#include "testsupport.h"

namespace {

const unsigned char allKinds = obsKindCode | obsKindPhase | obsKindDoppler | obsKindCnr;

t_signalObs signal(const char* code, double range, unsigned char valid = allKinds,
                   unsigned char lli = 0) {
  t_signalObs s = {};
  s.band = code[0];
  s.attribute = code[1];
  s.carried = allKinds;
  s.valid = valid;
  s.lli = lli;
  s.code = range;
  s.phase = range / 0.19;
  s.doppler = -range / 1e4;
  s.cnr = 30.0 + range / 1e6;
  return s;
}

struct msmSatellite {
  char system;
  int number;
  std::vector<t_signalObs> cells;
  int glonassChannel = glonassChannelUnknown;
};

// GPS 2024-03-06 16:35:45: every system, GPS with three cells (one phase
// with a loss of lock, one signal without Doppler), GLONASS with and without
// channel, an SBAS satellite of two frequencies.
std::vector<msmSatellite> msmEpoch() {
  return {
      {'G',
       2,
       {signal("1C", 22874239.742, allKinds, lliLossOfLock), signal("2W", 22874248.088),
        signal("2X", 22874248.5, obsKindCode | obsKindPhase | obsKindCnr)}},
      {'R', 1, {signal("1C", 22565175.706), signal("2P", 22565191.494)}, 1},
      {'R', 24, {signal("1C", 22588313.598, obsKindCode | obsKindCnr)}},
      {'E', 3, {signal("1C", 23976288.198), signal("7Q", 23976295.65, allKinds, lliHalfCycle)}},
      {'S', 31, {signal("1C", 38942669.745), signal("5Q", 38942658.917)}},
      {'J', 2, {signal("1C", 37000000.25)}},
      {'C', 19, {signal("2I", 22496335.832), signal("6I", 22496341.012)}},
      {'I', 3, {signal("5A", 25000000.5)}},
  };
}

const QDateTime epochTime(QDate(2024, 3, 6), QTime(16, 35, 45), Qt::UTC);

void feedSignalEpoch(kvtRinex& rinex, const std::vector<msmSatellite>& satellites,
                     const QDateTime& gps) {
  int week = 0;
  double sow = 0;
  gpsTime(gps, week, sow);
  for (const msmSatellite& sat : satellites) {
    auto obs = makeObs({sat.system, sat.number}, week, sow);
    obs->signalObs = sat.cells;
    obs->glonassChannel = sat.glonassChannel;
    feedRecord(rinex, *obs);
  }
}

class MultiSignalFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    qputenv("USER", "tester");
    kvtClock::setFixed(QDateTime(QDate(2024, 3, 6), QTime(16, 40, 0), Qt::UTC));
    configure({});
  }
  void TearDown() override { kvtClock::reset(); }

  void configure(const QVariantMap& extra) {
    QVariantMap values{
        {QStringLiteral("rnxPath"), dir.path()},
        {QStringLiteral("rnxIntr"), QStringLiteral("15 min")},
        {QStringLiteral("rnxV3"), 2},
        {QStringLiteral("mountPoints"),
         QStringList{QStringLiteral("//user:pass@127.0.0.1:2101/MOUN0 RTCM_3.0 50.09 8.66 no")}}};
    for (auto it = extra.cbegin(); it != extra.cend(); ++it) {
      values[it.key()] = it.value();
    }
    kvttest::resetSettings(values);
  }

  std::unique_ptr<kvtRinex> writer() {
    auto rinex = std::make_unique<kvtRinex>("MOUN0", QUrl("http://user:pass@127.0.0.1:2101/MOUN0"),
                                            "RTCM_3.0", "50.09", "8.66", "no");
    rinex->setSkeletonSource(
        [](const QUrl&, int, bool) { return std::optional<kvtSkeletonReader>(); });
    return rinex;
  }

  QByteArray file(const QString& name) { return kvttest::readFile(dir.filePath(name)); }

  QTemporaryDir dir;
};

const QString firstFile = QStringLiteral("MOUN066Q30.24O");
const QString secondFile = QStringLiteral("MOUN066Q45.24O");

TEST_F(MultiSignalFileTest, WholeFileGolden) {
  {
    auto rinex = writer();
    feedSignalEpoch(*rinex, msmEpoch(), epochTime);
    // A satellite of the legacy messages in the same stream: under the types of its fields.
    feedEpoch(*rinex,
              {{'G', 31, 23712255.762, 0, 0, 23712266.442, 124608696.954, 97097708.073, 42.5, 37.0,
                9, 9}},
              epochTime);
    flushAfter(*rinex, epochTime);
    EXPECT_TRUE(rinex->isMultiSignalFile());
  }
  expectGolden(file(firstFile), "file_304.txt");
}

TEST_F(MultiSignalFileTest, EveryValueReadsBack) {
  {
    auto rinex = writer();
    feedSignalEpoch(*rinex, msmEpoch(), epochTime);
    flushAfter(*rinex, epochTime);
  }
  rinexreader::File parsed;
  QString error;
  ASSERT_TRUE(rinexreader::read(file(firstFile), parsed, error)) << qPrintable(error);
  EXPECT_EQ(parsed.version, 3.04);
  EXPECT_EQ(parsed.types.value(QLatin1Char('G')).join(' ').toStdString(),
            "C1C L1C D1C S1C C2W L2W D2W S2W C2X L2X D2X S2X");
  EXPECT_EQ(parsed.types.value(QLatin1Char('I')).join(' ').toStdString(), "C5A L5A D5A S5A");
  EXPECT_EQ(parsed.header.filter(QStringLiteral("GLONASS SLOT / FRQ #")).join('|').toStdString(),
            "  1 R01  1                                                  GLONASS SLOT / FRQ #");
  EXPECT_EQ(parsed.header.filter(QStringLiteral("SYS / PHASE SHIFT")).size(), 13);
  ASSERT_EQ(parsed.epochs.size(), 1u);
  const std::vector<msmSatellite> expected = msmEpoch();
  ASSERT_EQ(parsed.epochs[0].satellites.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const rinexreader::Satellite& sat = parsed.epochs[0].satellites[i];
    EXPECT_EQ(sat.system(), expected[i].system);
    EXPECT_EQ(sat.number(), expected[i].number);
    for (const t_signalObs& s : expected[i].cells) {
      const QString code = QString(QLatin1Char(s.band)) + QLatin1Char(s.attribute);
      const double values[] = {s.code, s.phase, s.doppler, s.cnr};
      for (int kind = 0; kind < obsKindCount; ++kind) {
        const rinexreader::Value v = sat.values.value(QLatin1Char(obsKindLetters[kind]) + code);
        SCOPED_TRACE(sat.id.toStdString() + " " + obsKindLetters[kind] + code.toStdString());
        EXPECT_EQ(v.present, (s.valid & (1u << kind)) != 0);
        if (v.present) {
          EXPECT_NEAR(v.value, values[kind], 0.0005);
        }
        if (kind == 1 && v.present) {
          EXPECT_EQ(v.lli, s.lli == 0 ? ' ' : char('0' + s.lli));
          EXPECT_EQ(v.ssi, (s.valid & obsKindCnr) ? char('0' + rnxStrengthIndicator(s.cnr)) : ' ');
        }
      }
    }
  }
}

TEST_F(MultiSignalFileTest, ASignalThatComesLaterGoesIntoTheNextFile) {
  {
    auto rinex = writer();
    feedSignalEpoch(*rinex, {{'G', 5, {signal("1C", 21000000.0)}}}, epochTime);
    // The same file: E1 C and a new system, then the next file of 16:45.
    const std::vector<msmSatellite> more = {
        {'G', 5, {signal("1C", 21000300.0), signal("5Q", 21000305.0)}},
        {'E', 11, {signal("1C", 24000000.0)}}};
    feedSignalEpoch(*rinex, more, epochTime.addSecs(1));
    feedSignalEpoch(*rinex, {{'G', 5, {signal("1C", 21000600.0)}}},
                    QDateTime(QDate(2024, 3, 6), QTime(16, 45, 0), Qt::UTC));
    flushAfter(*rinex, QDateTime(QDate(2024, 3, 6), QTime(16, 45, 0), Qt::UTC));
  }
  rinexreader::File first;
  rinexreader::File second;
  QString error;
  ASSERT_TRUE(rinexreader::read(file(firstFile), first, error)) << qPrintable(error);
  ASSERT_TRUE(rinexreader::read(file(secondFile), second, error)) << qPrintable(error);
  EXPECT_EQ(first.types.keys(), QList<QChar>{QLatin1Char('G')});
  EXPECT_EQ(first.types.value(QLatin1Char('G')).join(' ').toStdString(), "C1C L1C D1C S1C");
  ASSERT_EQ(first.epochs.size(), 2u);
  ASSERT_EQ(first.epochs[1].satellites.size(), 1u) << "no Galileo in a file without its types";
  EXPECT_EQ(second.types.value(QLatin1Char('G')).join(' ').toStdString(),
            "C1C L1C D1C S1C C5Q L5Q D5Q S5Q");
  EXPECT_EQ(second.types.value(QLatin1Char('E')).join(' ').toStdString(), "C1C L1C D1C S1C");
}

TEST_F(MultiSignalFileTest, AppendingKeepsTheColumnsOfTheFile) {
  configure({{QStringLiteral("rnxAppend"), 2}});
  {
    auto rinex = writer();
    feedSignalEpoch(*rinex, {{'G', 5, {signal("2W", 21000000.0)}}}, epochTime);
    flushAfter(*rinex, epochTime);
  }
  {
    auto rinex = writer();
    feedSignalEpoch(*rinex, {{'G', 5, {signal("1C", 21000100.0), signal("2W", 21000105.0)}}},
                    epochTime.addSecs(60));
    flushAfter(*rinex, epochTime.addSecs(60));
  }
  rinexreader::File parsed;
  QString error;
  ASSERT_TRUE(rinexreader::read(file(firstFile), parsed, error)) << qPrintable(error);
  EXPECT_EQ(parsed.header.filter(QStringLiteral("END OF HEADER")).size(), 1);
  ASSERT_EQ(parsed.epochs.size(), 2u);
  const rinexreader::Satellite& appended = parsed.epochs[1].satellites.at(0);
  EXPECT_FALSE(appended.values.contains(QStringLiteral("C1C")));
  EXPECT_NEAR(appended.values.value(QStringLiteral("C2W")).value, 21000105.0, 0.0005);
}

TEST_F(MultiSignalFileTest, AFileBegunByALegacyEpochStaysRinex300) {
  {
    auto rinex = writer();
    feedEpoch(*rinex, {{'G', 5, 21000000.0}}, epochTime);
    feedSignalEpoch(*rinex, {{'G', 5, {signal("1C", 21000300.0)}}}, epochTime.addSecs(1));
    flushAfter(*rinex, epochTime.addSecs(1));
    EXPECT_FALSE(rinex->isMultiSignalFile());
  }
  rinexreader::File parsed;
  QString error;
  ASSERT_TRUE(rinexreader::read(file(firstFile), parsed, error)) << qPrintable(error);
  EXPECT_EQ(parsed.version, 3.0);
  EXPECT_EQ(parsed.epochs.size(), 2u);
}

TEST_F(MultiSignalFileTest, Rinex211TakesTheBlockFieldsOfGpsGlonassAndSbas) {
  configure({{QStringLiteral("rnxV3"), 0}});
  {
    auto rinex = writer();
    int week = 0;
    double sow = 0;
    gpsTime(epochTime, week, sow);
    for (const char system : {'G', 'E', 'C', 'R'}) {
      auto obs = makeObs({system, 7, 21000000.5, 0, 21000001.5, 0, 110355000.5, 0, 45.0, 0, 9, 0},
                         week, sow);
      obs->signalObs = {signal("1C", 21000000.5)};
      feedRecord(*rinex, *obs);
    }
    flushAfter(*rinex, epochTime);
    EXPECT_FALSE(rinex->isMultiSignalFile());
  }
  rinexreader::File parsed;
  QString error;
  ASSERT_TRUE(rinexreader::read(file(firstFile), parsed, error)) << qPrintable(error);
  EXPECT_EQ(parsed.version, 2.11);
  ASSERT_EQ(parsed.epochs.size(), 1u);
  ASSERT_EQ(parsed.epochs[0].satellites.size(), 2u) << "Galileo and BeiDou have no place in 2.11";
  EXPECT_EQ(parsed.epochs[0].satellites[0].id.toStdString(), "G07");
  EXPECT_EQ(parsed.epochs[0].satellites[1].id.toStdString(), "R07");
  EXPECT_EQ(parsed.epochs[0].satellites[0].values.value(QStringLiteral("P1")).value, 21000001.5);
}

TEST(MultiSignalHeader, SkeletonGetsTheVersionAndTypesOfTheFile) {
  const QStringList skeleton = {
      QStringLiteral(
          "     3.00           OBSERVATION DATA    M (MIXED)           RINEX VERSION / TYPE"),
      QStringLiteral("MOUN                                                        MARKER NAME"),
      QStringLiteral(
          "                                                            # / TYPES OF OBSERV"),
      QStringLiteral("                                                            END OF HEADER")};
  t_rnxHeaderInfo info;
  info.rinexVersion = 3;
  info.multiSignal = true;
  t_obs obs;
  obs.satSys = 'R';
  obs.signalObs = {signal("1C", 2e7), signal("2C", 2e7, obsKindCode)};
  obs.signalObs[1].carried = obsKindCode;  // as an MSM1 would carry it
  info.types.add(obs);
  info.glonassChannels = {{1, 1},  {2, -4}, {3, 5}, {4, 6}, {5, 1},
                          {6, -4}, {7, 5},  {8, 6}, {9, -2}};
  const QStringList header = rnxSkeletonHeader(skeleton, info);
  EXPECT_EQ(header[0], rnxMultiSignalVersionLine());
  EXPECT_EQ(header[1], skeleton[1]);
  EXPECT_EQ(header[2].toStdString(),
            "GEODETIC                                                    MARKER TYPE");
  const QStringList expected = {
      "R    5 C1C L1C D1C S1C C2C                                  SYS / # / OBS TYPES",
      "DBHZ                                                        SIGNAL STRENGTH UNIT",
      "R L1C                                                       SYS / PHASE SHIFT",
      "  9 R01  1 R02 -4 R03  5 R04  6 R05  1 R06 -4 R07  5 R08  6 GLONASS SLOT / FRQ #",
      "    R09 -2                                                  GLONASS SLOT / FRQ #",
      " C1C          C1P          C2C          C2P                 GLONASS COD/PHS/BIS",
      "                                                            END OF HEADER"};
  EXPECT_EQ(header.mid(3).join('\n').toStdString(), expected.join('\n').toStdString());
}

TEST(MultiSignalHeader, ARinex3SkeletonsOwnTypesGiveWayToThoseOfTheFile) {
  const QStringList skeleton = {
      QStringLiteral(
          "     3.04           OBSERVATION DATA    M                   RINEX VERSION / TYPE"),
      QStringLiteral("MOUN                                                        MARKER NAME"),
      QStringLiteral("NON_PHYSICAL                                                MARKER TYPE"),
      QStringLiteral(
          "G    4 C1C L1C D1C S1C                                      SYS / # / OBS TYPES"),
      QStringLiteral(
          "E   14 C1C L1C D1C S1C C5Q L5Q D5Q S5Q C7Q L7Q D7Q S7Q C8Q  SYS / # / OBS TYPES"),
      QStringLiteral(
          "       L8Q                                                  SYS / # / OBS TYPES"),
      QStringLiteral(
          "DBHZ                                                        SIGNAL STRENGTH UNIT"),
      QStringLiteral(
          "G L1C                                                       SYS / PHASE SHIFT"),
      QStringLiteral(
          "  1 R01  1                                                  GLONASS SLOT / FRQ #"),
      QStringLiteral(
          " C1C    0.000 C1P    0.000 C2C    0.000 C2P    0.000        GLONASS COD/PHS/BIS"),
      QStringLiteral("STATION ANTENNA                                             COMMENT"),
      QStringLiteral("                                                            END OF HEADER")};
  t_rnxHeaderInfo info;
  info.rinexVersion = 3;
  info.multiSignal = true;
  t_obs obs;
  obs.satSys = 'R';
  obs.signalObs = {signal("1C", 2e7)};
  info.types.add(obs);
  info.glonassChannels = {{9, -2}};
  const QStringList expected = {
      rnxMultiSignalVersionLine(),
      skeleton[1],
      skeleton[2],
      "R    4 C1C L1C D1C S1C                                      SYS / # / OBS TYPES",
      "DBHZ                                                        SIGNAL STRENGTH UNIT",
      "R L1C                                                       SYS / PHASE SHIFT",
      "  1 R09 -2                                                  GLONASS SLOT / FRQ #",
      " C1C          C1P          C2C          C2P                 GLONASS COD/PHS/BIS",
      skeleton[10],
      skeleton[11]};
  EXPECT_EQ(rnxSkeletonHeader(skeleton, info).join('\n').toStdString(),
            expected.join('\n').toStdString());
}

}  // namespace
