// Several "kvt -nw" instances around a real mosquitto broker and two real
// Ntrip casters (str2str): two edge instances each pull one station (one of
// multiple signal messages, one of legacy messages) and publish it, a third
// merges both. Its synchronised ASCII file and binary port,
// its RINEX files of the merged stations and its navigation file equal those
// of one instance that pulls both streams itself (one edge publishes by its
// settings, the other by its command line). And a broker killed and
// restarted during a run: the edge keeps its RINEX file, logs the outage and
// its end once, and the merged output goes on after it.
#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QThread>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "castersupport.h"
#include "mqttbroker.h"
#include "ntripcaster.h"
#include "programrun.h"
#include "rinexreader.h"
#include "testsupport.h"

namespace {

// Both recordings begin at GPS 2009-12-18 23:07:00 (UTC 23:06:45).
const QDateTime recordingStartUtc(QDate(2009, 12, 18), QTime(23, 6, 45), Qt::UTC);
constexpr int recordingWeek = 1562;
constexpr qint64 firstSecond = 515220;

struct t_stream {
  const char* recording;  // below tests/data/streams
  const char* mountPoint;
  qint64 lastSecond;
};
// Multiple signal messages (MSM7) and legacy messages: both payload versions.
constexpr t_stream oemv{"oemv-msm7.rtcm3", "OEMV", 515265};  // 46 epochs
constexpr t_stream tglo{"testglo.rtcm3", "TGLO", 515405};    // 186 epochs

// At 20x, a second of recording is 50 ms of real time; the synchroniser
// waits 30 s of recording (1.5 s, the longest wait there is) for the later
// stream, the broker's way included.
constexpr int replaySpeed = 20;
constexpr int waitTime = 30;
constexpr qint64 lastReleasedSecond = tglo.lastSecond - waitTime;
// The first epoch leaves the casters 5 s after their start: every instance
// has joined its caster, the broker and its client by then.
constexpr int replayLeadRealMs = 5000;
constexpr int patienceMs = 60000;

QString text(const char* latin1) { return QString::fromLatin1(latin1); }

// One instance, its wall clock at the time of the recordings.
struct t_instance {
  bool start(QVariantMap settings, const QStringList& arguments = {}) {
    if (!settings.contains(QStringLiteral("waitTime"))) {
      settings.insert(QStringLiteral("waitTime"), waitTime);
    }
    const qint64 shift = recordingStartUtc.toSecsSinceEpoch() - QDateTime::currentSecsSinceEpoch();
    return run.startProgram(settings, shift, arguments);
  }
  QByteArray file(const QString& name) const { return kvttest::readFile(run.path(name)); }
  QByteArray log() const { return file(QStringLiteral("kvt.log")); }
  bool logged(const QByteArray& line) const { return log().contains(line); }
  std::string describe() const { return run.error.toStdString() + "\n" + run.describe(); }

  e2etest::t_programRun run;
};

struct t_casters {
  bool start(const std::vector<t_stream>& streams) {
    for (const t_stream& stream : streams) {
      auto caster = std::make_unique<kvttest::NtripCaster>();
      if (!caster->start({kvttest::dataPath(QStringLiteral("streams/") + text(stream.recording)),
                          text(stream.mountPoint), QStringLiteral("user"), QStringLiteral("pass"),
                          replaySpeed, 0, replayLeadRealMs})) {
        error = caster->error().toStdString();
        return false;
      }
      entries[stream.mountPoint] =
          caster->entryUrl(QStringLiteral("user"), QStringLiteral("pass")) +
          QStringLiteral(" RTCM_3.0 35.68 139.77 no");
      casters.push_back(std::move(caster));
    }
    return true;
  }
  std::vector<std::unique_ptr<kvttest::NtripCaster>> casters;
  std::map<std::string, QString> entries;
  std::string error;
};

QVariantMap brokerSettings(const kvttest::MqttBroker& broker) {
  return {{QStringLiteral("mqttHost"), QStringLiteral("127.0.0.1")},
          {QStringLiteral("mqttPort"), QString::number(broker.port())},
          {QStringLiteral("mqttQos"), 1}};
}

QVariantMap withOutputs(QVariantMap settings, const t_instance& instance, int port) {
  settings.insert(QStringLiteral("outFile"), instance.run.path(QStringLiteral("sync.txt")));
  settings.insert(QStringLiteral("outPort"), QString::number(port));
  settings.insert(QStringLiteral("rnxPath"), instance.run.path(QStringLiteral("rinex")));
  settings.insert(QStringLiteral("rnxIntr"), QStringLiteral("1 hour"));
  // RINEX 3: the merged MSM stream's file has every signal of the direct one's.
  settings.insert(QStringLiteral("rnxV3"), 2);
  settings.insert(QStringLiteral("ephPath"), instance.run.path(QStringLiteral("nav")));
  settings.insert(QStringLiteral("ephV3"), 2);
  return settings;
}

bool makeDirectories(const t_instance& instance) {
  return QDir().mkpath(instance.run.path(QStringLiteral("rinex"))) &&
         QDir().mkpath(instance.run.path(QStringLiteral("nav")));
}

// Within a second the synchroniser writes the most recently arrived
// observation first, and the streams of two casters arrive in an order no
// instance controls: each second is compared station by station, each
// station's observations in the order written.
template <typename Record>
std::vector<std::map<std::string, std::vector<std::string>>> byStation(
    const std::vector<std::vector<Record>>& epochs,
    const std::function<std::string(const Record&)>& id,
    const std::function<std::string(const Record&)>& content) {
  std::vector<std::map<std::string, std::vector<std::string>>> result;
  for (const std::vector<Record>& epoch : epochs) {
    auto& stations = result.emplace_back();
    for (const Record& record : epoch) {
      stations[id(record)].push_back(content(record));
    }
  }
  return result;
}

std::vector<std::string> fileLinesOf(const QByteArray& text) {
  std::vector<std::string> lines;
  for (const QByteArray& line : text.split('\n')) {
    lines.push_back(line.toStdString());
  }
  return lines;
}

// The ASCII file's epochs: station -> its observation lines, per second.
std::vector<std::map<std::string, std::vector<std::string>>> asciiEpochs(const QByteArray& text) {
  std::vector<std::vector<std::string>> epochs;
  for (const std::string& line : fileLinesOf(text)) {
    if (line == "A") {
      epochs.emplace_back();
    } else if (!line.empty() && line != "C" && !epochs.empty()) {
      epochs.back().push_back(line);
    }
  }
  return byStation<std::string>(
      epochs, [](const std::string& line) { return line.substr(0, line.find(' ')); },
      [](const std::string& line) { return line; });
}

std::vector<std::map<std::string, std::vector<std::string>>> portEpochs(const QByteArray& stream) {
  const auto epochs = castertest::splitStream(stream);
  return byStation<castertest::t_record>(
      epochs, [](const castertest::t_record& r) { return r.statID; },
      [](const castertest::t_record& r) {
        char line[256];
        std::snprintf(line, sizeof(line),
                      "%c%02d %d %.7f %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %d %d %d %d",
                      r.satSys, r.satNum, r.GPSWeek, r.GPSWeeks, r.C1, r.C2, r.P1, r.P2, r.L1, r.L2,
                      r.S1, r.S2, r.SNR1, r.SNR2, r.flags, r.slot);
        return std::string(line);
      });
}

// Every epoch of the RINEX files of one station, as text lines without the header.
std::vector<std::string> rinexEpochLines(const t_instance& instance, const QString& station) {
  std::vector<std::string> lines;
  for (const QString& name :
       instance.run.files(QStringLiteral("rinex"), station.left(4) + QStringLiteral("*"))) {
    const QByteArray content = kvttest::readFile(name);
    const qsizetype body = content.indexOf("END OF HEADER\n");
    for (const std::string& line : fileLinesOf(content.mid(body < 0 ? 0 : body + 14))) {
      lines.push_back(line);
    }
  }
  return lines;
}

// The navigation records of all files of the run, by satellite and time.
std::set<std::string> navigationRecords(const t_instance& instance) {
  std::set<std::string> records;
  for (const QString& name : instance.run.files(QStringLiteral("nav"), QStringLiteral("*"))) {
    rinexreader::NavFile file;
    QString error;
    EXPECT_TRUE(rinexreader::readNavigation(kvttest::readFile(name), file, error))
        << name.toStdString() << ": " << error.toStdString();
    for (const rinexreader::NavRecord& record : file.records) {
      std::string entry = record.key().toStdString();
      for (const rinexreader::Number& number : record.values) {
        entry += " " + std::to_string(number.value);
      }
      records.insert(entry);
    }
  }
  return records;
}

void expectCleanEnd(t_instance& instance, const char* name) {
  EXPECT_TRUE(instance.run.interrupt()) << name << "\n" << instance.describe();
  const QByteArray errors = instance.file(QStringLiteral("stderr.txt"));
  EXPECT_FALSE(errors.contains("Sanitizer") || errors.contains("runtime error"))
      << name << "\n"
      << instance.describe();
  for (const char* unwanted : {"old epoch", "Wrong observation epoch", "ignored"}) {
    EXPECT_FALSE(instance.logged(unwanted)) << name << ": " << unwanted << "\n"
                                            << instance.describe();
  }
}

TEST(MergeNoWindow, MergedInstanceWritesWhatOneInstanceOfBothStreamsWrites) {
  kvttest::MqttBroker broker;
  ASSERT_TRUE(broker.start()) << broker.error().toStdString();
  t_casters casters;
  ASSERT_TRUE(casters.start({oemv, tglo})) << casters.error;
  const QVariantMap mqtt = brokerSettings(broker);

  // The first edge publishes by its settings file, the second by its command line.
  t_instance edges[2];
  QVariantMap settings = mqtt;
  settings.insert(QStringLiteral("mountPoints"), QStringList{casters.entries.at(oemv.mountPoint)});
  settings.insert(QStringLiteral("mqttPublish"), 2);
  ASSERT_TRUE(edges[0].start(settings)) << edges[0].describe();
  ASSERT_TRUE(edges[1].start(
      {{QStringLiteral("mountPoints"), QStringList{casters.entries.at(tglo.mountPoint)}}},
      {QStringLiteral("--mqtt-host"), QStringLiteral("127.0.0.1"), QStringLiteral("--mqtt-port"),
       QString::number(broker.port()), QStringLiteral("--mqtt-qos=1"),
       QStringLiteral("--mqtt-publish")}))
      << edges[1].describe();

  t_instance merger;
  t_instance direct;
  const int mergerPort = kvttest::freePort();
  const int directPort = kvttest::freePort();
  ASSERT_TRUE(makeDirectories(merger) && makeDirectories(direct));
  QVariantMap mergerSettings = withOutputs(mqtt, merger, mergerPort);
  mergerSettings.insert(QStringLiteral("mqttSubscribe"), QStringLiteral("kvt/obs/# kvt/eph/#"));
  mergerSettings.insert(QStringLiteral("mqttRinex"), 2);
  ASSERT_TRUE(merger.start(mergerSettings)) << merger.describe();
  QVariantMap directSettings = withOutputs({}, direct, directPort);
  directSettings.insert(QStringLiteral("mountPoints"),
                        QStringList{casters.entries.at("OEMV"), casters.entries.at("TGLO")});
  ASSERT_TRUE(direct.start(directSettings)) << direct.describe();

  std::unique_ptr<castertest::t_streamReader> clients[2];
  const int ports[2] = {mergerPort, directPort};
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(kvttest::waitUntil(
        [&]() {
          clients[i] = std::make_unique<castertest::t_streamReader>(ports[i]);
          return clients[i]->connected();
        },
        patienceMs));
  }
  const QByteArray connected = ": connected\n";
  ASSERT_TRUE(kvttest::waitUntil(
      [&]() {
        return edges[0].logged(connected) && edges[1].logged(connected) &&
               edges[0].logged("Get Data: OEMV in RTCM 3.x format") &&
               edges[1].logged("Get Data: TGLO in RTCM 3.x format") && merger.logged(connected) &&
               merger.logged("New Connection # 1") && direct.logged("New Connection # 1") &&
               direct.logged("Get Data: OEMV") && direct.logged("Get Data: TGLO");
      },
      patienceMs))
      << edges[0].describe() << edges[1].describe() << merger.describe() << direct.describe();
  ASSERT_TRUE(merger.file(QStringLiteral("sync.txt")).isEmpty())
      << "an epoch left before every instance had joined";

  const QByteArray lastReleased = " " + QByteArray::number(recordingWeek) + " " +
                                  QByteArray::number(double(lastReleasedSecond), 'f', 7) + " ";
  const bool finished = merger.run.waitUntil(
      [&]() {
        return merger.file(QStringLiteral("sync.txt")).contains(lastReleased) &&
               direct.file(QStringLiteral("sync.txt")).contains(lastReleased);
      },
      patienceMs);
  // The edges end first: the last epochs reach the merger before it ends.
  for (t_instance& edge : edges) {
    expectCleanEnd(edge, "edge");
  }
  ASSERT_TRUE(finished) << merger.describe() << direct.describe();
  expectCleanEnd(merger, "merger");
  expectCleanEnd(direct, "direct");

  const QByteArray mergedText = merger.file(QStringLiteral("sync.txt"));
  const auto mergedFile = asciiEpochs(mergedText);
  ASSERT_EQ(mergedFile.size(), size_t(lastReleasedSecond - firstSecond + 1));
  EXPECT_EQ(mergedFile, asciiEpochs(direct.file(QStringLiteral("sync.txt"))));
  for (size_t e = 0; e < mergedFile.size(); ++e) {
    EXPECT_EQ(mergedFile[e].size(), firstSecond + qint64(e) <= oemv.lastSecond ? 2u : 1u)
        << "second " << firstSecond + qint64(e);
  }
  const auto mergedPort = portEpochs(clients[0]->received());
  EXPECT_EQ(mergedPort.size(), mergedFile.size());
  EXPECT_EQ(mergedPort, portEpochs(clients[1]->received()));

  for (const char* station : {"OEMV", "TGLO"}) {
    const std::vector<std::string> merged = rinexEpochLines(merger, text(station));
    EXPECT_GT(merged.size(), 46u) << station;
    EXPECT_EQ(merged, rinexEpochLines(direct, text(station))) << station;
  }
  const std::set<std::string> navigation = navigationRecords(direct);
  EXPECT_FALSE(navigation.empty());
  EXPECT_EQ(navigationRecords(merger), navigation);
  EXPECT_TRUE(merger.logged("MQTT broker 127.0.0.1:" + QByteArray::number(broker.port()) +
                            ": connected\n"));
}

// The seconds of week of the released epochs of the ASCII file.
std::vector<qint64> releasedSeconds(const QByteArray& text) {
  std::vector<qint64> seconds;
  for (const auto& epoch : castertest::splitFile(text)) {
    if (!epoch.empty()) {
      seconds.push_back(qint64(epoch.front().seconds));
    }
  }
  return seconds;
}

TEST(MergeNoWindow, BrokerKilledAndRestartedDuringARun) {
  kvttest::MqttBroker broker;
  ASSERT_TRUE(broker.start()) << broker.error().toStdString();
  t_casters casters;
  ASSERT_TRUE(casters.start({tglo})) << casters.error;
  QVariantMap mqtt = brokerSettings(broker);
  // A queue of 5 messages: an outage of a second (twenty epochs) overflows it.
  mqtt.insert(QStringLiteral("mqttQueue"), 5);

  t_instance edge;
  ASSERT_TRUE(makeDirectories(edge));
  QVariantMap edgeSettings = mqtt;
  edgeSettings.insert(QStringLiteral("mountPoints"), QStringList{casters.entries.at("TGLO")});
  edgeSettings.insert(QStringLiteral("mqttPublish"), 2);
  edgeSettings.insert(QStringLiteral("rnxPath"), edge.run.path(QStringLiteral("rinex")));
  edgeSettings.insert(QStringLiteral("rnxIntr"), QStringLiteral("1 hour"));
  ASSERT_TRUE(edge.start(edgeSettings)) << edge.describe();
  t_instance merger;
  QVariantMap mergerSettings = mqtt;
  mergerSettings.insert(QStringLiteral("mqttSubscribe"), QStringLiteral("kvt/obs/#"));
  mergerSettings.insert(QStringLiteral("outFile"), merger.run.path(QStringLiteral("sync.txt")));
  mergerSettings.insert(QStringLiteral("waitTime"), 2);
  ASSERT_TRUE(merger.start(mergerSettings)) << merger.describe();
  auto merged = [&]() { return merger.file(QStringLiteral("sync.txt")); };
  auto released = [&](qint64 second) {
    return merged().contains(" " + QByteArray::number(double(second), 'f', 7) + " ");
  };

  ASSERT_TRUE(merger.run.waitUntil([&]() { return released(firstSecond + 40); }, patienceMs))
      << edge.describe() << merger.describe();
  broker.kill();
  ASSERT_TRUE(edge.run.waitUntil([&]() { return edge.logged(": connection lost ("); }, patienceMs))
      << edge.describe();
  const qint64 lastBefore = releasedSeconds(merged()).back();
  // The first attempt comes a second later: twenty epochs for a queue of five.
  ASSERT_TRUE(broker.restart()) << broker.error().toStdString();
  ASSERT_TRUE(edge.run.waitUntil(
      [&]() {
        return edge.logged(": reconnected after ") && merger.logged(": reconnected after ");
      },
      patienceMs))
      << edge.describe() << merger.describe();
  const bool finished =
      merger.run.waitUntil([&]() { return released(tglo.lastSecond - 2); }, patienceMs);
  expectCleanEnd(edge, "edge");
  ASSERT_TRUE(finished) << edge.describe() << merger.describe();
  expectCleanEnd(merger, "merger");

  // The edge's RINEX file has every epoch of the stream, the outage notwithstanding.
  std::vector<rinexreader::Epoch> epochs;
  QList<QByteArray> texts;
  for (const QString& name : edge.run.files(QStringLiteral("rinex"), QStringLiteral("TGLO*"))) {
    texts << kvttest::readFile(name);
  }
  QString error;
  ASSERT_TRUE(rinexreader::readAll(texts, epochs, error)) << error.toStdString();
  ASSERT_EQ(epochs.size(), size_t(tglo.lastSecond - firstSecond + 1));
  for (size_t i = 0; i < epochs.size(); ++i) {
    EXPECT_EQ(qint64(epochs[i].secondsOfWeek()), firstSecond + qint64(i));
  }

  // One line for the outage and one for its end in each instance; the edge
  // counts what its queue could not keep.
  const QByteArray brokerLine = "MQTT broker 127.0.0.1:" + QByteArray::number(broker.port());
  for (const t_instance* instance : {&edge, &merger}) {
    const QByteArray log = instance->log();
    EXPECT_EQ(log.count(brokerLine + ": connection lost ("), 1) << instance->describe();
    EXPECT_EQ(log.count(brokerLine + ": reconnected after "), 1) << instance->describe();
    EXPECT_EQ(log.count("retrying"), 0) << instance->describe();
  }
  EXPECT_TRUE(edge.logged(" messages dropped, the queue was full\n")) << edge.describe();

  // The merged output goes on after the outage, up to the end of the stream.
  const std::vector<qint64> seconds = releasedSeconds(merged());
  EXPECT_TRUE(std::is_sorted(seconds.begin(), seconds.end()));
  EXPECT_EQ(seconds.front(), firstSecond);
  EXPECT_EQ(seconds.back(), tglo.lastSecond - 2);
  const auto after = std::upper_bound(seconds.begin(), seconds.end(), lastBefore + 15);
  EXPECT_GT(seconds.end() - after, 50) << "too few epochs after the outage";
}

}  // namespace
