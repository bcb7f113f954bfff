// The log file: one UTC-stamped line per message, set up by the first message.
#include "kvtlog.h"

#include <QFile>
#include <QTextStream>
#include <cstdio>

#include "kvtsettingkeys.h"
#include "kvtsettings.h"
#include "kvtutils.h"

QByteArray logLine(const QDateTime& utc, const QByteArray& msg) {
  QByteArray line = utc.toUTC().toString(QStringLiteral("yy-MM-dd hh:mm:ss ")).toLatin1();
  // A negative index means no NUL byte: the message is taken whole. Otherwise "ab\0cd" is logged
  // as "ab".
  const int nul = msg.indexOf('\0');
  line += (nul < 0) ? msg : msg.left(nul);
  line += '\n';
  return line;
}

kvtLogFile::kvtLogFile() = default;

kvtLogFile::~kvtLogFile() {
  // The stream holds a plain pointer to the file and may still flush to it, so it goes first.
  logStream.reset();
  logFile.reset();
}

void kvtLogFile::setUp() {
  // Set before anything can return early: settings are read and the file is opened once, even when
  // that fails.
  logFileFlag = true;
  kvtSettingsStore settings;
  QString path = kvtSetting::logFile.read(settings);
  if (path.isEmpty()) {
    toStandardError = standardErrorFallback;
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
  if (!logFile->open(mode) && standardErrorFallback) {
    std::fprintf(stderr, "kvt: cannot open log file %s: %s\n", path.toLocal8Bit().constData(),
                 logFile->errorString().toLocal8Bit().constData());
    // logStream stays null on this path, so write() stops after standard error.
    toStandardError = true;
    return;
  }
  logStream = std::make_unique<QTextStream>(logFile.get());
  // Must match the fromLatin1 in write(): in UTF-8, a byte above 127 would become two in the file.
  logStream->setEncoding(QStringConverter::Latin1);
}

void kvtLogFile::write(const QByteArray& msg) {
  if (!logFileFlag) {
    setUp();
  }
  const QByteArray line = logLine(kvtClock::currentDateTimeUtc(), msg);
  if (toStandardError) {
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
  }
  if (!logStream) {
    return;
  }
  // Latin-1 in and out keeps every byte of the message unchanged.
  *logStream << QString::fromLatin1(line);
  // Flushed per message, so that a line is not left in the buffer if the program ends abruptly.
  logStream->flush();
}
