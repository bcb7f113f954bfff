// A source-table download in a thread of its own.
#include "kvtsourcetabledownload.h"

kvtSourceTableDownload::kvtSourceTableDownload(const QString& host, int port, kvtNtripWay way)
    : host(host), port(port), way(way) {}

kvtSourceTableDownload::~kvtSourceTableDownload() {
  cancel();
  wait();
}

void kvtSourceTableDownload::cancel() { stopSignal.raise(); }

void kvtSourceTableDownload::run() {
  // Every wait of the download, also for another thread's download, watches the stop signal.
  kvtWait::setThreadStopSignal(&stopSignal);
  if (way == kvtNtripWay::ntrip1) {
    status = getFullTable(host, port, table, true, why);
  } else {
    QUrl caster;
    caster.setScheme(ntripScheme(way));
    caster.setHost(host);
    caster.setPort(port);
    status = getFullTable(caster, table, true, why);
  }
  kvtWait::setThreadStopSignal(nullptr);
}
