// Publishing and merging through a real mosquitto on loopback: the epochs per
// second one publishing instance gets through the broker to a subscriber
// (1000 streams of 20 satellites, without signals or with four signals of a
// multiple signal message each), and the delay a merged epoch adds from its
// publication to the merged instance's binary port.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "kvtcaster.h"
#include "kvtmqttclient.h"
#include "kvtmqttlink.h"
#include "kvtpayload.h"
#include "kvtpublisher.h"
#include "mqttbroker.h"
#include "testsupport.h"

namespace {

constexpr int week = 1562;
constexpr double second0 = 515300.0;
constexpr int satellites = 20;
constexpr int observationBytes = 121;  // 'B' and the record

kvttest::MqttBroker* broker = nullptr;
using t_clock = std::chrono::steady_clock;

kvtMqttSettings brokerSettings(int qos) {
  kvtMqttSettings settings;
  settings.host = QStringLiteral("127.0.0.1");
  settings.port = broker->port();
  settings.qos = qos;
  return settings;
}

kvtMqttConnection connection(int qos, const std::string& id) {
  kvtMqttConnection c;
  c.host = "127.0.0.1";
  c.port = broker->port();
  c.qos = qos;
  c.clientId = id;
  c.queueLimit = 1000000;
  return c;
}

// One epoch of one stream: satellites observations of one second, each with
// signals of a multiple signal message (payload version 2) or none.
struct t_epoch {
  explicit t_epoch(double seconds, int signalCount = 0) {
    for (int s = 1; s <= satellites; ++s) {
      auto obs = std::make_unique<t_obs>();
      obs->GPSWeek = week;
      obs->GPSWeeks = seconds;
      obs->satNum = s;
      obs->C1 = 20000000.0 + s;
      obs->L1 = 105000000.0 + s;
      obs->SNR1 = 7;
      for (int k = 0; k < signalCount; ++k) {
        t_signalObs signal{};
        signal.band = char('1' + k);
        signal.attribute = 'C';
        signal.carried = signal.valid = obsKindCode | obsKindPhase | obsKindDoppler | obsKindCnr;
        signal.code = obs->C1 + k;
        signal.phase = obs->L1 + k;
        signal.doppler = -1000.0 + k;
        signal.cnr = 45.0;
        obs->signalObs.push_back(signal);
      }
      records.push_back(obs.get());
      owned.push_back(std::move(obs));
    }
  }
  std::vector<std::unique_ptr<t_obs>> owned;
  std::vector<const t_obs*> records;
};

std::vector<QByteArray> streamIds(int streams) {
  std::vector<QByteArray> ids;
  for (int i = 0; i < streams; ++i) {
    ids.push_back("ST" + QByteArray::number(i).rightJustified(4, '0'));
  }
  return ids;
}

bool waitFor(const std::function<bool()>& done) {
  const t_clock::time_point start = t_clock::now();
  while (!done()) {
    QCoreApplication::processEvents();
    if (t_clock::now() - start > std::chrono::seconds(60)) {
      return false;
    }
  }
  return true;
}

// The program's publisher (encoding included) into the broker, and a
// subscriber that counts what arrives: {streams, QoS, signals per satellite}.
void BM_PublishEpochs(benchmark::State& state) {
  const int streams = int(state.range(0));
  const int qos = int(state.range(1));
  const int signalCount = int(state.range(2));
  kvttest::resetSettings();
  kvtCaster caster(QString(), 0);
  kvtMqttSettings settings = brokerSettings(qos);
  settings.publish = true;
  settings.queue = 1000000;
  kvtMqttLink* link = kvtMqttLink::create(settings, &caster);
  kvtMqttConnection subscription = connection(qos, "counter");
  subscription.subscriptions = {"kvt/obs/#"};
  kvtMqttClient counter(subscription, nullptr);
  counter.start();
  size_t received = 0;
  auto count = [&]() {
    for (const kvtMqttEvent& event : counter.takeEvents()) {
      received += event.received ? 1 : 0;
    }
  };
  // Both connected: one round trip arrives.
  if (!waitFor([&]() {
        t_epoch probe(second0);
        link->publisher()->publishEpoch("PROBE", probe.records);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        count();
        return received > 0;
      })) {
    state.SkipWithError("no connection to the broker");
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  count();
  received = 0;

  const std::vector<QByteArray> ids = streamIds(streams);
  double seconds = second0;
  size_t expected = 0;
  for (auto _ : state) {
    const t_epoch epoch(++seconds, signalCount);
    for (const QByteArray& id : ids) {
      link->publisher()->publishEpoch(id, epoch.records);
    }
    expected += ids.size();
    if (!waitFor([&]() {
          count();
          return received >= expected;
        })) {
      state.SkipWithError("the subscriber did not receive everything");
      return;
    }
  }
  state.SetItemsProcessed(int64_t(expected));
  state.counters["epochs_per_second"] =
      benchmark::Counter(double(expected), benchmark::Counter::kIsRate);
}

// A reader of the merged instance's binary port that notes when each byte
// count was reached.
class t_portReader {
 public:
  // A plain socket: a Qt one would take the bytes in the main thread's event loop.
  explicit t_portReader(int port) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
      ::close(fd);
      fd = -1;
      return;
    }
    thread = std::thread([this]() { read(); });
  }
  ~t_portReader() {
    if (fd >= 0) {
      ::shutdown(fd, SHUT_RDWR);
      thread.join();
      ::close(fd);
    }
  }
  bool connected() const { return fd >= 0; }
  // The time at which the total reached bytes, if it has.
  bool reached(long long bytes, t_clock::time_point& when) {
    std::lock_guard<std::mutex> lock(mutex);
    if (total < bytes) {
      return false;
    }
    when = lastArrival;
    return true;
  }

 private:
  void read() {
    std::vector<char> buffer(1 << 20);
    ssize_t got;
    while ((got = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0) {
      std::lock_guard<std::mutex> lock(mutex);
      total += got;
      lastArrival = t_clock::now();
    }
  }
  int fd = -1;
  std::thread thread;
  std::mutex mutex;
  long long total = 0;
  t_clock::time_point lastArrival;
};

// From the publication of a second's first message, which releases the
// second before it (wait 1 s), to the end of that released epoch on the
// merged instance's port: {streams}.
void BM_BrokerToMergedPort(benchmark::State& state) {
  const int streams = int(state.range(0));
  const int port = kvttest::freePort();
  kvttest::resetSettings(
      {{QStringLiteral("outPort"), QString::number(port)}, {QStringLiteral("waitTime"), 1}});
  kvtCaster caster(QString(), port);
  kvtMqttSettings settings = brokerSettings(0);
  settings.subscriptions = {QStringLiteral("kvt/obs/#")};
  settings.queue = 1000000;
  kvtMqttLink* link = kvtMqttLink::create(settings, &caster);
  bool subscribed = false;
  QObject::connect(link, &kvtMqttLink::newMessage, [&subscribed](const QByteArray& msg) {
    subscribed |= msg.endsWith("connected");
  });
  kvtMqttClient publisher(connection(0, "edge"), nullptr);
  publisher.start();
  t_portReader reader(port);
  if (!reader.connected() || !waitFor([&]() { return subscribed; })) {
    state.SkipWithError("no merged port or broker");
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  const std::vector<QByteArray> ids = streamIds(streams);
  const long long epochBytes = 2 + (long long)(streams)*satellites * observationBytes;
  std::uint64_t sequence = 0;
  double seconds = second0;
  auto publishSecond = [&](double second) {
    const t_epoch epoch(second);
    std::vector<std::string> payloads;
    for (const QByteArray& id : ids) {
      payloads.push_back(
          kvtPayload::encodeObservations({1, ++sequence}, id.toStdString(), epoch.records));
    }
    const t_clock::time_point start = t_clock::now();
    for (size_t i = 0; i < ids.size(); ++i) {
      publisher.publish(mqttObservationTopic(QStringLiteral("kvt"), ids[i]), payloads[i]);
    }
    return start;
  };
  publishSecond(seconds);
  long long released = 0;
  for (auto _ : state) {
    const t_clock::time_point start = publishSecond(++seconds);
    released += epochBytes;
    t_clock::time_point end;
    if (!waitFor([&]() { return reader.reached(released, end); })) {
      state.SkipWithError("the merged port did not receive the epoch");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_PublishEpochs)
    ->Args({1000, 0, 0})
    ->Args({1000, 1, 0})
    ->Args({1000, 0, 4})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BrokerToMergedPort)->Arg(1)->Arg(100)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  const kvttest::PrivateHome home;
  QCoreApplication app(argc, argv);
  kvttest::MqttBroker mosquitto;
  if (!mosquitto.start()) {
    std::fprintf(stderr, "mqtt_benchmark: %s\n", mosquitto.error().toLocal8Bit().constData());
    return 1;
  }
  broker = &mosquitto;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
