// Decode throughput on the real recording, observation records included:
// bytes per second and epochs per second.
#include <benchmark/benchmark.h>

#include <QFile>
#include <algorithm>

#include "RTCM3/RTCM3Decoder.h"
#include "kvtutils.h"

namespace {

// testglo.rtcm3, or the file named by KVT_BENCH_RECORDING (compare_convbin.py).
QByteArray recording() {
  const QString other = qEnvironmentVariable("KVT_BENCH_RECORDING");
  QFile file(other.isEmpty() ? QStringLiteral(KVT_TEST_DATA_DIR "/streams/testglo.rtcm3") : other);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void decodeRecording(benchmark::State& state) {
  kvtClock::setFixed(QDateTime(QDate(2009, 12, 18), QTime(23, 7, 0), Qt::UTC));
  QByteArray bytes = recording();
  if (bytes.isEmpty()) {
    state.SkipWithError("recording not found");
    return;
  }
  const int chunk = int(state.range(0));
  long long epochs = 0;
  for (auto _ : state) {
    RTCM3Decoder decoder;
    double lastEpoch = -1;
    for (int position = 0; position < bytes.size(); position += chunk) {
      const int length = std::min(chunk, int(bytes.size()) - position);
      decoder.Decode(bytes.data() + position, length);
      for (const p_obs& obs : decoder.obsList) {
        const double epoch = obs->GPSWeek * 604800.0 + obs->GPSWeeks;
        if (epoch != lastEpoch) {
          ++epochs;
          lastEpoch = epoch;
        }
        delete obs.data();
      }
      decoder.obsList.clear();
    }
  }
  state.SetBytesProcessed(state.iterations() * bytes.size());
  state.counters["epochs/s"] = benchmark::Counter(double(epochs), benchmark::Counter::kIsRate);
  kvtClock::reset();
}

}  // namespace

// Whole file at once, and the 1 kB reads of a network stream.
BENCHMARK(decodeRecording)
    ->Arg(1 << 20)
    ->Arg(1 << 16)
    ->Arg(4096)
    ->Arg(1024)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
