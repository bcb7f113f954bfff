// Decoding speed of the RTIGS record core on the committed RTIGS stream, fed
// in chunks of the size a retrieval thread typically reads to the record feed
// that RTIGSDecoder uses.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "RTIGS/cgps_transform.h"
#include "RTIGS/rtigs_feed.h"

namespace {

// Loads the whole stream into memory before timing starts, then replays it through RTIGSFeed in
// chunks of the size given as the benchmark argument. One callback receives observation records
// and adds up their measurement counts for the obs/s rate, the other receives ephemerides. A file
// that cannot be opened gives an empty vector, which is reported as an error.
std::vector<unsigned char> streamBytes() {
  std::ifstream in(KVT_TEST_DATA_DIR "/streams/testglo.rtigs", std::ios::binary);
  return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
}

void BM_DecodeStream(benchmark::State& state) {
  const std::vector<unsigned char> stream = streamBytes();
  if (stream.empty()) {
    state.SkipWithError("stream file missing");
    return;
  }
  const std::size_t chunk = std::size_t(state.range(0));
  int64_t observations = 0;
  for (auto _ : state) {
    // Each pass gets its own feed, so bytes left at the end of one pass cannot join the start of
    // the next.
    RTIGSFeed feed;
    for (std::size_t offset = 0; offset < stream.size(); offset += chunk) {
      const std::size_t n = std::min(chunk, stream.size() - offset);
      feed.feed(
          stream.data() + offset, n,
          [&observations](const rtigs_obs&, const CMEAS* measurements, int count) {
            for (int i = 0; i < count; ++i) {
              benchmark::DoNotOptimize(measurements[i].L1_Phase);
            }
            observations += count;
          },
          [](short, const broadcast& eph) { benchmark::DoNotOptimize(URAIndex(eph.URA)); });
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations() * stream.size()));
  state.counters["obs/s"] = benchmark::Counter(double(observations), benchmark::Counter::kIsRate);
}
// A chunk of 1 byte is the extreme case: it splits every record at every byte.
BENCHMARK(BM_DecodeStream)->Arg(1)->Arg(256)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
