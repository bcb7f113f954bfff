// The same GPS ephemerides decoded from RTCM 3 message 1019 and, re-encoded
// as RTIGS subframes, from RTIGS records print the same RINEX navigation
// records, apart from the transmission time, which message 1019 does not give.
#include <gtest/gtest.h>

#include <QDateTime>
#include <memory>
#include <vector>

#include "RTCM3/RTCM3Decoder.h"
#include "kvtgpstime.h"
#include "kvtnavrecord.h"
#include "kvtutils.h"
#include "rtigs_decoded.h"
#include "rtigs_encoder.h"
#include "testsupport.h"

using namespace rtigstest;

namespace {

std::vector<std::unique_ptr<gpsephemeris>> rtcm3Ephemerides() {
  kvtClock::setFixed(QDateTime(QDate(2009, 12, 18), QTime(23, 7, 0), Qt::UTC));
  std::vector<std::unique_ptr<gpsephemeris>> ephs;
  {
    RTCM3Decoder decoder;
    QObject::connect(&decoder.ephemerisSender(), &ephSender::newGPSEph,
                     [&ephs](gpsephemeris* eph) { ephs.emplace_back(eph); });
    QByteArray stream = kvttest::readFile(kvttest::dataPath("streams/testglo.rtcm3"));
    decoder.Decode(stream.data(), int(stream.size()));
  }
  kvtClock::reset();
  return ephs;
}

// The record text without what this path does not carry: codes on L2
// (line 6, second value), the full health (line 7, second value: only its
// summary bit travels) and the transmission time (line 8, first value).
QList<QByteArray> comparableLines(const QByteArray& record, int version) {
  const int indent = version == 3 ? 4 : 3;
  QList<QByteArray> lines = record.split('\n');
  if (lines.size() > 7) {
    lines[5].replace(indent + 19, 19, QByteArray(19, ' '));
    lines[6].replace(indent + 19, 19, QByteArray(19, ' '));
    lines[7].replace(indent, 19, QByteArray(19, ' '));
  }
  return lines;
}

}  // namespace

TEST(RTIGSVersusRTCM3, SameNavigationRecords) {
  const auto fromRtcm3 = rtcm3Ephemerides();
  ASSERT_EQ(fromRtcm3.size(), 19u);
  QByteArray stream;
  for (const auto& eph : fromRtcm3) {
    // Sent two hours before toe, in the week of toe.
    const int64_t transmit = int64_t(eph->gpsWeek) * secondsPerWeek + eph->toe - 7200;
    NavFields fields;
    ASSERT_TRUE(navFromEphemeris(*eph, uint32_t(transmit / secondsPerWeek) % 1024, fields));
    stream += ephemerisRecord(uint32_t(transmit + 18), uint8_t(eph->satellite), subframes(fields));
  }
  const Decoded fromRtigs = decodeStream(stream, [] { return 1000; });
  ASSERT_EQ(fromRtigs.ephRecords.size(), fromRtcm3.size());
  for (std::size_t i = 0; i < fromRtcm3.size(); ++i) {
    for (int version : {2, 3}) {
      const QByteArray expected = gpsRecordText(*fromRtcm3[i], version);
      const QByteArray actual = gpsRecordText(*fromRtigs.ephRecords[i], version);
      EXPECT_EQ(comparableLines(actual, version), comparableLines(expected, version))
          << "version " << version << "\n"
          << actual.constData() << expected.constData();
    }
  }
}
