// Decoding speed of RTIGSDecoder on the committed RTIGS stream, fed in chunks
// of the size a retrieval thread typically reads.
#include <benchmark/benchmark.h>

#include <QFile>

#include "RTIGS/RTIGSDecoder.h"

namespace {

QByteArray streamBytes() {
  QFile file(QStringLiteral(KVT_TEST_DATA_DIR "/streams/testglo.rtigs"));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void BM_DecodeStream(benchmark::State& state) {
  QByteArray stream = streamBytes();
  if (stream.isEmpty()) {
    state.SkipWithError("stream file missing");
    return;
  }
  const int chunk = int(state.range(0));
  int64_t observations = 0;
  for (auto _ : state) {
    RTIGSDecoder decoder;
    for (int offset = 0; offset < stream.size(); offset += chunk) {
      decoder.Decode(stream.data() + offset, std::min(chunk, int(stream.size()) - offset));
      observations += decoder.obsList.size();
      for (const p_obs& obs : decoder.obsList) {
        delete obs.data();
      }
      decoder.obsList.clear();
    }
  }
  state.SetBytesProcessed(state.iterations() * stream.size());
  state.counters["obs/s"] = benchmark::Counter(double(observations), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeStream)->Arg(1)->Arg(256)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
