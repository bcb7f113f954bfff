// Decoding speed of the RTCM 2 core on the reference station's recording:
// packet search, observation sets and the resolved phases of every satellite.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "RTCM/RTCM2Stream.h"

namespace {
std::string recording() {
  std::ifstream in(KVT_TEST_DATA_DIR "/streams/testglo.rtcm2", std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The values RTCM2Decoder takes from a completed part; returns the satellites released.
std::size_t release(const rtcm2::RTCM2_Obs& obs, rtcm2::CompletedPart part) {
  const bool glonass = part == rtcm2::CompletedPart::glonass;
  int week = 0;
  double secs = 0.0;
  obs.resolveEpoch(1500, 302400.0, week, secs);
  benchmark::DoNotOptimize(secs);
  std::size_t records = 0;
  for (int i = 0; i < obs.satCount; ++i) {
    if (rtcm2::RTCM2_Obs::isGLONASS(obs.satIds[static_cast<std::size_t>(i)]) != glonass) {
      continue;
    }
    benchmark::DoNotOptimize(obs.resolvedPhase_L1(i));
    benchmark::DoNotOptimize(obs.resolvedPhase_L2(i));
    ++records;
  }
  return records;
}

// Decodes the recording in chunks of state.range(0) bytes, as reads deliver it.
void decodeRecording(benchmark::State& state) {
  const std::string bytes = recording();
  if (bytes.empty()) {
    state.SkipWithError("recording not found");
    return;
  }
  const std::size_t chunk = static_cast<std::size_t>(state.range(0));
  std::size_t records = 0;
  for (auto _ : state) {
    rtcm2::RTCM2Stream stream;
    for (std::size_t offset = 0; offset < bytes.size(); offset += chunk) {
      stream.feed(bytes.data() + offset, std::min(chunk, bytes.size() - offset),
                  [&](rtcm2::CompletedPart part) { records += release(stream.set(), part); });
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
  state.counters["records"] =
      benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
}
BENCHMARK(decodeRecording)->Arg(64)->Arg(1024)->Arg(1 << 20);
}  // namespace

BENCHMARK_MAIN();
