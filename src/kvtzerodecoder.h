// Raw pass-through decoder: stores a stream's bytes unchanged in daily files.
#ifndef KVTZERODECODER_H
#define KVTZERODECODER_H

#include <QByteArray>
#include <QDate>
#include <QString>
#include <functional>
#include <memory>

#include "RTCM/GPSDecoder.h"

class QFile;

// Where a stream's components send their log lines.
using kvtReport = std::function<void(const QByteArray& msg)>;

class kvtZeroDecoder : public GPSDecoder {
 public:
  // A file that cannot be opened is reported once, by one line to report.
  explicit kvtZeroDecoder(const QString& staID, kvtReport report = {});
  ~kvtZeroDecoder() override;

  int Decode(char* buffer, int bufLen) override;

  // Opens the file of the current UTC day when it is not already open.
  void reopen();

  QString currentFileName() const;

 private:
  QString staID;
  kvtReport report;
  QString fileName;  // directory of "rnxPath" + stream id
  std::unique_ptr<QFile> out;
  QDate fileDate;
  bool append = false;
};

#endif
