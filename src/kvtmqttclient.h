// The connection to an MQTT broker: a thread of its own around the client
// library, a bounded queue in front of it, reconnection with doubling delays.
// Plain C++: what it receives and what it has to say leave through a
// thread-safe queue, announced by a callback.
#ifndef KVTMQTTCLIENT_H
#define KVTMQTTCLIENT_H

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

struct mosquitto;
struct mosquitto_message;

struct kvtMqttConnection {
  std::string host;
  int port = 1883;
  std::string user;      // empty: no authentication
  std::string password;  // never logged
  bool tls = false;      // verified against the system's certificates and caFile
  std::string caFile;    // an extra CA certificate file (PEM); empty = none
  int qos = 0;
  std::vector<std::string> subscriptions;  // topic filters; empty = publish only
  std::size_t queueLimit = 10000;          // messages waiting for the broker, and received ones
  std::string clientId;
  int keepAliveSeconds = 30;
  int connectTimeoutMs = 20000;  // limit of the wait for the broker's answer
  int reconnectUnitMs = 1000;    // unit of the reconnection delays
};

// A line for the log, or a message received.
struct kvtMqttEvent {
  bool received = false;
  std::string text;  // the log line, or the topic
  std::string payload;
};

class kvtMqttClient {
 public:
  // notify is called from the client's thread when events are waiting and
  // none were announced since the last takeEvents; it must be thread-safe.
  kvtMqttClient(kvtMqttConnection connection, std::function<void()> notify);
  // Stops the thread; messages still waiting are dropped.
  ~kvtMqttClient();
  kvtMqttClient(const kvtMqttClient&) = delete;
  kvtMqttClient& operator=(const kvtMqttClient&) = delete;

  void start();
  // Ends the thread; returns when it has ended. Publishing goes on into the
  // queue only, and nothing is announced any more.
  void stop();

  // From any thread, at once: the message waits for the broker in the queue;
  // past the queue's bound the oldest waiting message is dropped and counted.
  void publish(std::string topic, std::string payload);

  // From any thread: the events since the last call, in order.
  std::vector<kvtMqttEvent> takeEvents();

  // Messages waiting in the queue, and those dropped from it so far.
  std::size_t queued() const;
  std::uint64_t dropped() const;
  // Messages the broker has taken (QoS 0: written to the connection).
  std::uint64_t delivered() const { return deliveredCount; }

  // "host:port", the start of the client's log lines.
  std::string brokerName() const;

 private:
  struct t_message {
    std::string topic;
    std::string payload;
  };

  void run();
  // The broker accepted the connection: the first one, or the end of an outage.
  void connected();
  bool connect(std::string& reason);
  // Until the connection ends (false, with the reason) or the client stops (true).
  bool serve(std::string& reason);
  void sendQueued();
  void requeueInFlight();
  void endConnection();
  bool sleepInterruptibly(int ms);
  void wake();
  void log(const std::string& text);
  void reportDrops();
  void addEvent(kvtMqttEvent event, bool isReceived);

  static void onConnect(mosquitto*, void* self, int rc);
  static void onDisconnect(mosquitto*, void* self, int rc);
  static void onPublish(mosquitto*, void* self, int mid);
  static void onMessage(mosquitto*, void* self, const mosquitto_message* message);

  const kvtMqttConnection connection;
  const std::function<void()> notify;
  std::thread worker;
  std::atomic<bool> stopping{false};
  int wakeFd = -1;

  // Shared with the publishing threads.
  mutable std::mutex queueMutex;
  std::deque<t_message> queue;
  std::uint64_t droppedCount = 0;

  // Shared with the taking thread.
  std::mutex eventMutex;
  std::deque<kvtMqttEvent> events;
  std::size_t receivedWaiting = 0;
  std::uint64_t receivedDropped = 0;
  std::uint64_t receivedDropsReported = 0;
  bool announced = false;

  // The worker's own.
  mosquitto* handle = nullptr;
  bool connackReceived = false;
  int connackCode = 0;
  bool connectionEnded = false;
  std::uint64_t dropsReported = 0;
  bool everConnected = false;
  bool outageLogged = false;
  std::chrono::steady_clock::time_point outageStart;
  std::uint64_t nextSendIndex = 0;
  // The message being handed to the library, which may report it taken
  // before mosquitto_publish returns its message id.
  static constexpr std::uint64_t noPendingIndex = ~std::uint64_t(0);
  std::uint64_t pendingIndex = noPendingIndex;
  bool pendingDelivered = false;
  std::map<std::uint64_t, t_message> inFlight;  // by send order
  std::unordered_map<int, std::uint64_t> sendIndexOfMid;
  std::atomic<std::uint64_t> deliveredCount{0};
};

#endif
