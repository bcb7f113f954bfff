// Throughput of the synchroniser: observations per second through newObs,
// released and written to the ASCII file alone, or to the file and three
// clients of the binary port that read as fast as they can.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "kvtcaster.h"
#include "testsupport.h"

namespace {

constexpr int week = 1562;
// The week stays fixed while the seconds grow by one for each iteration. After 89500 iterations
// they reach 604800, which still gives later epochs, because time is counted as week * 604800 +
// seconds.
constexpr double second0 = 515300.0;

// Set by main before the benchmarks run, and valid only until main returns and its directory
// object is destroyed.
QTemporaryDir* scratch = nullptr;

void resetSettings(int port) {
  // Clearing first keeps the port of the previous run out of this one. With waitTime 1 a second is
  // released as soon as the next one arrives.
  QSettings settings;
  settings.clear();
  settings.setValue(QStringLiteral("waitTime"), 1);
  settings.setValue(QStringLiteral("outFile"), scratch->filePath(QStringLiteral("sync.txt")));
  settings.setValue(QStringLiteral("outPort"), port);
  settings.sync();
}

// One second of every station, created as a decoder would (not timed).
std::vector<t_obs*> makeSecond(double seconds, int stations, int satellites) {
  // Records lie station by station, each with its satellites in a row; feed derives the station
  // from that order.
  std::vector<t_obs*> second;
  second.reserve(size_t(stations) * satellites);
  for (int sta = 0; sta < stations; ++sta) {
    for (int sat = 1; sat <= satellites; ++sat) {
      auto* obs = new t_obs;
      obs->status = t_obs::handedOut;
      obs->GPSWeek = week;
      obs->GPSWeeks = seconds;
      obs->satNum = sat;
      obs->C1 = 21234567.123 + sat * 1000.0 + sta;
      obs->P2 = obs->C1 + 3.217;
      obs->L1 = obs->C1 / 0.19029367279836487;
      obs->L2 = obs->C1 / 0.24421021342456825;
      obs->S1 = 45.25;
      obs->S2 = 38.5;
      obs->SNR1 = 7;
      obs->SNR2 = 6;
      second.push_back(obs);
    }
  }
  return second;
}

std::vector<QByteArray> stationIds(int stations) {
  std::vector<QByteArray> ids;
  for (int sta = 0; sta < stations; ++sta) {
    ids.push_back("MOUNTPOINT" + QByteArray::number(sta));
  }
  return ids;
}

void feed(kvtCaster& caster, const std::vector<t_obs*>& second, const std::vector<QByteArray>& ids,
          int satellites) {
  // With 30 satellites, record 30 is the first of station 1: 30 / 30 picks its id, and 30 % 30 ==
  // 0 sets the flag that opens a decoder call. The caster deletes each record on arrival, so the
  // same vector must not be fed twice.
  for (size_t i = 0; i < second.size(); ++i) {
    caster.newObs(ids[i / satellites], i % satellites == 0, p_obs(second[i]));
  }
}

// A loopback client in a thread of its own that reads everything.
class t_reader {
 public:
  explicit t_reader(int port) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
      // The thread is started only after a successful connect, so joinable tells the destructor
      // whether there is one to wait for.
      thread = std::thread([this]() { readAll(); });
    }
  }
  ~t_reader() {
    ::shutdown(fd, SHUT_RDWR);
    // The shutdown makes a blocked recv return, which lets this join end. The descriptor is closed
    // only afterwards, so the thread cannot read from a reused number.
    if (thread.joinable()) {
      thread.join();
    }
    ::close(fd);
  }
  long long received() const { return bytes.load(); }

 private:
  void readAll() {
    std::vector<char> buffer(1 << 20);
    ssize_t got;
    while ((got = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0) {
      bytes += got;
    }
  }

  int fd = -1;
  // Atomic because runSynchroniser polls it while the thread is still adding to it.
  std::atomic<long long> bytes{0};
  std::thread thread;
};

void runSynchroniser(benchmark::State& state, int clients) {
  const int stations = int(state.range(0));
  const int satellites = int(state.range(1));
  const int port = clients > 0 ? kvttest::freePort() : 0;
  resetSettings(port);
  kvtCaster caster(scratch->filePath(QStringLiteral("sync.txt")), port);
  int connections = 0;
  QObject::connect(&caster, &kvtCaster::newMessage, [&connections](const QByteArray& msg) {
    if (msg.startsWith("New Connection")) {
      ++connections;
    }
  });
  std::vector<std::unique_ptr<t_reader>> readers;
  for (int i = 0; i < clients; ++i) {
    readers.push_back(std::make_unique<t_reader>(port));
  }
  // A connect can succeed before the caster has accepted the client. Accepting needs the event
  // loop of this thread, so events are processed until every client has been reported; feeding
  // earlier could leave a client without the first epochs.
  while (connections < clients) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  }

  const std::vector<QByteArray> ids = stationIds(stations);
  double seconds = second0;
  // Fed before the timing starts, so that each timed iteration releases exactly one epoch: the
  // second fed before it.
  feed(caster, makeSecond(seconds++, stations, satellites), ids, satellites);
  for (auto _ : state) {
    state.PauseTiming();
    const std::vector<t_obs*> second = makeSecond(seconds++, stations, satellites);
    state.ResumeTiming();
    feed(caster, second, ids, satellites);
  }
  const long long observations = state.iterations() * stations * satellites;
  state.SetItemsProcessed(observations);
  // Every client must have been served every released epoch: one per
  // iteration, since the second fed last is still buffered.
  const long long expected = state.iterations() * (stations * satellites * 121LL + 2);
  QCoreApplication::processEvents();
  // For 1 station and 30 satellites an epoch is 30 * 121 + 2 = 3632 bytes. The count is taken
  // afresh in each pass, for at most 1000 waits of 10 ms, so a stalled client shows as a lower
  // counter instead of a hang.
  int complete = 0;
  for (int spin = 0; spin < 1000 && complete < clients; ++spin) {
    complete = 0;
    for (const auto& reader : readers) {
      complete += reader->received() >= expected ? 1 : 0;
    }
    if (complete < clients) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  state.counters["clients_served_fully"] = complete;
}

void BM_FileOnly(benchmark::State& state) { runSynchroniser(state, 0); }
void BM_FileAndThreeClients(benchmark::State& state) { runSynchroniser(state, 3); }

// {stations, satellites per station and second}
BENCHMARK(BM_FileOnly)->Args({1, 30})->Args({100, 30})->Args({1000, 30})->UseRealTime();
BENCHMARK(BM_FileAndThreeClients)->Args({1, 30})->Args({100, 30})->Args({1000, 30})->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  const kvttest::PrivateHome home;
  QCoreApplication app(argc, argv);
  // Declared after app, so the directory is removed before the application object goes.
  QTemporaryDir dir;
  scratch = &dir;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
