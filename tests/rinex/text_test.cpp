// Interval codes, observation fields, epoch records and header records of
// the RINEX observation files, as plain text.
#include <gtest/gtest.h>

#include <QDateTime>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

#include "golden.h"
#include "handmade.h"
#include "kvtrinex.h"
#include "kvtrinexepoch.h"
#include "kvtrinexheader.h"
#include "kvtrinexinterval.h"
#include "rinexreader.h"

namespace {

QDateTime utc(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

struct IntervalCase {
  QDateTime time;
  const char* interval;
  const char* code;
  QDateTime next;
};

class NextEpochStrTest : public ::testing::TestWithParam<IntervalCase> {};

TEST_P(NextEpochStrTest, GivesCodeAndNextStart) {
  const IntervalCase& c = GetParam();
  const QString interval = QString::fromLatin1(c.interval);
  QDateTime next;
  EXPECT_EQ(nextEpochStr(c.time, interval, &next), QString::fromLatin1(c.code));
  EXPECT_EQ(next, c.next);
  EXPECT_EQ(nextEpochStr(c.time, interval, nullptr), QString::fromLatin1(c.code));
  // The writer's name for the same rule.
  QDateTime writerNext;
  EXPECT_EQ(kvtRinex::nextEpochStr(c.time, interval, &writerNext), QString::fromLatin1(c.code));
  EXPECT_EQ(writerNext, c.next);
}

INSTANTIATE_TEST_SUITE_P(
    Intervals, NextEpochStrTest,
    ::testing::Values(
        IntervalCase{utc(2008, 4, 15, 12, 37), "15 min", "M30", utc(2008, 4, 15, 12, 45)},
        IntervalCase{utc(2008, 4, 15, 12, 37), "1 hour", "M", utc(2008, 4, 15, 13, 0)},
        IntervalCase{utc(2008, 4, 15, 12, 37), "1 day", "0", utc(2008, 4, 16, 0, 0)},
        IntervalCase{utc(2008, 4, 15, 23, 50), "15 min", "X45", utc(2008, 4, 16, 0, 0)},
        IntervalCase{utc(2008, 4, 15, 10, 59), "1 min", "K59", utc(2008, 4, 15, 11, 0)},
        IntervalCase{utc(2008, 4, 15, 23, 10), "1 hour", "X", utc(2008, 4, 16, 0, 0)},
        IntervalCase{utc(2008, 4, 15, 12, 44, 59), "15 min", "M30", utc(2008, 4, 15, 12, 45)},
        IntervalCase{utc(2008, 4, 15, 12, 45), "15 min", "M45", utc(2008, 4, 15, 13, 0)},
        IntervalCase{utc(2008, 4, 15, 0, 0), "5 min", "A00", utc(2008, 4, 15, 0, 5)},
        IntervalCase{utc(2008, 4, 15, 7, 25), "10 min", "H20", utc(2008, 4, 15, 7, 30)},
        IntervalCase{utc(2008, 4, 15, 12, 59), "2 min", "M58", utc(2008, 4, 15, 13, 0)},
        IntervalCase{utc(2008, 4, 15, 12, 29, 59), "30 min", "M00", utc(2008, 4, 15, 12, 30)},
        IntervalCase{utc(2008, 4, 15, 12, 30), "30 min", "M30", utc(2008, 4, 15, 13, 0)},
        IntervalCase{utc(2008, 12, 31, 23, 59), "1 min", "X59", utc(2009, 1, 1, 0, 0)},
        IntervalCase{utc(2008, 12, 31, 23, 59), "1 day", "0", utc(2009, 1, 1, 0, 0)}));

struct FieldCase {
  double value;
  const char* text;
};

class F14_3Test : public ::testing::TestWithParam<FieldCase> {};

TEST_P(F14_3Test, KeepsFourteenColumns) {
  QByteArray out;
  appendRinexF14_3(out, GetParam().value);
  EXPECT_EQ(out.toStdString(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Values, F14_3Test,
    ::testing::Values(FieldCase{0.0, "         0.000"}, FieldCase{21000000.5, "  21000000.500"},
                      FieldCase{-1234.5678, "     -1234.568"},
                      FieldCase{9999999999.999, "9999999999.999"},
                      FieldCase{-999999999.999, "-999999999.999"},
                      // Too wide or not a number: blank, as RINEX writes a missing value.
                      FieldCase{10000000000.0, "              "},
                      FieldCase{-1000000000.0, "              "},
                      FieldCase{1e300, "              "},
                      FieldCase{std::numeric_limits<double>::quiet_NaN(), "              "},
                      FieldCase{-std::numeric_limits<double>::infinity(), "              "}));

TEST(F14_3, RoundsLikePrintf) {
  std::mt19937_64 random(20080415);
  std::uniform_real_distribution<double> range(-1e9, 1e10);
  for (int i = 0; i < 100000; ++i) {
    double value = range(random);
    if (i % 3 == 0) {
      value = std::round(value * 1000.0) / 1000.0 + 0.0005;  // near the rounding boundary
    }
    char expected[64];
    std::snprintf(expected, sizeof(expected), "%14.3f", value);
    QByteArray out;
    appendRinexF14_3(out, value);
    if (std::string(expected).size() == 14) {
      ASSERT_EQ(out.toStdString(), expected) << value;
    }
  }
}

TEST(SignalDigit, IsNearestDigit) {
  const std::pair<int, char> cases[] = {{-5, '0'}, {0, '0'},  {1, '1'}, {5, '5'},
                                        {9, '9'},  {10, '9'}, {11, '9'}};
  for (const auto& [snr, digit] : cases) {
    EXPECT_EQ(rinexSignalDigit(snr), digit) << snr;
  }
}

t_rnxHeaderInfo headerInfo(int version, const char* nmea) {
  t_rnxHeaderInfo info;
  info.rinexVersion = version;
  info.pgmName = QStringLiteral("KVT 1.5").leftJustified(20);
  info.runBy = QStringLiteral("tester").leftJustified(20);
  info.creationUtc = utc(2008, 4, 16, 8, 9, 10);
  info.firstObsTime = handmadeEpochTime();
  info.statID = "MOUN0";
  info.format = "RTCM_3";
  info.mountHost = QStringLiteral("caster.example");
  info.mountPath = QStringLiteral("/MOUN0");
  info.latitude = "50.09";
  info.longitude = "8.66";
  info.nmea = nmea;
  return info;
}

QByteArray handmadeEpochText(int version) {
  int week = 0;
  double sow = 0;
  gpsTime(handmadeEpochTime(), week, sow);
  std::vector<std::unique_ptr<t_obs>> list;
  for (const ObsValues& v : handmadeEpoch()) {
    list.push_back(makeObs(v, week, sow));
  }
  QByteArray out;
  appendRinexEpoch(out, version, handmadeEpochTime(), 5.25, pointers(list));
  return out;
}

TEST(EpochRecord, Version2Golden) { expectGolden(handmadeEpochText(2), "epoch_211.txt"); }

TEST(EpochRecord, Version3Golden) { expectGolden(handmadeEpochText(3), "epoch_300.txt"); }

TEST(EpochRecord, Version2Layout) {
  const QByteArray text = handmadeEpochText(2);
  const QList<QByteArray> lines = text.split('\n');
  // Epoch line with twelve satellites, a continuation line with the thirteenth.
  EXPECT_EQ(lines[0].toStdString(),
            " 08 04 15 12 37  5.2500000  0 13G 5G12G31G 1G 2G 7G 9G14G16G18G20R 3");
  EXPECT_EQ(lines[1].toStdString(), std::string(32, ' ') + "S20");
  EXPECT_EQ(lines.size(), 2 + 2 * 13 + 1);  // the last split element is empty
  for (const QByteArray& line : lines) {
    EXPECT_LE(line.size(), 80);
  }
}

TEST(EpochRecord, Version3L2ColumnRule) {
  const QList<QByteArray> lines = handmadeEpochText(3).split('\n');
  ASSERT_GE(lines.size(), 14);
  EXPECT_EQ(lines[0].toStdString(), "> 2008 04 15 12 37  5.2500000  0 13");
  // G05: C2 without P2, L2 and S2 in the columns of C2X (fields 7 and 8).
  const QByteArray g05 = lines[1];
  EXPECT_EQ(g05.left(3), "G05");
  EXPECT_EQ(g05.mid(3 + 16 * 6, 16).toStdString(), "  86000000.789 5");
  EXPECT_EQ(g05.mid(3 + 16 * 7, 14).trimmed().toStdString(), "30.000");
  EXPECT_EQ(g05.mid(3 + 16 * 8).trimmed().toStdString(), "");
  // G31: C2 and P2, L2 and S2 in the P-code columns (fields 9 and 10).
  const QByteArray g31 = lines[3];
  EXPECT_EQ(g31.left(3), "G31");
  EXPECT_EQ(g31.mid(3 + 16 * 6, 32).trimmed().toStdString(), "");
  EXPECT_EQ(g31.mid(3 + 16 * 8, 16).toStdString(), "  94182000.000 9");
  // SBAS: three fields only.
  EXPECT_EQ(lines[13].toStdString(), "S20  37000000.500   194400000.250 5        40.000");
}

TEST(EpochRecord, ReadsBackWithIndependentReader) {
  for (const int version : {2, 3}) {
    const QByteArray header = rnxDefaultHeader(headerInfo(version, "no")).join('\n').toLatin1();
    rinexreader::File file;
    QString error;
    ASSERT_TRUE(rinexreader::read(header + '\n' + handmadeEpochText(version), file, error))
        << qPrintable(error);
    ASSERT_EQ(file.epochs.size(), 1u);
    const rinexreader::Epoch& epoch = file.epochs[0];
    EXPECT_DOUBLE_EQ(epoch.second, 5.25);
    ASSERT_EQ(epoch.satellites.size(), 13u);
    const rinexreader::Satellite& g01 = epoch.satellites[3];
    EXPECT_EQ(g01.id, QStringLiteral("G01"));
    const QString l1 = version == 3 ? QStringLiteral("L1C") : QStringLiteral("L1");
    EXPECT_DOUBLE_EQ(g01.values[l1].value, -1234567.891);
    EXPECT_EQ(g01.values[l1].ssi, '0');
    const rinexreader::Satellite& g02 = epoch.satellites[4];
    EXPECT_EQ(g02.values[l1].ssi, '9');
    const rinexreader::Satellite& g07 = epoch.satellites[5];
    EXPECT_FALSE(g07.values[l1].present);
    EXPECT_EQ(g07.values[l1].ssi, '4');
  }
}

TEST(EpochRecord, ManySatellitesSplitIntoEpochsOfAtMost999) {
  std::vector<std::unique_ptr<t_obs>> list;
  for (int i = 0; i < 1000; ++i) {
    list.push_back(makeObs({'G', 1 + i % 32, 20000000.0}, 1474, 218225.0));
  }
  QByteArray out;
  appendRinexEpoch(out, 3, handmadeEpochTime(), 5.0, pointers(list));
  const QList<QByteArray> lines = out.split('\n');
  EXPECT_EQ(lines[0].toStdString(), "> 2008 04 15 12 37  5.0000000  0999");
  EXPECT_EQ(lines[1000].toStdString(), "> 2008 04 15 12 37  5.0000000  0  1");
}

QByteArray text(const QStringList& lines) { return (lines.join('\n') + '\n').toLatin1(); }

TEST(DefaultHeader, Version2Golden) {
  const QStringList header = rnxDefaultHeader(headerInfo(2, "no"));
  EXPECT_EQ(header.size(), 13);
  EXPECT_EQ(rnxDefaultHeader(headerInfo(2, "yes")).size(), 14);
  expectGolden(text(header), "header_default_211.txt");
}

TEST(DefaultHeader, Version3Golden) {
  EXPECT_EQ(rnxDefaultHeader(headerInfo(3, "no")).size(), 15);
  const QStringList header = rnxDefaultHeader(headerInfo(3, "yes"));
  EXPECT_EQ(header.size(), 16);
  expectGolden(text(header), "header_default_300_nmea.txt");
}

TEST(DefaultHeader, EveryLineHasItsLabelInColumn61) {
  for (const int version : {2, 3}) {
    for (const QString& line : rnxDefaultHeader(headerInfo(version, "yes"))) {
      EXPECT_GT(line.size(), 60) << qPrintable(line);
      EXPECT_LE(line.size(), 80) << qPrintable(line);
      EXPECT_NE(line[60], QLatin1Char(' ')) << qPrintable(line);
    }
  }
}

TEST(DefaultHeader, LongTextsAreCut) {
  t_rnxHeaderInfo info = headerInfo(2, "yes");
  info.statID = QByteArray(70, 'M');
  info.mountPath = QLatin1Char('/') + QString(70, QLatin1Char('P'));
  info.latitude = QByteArray(70, '5');
  info.pgmName = QString(30, QLatin1Char('K'));
  for (const QString& line : rnxDefaultHeader(info)) {
    EXPECT_LE(line.size(), 80) << qPrintable(line);
  }
}

TEST(Header, RecordTexts) {
  const t_rnxHeaderInfo info2 = headerInfo(2, "no");
  EXPECT_EQ(rnxPgmRunByDateLine(info2).toStdString(),
            "KVT 1.5             tester              16-Apr-2008         PGM / RUN BY / DATE");
  const t_rnxHeaderInfo info3 = headerInfo(3, "no");
  EXPECT_EQ(rnxPgmRunByDateLine(info3).toStdString(),
            "KVT 1.5             tester              20080416 080910 UTC PGM / RUN BY / DATE");
  EXPECT_EQ(rnxFirstObsLine(handmadeEpochTime()).toStdString(),
            "  2008    04    15    12    37   05.2500000     GPS         TIME OF FIRST OBS");
  EXPECT_EQ(rnxSourceCommentLine(info2).toStdString(),
            "RTCM_3 caster.example/MOUN0                                 COMMENT");
  EXPECT_EQ(rnxNmeaCommentLine(info2).toStdString(),
            "NMEA LAT=50.09 LONG=8.66                                    COMMENT");
}

TEST(SkeletonHeader, ReplacesPlaceholders) {
  const QStringList skeleton = {
      QStringLiteral(
          "     2.11           OBSERVATION DATA    M (MIXED)           RINEX VERSION / TYPE"),
      QStringLiteral(
          "                                                            PGM / RUN BY / DATE"),
      QStringLiteral("MOUN                                                        MARKER NAME"),
      QStringLiteral(
          "                                                            # / TYPES OF OBSERV"),
      QStringLiteral(
          "                                                            TIME OF FIRST OBS"),
      QStringLiteral("                                                            END OF HEADER")};
  const QStringList v2 = rnxSkeletonHeader(skeleton, headerInfo(2, "yes"));
  ASSERT_EQ(v2.size(), 7);
  EXPECT_EQ(v2[1], rnxPgmRunByDateLine(headerInfo(2, "yes")));
  EXPECT_EQ(v2[2], skeleton[2]);
  EXPECT_EQ(v2[3], rnxTypesLines(2)[0]);
  EXPECT_EQ(v2[4], rnxFirstObsLine(handmadeEpochTime()));
  EXPECT_EQ(v2[5], rnxSourceCommentLine(headerInfo(2, "yes")));
  EXPECT_EQ(v2[6], skeleton[5]);

  const QStringList v3 = rnxSkeletonHeader(skeleton, headerInfo(3, "no"));
  ASSERT_EQ(v3.size(), 10);
  EXPECT_EQ(v3[3].toStdString(),
            "GEODETIC                                                    MARKER TYPE");
  EXPECT_EQ(v3.mid(4, 3), rnxTypesLines(3));
}

TEST(SkeletonReader, CopiesBetweenVersionAndEndOfHeader) {
  const QByteArray response = kvttest::readFile(kvttest::dataPath("rinex/skeleton_response.txt"));
  ASSERT_FALSE(response.isEmpty());
  for (const int version : {2, 3}) {
    kvtSkeletonReader reader(version);
    int taken = 0;
    for (const QByteArray& line : response.split('\n')) {
      ++taken;
      if (!reader.addLine(line + '\n')) {
        break;
      }
    }
    EXPECT_TRUE(reader.hasMarkerName());
    const QString name = QStringLiteral("skeleton_lines_%1.txt").arg(version == 3 ? "300" : "211");
    expectGolden(text(reader.lines()), name);
    EXPECT_LT(taken, response.split('\n').size()) << "reading goes on after END OF HEADER";
    for (const QString& line : reader.lines()) {
      EXPECT_LE(line.size(), 80);
      for (const QChar c : line) {
        EXPECT_GE(c.unicode(), 0x20) << qPrintable(line);
      }
    }
  }
}

TEST(SkeletonReader, WithoutVersionLineGivesNothing) {
  kvtSkeletonReader reader(2);
  for (const char* line :
       {"HTTP/1.0 404 Not Found\r\n", "\r\n", "<html>MARKER NAME END OF HEADER</html>\n"}) {
    EXPECT_TRUE(reader.addLine(line));
  }
  EXPECT_TRUE(reader.lines().isEmpty());
  EXPECT_TRUE(reader.hasMarkerName());
}

TEST(SkeletonLookup, FindsDirectoryOfTheNetwork) {
  const QStringList table = {
      QStringLiteral("SOURCETABLE 200 OK\r\n"),
      QStringLiteral(
          "STR;MOUN0;Town;RTCM 3.0;1004(1);2;GPS;NETA;DEU;50.09;8.66;0;0;x;none;B;N;0;\r\n"),
      QStringLiteral(
          "STR;OTHR0;Town;RTCM 3.0;1004(1);2;GPS;NETB;DEU;50.09;8.66;0;0;x;none;B;N;0;\r\n"),
      QStringLiteral("STR;;;;;;;;\r\n"),
      QStringLiteral("NET;NETB;Op;B;N;http://a.example;none;http://reg.example;\r\n"),
      QStringLiteral(
          "NET;NETA;Op;B;N;http://a.example;  http://127.0.0.1:8080/skl  ;http://r;\r\n"),
      QStringLiteral("ENDSOURCETABLE\r\n")};
  EXPECT_EQ(rnxSkeletonDirectory(table, QStringLiteral("MOUN0")),
            QStringLiteral("http://127.0.0.1:8080/skl"));
  EXPECT_EQ(rnxSkeletonDirectory(table, QStringLiteral("OTHR0")), QStringLiteral("none"));
  EXPECT_EQ(rnxSkeletonDirectory(table, QStringLiteral("NONE0")), QString());
  EXPECT_EQ(rnxSkeletonDirectory(table, QString()), QString());
  EXPECT_EQ(rnxSkeletonDirectory({QStringLiteral("STR;MOUN0;a;b;c;d;e;NETC;\r\n")},
                                 QStringLiteral("MOUN0")),
            QString());
}

TEST(SkeletonLookup, UrlOfTheSkeletonFile) {
  EXPECT_EQ(rnxSkeletonUrl(QStringLiteral("http://127.0.0.1:8080/skl"), QStringLiteral("MOUN0")),
            QUrl(QStringLiteral("http://127.0.0.1:8080/skl/moun.skl")));
  EXPECT_EQ(rnxSkeletonUrl(QStringLiteral("http://127.0.0.1/skl"), QStringLiteral("AB")),
            QUrl(QStringLiteral("http://127.0.0.1:80/skl/ab.skl")));
  EXPECT_TRUE(rnxSkeletonUrl(QStringLiteral("skl"), QStringLiteral("MOUN0")).isEmpty());
  EXPECT_TRUE(
      rnxSkeletonUrl(QStringLiteral("http://127.0.0.1:0/skl"), QStringLiteral("MOUN0")).isEmpty());
}

}  // namespace
