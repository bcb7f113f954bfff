// Raw pass-through decoder: stores a stream's bytes unchanged in daily files.
#include "kvtzerodecoder.h"

#include <QFile>
#include <utility>

#include "kvtsettingkeys.h"
#include "kvtsettings.h"
#include "kvtutils.h"

// Stores a stream's bytes as they arrive, in files named after the stream id and the UTC date. The
// constructor settles path and open mode once; reopen, called there and before every block,
// changes files when the date does.
kvtZeroDecoder::kvtZeroDecoder(const QString& staID, kvtReport report)
    : staID(staID), report(std::move(report)) {
  kvtSettingsStore settings;
  QString path = kvtSetting::rnxPath.read(settings);
  expandEnvVar(path);
  if (!path.isEmpty() && !path.endsWith(QLatin1Char('/'))) {
    path += QLatin1Char('/');
  }
  fileName = path + safeFileComponent(staID);
  // Restarts truncate the day's file unless the user asked to append.
  append = kvtSetting::rnxAppend.isOn(settings);
  reopen();
}

kvtZeroDecoder::~kvtZeroDecoder() = default;

QString kvtZeroDecoder::currentFileName() const { return out ? out->fileName() : QString(); }

void kvtZeroDecoder::reopen() {
  const QDate today = kvtClock::currentDateTimeUtc().date();
  if (out && fileDate == today) {
    return;
  }
  out = std::make_unique<QFile>(fileName + QLatin1Char('_') +
                                today.toString(QStringLiteral("yyMMdd")));
  if (!out->open(QIODevice::WriteOnly | (append ? QIODevice::Append : QIODevice::Truncate)) &&
      report) {
    report(staID.toLatin1() + ": cannot open raw file " + QFile::encodeName(out->fileName()) +
           ": " + out->errorString().toLocal8Bit());
  }
  // Set even when opening failed, so the failure is reported once and not tried again until the
  // date changes.
  fileDate = today;
}

int kvtZeroDecoder::Decode(char* buffer, int bufLen) {
  reopen();
  // While no file is open, the bytes are dropped.
  if (bufLen > 0 && out->isOpen()) {
    out->write(buffer, bufLen);
    // Flushed after each block, so the file keeps up with the stream.
    out->flush();
  }
  return 0;
}
