// Decoding speed of the RTIGS record core on the committed RTIGS stream, fed
// in chunks of the size a retrieval thread typically reads to the record
// search and decoding the way RTIGSDecoder drives them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "RTIGS/cgps_transform.h"
#include "RTIGS/rtigs_framing.h"

namespace {

std::vector<unsigned char> streamBytes() {
  std::ifstream in(KVT_TEST_DATA_DIR "/streams/testglo.rtigs", std::ios::binary);
  return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
}

// Decodes every complete record at the front of buffer and drops it with the
// bytes before it; returns the observations decoded.
int64_t decodeBuffered(CGPS_Transform& transform, std::vector<unsigned char>& buffer) {
  int64_t observations = 0;
  std::size_t consumed = 0;
  for (;;) {
    const RTIGSScan scan = scanRTIGSRecord(buffer.data() + consumed, buffer.size() - consumed);
    consumed += scan.start;
    if (scan.status != RTIGSScan::complete) {
      break;
    }
    const unsigned char* record = buffer.data() + consumed;
    const auto length = static_cast<unsigned short>(scan.length);
    if (GetRTIGSHdrRecType(record) == rtigsObsRec) {
      rtigs_obs header{};
      const int count = transform.Decode_RTIGS_Obs(record, length, header);
      for (int i = 0; i < count; ++i) {
        benchmark::DoNotOptimize(transform.measurement(i).L1_Phase);
      }
      observations += std::max(count, 0);
    } else {
      rtigs_ephemeris header{};
      short prn = 0;
      if (transform.Decode_RTIGS_Eph(record, length, header, prn) == 1) {
        broadcast eph{};
        transform.TNAV_To_BEPH(transform.ephemeris(prn), &eph);
        benchmark::DoNotOptimize(URAIndex(eph.URA));
      }
    }
    consumed += scan.length;
  }
  buffer.erase(buffer.begin(), buffer.begin() + std::ptrdiff_t(consumed));
  return observations;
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
    CGPS_Transform transform;
    std::vector<unsigned char> buffer;
    for (std::size_t offset = 0; offset < stream.size(); offset += chunk) {
      const std::size_t n = std::min(chunk, stream.size() - offset);
      buffer.insert(buffer.end(), stream.begin() + std::ptrdiff_t(offset),
                    stream.begin() + std::ptrdiff_t(offset + n));
      observations += decodeBuffered(transform, buffer);
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations() * stream.size()));
  state.counters["obs/s"] = benchmark::Counter(double(observations), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeStream)->Arg(1)->Arg(256)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
