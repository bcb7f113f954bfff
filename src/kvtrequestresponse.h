// Parsers of a caster's answers, fed with the bytes that have arrived so far:
// the response to a stream request and the source-table download. They say
// how many bytes they consumed; what follows the response belongs to the stream.
#ifndef KVTREQUESTRESPONSE_H
#define KVTREQUESTRESPONSE_H

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include "kvtrequestanswer.h"

// A line longer than this without a line end is taken as a line as it is,
// so that a caster sending no line end cannot fill the memory.
constexpr qsizetype maxResponseLineLength = 4096;
// A response (with a proxy's HTTP header in front of it) longer than this,
// or slower than the limit of one wait, is taken as a time-out: header lines
// that never end must not hold a stream.
constexpr qsizetype maxResponseBytes = 64 * 1024;

// The response to a stream request: the status line, or, after an HTTP
// "200 OK" (a proxy, or a caster that answers with its source-table), the
// first line after the HTTP header.
class kvtCasterResponse : public kvtAnswerParser {
 public:
  enum class Verdict { accepted, unauthorized, wrong, timeout };

  // Consumes whole lines of data (from its start) while the response is not
  // complete; returns the number of bytes consumed.
  qsizetype feed(const QByteArray& data) override;

  // A wait for more data brought nothing: the response ends with what has
  // been read so far.
  void noMoreData();
  // The same, or a time-out when the response took too long; what is left
  // unread is stream data and stays in the socket.
  qsizetype endOfAnswer(const QByteArray& unread, kvtAnswerEnd why) override;

  bool complete() const override { return state == State::done || state == State::timedOut; }
  Verdict verdict() const;

  // The response line with its line end, as it goes into log lines.
  QByteArray responseLine() const { return line; }

 private:
  enum class State { statusLine, httpHeader, afterHeader, done, timedOut };
  void takeLine(QByteArrayView next);

  State state = State::statusLine;
  QByteArray line;
  qsizetype received = 0;
};

// A caster's source-table answer, line by line: keeps the status line, the
// stream and network records ("STR", "NET": all the program uses) and
// "ENDSOURCETABLE", drops an HTTP header in front of it and every other line,
// and stops after a first line that is not a source-table status.
class kvtSourceTableReader : public kvtAnswerParser {
 public:
  // Upper limit of an answer; real tables have a few megabytes at most.
  static constexpr qsizetype maxTableBytes = 32 * 1024 * 1024;
  // Upper limit of the memory the kept lines take, whatever their lengths.
  static constexpr qsizetype maxKeptCost = 32 * 1024 * 1024;

  // The memory a kept line takes: its characters and the bookkeeping of one
  // string in a list.
  static qsizetype lineCost(const QString& line);

  // Reads an answer from its status line (Ntrip 1.0), or the body of an
  // Ntrip 2.0 answer, which is the table alone: every line up to
  // "ENDSOURCETABLE", none of them taken for an HTTP header.
  enum class Start { statusLine, body };
  explicit kvtSourceTableReader(Start start = Start::statusLine);

  // Consumes whole lines of data; returns the number of bytes consumed.
  qsizetype feed(const QByteArray& data) override;

  // The connection closed or fell silent; a last line without line end is kept.
  void finish(const QByteArray& rest);
  // The same, with all of unread as the rest, except when the whole answer
  // took too long (overdue): then a last line without line end is dropped.
  qsizetype endOfAnswer(const QByteArray& unread, kvtAnswerEnd why) override;

  bool complete() const override { return finished; }
  const QStringList& lines() const { return table; }
  // The answer ended by a time limit (silence or the whole answer), not because it closed.
  bool endedSilent() const { return silent; }
  // The memory the kept lines take, by lineCost.
  qsizetype keptCost() const { return cost; }

 private:
  void takeLine(QByteArrayView next);
  void keep(QByteArrayView next);

  QStringList table;
  bool silent = false;
  qsizetype tableBytes = 0;
  qsizetype cost = 0;
  bool bodyOnly = false;
  bool inHttpHeader = false;
  bool firstLine = true;
  bool finished = false;
};

#endif
