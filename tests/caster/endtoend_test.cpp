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
#include <sstream>

#include "castersupport.h"
#include "kvtcaster.h"
#include "kvtgetthread.h"
#include "kvtmountpoints.h"
#include "kvtutils.h"
#include "ntripcaster.h"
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

// --- The reference: RINEX 2.11 observation files written by convbin ---------

struct t_refSatellite {
  std::map<std::string, double> values;  // blank fields absent
};
struct t_refFile {
  std::vector<std::string> types;
  std::map<double, std::map<std::string, t_refSatellite>> epochs;  // seconds -> "G03" -> values
};

double secondsOfWeek(int year, int month, int day, int hour, int minute, double second) {
  const qint64 days = QDate(1980, 1, 6).daysTo(QDate(year, month, day));
  return double(days % 7) * 86400 + hour * 3600 + minute * 60 + second;
}

t_refFile readReference(const QString& name) {
  t_refFile ref;
  std::istringstream in(
      kvttest::readFile(kvttest::dataPath(QStringLiteral("sync/") + name)).toStdString());
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("# / TYPES OF OBSERV") != std::string::npos) {
      std::istringstream fields(line.substr(0, 60));
      int count = 0;
      fields >> count;
      for (std::string type; fields >> type;) {
        ref.types.push_back(type);
      }
    }
    if (line.find("END OF HEADER") != std::string::npos) {
      break;
    }
  }
  const int linesPerSatellite = int(ref.types.size() + 4) / 5;
  while (std::getline(in, line)) {
    int yy, mm, dd, hh, mi, flag, count;
    double ss;
    if (std::sscanf(line.c_str(), "%d %d %d %d %d %lf %d %d", &yy, &mm, &dd, &hh, &mi, &ss, &flag,
                    &count) != 8) {
      ADD_FAILURE() << "epoch line " << line;
      return ref;
    }
    std::vector<std::string> satellites;
    for (int i = 0; i < count; ++i) {
      if (i > 0 && i % 12 == 0) {
        std::getline(in, line);
      }
      std::string sat = line.substr(32 + 3 * (i % 12), 3);
      if (sat[1] == ' ') {
        sat[1] = '0';
      }
      satellites.push_back(sat);
    }
    auto& epoch = ref.epochs[secondsOfWeek(2000 + yy, mm, dd, hh, mi, ss)];
    for (const std::string& sat : satellites) {
      t_refSatellite& values = epoch[sat];
      for (int l = 0; l < linesPerSatellite; ++l) {
        std::getline(in, line);
        for (int f = 0; f < 5 && 5 * l + f < int(ref.types.size()); ++f) {
          const std::string field = line.size() > size_t(16 * f) ? line.substr(16 * f, 14) : "";
          if (field.find_first_not_of(' ') != std::string::npos) {
            values.values[ref.types[5 * l + f]] = std::stod(field);
          }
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

class ClockAtRecording {
 public:
  ClockAtRecording() { kvtClock::setFixed(recordingStartUtc); }
  ~ClockAtRecording() { kvtClock::reset(); }
};

TEST(SynchronisedOutputsEndToEnd, TwoRealStreamsReachFileAndPortAlike) {
  ClockAtRecording clock;
  kvttest::NtripCaster oemvCaster;
  kvttest::NtripCaster tgloCaster;
  ASSERT_TRUE(oemvCaster.start({kvttest::dataPath(QStringLiteral("caster/oemv-1004.rtcm3")),
                                QStringLiteral("OEMV"), QStringLiteral("user"),
                                QStringLiteral("pass"), replaySpeed, 0}))
      << oemvCaster.error().toStdString();
  ASSERT_TRUE(tgloCaster.start({kvttest::dataPath(QStringLiteral("caster/testglo.rtcm3")),
                                QStringLiteral("TGLO"), QStringLiteral("user"),
                                QStringLiteral("pass"), replaySpeed, 0}))
      << tgloCaster.error().toStdString();

  QTemporaryDir dir;
  const QString outFile = dir.filePath(QStringLiteral("sync.txt"));
  const int port = kvttest::freePort();
  const QStringList entries = {entry(oemvCaster), entry(tgloCaster)};
  kvttest::resetSettings({{QStringLiteral("mountPoints"), entries},
                          {QStringLiteral("outFile"), outFile},
                          {QStringLiteral("outPort"), QString::number(port)},
                          {QStringLiteral("waitTime"), waitTime}});

  auto caster = std::make_unique<kvtCaster>(outFile, port);
  QSignalSpy casterMessages(caster.get(), &kvtCaster::newMessage);
  QList<QByteArray> threadMessages;
  castertest::t_streamReader client(port);
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(kvttest::waitUntil([&]() { return casterMessages.size() == 1; }, patienceMs));
  EXPECT_EQ(casterMessages.at(0).at(0).toByteArray(), "New Connection # 1");

  for (int i = 0; i < entries.size(); ++i) {
    kvtMountPointEntry parsed;
    ASSERT_TRUE(parseMountPointEntry(entries[i], parsed));
    auto* thread = new kvtGetThread(parsed.url, parsed.format, parsed.latitude, parsed.longitude,
                                    parsed.nmea, i);
    QObject::connect(thread, &kvtGetThread::newMessage, caster.get(),
                     [&threadMessages](const QByteArray& msg) { threadMessages.append(msg); });
    caster->addGetThread(thread);
    thread->start();
  }
  EXPECT_EQ(caster->numStations(), 2);

  // The last second of the shorter stream has been released.
  const QByteArray lastOemv = " " + QByteArray::number(lastOemvSecond, 'f', 7);
  const bool released = kvttest::waitUntil(
      [&]() { return kvttest::readFile(outFile).contains("OEMV G03 1562" + lastOemv); },
      patienceMs);
  caster.reset();  // stops the threads, closes the port and the file
  ASSERT_TRUE(released) << threadMessages.join('\n').toStdString();

  for (const QList<QVariant>& message : casterMessages) {
    EXPECT_FALSE(message.at(0).toByteArray().contains("old epoch"))
        << message.at(0).toByteArray().toStdString();
  }

  const auto fileEpochs = castertest::splitFile(kvttest::readFile(outFile));
  const auto portEpochs = castertest::splitStream(client.received());
  ASSERT_EQ(fileEpochs.size(), portEpochs.size());
  ASSERT_GE(portEpochs.size(), size_t(lastOemvSecond - firstSecond + 1));

  // File and port: the same observations in the same order, the file with
  // the values printed to 3 decimals.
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

  // Every second from the first one, each with the observations of both
  // streams while both send, as the independent decoder has them.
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

}  // namespace
