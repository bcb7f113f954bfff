// The log file: one UTC-stamped line per message, set up by the first message.
#include "kvtlog.h"

#include <QFile>
#include <QTextStream>

#include "kvtsettingkeys.h"
#include "kvtsettings.h"
#include "kvtutils.h"

QByteArray logLine(const QDateTime& utc, const QByteArray& msg) {
  QByteArray line = utc.toUTC().toString(QStringLiteral("yy-MM-dd hh:mm:ss ")).toLatin1();
  const int nul = msg.indexOf('\0');
  line += (nul < 0) ? msg : msg.left(nul);
  line += '\n';
  return line;
}

kvtLogFile::kvtLogFile() = default;

kvtLogFile::~kvtLogFile() {
  logStream.reset();
  logFile.reset();
}

void kvtLogFile::setUp() {
  logFileFlag = true;
  kvtSettingsStore settings;
  QString path = kvtSetting::logFile.read(settings);
  if (path.isEmpty()) {
    return;
  }
  expandEnvVar(path);
  logFile = std::make_unique<QFile>(path);
  QIODevice::OpenMode mode = QIODevice::WriteOnly;
  if (kvtSetting::rnxAppend.isOn(settings)) {
    mode |= QIODevice::Append;
  } else {
    mode |= QIODevice::Truncate;
  }
  logFile->open(mode);
  logStream = std::make_unique<QTextStream>(logFile.get());
  logStream->setEncoding(QStringConverter::Latin1);
}

void kvtLogFile::write(const QByteArray& msg) {
  if (!logFileFlag) {
    setUp();
  }
  if (!logStream) {
    return;
  }
  // Latin-1 in and out keeps every byte of the message unchanged.
  *logStream << QString::fromLatin1(logLine(kvtClock::currentDateTimeUtc(), msg));
  logStream->flush();
}
