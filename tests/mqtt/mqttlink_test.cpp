// The merging side in one process, with a real mosquitto: messages of other
// instances reach the synchroniser as a retrieval thread's batches would, a
// message the broker delivers twice is merged once, late ones follow the
// synchroniser's rule, the instance's own messages and foreign payloads are
// left out. And the broker settings as read from the store.
#include <gtest/gtest.h>

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "castersupport.h"
#include "kvtcaster.h"
#include "kvtcommandline.h"
#include "kvtmqttclient.h"
#include "kvtmqttlink.h"
#include "kvtmqttsettings.h"
#include "kvtpayload.h"
#include "kvtpublisher.h"
#include "mqttbroker.h"
#include "testsupport.h"

namespace {

// The fixture joins a caster and its link, which both publishes and subscribes, with a plain
// client that plays another instance, all through one broker. Payloads sent by that client come
// back to the link through its subscriptions and end up as epochs in the caster's output file or
// as ephemeris signals. Results arrive later than the calls that cause them, so tests poll the
// file and the recorded signals. An epoch is written only once a sufficiently later one arrives,
// which is why tests close with an epoch two seconds on. The settings tests need no broker and
// only check how stored values and command line options combine.
constexpr int week = 1562;
constexpr double second0 = 515300.0;
constexpr int patienceMs = 10000;

// Origin and sequence together identify a message, so a test controls through them what counts as
// a repetition. The returned bytes stand alone; the observations made for the encoding are gone
// afterwards.
std::string epochMessage(std::uint64_t origin, std::uint64_t sequence, const std::string& staID,
                         double seconds, std::vector<int> satellites) {
  std::vector<p_obs> records;
  std::vector<const t_obs*> epoch;
  for (int satellite : satellites) {
    records.push_back(castertest::makeObs(week, seconds, satellite));
    epoch.push_back(records.back().data());
  }
  const std::string bytes = kvtPayload::encodeObservations({origin, sequence}, staID, epoch);
  // A p_obs does not delete what it points to, so the observations are freed here, and only after
  // the encoder has read them.
  for (const p_obs& obs : records) {
    delete obs.data();
  }
  return bytes;
}

class MqttLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    outPath = dir.filePath(QStringLiteral("sync.txt"));
    // Stored before the caster exists, so that it finds the output file and the wait time of one
    // second whenever it reads them.
    kvttest::resetSettings({{QStringLiteral("outFile"), outPath}, {QStringLiteral("waitTime"), 1}});
    caster = std::make_unique<kvtCaster>(outPath, 0);
    casterMessages = std::make_unique<QSignalSpy>(caster.get(), &kvtCaster::newMessage);

    kvtMqttSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = broker.port();
    settings.qos = 1;
    // Publishing and subscribing under the same topics makes the link receive its own messages,
    // which the tests need to show that it leaves them out.
    settings.publish = true;
    settings.subscriptions = {QStringLiteral("kvt/obs/#"), QStringLiteral("kvt/eph/#")};
    link = kvtMqttLink::create(settings, caster.get());
    // create returns null when the settings ask for neither publishing nor merging, so this guards
    // the uses of link below.
    ASSERT_NE(link, nullptr);
    linkMessages = std::make_unique<QSignalSpy>(link, &kvtMqttLink::newMessage);

    kvtMqttConnection connection;
    connection.host = "127.0.0.1";
    connection.port = broker.port();
    connection.qos = 1;
    connection.clientId = "other-instance";
    other = std::make_unique<kvtMqttClient>(connection, nullptr);
    other->start();
    // This waits for the link, not for the other client: messages sent before that one is
    // connected wait in its queue, while the link would miss what is published before it
    // subscribes.
    ASSERT_TRUE(kvttest::waitUntil([&]() { return logged(": connected"); }, patienceMs));
  }

  // Searches all messages since the spy was set up, so a text once found stays found.
  bool logged(const QByteArray& part) const {
    for (const QList<QVariant>& args : *linkMessages) {
      if (args.at(0).toByteArray().contains(part)) {
        return true;
      }
    }
    return false;
  }

  // As another instance publishes; the merge follows in the event loop.
  void send(const std::string& topic, const std::string& payload) {
    other->publish(topic, payload);
  }
  // Reads the whole file anew, so the result holds all epochs written so far, not just the latest.
  std::vector<std::vector<castertest::t_line>> fileEpochs() const {
    return castertest::splitFile(kvttest::readFile(outPath));
  }
  // Waits for a number of epochs in the file in total; false means the time ran out.
  bool released(size_t epochs) const {
    return kvttest::waitUntil([&]() { return fileEpochs().size() >= epochs; }, patienceMs);
  }

  // Members are destroyed in reverse order: the client and the spies go first, then the caster
  // with its link, and the broker and the directory outlive them all.
  QTemporaryDir dir;
  kvttest::MqttBroker broker;
  QString outPath;
  std::unique_ptr<kvtCaster> caster;  // owns link
  kvtMqttLink* link = nullptr;
  std::unique_ptr<QSignalSpy> casterMessages;
  std::unique_ptr<QSignalSpy> linkMessages;
  std::unique_ptr<kvtMqttClient> other;
};

TEST_F(MqttLinkTest, EpochsOfOtherInstancesReachTheSynchroniserOnce) {
  // Message 1 of origin 7. The second sending below has the same bytes and must add no lines,
  // while message 1 of origin 8 must be merged: the sequence alone does not make a repetition.
  const std::string first = epochMessage(7, 1, "STA1", second0, {3, 5});
  send("kvt/obs/STA1", first);
  send("kvt/obs/STA1", first);  // at least once: a repetition of the same message
  send("kvt/obs/STA2", epochMessage(7, 2, "STA2", second0, {8}));
  send("kvt/obs/STA2", epochMessage(8, 1, "STA2", second0, {9}));  // another origin, same id
  // The instance's own epochs come back through its subscription: left out.
  std::vector<p_obs> own = {castertest::makeObs(week, second0, 30)};
  // Satellite 30 of station OWN would show up as a fifth line if the link merged what it published
  // itself.
  link->publisher()->publishEpoch("OWN", {own.front().data()});
  delete own.front().data();
  // Two seconds later is beyond the wait time of one second, so this message releases the epoch at
  // second0.
  send("kvt/obs/STA1", epochMessage(7, 3, "STA1", second0 + 2, {3}));
  ASSERT_TRUE(released(1));

  const auto epochs = fileEpochs();
  // Only one, since nothing later arrives to release the epoch at second0 + 2.
  ASSERT_EQ(epochs.size(), 1u);
  std::vector<std::string> lines;
  for (const castertest::t_line& line : epochs[0]) {
    lines.push_back(line.statID + " " + line.sat);
    EXPECT_EQ(line.seconds, second0);
  }
  // Newest first, as the synchroniser writes local streams.
  EXPECT_EQ(lines, (std::vector<std::string>{"STA2 G09", "STA2 G08", "STA1 G05", "STA1 G03"}));

  // Late for the synchroniser: thrown away with its message, once per message.
  send("kvt/obs/STA1", epochMessage(7, 4, "STA1", second0, {3, 5}));
  // The message carries two satellites but may cause one notice only. The exact count also shows
  // that the caster had reported nothing before.
  ASSERT_TRUE(kvttest::waitUntil([&]() { return casterMessages->size() == 1; }, patienceMs));
  EXPECT_EQ(casterMessages->at(0).at(0).toByteArray(),
            "Station STA1: old epoch 515300 thrown away");
}

// Ephemerides of every system: those of other instances leave the link as
// records, the instance's own go out under their satellite's topic.
TEST_F(MqttLinkTest, EphemeridesTravelUnderTheirSatellites) {
  std::vector<std::string> merged;
  // The signal passes a bare pointer, and the lambda, as its receiver here, deletes the record
  // after noting it. The same holds for the four other systems.
  QObject::connect(link, &kvtMqttLink::newGPSEph, [&](gpsephemeris* eph) {
    merged.push_back("G" + std::to_string(eph->satellite));
    delete eph;
  });
  QObject::connect(link, &kvtMqttLink::newGlonassEph, [&](glonassephemeris* eph) {
    // For GLONASS the satellite number is in almanacNumber, so 13 becomes R13 here and in the
    // topic.
    merged.push_back("R" + std::to_string(eph->almanacNumber));
    delete eph;
  });
  QObject::connect(link, &kvtMqttLink::newGalileoEph, [&](galileoephemeris* eph) {
    merged.push_back("E" + std::to_string(eph->satellite) + " " + std::to_string(eph->iodNav));
    delete eph;
  });
  QObject::connect(link, &kvtMqttLink::newBeidouEph, [&](beidouephemeris* eph) {
    merged.push_back("C" + std::to_string(eph->satellite) + " " + std::to_string(eph->aode));
    delete eph;
  });
  QObject::connect(link, &kvtMqttLink::newQzssEph, [&](qzssephemeris* eph) {
    merged.push_back("J" + std::to_string(eph->satellite) + " " + std::to_string(eph->iode));
    delete eph;
  });
  // The braces set all fields to zero; only the satellite and, for some systems, an issue number
  // are filled in, as these are what the handlers above write down.
  gpsephemeris gps{};
  gps.satellite = 5;
  glonassephemeris glonass{};
  glonass.almanacNumber = 13;
  galileoephemeris galileo{};
  galileo.satellite = 3;
  galileo.iodNav = 77;
  beidouephemeris beidou{};
  beidou.satellite = 12;
  beidou.aode = 4;
  qzssephemeris qzss{};
  qzss.satellite = 2;
  qzss.iode = 61;

  kvtMqttConnection watching;
  watching.host = "127.0.0.1";
  watching.port = broker.port();
  watching.qos = 1;
  watching.clientId = "watcher";
  watching.subscriptions = {"kvt/eph/#"};
  kvtMqttClient watcher(watching, nullptr);
  watcher.start();
  std::vector<std::string> topics;
  // Adds the newly arrived topics to those seen before, so it can be polled until n have come
  // together. Log events are skipped.
  const auto watched = [&](size_t n) {
    for (const kvtMqttEvent& event : watcher.takeEvents()) {
      if (event.received) {
        topics.push_back(event.text);
      }
    }
    return topics.size() >= n;
  };
  // Connected and subscribed: a message of its own comes back.
  ASSERT_TRUE(kvttest::waitUntil(
      [&]() {
        // A probe is sent on each poll, because those published before the subscription is in
        // place never come back.
        other->publish("kvt/eph/probe", "");
        return watched(1);
      },
      patienceMs));
  QThread::msleep(100);
  // Several probes may still have been on their way. The pause and this call collect them, so that
  // after the clearing the count of five holds only the link's messages.
  watched(1);
  topics.clear();

  link->publishGpsEphemeris(gps);
  link->publishGlonassEphemeris(glonass);
  link->publishGalileoEphemeris(galileo);
  link->publishBeidouEphemeris(beidou);
  link->publishQzssEphemeris(qzss);
  ASSERT_TRUE(kvttest::waitUntil([&]() { return watched(5); }, patienceMs));
  // The satellite number is padded to two digits, 5 giving G05 and 3 giving E03, and the order is
  // that of the calls.
  EXPECT_EQ(topics, (std::vector<std::string>{"kvt/eph/G05", "kvt/eph/R13", "kvt/eph/E03",
                                              "kvt/eph/C12", "kvt/eph/J02"}));

  // The same records again, now from origin 9, which the link must treat as another instance's.
  // Had it merged its own as well, merged would hold more than these five.
  other->publish("kvt/eph/G05", kvtPayload::encodeGpsEphemeris({9, 1}, gps));
  other->publish("kvt/eph/R13", kvtPayload::encodeGlonassEphemeris({9, 2}, glonass));
  other->publish("kvt/eph/E03", kvtPayload::encodeGalileoEphemeris({9, 3}, galileo));
  other->publish("kvt/eph/C12", kvtPayload::encodeBeidouEphemeris({9, 4}, beidou));
  other->publish("kvt/eph/J02", kvtPayload::encodeQzssEphemeris({9, 5}, qzss));
  ASSERT_TRUE(kvttest::waitUntil([&]() { return merged.size() >= 5; }, patienceMs));
  // The instance's own came back too, and were left out.
  EXPECT_EQ(merged, (std::vector<std::string>{"G5", "R13", "E3 77", "C12 4", "J2 61"}));
}

TEST_F(MqttLinkTest, ForeignPayloadsAreLoggedOncePerKind) {
  // Two different payloads with the same defect on the same topic; they must share one log line.
  send("kvt/obs/X", "\x01\x01 too short");
  send("kvt/obs/X", "\x01\x01 nor is this one");
  std::string newer = epochMessage(7, 1, "STA1", second0, {3});
  // The first byte carries the payload version, so an otherwise valid message now claims version
  // 9.
  newer[0] = 9;
  send("kvt/obs/Y", newer);
  send("kvt/obs/Y", newer);
  // Proper messages after the foreign ones show that the link goes on merging; the second releases
  // the epoch of the first.
  send("kvt/obs/STA1", epochMessage(7, 2, "STA1", second0, {3}));
  send("kvt/obs/STA1", epochMessage(7, 3, "STA1", second0 + 2, {3}));
  ASSERT_TRUE(released(1));
  std::vector<std::string> ignored;
  for (const QList<QVariant>& args : *linkMessages) {
    if (args.at(0).toByteArray().contains("ignored")) {
      ignored.push_back(args.at(0).toByteArray().toStdString());
    }
  }
  // The local name hides the fixture's broker, hence this-> for the port.
  const std::string broker = "MQTT broker 127.0.0.1:" + std::to_string(this->broker.port());
  EXPECT_EQ(ignored, (std::vector<std::string>{
                         broker + ": message on kvt/obs/X ignored, not a valid message",
                         broker + ": message on kvt/obs/Y ignored, payload version 9 unknown"}));
  // Satellite 3 of the valid message alone: nothing of the version 9 message, which had the same
  // station and second, got into the epoch.
  EXPECT_EQ(fileEpochs().at(0).size(), 1u);
}

TEST(MqttSettings, ReadFromTheStoreWithDefaults) {
  // Deliberately untidy values: spaces around the host, a QoS beyond the highest of MQTT and
  // uneven gaps between the subscriptions.
  kvttest::resetSettings({{QStringLiteral("mqttHost"), QStringLiteral(" broker.example ")},
                          {QStringLiteral("mqttTls"), 2},
                          {QStringLiteral("mqttQos"), 7},
                          {QStringLiteral("mqttSubscribe"), QStringLiteral(" a/obs/#  b/eph/# ")}});
  const kvtMqttSettings settings = kvtMqttSettings::fromSettings(QSettings());
  EXPECT_EQ(settings.host, QStringLiteral("broker.example"));
  // No port is stored, so it follows from TLS: 8883 with it, 1883 without, as the empty store
  // below shows.
  EXPECT_EQ(settings.brokerPort(), 8883);
  // The stored 7 is cut to 2, the highest QoS there is.
  EXPECT_EQ(settings.qos, 2);
  EXPECT_EQ(settings.topicPrefix(), QStringLiteral("kvt"));
  EXPECT_EQ(settings.queueLimit(), 10000);
  // Split at spaces, with no empty entries from the double and the outer ones.
  EXPECT_EQ(settings.subscriptions, (QStringList{"a/obs/#", "b/eph/#"}));
  EXPECT_TRUE(settings.merging());
  // Subscriptions alone make an instance merge; publishing has to be switched on separately.
  EXPECT_FALSE(settings.publishing());

  kvttest::resetSettings();
  const kvtMqttSettings none = kvtMqttSettings::fromSettings(QSettings());
  EXPECT_FALSE(none.merging() || none.publishing());
  EXPECT_EQ(none.brokerPort(), 1883);
  // With nothing to do, create returns null, and here it does so even without a caster.
  EXPECT_EQ(kvtMqttLink::create(none, nullptr), nullptr);
}

// The command line's broker options stand for the keys of the store.
TEST(MqttSettings, CommandLineStandsForTheStore) {
  kvttest::resetSettings({{QStringLiteral("mqttHost"), QStringLiteral("file.example")},
                          {QStringLiteral("mqttPassword"), QStringLiteral("word")},
                          {QStringLiteral("mqttPublish"), 2},
                          {QStringLiteral("mqttQueue"), 7}});
  const kvtCommandLine line = [] {
    const char* args[] = {"kvt",          "--mqtt-host",      "line.example", "--mqtt-port",
                          "1884",         "--mqtt-tls",       "--mqtt-qos",   "1",
                          "--mqtt-rinex", "--mqtt-subscribe", "x/obs/#"};
    return parseCommandLine(int(std::size(args)), args);
  }();
  ASSERT_EQ(line.action, kvtCommandLine::Action::run) << line.error.toStdString();
  // Options given on the command line win over the store, key by key: the host becomes
  // line.example instead of file.example.
  const kvtMqttSettings settings = kvtMqttSettings::fromSettings(QSettings(), line.settings);
  EXPECT_EQ(settings.host, QStringLiteral("line.example"));
  EXPECT_EQ(settings.brokerPort(), 1884);
  EXPECT_TRUE(settings.tls && settings.rinex && settings.publish);
  EXPECT_EQ(settings.qos, 1);
  EXPECT_EQ(settings.subscriptions, QStringList{QStringLiteral("x/obs/#")});
  // Neither the password nor the queue was given as an option, so both still come from the store.
  EXPECT_EQ(settings.password, QStringLiteral("word"));
  EXPECT_EQ(settings.queueLimit(), 7);

  // An override without text replaces the stored host too, and without a host nothing is published
  // although mqttPublish is still stored.
  const kvtMqttSettings off =
      kvtMqttSettings::fromSettings(QSettings(), {{QStringLiteral("mqttHost"), QString()}});
  EXPECT_FALSE(off.publishing() || off.merging());
}

}  // namespace
