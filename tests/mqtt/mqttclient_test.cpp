// The broker connection against a real mosquitto on loopback: delivery in
// order, the bounded queue while the broker is away, one log line per outage
// and its end, reconnection after the broker was killed, TLS verified against
// a CA file, user and password.
#include <gtest/gtest.h>

#include <QThread>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kvtmqttclient.h"
#include "mqttbroker.h"
#include "testsupport.h"

namespace {

// Most of the work is done by t_client, which wraps a kvtMqttClient and pulls its events out on
// demand. The query methods drain the client's events first, so polling them through waitUntil is
// what moves log lines and messages into the wrapper. Reading its fields directly shows the state
// as of the last drain. Each test has a broker of its own, and the expectations compare log text
// literally, so the wording of the client's messages is part of what is fixed here.
constexpr int patienceMs = 10000;
constexpr int reconnectUnitMs = 20;  // delays of 20, 40 .. ms instead of seconds

// A client of the test, with everything it logged and received so far.
class t_client {
 public:
  // Takes the connection by value, so the caller's copy keeps its empty client id and can be
  // reused for another client. Ids must differ within a broker, because MQTT makes it drop the
  // older connection when a second one arrives with the same id.
  explicit t_client(kvtMqttConnection connection) {
    connection.reconnectUnitMs = reconnectUnitMs;
    if (connection.clientId.empty()) {
      connection.clientId = "test-" + std::to_string(++count);
    }
    client = std::make_unique<kvtMqttClient>(connection, nullptr);
    client->start();
  }

  // A payload and its topic are stored together, so received[i] and topics[i] belong to the same
  // message.
  void take() {
    for (kvtMqttEvent& event : client->takeEvents()) {
      if (event.received) {
        received.push_back(event.payload);
        topics.push_back(event.text);
      } else {
        // The newline marks the end of an entry, which lets a test tell ": connected\n" from a
        // longer line that starts the same way.
        log += event.text + "\n";
      }
    }
  }
  bool logged(const std::string& text) {
    take();
    return log.find(text) != std::string::npos;
  }
  // Counts occurrences of the text, not lines. Searching for "MQTT broker" therefore counts log
  // lines only as long as a line names the broker once.
  size_t times(const std::string& text) {
    take();
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
      ++n;
    }
    return n;
  }
  // At least, not exactly: several messages can arrive between two polls and step over an exact
  // count.
  bool receivedAtLeast(size_t n) {
    take();
    return received.size() >= n;
  }

  std::unique_ptr<kvtMqttClient> client;
  std::string log;
  std::vector<std::string> received;
  std::vector<std::string> topics;

 private:
  static inline int count = 0;
};

// With QoS 1 the broker acknowledges a message, and the protocol allows a repetition.
kvtMqttConnection connectionTo(int port) {
  kvtMqttConnection connection;
  connection.host = "127.0.0.1";
  connection.port = port;
  connection.qos = 1;
  return connection;
}

kvtMqttConnection subscriberTo(int port, const std::string& filter = "kvt/#") {
  kvtMqttConnection connection = connectionTo(port);
  connection.subscriptions = {filter};
  return connection;
}

// The upper bound is excluded: numbered(900, 1000) gives "message 900" to "message 999", 100
// texts.
std::vector<std::string> numbered(int from, int to) {
  std::vector<std::string> texts;
  for (int i = from; i < to; ++i) {
    texts.push_back("message " + std::to_string(i));
  }
  return texts;
}

TEST(MqttClient, DeliversInOrderThroughTheBroker) {
  kvttest::MqttBroker broker;
  ASSERT_TRUE(broker.start()) << broker.error().toStdString();
  // The subscriber has to be there before anything is published, as a broker does not hand
  // ordinary earlier messages to a later subscription.
  t_client subscriber(subscriberTo(broker.port(), "kvt/obs/#"));
  ASSERT_TRUE(kvttest::waitUntil([&]() { return subscriber.logged(": connected"); }, patienceMs))
      << subscriber.log;
  t_client publisher(connectionTo(broker.port()));
  ASSERT_TRUE(kvttest::waitUntil([&]() { return publisher.logged(": connected"); }, patienceMs));

  const std::vector<std::string> sent = numbered(0, 500);
  for (const std::string& text : sent) {
    publisher.client->publish("kvt/obs/STA1", text);
  }
  // Outside the filter kvt/obs/#, so the publisher delivers 501 messages while the subscriber must
  // see only 500.
  publisher.client->publish("kvt/eph/G05", "not subscribed");
  ASSERT_TRUE(
      kvttest::waitUntil([&]() { return subscriber.receivedAtLeast(sent.size()); }, patienceMs));
  EXPECT_EQ(subscriber.received, sent);
  EXPECT_EQ(subscriber.topics.front(), "kvt/obs/STA1");
  EXPECT_TRUE(kvttest::waitUntil([&]() { return publisher.client->delivered() == sent.size() + 1; },
                                 patienceMs));
  EXPECT_EQ(publisher.client->queued(), 0u);
  // Comparing the whole log also rules out any further line, such as one about dropped messages.
  EXPECT_EQ(publisher.log,
            "MQTT broker 127.0.0.1:" + std::to_string(broker.port()) + ": connected\n");
}

// Nobody listens yet: the queue keeps the newest messages up to its bound and
// the attempts go on quietly after one line, until a broker comes. The
// publisher subscribes to its own topic: its subscription reaches the broker
// before the messages that waited, whenever its attempt comes.
TEST(MqttClient, QueueKeepsTheNewestWhileTheBrokerIsAway) {
  // The port is chosen before anything listens on it, so that the broker started below can come up
  // exactly where the client keeps trying.
  const int port = kvttest::freePort();
  kvtMqttConnection connection = subscriberTo(port);
  connection.queueLimit = 100;
  t_client publisher(connection);
  for (const std::string& text : numbered(0, 1000)) {
    publisher.client->publish("kvt/obs/STA1", text);
  }
  // Nothing can leave without a broker, so the numbers are exact: 1000 published, 100 kept, 900
  // dropped.
  EXPECT_EQ(publisher.client->queued(), 100u);
  EXPECT_EQ(publisher.client->dropped(), 900u);
  ASSERT_TRUE(kvttest::waitUntil([&]() { return publisher.logged("retrying"); }, patienceMs));
  // Attempts 20, 40, 80, 160 .. ms apart: a few more of them, no more lines.
  QThread::msleep(400);
  // The first four delays add up to 20 + 40 + 80 + 160 = 300 ms, so the pause of 400 ms leaves
  // room for several failed attempts.
  EXPECT_EQ(publisher.times("MQTT broker"), 1u) << publisher.log;
  EXPECT_TRUE(publisher.logged("cannot connect (Connection refused), retrying")) << publisher.log;

  kvttest::MqttBroker broker;
  ASSERT_TRUE(broker.start(kvttest::MqttBroker::Options(), port)) << broker.error().toStdString();
  ASSERT_TRUE(kvttest::waitUntil([&]() { return publisher.receivedAtLeast(100); }, patienceMs))
      << publisher.log;
  // The oldest make room for the newest: 0 to 899 are gone, and 900 to 999 arrive in their order.
  EXPECT_EQ(publisher.received, numbered(900, 1000));
  EXPECT_TRUE(publisher.logged(": connected\n")) << publisher.log;
  EXPECT_TRUE(kvttest::waitUntil(
      [&]() { return publisher.logged(": 900 messages dropped, the queue was full\n"); },
      patienceMs))
      << publisher.log;
}

TEST(MqttClient, KilledBrokerIsOneOutageAndPublishingResumes) {
  kvttest::MqttBroker broker;
  ASSERT_TRUE(broker.start()) << broker.error().toStdString();
  t_client publisher(connectionTo(broker.port()));
  ASSERT_TRUE(kvttest::waitUntil([&]() { return publisher.logged(": connected"); }, patienceMs));

  broker.kill();
  // Publishing waits until the client has noticed the loss. Otherwise some of the 50 messages
  // could go into the dying connection and the queue would not hold all of them.
  ASSERT_TRUE(kvttest::waitUntil([&]() { return publisher.logged("reconnecting"); }, patienceMs));
  for (const std::string& text : numbered(0, 50)) {
    publisher.client->publish("kvt/obs/STA1", text);
  }
  QThread::msleep(300);
  EXPECT_EQ(publisher.times("reconnecting"), 1u) << publisher.log;
  EXPECT_FALSE(publisher.logged("retrying")) << "an outage is logged once";

  EXPECT_EQ(publisher.client->queued(), 50u);
  // The counter goes on across the outage, so it is read before the restart; the rise by 50 is
  // then exactly what had waited.
  const std::uint64_t deliveredBefore = publisher.client->delivered();

  ASSERT_TRUE(broker.restart()) << broker.error().toStdString();
  ASSERT_TRUE(
      kvttest::waitUntil([&]() { return publisher.logged("reconnected after "); }, patienceMs))
      << publisher.log;
  // What waited in the queue goes to the broker first.
  ASSERT_TRUE(kvttest::waitUntil(
      [&]() { return publisher.client->delivered() == deliveredBefore + 50; }, patienceMs));
  EXPECT_EQ(publisher.client->queued(), 0u);
  // Subscribes only after the queue has drained, so it receives 50 to 59 and none of the first 50.
  t_client subscriber(subscriberTo(broker.port()));
  ASSERT_TRUE(kvttest::waitUntil([&]() { return subscriber.logged(": connected"); }, patienceMs));
  for (const std::string& text : numbered(50, 60)) {
    publisher.client->publish("kvt/obs/STA1", text);
  }
  ASSERT_TRUE(kvttest::waitUntil([&]() { return subscriber.receivedAtLeast(10); }, patienceMs));
  EXPECT_EQ(subscriber.received, numbered(50, 60));
  // One line each for the connection, the outage and the return.
  EXPECT_EQ(publisher.times("MQTT broker"), 3u) << publisher.log;
  EXPECT_NE(publisher.log.find("connection lost ("), std::string::npos) << publisher.log;
}

TEST(MqttClient, TlsIsVerifiedAgainstTheCaFile) {
  kvttest::MqttBroker broker;
  ASSERT_TRUE(broker.start({true, {}, {}})) << broker.error().toStdString();

  kvtMqttConnection unverified = connectionTo(broker.port());
  unverified.tls = true;  // the system's store does not know the test's CA
  t_client refused(unverified);
  ASSERT_TRUE(kvttest::waitUntil([&]() { return refused.logged("retrying"); }, patienceMs));
  EXPECT_FALSE(refused.logged(": connected")) << refused.log;

  // A copy that adds the CA file and a subscription, so the certificate check alone decides
  // between this client and the refused one.
  kvtMqttConnection verified = unverified;
  verified.caFile = broker.caFile().toStdString();
  verified.subscriptions = {"kvt/#"};
  t_client client(verified);
  ASSERT_TRUE(kvttest::waitUntil([&]() { return client.logged(": connected"); }, patienceMs))
      << client.log << broker.log().toStdString();
  client.client->publish("kvt/obs/STA1", "over TLS");
  ASSERT_TRUE(kvttest::waitUntil([&]() { return client.receivedAtLeast(1); }, patienceMs));
  EXPECT_EQ(client.received.front(), "over TLS");

  // A client that speaks plain MQTT to the TLS listener must not get through either; the reason it
  // logs is left open.
  kvtMqttConnection plain = connectionTo(broker.port());
  t_client noTls(plain);
  EXPECT_TRUE(kvttest::waitUntil([&]() { return noTls.logged("retrying"); }, patienceMs));

  kvtMqttConnection missing = verified;
  missing.caFile = "/nonexistent/ca.crt";
  t_client noCa(missing);
  EXPECT_TRUE(kvttest::waitUntil(
      [&]() { return noCa.logged("cannot connect (CA file /nonexistent/ca.crt cannot be read)"); },
      patienceMs))
      << noCa.log;
}

TEST(MqttClient, PasswordIsCheckedAndNeverLogged) {
  kvttest::MqttBroker broker;
  ASSERT_TRUE(broker.start({false, QStringLiteral("edge"), QStringLiteral("s3cret-word")}))
      << broker.error().toStdString();
  kvtMqttConnection wrong = connectionTo(broker.port());
  wrong.user = "edge";
  wrong.password = "wrong-word";
  t_client refused(wrong);
  ASSERT_TRUE(kvttest::waitUntil([&]() { return refused.logged("retrying"); }, patienceMs));
  // This is the broker's answer to the login, unlike the "Connection refused" of a port where
  // nobody listens.
  EXPECT_TRUE(refused.logged("cannot connect (Connection Refused: not authorised.)"))
      << refused.log;

  kvtMqttConnection right = wrong;
  right.password = "s3cret-word";
  t_client accepted(right);
  ASSERT_TRUE(kvttest::waitUntil([&]() { return accepted.logged(": connected"); }, patienceMs))
      << accepted.log;
  // Both passwords end in "word", so a single search covers the right and the wrong one.
  EXPECT_EQ(refused.log.find("word"), std::string::npos);
  EXPECT_EQ(accepted.log.find("word"), std::string::npos);
}

}  // namespace
