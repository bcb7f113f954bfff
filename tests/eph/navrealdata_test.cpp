// Real recordings end to end: RTCM 3 ephemerides decoded, kept and written as
// RINEX navigation files, compared field by field with an independent decoder's;
// the multi-GNSS capture with its Galileo and BeiDou records among them.
#include <gtest/gtest.h>

#include <QDir>
#include <QMutex>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "RTCM3/RTCM3Decoder.h"
#include "kvtephoutput.h"
#include "kvtnavrecord.h"
#include "kvtutils.h"
#include "navreference.h"
#include "rinexreader.h"
#include "testsupport.h"

namespace {

using kvttest::t_navRecords;

// Records of a RINEX 2.11 or 3.00 navigation file.
t_navRecords parseNavFile(const QByteArray& content) {
  rinexreader::NavFile file;
  QString error;
  EXPECT_TRUE(rinexreader::readNavigation(content, file, error)) << error.toStdString();
  return kvttest::navRecordsByKey(file.records);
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
    QObject::connect(&sender, &ephSender::newGalileoEph, [this](galileoephemeris* ep) {
      if (hasStorableSatellite(*ep)) {
        expectedPortText += galileoRecordText(*ep);
      }
    });
    QObject::connect(&sender, &ephSender::newBeidouEph, [this](beidouephemeris* ep) {
      if (hasStorableSatellite(*ep)) {
        expectedPortText += beidouRecordText(*ep);
      }
    });
    QObject::connect(&sender, &ephSender::newQzssEph, [this](qzssephemeris* ep) {
      if (hasStorableSatellite(*ep)) {
        expectedPortText += qzssRecordText(*ep);
      }
    });
    QObject::connect(&sender, &ephSender::newGPSEph, &output, &kvtEphOutput::slotNewGPSEph);
    QObject::connect(&sender, &ephSender::newGlonassEph, &output, &kvtEphOutput::slotNewGlonassEph);
    QObject::connect(&sender, &ephSender::newGalileoEph, &output, &kvtEphOutput::slotNewGalileoEph);
    QObject::connect(&sender, &ephSender::newBeidouEph, &output, &kvtEphOutput::slotNewBeidouEph);
    QObject::connect(&sender, &ephSender::newQzssEph, &output, &kvtEphOutput::slotNewQzssEph);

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

  const t_navRecords referenceGps = reference("211n");
  EXPECT_FALSE(referenceGps.empty());
  kvttest::expectSameNavRecords(parseNavFile(written(fileName('N'))), referenceGps, 2);
  if (GetParam().glonass) {
    const t_navRecords referenceGlonass = reference("211g");
    EXPECT_FALSE(referenceGlonass.empty());
    kvttest::expectSameNavRecords(parseNavFile(written(fileName('G'))), referenceGlonass, 2);
  }
}

TEST_P(NavRealDataTest, VersionThreeMixedFileMatchesTheReference) {
  const QByteArray portText = decode(3);
  EXPECT_EQ(portText, expectedPortText);
  // Our tables hold GPS and GLONASS only.
  const t_navRecords referenceMixed = kvttest::gpsAndGlonassOnly(reference("300p"));
  EXPECT_FALSE(referenceMixed.empty());
  kvttest::expectSameNavRecords(parseNavFile(written(fileName('P'))), referenceMixed, 3);
}

// The capture of a multi-GNSS stream: one GPS, one GLONASS, two Galileo (F/NAV
// and I/NAV) and one BeiDou record in one RINEX 3.04 mixed file. The capture
// is of 2024-03-13, as its messages' weeks and GLONASS day number say; the
// reference was made a week earlier (tests/data/README.md): its records are
// compared one week later.
class NavMultiGnssTest : public NavRealDataTest {};

t_navRecords oneWeekLater(const t_navRecords& records) {
  std::vector<rinexreader::NavRecord> moved;
  for (const auto& [key, record] : records) {
    rinexreader::NavRecord later = record;
    const QDate date = QDate(record.year, record.month, record.day).addDays(7);
    later.year = date.year();
    later.month = date.month();
    later.day = date.day();
    if (record.system != 'R' && record.system != 'S') {
      later.values[rinexreader::gpsWeek].value += 1;  // GPS, Galileo and BeiDou weeks alike
    }
    moved.push_back(later);
  }
  return kvttest::navRecordsByKey(moved);
}

TEST_P(NavMultiGnssTest, MixedFileHoldsTheFiveRecordsOfTheReference) {
  const QByteArray portText = decode(3);
  EXPECT_EQ(portText, expectedPortText);
  const QByteArray written = this->written(fileName('P'));
  EXPECT_TRUE(written.startsWith("     3.04           N: GNSS NAV DATA    M: Mixed"));
  const t_navRecords referenceMixed = oneWeekLater(reference("303p"));
  ASSERT_EQ(referenceMixed.size(), 5u);
  kvttest::expectSameNavRecords(parseNavFile(written), referenceMixed, 3);
}

INSTANTIATE_TEST_SUITE_P(
    Capture, NavMultiGnssTest,
    ::testing::Values(t_recording{"uscl-msm",
                                  QDateTime(QDate(2024, 3, 13), QTime(16, 35, 30), Qt::UTC), true}),
    [](const ::testing::TestParamInfo<t_recording>& info) {
      return QString::fromLatin1(info.param.name).remove(QLatin1Char('-')).toStdString();
    });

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
