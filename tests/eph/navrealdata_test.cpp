// Real recordings end to end: RTCM 3 ephemerides decoded, kept and written as
// RINEX navigation files, compared field by field with an independent decoder's.
#include <gtest/gtest.h>

#include <QDir>
#include <QMap>
#include <QMutex>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QVector>
#include <cmath>

#include "RTCM3/RTCM3Decoder.h"
#include "kvtephoutput.h"
#include "kvtnavrecord.h"
#include "kvtutils.h"
#include "rinexreader.h"
#include "testsupport.h"

namespace {

// Value positions in a record, counted over all lines after the epoch fields.
constexpr int gpsValues = 29;
constexpr int gpsSvAccuracy = 23;
constexpr int gpsTransmissionTime = 27;
constexpr int gpsFitInterval = 28;
constexpr int glonassValues = 15;
constexpr int glonassFrameTimeValue = 2;

struct t_navRecord {
  QVector<double> values;
};

// "G03 2009-12-19 00:00:00" -> values of the record.
using t_navRecords = QMap<QString, t_navRecord>;

// Records of a RINEX 2.11 or 3.00 navigation file.
t_navRecords parseNavFile(const QByteArray& content) {
  t_navRecords records;
  rinexreader::NavFile file;
  QString error;
  EXPECT_TRUE(rinexreader::readNavigation(content, file, error)) << error.toStdString();
  for (const rinexreader::NavRecord& record : file.records) {
    const QString key = record.key();
    EXPECT_FALSE(records.contains(key)) << "record twice: " << key.toStdString();
    QVector<double>& values = records[key].values;
    values.clear();
    for (const rinexreader::Number& number : record.values) {
      values.append(number.value);
    }
  }
  return records;
}

// Equal to the precision both files print (12 and 13 significant digits).
bool samePrinted(double ours, double reference) {
  return std::fabs(ours - reference) <= 6e-12 * std::max(std::fabs(ours), std::fabs(reference));
}

// The reference gives 2^(1 + N/2) resp. 2^(N - 2) rounded to one decimal; we
// round up (to the upper bound of the URA range).
int uraIndexOfReference(double metres) {
  for (int index = 0; index <= 15; ++index) {
    const double nominal =
        index <= 6 ? std::pow(2.0, 1.0 + index / 2.0) : std::pow(2.0, index - 2.0);
    if (std::fabs(std::round(nominal * 10.0) / 10.0 - metres) < 1e-9) {
      return index;
    }
  }
  return -1;
}

void compareRecords(const t_navRecords& ours, const t_navRecords& reference, int rinexVersion) {
  for (auto ref = reference.cbegin(); ref != reference.cend(); ++ref) {
    SCOPED_TRACE(ref.key().toStdString());
    ASSERT_TRUE(ours.contains(ref.key())) << "record missing";
    const QVector<double>& mine = ours[ref.key()].values;
    const QVector<double>& theirs = ref.value().values;
    const bool gps = ref.key().startsWith(QLatin1Char('G'));
    ASSERT_EQ(mine.size(), gps ? gpsValues : glonassValues);
    ASSERT_EQ(theirs.size(), mine.size());
    for (int v = 0; v < mine.size(); ++v) {
      if (gps && v == gpsSvAccuracy) {
        EXPECT_EQ(mine[v], svAccuracy(uraIndexOfReference(theirs[v]))) << "SV accuracy";
      } else if (gps && (v == gpsTransmissionTime || v == gpsFitInterval)) {
        EXPECT_EQ(mine[v], 0.0) << "value " << v;  // not carried by message 1019
      } else if (!gps && v == glonassFrameTimeValue && rinexVersion == 3) {
        EXPECT_EQ(mine[v], std::fmod(theirs[v], 86400.0)) << "frame time";  // reference: s of week
      } else {
        EXPECT_TRUE(samePrinted(mine[v], theirs[v]))
            << "value " << v << ": " << mine[v] << " vs " << theirs[v];
      }
    }
  }
}

struct t_recording {
  const char* name;
  QDateTime decodedAt;  // host UTC time during the recording
  bool glonass;
};

class NavRealDataTest : public ::testing::TestWithParam<t_recording> {
 protected:
  void TearDown() override { kvtClock::reset(); }

  // Decodes the recording into files of the given version; returns the port's text.
  QByteArray decode(int rinexVersion) {
    const t_recording& recording = GetParam();
    kvttest::resetSettings({{QStringLiteral("ephPath"), dir.path()},
                            {QStringLiteral("ephIntr"), QStringLiteral("1 day")},
                            {QStringLiteral("ephV3"), rinexVersion == 3 ? 2 : 0}});
    kvtClock::setFixed(recording.decodedAt);
    QMutex mutex;
    kvtEphOutput output(mutex, QStringLiteral("KVT 1.5").leftJustified(20),
                        QStringLiteral("tester").leftJustified(20));
    const int port = kvttest::freePort();
    output.setPort(port);
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, quint16(port));
    EXPECT_TRUE(client.waitForConnected(5000));
    kvttest::waitUntil([&output]() { return output.clientCount() != 0; }, 5000);
    EXPECT_EQ(output.clientCount(), 1);

    RTCM3Decoder decoder;
    ephSender& sender = decoder.ephemerisSender();
    // What the port must carry, taken before the output owns (and maybe deletes)
    // the record: slots run in the order of connection.
    expectedPortText.clear();
    QObject::connect(&sender, &ephSender::newGPSEph, [this, rinexVersion](gpsephemeris* ep) {
      if (hasStorableSatellite(*ep)) {
        expectedPortText += gpsRecordText(*ep, rinexVersion);
      }
    });
    QObject::connect(&sender, &ephSender::newGlonassEph,
                     [this, rinexVersion](glonassephemeris* ep) {
                       if (hasStorableSlot(*ep)) {
                         expectedPortText += glonassRecordText(*ep, rinexVersion);
                       }
                     });
    QObject::connect(&sender, &ephSender::newGPSEph, &output, &kvtEphOutput::slotNewGPSEph);
    QObject::connect(&sender, &ephSender::newGlonassEph, &output, &kvtEphOutput::slotNewGlonassEph);

    QByteArray stream = kvttest::readFile(
        kvttest::dataPath(QStringLiteral("streams/%1.rtcm3").arg(QLatin1String(recording.name))));
    EXPECT_FALSE(stream.isEmpty());
    decoder.Decode(stream.data(), int(stream.size()));

    QByteArray received;
    while (received.size() < expectedPortText.size() && client.waitForReadyRead(5000)) {
      received += client.readAll();
    }
    return received;
  }

  QByteArray written(const QString& name) const { return kvttest::readFile(dir.filePath(name)); }

  t_navRecords reference(const char* extension) const {
    return parseNavFile(kvttest::readFile(
        kvttest::dataPath(QStringLiteral("ref/%1.%2")
                              .arg(QLatin1String(GetParam().name), QLatin1String(extension)))));
  }

  QString fileName(char letter) const {
    return navFileName(QString(), GetParam().decodedAt, QStringLiteral("1 day"), letter);
  }

  QTemporaryDir dir;
  QByteArray expectedPortText;
};

TEST_P(NavRealDataTest, VersionTwoFilesMatchTheReference) {
  const QByteArray portText = decode(2);
  EXPECT_FALSE(expectedPortText.isEmpty());
  EXPECT_EQ(portText, expectedPortText);  // every ephemeris, repeated ones included

  const t_navRecords gps = parseNavFile(written(fileName('N')));
  const t_navRecords referenceGps = reference("211n");
  EXPECT_FALSE(referenceGps.isEmpty());
  compareRecords(gps, referenceGps, 2);
  EXPECT_EQ(gps.keys(), referenceGps.keys());
  if (GetParam().glonass) {
    const t_navRecords glonass = parseNavFile(written(fileName('G')));
    const t_navRecords referenceGlonass = reference("211g");
    EXPECT_FALSE(referenceGlonass.isEmpty());
    compareRecords(glonass, referenceGlonass, 2);
    EXPECT_EQ(glonass.keys(), referenceGlonass.keys());
  }
}

TEST_P(NavRealDataTest, VersionThreeMixedFileMatchesTheReference) {
  const QByteArray portText = decode(3);
  EXPECT_EQ(portText, expectedPortText);
  const t_navRecords mixed = parseNavFile(written(fileName('P')));
  t_navRecords referenceMixed = reference("300p");
  // Our tables hold GPS and GLONASS only.
  for (auto it = referenceMixed.begin(); it != referenceMixed.end();) {
    it = (it.key().startsWith(QLatin1Char('G')) || it.key().startsWith(QLatin1Char('R')))
             ? std::next(it)
             : referenceMixed.erase(it);
  }
  EXPECT_FALSE(referenceMixed.isEmpty());
  compareRecords(mixed, referenceMixed, 3);
  EXPECT_EQ(mixed.keys(), referenceMixed.keys());
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, NavRealDataTest,
    ::testing::Values(
        t_recording{"testglo", QDateTime(QDate(2009, 12, 18), QTime(23, 6, 45), Qt::UTC), true},
        t_recording{"oemv-1004", QDateTime(QDate(2009, 12, 18), QTime(23, 6, 45), Qt::UTC), true},
        t_recording{"javad-1004", QDateTime(QDate(2011, 1, 15), QTime(2, 26, 30), Qt::UTC), true},
        t_recording{"ubx-1002", QDateTime(QDate(2008, 5, 26), QTime(5, 59, 10), Qt::UTC), false}),
    [](const ::testing::TestParamInfo<t_recording>& info) {
      return QString::fromLatin1(info.param.name).remove(QLatin1Char('-')).toStdString();
    });

}  // namespace
