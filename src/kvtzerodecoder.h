// Raw pass-through decoder: stores a stream's bytes unchanged in daily files.
#ifndef KVTZERODECODER_H
#define KVTZERODECODER_H

#include <QDate>
#include <QString>
#include <memory>

#include "RTCM/GPSDecoder.h"

class QFile;

class kvtZeroDecoder : public GPSDecoder {
 public:
  explicit kvtZeroDecoder(const QString& staID);
  ~kvtZeroDecoder() override;

  int Decode(char* buffer, int bufLen) override;

  // Opens the file of the current UTC day when it is not already open.
  void reopen();

  QString currentFileName() const;

 private:
  QString fileName;  // directory of "rnxPath" + stream id
  std::unique_ptr<QFile> out;
  QDate fileDate;
  bool append = false;
};

#endif
