// A source-table download in a thread of its own, for the window: the GUI
// thread stays free while it runs, and cancelling it ends it at once.
#ifndef KVTSOURCETABLEDOWNLOAD_H
#define KVTSOURCETABLEDOWNLOAD_H

#include <QString>
#include <QStringList>
#include <QThread>

#include "kvtntrip2request.h"
#include "kvtrequestwait.h"
#include "kvtsourcetable.h"

class kvtSourceTableDownload : public QThread {
  Q_OBJECT
 public:
  // Reads the table of host:port afresh (getFullTable, alwaysRead) once
  // started, in Ntrip 1.0 or the way the scheme of way's URL gives.
  kvtSourceTableDownload(const QString& host, int port, kvtNtripWay way = kvtNtripWay::ntrip1);
  // Cancels a download still running and waits for its end.
  ~kvtSourceTableDownload() override;

  // Thread-safe, returns at once; the download ends with reason "stopped".
  void cancel();

  QString casterHost() const { return host; }
  int casterPort() const { return port; }

  // After the thread finished: getFullTable's result, lines and failure.
  int result() const { return status; }
  const QStringList& lines() const { return table; }
  const kvtTableFailure& failure() const { return why; }

 protected:
  void run() override;

 private:
  const QString host;
  const int port;
  const kvtNtripWay way;
  kvtStopSignal stopSignal;
  int status = -1;
  QStringList table;
  kvtTableFailure why;
};

#endif
