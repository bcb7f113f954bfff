// Two RTCM 3 streams from a real Ntrip caster (str2str), retrieved and decoded
// by the program's threads, synchronised into the ASCII file and onto the port,
// compared with the RINEX that an independent decoder made of the same streams.
#include <gtest/gtest.h>

#include <QDate>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "castersupport.h"
#include "kvtcaster.h"
#include "kvtgetthread.h"
#include "kvtmountpoints.h"
#include "kvtutils.h"
#include "ntripcaster.h"
#include "rinexreader.h"
#include "testsupport.h"

namespace {

// GPS 2009-12-18 23:07:00 (UTC 23:06:45, GPS-UTC 15 s): first epoch of both recordings.
const QDateTime recordingStartUtc(QDate(2009, 12, 18), QTime(23, 6, 45), Qt::UTC);
constexpr int week = 1562;
constexpr double firstSecond = 515220;
constexpr double lastOemvSecond = 515265;  // 46 epochs
constexpr int waitTime = 30;               // 3 s of slack between the streams at 10x
constexpr int replaySpeed = 10;
constexpr int patienceMs = 60000;
// Real time before the first epoch, so that both threads have joined their casters however
// slowly a loaded machine starts them: the test counts every epoch.
constexpr int leadMs = 2000;

// --- The reference: RINEX 2.11 observation files written by convbin ---------

struct t_refSatellite {
  std::map<std::string, double> values;  // blank fields absent
};
struct t_refFile {
  std::vector<std::string> types;
  std::map<double, std::map<std::string, t_refSatellite>> epochs;  // seconds -> "G03" -> values
};

t_refFile readReference(const QString& name) {
  t_refFile ref;
  rinexreader::File file;
  QString error;
  EXPECT_TRUE(rinexreader::read(kvttest::readFile(kvttest::dataPath(QStringLiteral("ref/") + name)),
                                file, error))
      << name.toStdString() << ": " << error.toStdString();
  for (const QString& type : file.types.value(QLatin1Char('G'))) {
    ref.types.push_back(type.toStdString());
  }
  for (const rinexreader::Epoch& epoch : file.epochs) {
    auto& satellites = ref.epochs[epoch.secondsOfWeek()];
    for (const rinexreader::Satellite& sat : epoch.satellites) {
      t_refSatellite& values = satellites[sat.id.toStdString()];
      for (auto value = sat.values.cbegin(); value != sat.values.cend(); ++value) {
        if (value->present) {
          values.values[value.key().toStdString()] = value->value;
        }
      }
    }
  }
  return ref;
}

double valueOf(const castertest::t_record& r, const std::string& type) {
  const std::map<std::string, double> values = {{"C1", r.C1}, {"C2", r.C2}, {"P1", r.P1},
                                                {"P2", r.P2}, {"L1", r.L1}, {"L2", r.L2},
                                                {"S1", r.S1}, {"S2", r.S2}};
  return values.at(type);
}

std::string satelliteName(char system, int number) {
  char name[8];
  std::snprintf(name, sizeof(name), "%c%02d", system, number);
  return name;
}

QString entry(const kvttest::NtripCaster& caster) {
  return caster.entryUrl(QStringLiteral("user"), QStringLiteral("pass")) +
         QStringLiteral(" RTCM_3.0 35.68 139.77 no");
}

// Two real casters serving the OEMV and the reference-station recording, and
// the settings of a synchroniser with an ASCII file and a port, with the host
// clock at the recordings' start.
class SynchronisedOutputsEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    kvtClock::setFixed(recordingStartUtc);
    ASSERT_TRUE(oemvCaster.start({kvttest::dataPath(QStringLiteral("streams/oemv-1004.rtcm3")),
                                  QStringLiteral("OEMV"), QStringLiteral("user"),
                                  QStringLiteral("pass"), replaySpeed, 0, leadMs}))
        << oemvCaster.error().toStdString();
    ASSERT_TRUE(tgloCaster.start({kvttest::dataPath(QStringLiteral("streams/testglo.rtcm3")),
                                  QStringLiteral("TGLO"), QStringLiteral("user"),
                                  QStringLiteral("pass"), replaySpeed, 0, leadMs}))
        << tgloCaster.error().toStdString();
    port = kvttest::freePort();
    entries = QStringList{entry(oemvCaster), entry(tgloCaster)};
    kvttest::resetSettings({{QStringLiteral("mountPoints"), entries},
                            {QStringLiteral("outFile"), outFile},
                            {QStringLiteral("outPort"), QString::number(port)},
                            {QStringLiteral("waitTime"), waitTime}});
  }

  void TearDown() override { kvtClock::reset(); }

  // The synchroniser, a client of its port, and one retrieval thread per stream.
  void startSynchroniserAndThreads() {
    caster = std::make_unique<kvtCaster>(outFile, port);
    casterMessages = std::make_unique<QSignalSpy>(caster.get(), &kvtCaster::newMessage);
    client = std::make_unique<castertest::t_streamReader>(port);
    ASSERT_TRUE(client->connected());
    ASSERT_TRUE(kvttest::waitUntil([&]() { return casterMessages->size() == 1; }, patienceMs));
    EXPECT_EQ(casterMessages->at(0).at(0).toByteArray(), "New Connection # 1");

    for (int i = 0; i < entries.size(); ++i) {
      kvtMountPointEntry parsed;
      ASSERT_TRUE(parseMountPointEntry(entries[i], parsed));
      auto* thread = new kvtGetThread(parsed.url, parsed.format, parsed.latitude, parsed.longitude,
                                      parsed.nmea, i);
      QObject::connect(thread, &kvtGetThread::newMessage, caster.get(),
                       [this](const QByteArray& msg) { threadMessages.append(msg); });
      caster->addGetThread(thread);
      thread->start();
    }
    EXPECT_EQ(caster->numStations(), 2);
  }

  // Runs until the last second of the shorter stream has been released, then
  // stops the threads and closes the port and the file; no epoch came too late.
  void runUntilTheShorterStreamIsReleased() {
    const QByteArray lastOemv = " " + QByteArray::number(lastOemvSecond, 'f', 7);
    const bool released = kvttest::waitUntil(
        [&]() { return kvttest::readFile(outFile).contains("OEMV G03 1562" + lastOemv); },
        patienceMs);
    caster.reset();
    ASSERT_TRUE(released) << threadMessages.join('\n').toStdString();

    for (const QList<QVariant>& message : *casterMessages) {
      EXPECT_FALSE(message.at(0).toByteArray().contains("old epoch"))
          << message.at(0).toByteArray().toStdString();
    }
  }

  // File and port: the same observations in the same order, the file with
  // the values printed to 3 decimals.
  static void expectFileAndPortAlike(
      const std::vector<std::vector<castertest::t_line>>& fileEpochs,
      const std::vector<std::vector<castertest::t_record>>& portEpochs) {
    ASSERT_EQ(fileEpochs.size(), portEpochs.size());
    ASSERT_GE(portEpochs.size(), size_t(lastOemvSecond - firstSecond + 1));
    for (size_t e = 0; e < portEpochs.size(); ++e) {
      ASSERT_EQ(fileEpochs[e].size(), portEpochs[e].size()) << e;
      for (size_t i = 0; i < portEpochs[e].size(); ++i) {
        const castertest::t_record& r = portEpochs[e][i];
        const castertest::t_line& l = fileEpochs[e][i];
        ASSERT_EQ(l.statID, r.statID);
        ASSERT_EQ(l.sat, satelliteName(r.satSys, r.satNum));
        ASSERT_EQ(l.week, r.GPSWeek);
        ASSERT_EQ(l.seconds, r.GPSWeeks);
        const double values[] = {r.C1, r.C2, r.P1, r.P2, r.L1, r.L2, r.S1, r.S2};
        for (int v = 0; v < 8; ++v) {
          char printed[64];
          std::snprintf(printed, sizeof(printed), "%.3f", values[v]);
          ASSERT_EQ(l.values[v], std::stod(printed)) << e << " " << l.sat << " " << v;
        }
        ASSERT_EQ(l.snr1, r.SNR1);
        ASSERT_EQ(l.snr2, r.SNR2);
      }
    }
  }

  // Every second from the first one, each with the observations of both
  // streams while both send, as the independent decoder has them.
  static void expectEpochsAsTheReference(
      const std::vector<std::vector<castertest::t_record>>& portEpochs) {
    const std::map<std::string, t_refFile> references = {
        {"OEMV", readReference(QStringLiteral("oemv-1004.211o"))},
        {"TGLO", readReference(QStringLiteral("testglo.211o"))}};
    for (size_t e = 0; e < portEpochs.size(); ++e) {
      const double second = firstSecond + double(e);
      std::map<std::string, std::set<std::string>> seen;
      for (const castertest::t_record& r : portEpochs[e]) {
        ASSERT_EQ(r.GPSWeek, week);
        ASSERT_EQ(r.GPSWeeks, second) << e;
        const t_refFile& ref = references.at(r.statID);
        const std::string sat = satelliteName(r.satSys, r.satNum);
        const auto& refEpoch = ref.epochs.at(second);
        const auto refSat = refEpoch.find(sat);
        ASSERT_NE(refSat, refEpoch.end()) << r.statID << " " << second << " " << sat;
        for (const std::string& type : ref.types) {
          const auto expected = refSat->second.values.find(type);
          const double actual = valueOf(r, type);
          if (expected == refSat->second.values.end()) {
            EXPECT_EQ(actual, 0.0) << r.statID << " " << second << " " << sat << " " << type;
          } else {
            EXPECT_NEAR(actual, expected->second, 0.001)
                << r.statID << " " << second << " " << sat << " " << type;
          }
        }
        EXPECT_TRUE(seen[r.statID].insert(sat).second) << "twice: " << sat;
      }
      for (const auto& [station, ref] : references) {
        if (second <= lastOemvSecond || station == "TGLO") {
          EXPECT_EQ(seen[station].size(), ref.epochs.at(second).size()) << station << " " << second;
        }
      }
    }
  }

  kvttest::NtripCaster oemvCaster;
  kvttest::NtripCaster tgloCaster;
  QTemporaryDir dir;
  const QString outFile = dir.filePath(QStringLiteral("sync.txt"));
  int port = 0;
  QStringList entries;
  std::unique_ptr<kvtCaster> caster;
  std::unique_ptr<QSignalSpy> casterMessages;
  QList<QByteArray> threadMessages;
  std::unique_ptr<castertest::t_streamReader> client;
};

TEST_F(SynchronisedOutputsEndToEnd, TwoRealStreamsReachFileAndPortAlike) {
  ASSERT_NO_FATAL_FAILURE(startSynchroniserAndThreads());
  ASSERT_NO_FATAL_FAILURE(runUntilTheShorterStreamIsReleased());
  const auto fileEpochs = castertest::splitFile(kvttest::readFile(outFile));
  const auto portEpochs = castertest::splitStream(client->received());
  ASSERT_NO_FATAL_FAILURE(expectFileAndPortAlike(fileEpochs, portEpochs));
  expectEpochsAsTheReference(portEpochs);
}

}  // namespace
