// The log file: one UTC-stamped line per message, set up by the first message.
#ifndef KVTLOG_H
#define KVTLOG_H

#include <QByteArray>
#include <QDateTime>
#include <memory>

class QFile;
class QTextStream;

// "yy-MM-dd hh:mm:ss " + the message up to its first NUL byte + "\n".
QByteArray logLine(const QDateTime& utc, const QByteArray& msg);

// Not thread-safe by itself: the owner serialises calls (kvtApp's mutex).
class kvtLogFile {
 public:
  kvtLogFile();
  ~kvtLogFile();
  kvtLogFile(const kvtLogFile&) = delete;
  kvtLogFile& operator=(const kvtLogFile&) = delete;

  // Appends one line. The first call reads "logFile" and "rnxAppend" from the
  // settings and opens the file; with an empty "logFile" messages are dropped.
  void write(const QByteArray& msg);

  // Without a window nobody sees dropped lines: with this set, every line goes
  // to standard error when "logFile" is empty or its file cannot be opened,
  // and a file that cannot be opened is named there. Set before the first write.
  void useStandardErrorWithoutFile(bool on) { standardErrorFallback = on; }

 private:
  void setUp();

  bool standardErrorFallback = false;
  bool toStandardError = false;
  bool logFileFlag = false;
  std::unique_ptr<QFile> logFile;
  std::unique_ptr<QTextStream> logStream;
};

#endif
