// A source-table download in a thread of its own.
#include "kvtsourcetabledownload.h"

kvtSourceTableDownload::kvtSourceTableDownload(const QString& host, int port)
    : host(host), port(port) {}

kvtSourceTableDownload::~kvtSourceTableDownload() {
  cancel();
  wait();
}

void kvtSourceTableDownload::cancel() { stopSignal.raise(); }

void kvtSourceTableDownload::run() {
  // Every wait of the download, also for another thread's download, watches the stop signal.
  kvtWait::setThreadStopSignal(&stopSignal);
  status = getFullTable(host, port, table, true, why);
  kvtWait::setThreadStopSignal(nullptr);
}
