// Observation records per second formatted into RINEX 2.11 and 3.00 epochs,
// alone and through the whole writer (copy, epoch completion, file write).
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QSettings>
#include <QTemporaryDir>

#include "feed.h"
#include "kvtrinex.h"
#include "kvtrinexepoch.h"
#include "obsfactory.h"
#include "testsupport.h"

namespace {

constexpr int satellitesPerEpoch = 20;

std::vector<std::unique_ptr<t_obs>> epochRecords() {
  std::vector<std::unique_ptr<t_obs>> list;
  for (int i = 0; i < satellitesPerEpoch; ++i) {
    ObsValues v;
    v.satSys = i < 12 ? 'G' : (i < 18 ? 'R' : 'S');
    v.satNum = 1 + i;
    v.C1 = 20000000.0 + 123456.789 * i;
    v.C2 = i % 3 == 0 ? v.C1 + 1.5 : 0.0;
    v.P2 = i % 3 == 0 ? 0.0 : v.C1 + 2.25;
    v.L1 = 105000000.0 + 654321.123 * i;
    v.L2 = 82000000.0 + 500000.456 * i;
    v.S1 = 45.25;
    v.S2 = 38.5;
    v.SNR1 = 7;
    v.SNR2 = 6;
    list.push_back(makeObs(v, 1562, 515220.0));
  }
  return list;
}

void formatEpochs(benchmark::State& state, int version) {
  const auto records = epochRecords();
  const std::vector<const t_obsValues*> epoch = pointers(records);
  const QDateTime time(QDate(2009, 12, 18), QTime(23, 7), Qt::UTC);
  QByteArray out;
  out.reserve(1 << 16);
  for (auto _ : state) {
    out.clear();
    appendRinexEpoch(out, version, time, 0.0, epoch);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * satellitesPerEpoch);
  state.SetLabel("items = observation records");
}

// One epoch per second, one file per day: what a retrieval thread does per record.
void writeEpochs(benchmark::State& state, int version) {
  QTemporaryDir dir;
  {
    QSettings settings;
    settings.clear();
    settings.setValue(QStringLiteral("rnxPath"), dir.path());
    settings.setValue(QStringLiteral("rnxIntr"), QStringLiteral("1 day"));
    settings.setValue(QStringLiteral("rnxV3"), version == 3 ? 2 : 0);
  }
  auto records = epochRecords();
  kvtRinex rinex("BENC0", QUrl(QStringLiteral("http://127.0.0.1:1/BENC0")), "RTCM_3.0", "0", "0",
                 "no");
  withoutPublicSkeleton(rinex);
  double sow = 515220.0;
  for (auto _ : state) {
    for (auto& obs : records) {
      obs->GPSWeeks = sow;
      feedRecord(rinex, *obs);
    }
    sow += 1.0;
  }
  state.SetItemsProcessed(state.iterations() * satellitesPerEpoch);
}

void Rinex211(benchmark::State& state) { formatEpochs(state, 2); }
void Rinex300(benchmark::State& state) { formatEpochs(state, 3); }
void Writer211(benchmark::State& state) { writeEpochs(state, 2); }
void Writer300(benchmark::State& state) { writeEpochs(state, 3); }

BENCHMARK(Rinex211);
BENCHMARK(Rinex300);
BENCHMARK(Writer211)->Iterations(20000);  // 20000 s of data stay within one day
BENCHMARK(Writer300)->Iterations(20000);

}  // namespace

int main(int argc, char** argv) {
  const kvttest::PrivateHome home;
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
