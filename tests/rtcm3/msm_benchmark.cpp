// Decode throughput of the RTCM 3 parsing core on the MSM recordings, every
// completed epoch read out as RTCM3Decoder reads it: each satellite's signals
// gathered and its legacy values derived. MB/s (10^6 bytes of frames), epochs/s
// and signals/s.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "RTCM3/rtcm3parser.h"

namespace {

// The time references of the receiver logs the streams were encoded from.
constexpr long long oemvUnixSeconds = 1261177620;   // 2009-12-18 23:07:00 UTC
constexpr long long javadUnixSeconds = 1295058360;  // 2011-01-15 02:26:00 UTC

std::string recording(const char* name) {
  std::ifstream in(std::string(KVT_TEST_DATA_DIR "/streams/") + name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The signals of every satellite of the epoch and the legacy values of its
// record; returns the number of signals.
long long readSignals(const gnssSignalEpoch& msm, std::vector<std::vector<t_signalObs>>& lists) {
  for (int sat = 0; sat < msm.numSats; ++sat) {
    lists[size_t(sat)].clear();
  }
  for (int i = 0; i < msm.numCells; ++i) {
    lists[size_t(msm.cells[i].satellite)].push_back(msm.cells[i].obs);
  }
  for (int sat = 0; sat < msm.numSats; ++sat) {
    const std::vector<t_signalObs>& list = lists[size_t(sat)];
    gnssLegacyValues legacy;
    RTCM3LegacyValues(msm.satellites[sat].system, list.data(), int(list.size()), legacy);
    benchmark::DoNotOptimize(legacy);
  }
  return msm.numCells;
}

void decodeMsm(benchmark::State& state, const char* name, long long unixSeconds) {
  const std::string bytes = recording(name);
  if (bytes.empty()) {
    state.SkipWithError("recording not found");
    return;
  }
  const int chunk = int(state.range(0));
  // The state is large (lock times of every cell): one, set afresh for each pass.
  auto parser = std::make_unique<RTCM3ParserState>();
  std::vector<std::vector<t_signalObs>> lists(signalEpochMaxSatellites);
  long long epochs = 0;
  long long signals = 0;
  for (auto _ : state) {
    RTCM3InitState(*parser, unixSeconds);
    for (int position = 0; position < int(bytes.size()); position += chunk) {
      const int length = std::min(chunk, int(bytes.size()) - position);
      RTCM3Feed(*parser, bytes.data() + position, length, [&](int result) {
        if (result == RTCM3_EPOCH || result == RTCM3_EPOCH_MODULO) {
          signals += readSignals(parser->signalsDone, lists);
          epochs += parser->signalsDone.numSats > 0 ? 1 : 0;
        }
      });
    }
  }
  if (epochs == 0) {
    state.SkipWithError("no epoch assembled");
    return;
  }
  const double passes = double(state.iterations());
  state.SetBytesProcessed(int64_t(state.iterations() * bytes.size()));
  state.counters["MB/s"] =
      benchmark::Counter(passes * double(bytes.size()) / 1e6, benchmark::Counter::kIsRate);
  state.counters["epochs/s"] = benchmark::Counter(double(epochs), benchmark::Counter::kIsRate);
  state.counters["signals/s"] = benchmark::Counter(double(signals), benchmark::Counter::kIsRate);
  state.counters["epochs"] = double(epochs) / passes;
}

}  // namespace

// MSM7 of both receivers (the Javad log with four signals per satellite), MSM4
// for comparison; the whole file at once and the 1 kB reads of a network stream.
BENCHMARK_CAPTURE(decodeMsm, javad_msm7, "javad-msm7.rtcm3", javadUnixSeconds)
    ->Arg(1 << 20)
    ->Arg(1024)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(decodeMsm, oemv_msm7, "oemv-msm7.rtcm3", oemvUnixSeconds)
    ->Arg(1 << 20)
    ->Arg(1024)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(decodeMsm, javad_msm4, "javad-msm4.rtcm3", javadUnixSeconds)
    ->Arg(1 << 20)
    ->Arg(1024)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
