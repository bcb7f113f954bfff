// Decoding speed of the RTCM 2 decoder on the reference station's recording.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include "RTCM/RTCM2Decoder.h"

namespace {
std::string recording() {
  std::ifstream in(KVT_TEST_DATA_DIR "/streams/testglo.rtcm2", std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Decodes the recording in chunks of state.range(0) bytes, as reads deliver it.
void decodeRecording(benchmark::State& state) {
  std::string bytes = recording();
  if (bytes.empty()) {
    state.SkipWithError("recording not found");
    return;
  }
  const std::size_t chunk = static_cast<std::size_t>(state.range(0));
  std::size_t records = 0;
  for (auto _ : state) {
    RTCM2Decoder decoder;
    for (std::size_t offset = 0; offset < bytes.size(); offset += chunk) {
      const std::size_t n = std::min(chunk, bytes.size() - offset);
      decoder.Decode(&bytes[offset], static_cast<int>(n));
      records += static_cast<std::size_t>(decoder.obsList.size());
      for (const p_obs& obs : decoder.obsList) {
        delete obs.data();
      }
      decoder.obsList.clear();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
  state.counters["records"] =
      benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
}
BENCHMARK(decodeRecording)->Arg(64)->Arg(1024)->Arg(1 << 20);
}  // namespace

BENCHMARK_MAIN();
