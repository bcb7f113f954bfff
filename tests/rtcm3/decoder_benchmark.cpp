// Decode throughput of the RTCM 3 parsing core on the real recording, every
// completed epoch read out as RTCM3Decoder reads it into observation records:
// bytes per second and epochs per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "RTCM3/rtcm3parser.h"

namespace {

// The time reference of testglo.rtcm3: 2009-12-18 23:07:00 UTC.
constexpr long long recordingUnixSeconds = 1261177620;

// testglo.rtcm3, or the file named by KVT_BENCH_RECORDING (compare_convbin.py).
std::string recording() {
  const char* other = std::getenv("KVT_BENCH_RECORDING");
  const std::string path = other != nullptr && *other != '\0'
                               ? std::string(other)
                               : std::string(KVT_TEST_DATA_DIR "/streams/testglo.rtcm3");
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Satellite id and the output values of every slot, as the decoder takes them.
void readEpoch(const gnssepoch& epoch) {
  for (int slot = 0; slot < epoch.numSats; ++slot) {
    char satSys = 0;
    int satNum = 0;
    RTCM3SatelliteId(epoch.satellites[slot], satSys, satNum);
    benchmark::DoNotOptimize(satNum);
    for (int type = 0; type < GNSSOUT_NUMBER; ++type) {
      double value = 0.0;
      if (RTCM3OutputValue(epoch, slot, gnssOutputType(type), value)) {
        benchmark::DoNotOptimize(value);
      }
    }
  }
}

void decodeRecording(benchmark::State& state) {
  std::string bytes = recording();
  if (bytes.empty()) {
    state.SkipWithError("recording not found");
    return;
  }
  const int chunk = int(state.range(0));
  long long epochs = 0;
  for (auto _ : state) {
    RTCM3ParserState parser;
    RTCM3InitState(parser, recordingUnixSeconds);
    for (int position = 0; position < int(bytes.size()); position += chunk) {
      const int length = std::min(chunk, int(bytes.size()) - position);
      RTCM3Feed(parser, bytes.data() + position, length, [&parser, &epochs](int result) {
        if (result == RTCM3_EPOCH || result == RTCM3_EPOCH_MODULO) {
          readEpoch(parser.epochDone);
          epochs += parser.epochDone.numSats > 0 ? 1 : 0;
        }
      });
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations() * bytes.size()));
  state.counters["epochs/s"] = benchmark::Counter(double(epochs), benchmark::Counter::kIsRate);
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
