// Parsers of a caster's answers to a stream request and to a source-table request.
#include "kvtrequestresponse.h"

namespace {

// Length of the next line of data starting at from, line end included; 0
// when the line is not complete yet (and still shorter than the limit).
qsizetype nextLineLength(const QByteArray& data, qsizetype from) {
  const qsizetype end = data.indexOf('\n', from);
  if (end >= 0 && end - from < maxResponseLineLength) {
    return end - from + 1;
  }
  if (data.size() - from >= maxResponseLineLength) {
    return maxResponseLineLength;
  }
  return 0;
}

bool isHttpOk(QByteArrayView line, const char* ownStatus) {
  return !line.contains(ownStatus) && line.contains("200 OK");
}

// Hands every whole line of data to take until done(); returns the bytes used.
// The lines are views into data: a table of millions of lines costs no
// allocation for the lines that are not kept.
template <typename Done, typename Take>
qsizetype feedLines(const QByteArray& data, Done done, Take take) {
  const QByteArrayView all(data);
  qsizetype consumed = 0;
  while (!done()) {
    const qsizetype length = nextLineLength(data, consumed);
    if (length == 0) {
      break;
    }
    take(all.sliced(consumed, length));
    consumed += length;
  }
  return consumed;
}

}  // namespace

qsizetype kvtCasterResponse::feed(const QByteArray& data) {
  return feedLines(
      data, [this] { return complete(); }, [this](QByteArrayView next) { takeLine(next); });
}

void kvtCasterResponse::takeLine(QByteArrayView next) {
  line = next.toByteArray();
  received += next.size();
  if (received > maxResponseBytes) {
    state = State::timedOut;
    return;
  }
  switch (state) {
    case State::statusLine:
      state = isHttpOk(line, "ICY 200 OK") ? State::httpHeader : State::done;
      break;
    case State::httpHeader:
      if (line.trimmed().isEmpty()) {
        state = State::afterHeader;
      }
      break;
    case State::afterHeader:
      state = State::done;
      break;
    case State::done:
    case State::timedOut:
      break;
  }
}

void kvtCasterResponse::noMoreData() {
  if (state == State::statusLine) {
    state = State::timedOut;
  } else if (!complete()) {
    state = State::done;
  }
}

qsizetype kvtCasterResponse::endOfAnswer(const QByteArray&, kvtAnswerEnd why) {
  if (why == kvtAnswerEnd::overdue) {
    state = State::timedOut;
  } else {
    noMoreData();
  }
  return 0;
}

kvtCasterResponse::Verdict kvtCasterResponse::verdict() const {
  if (state == State::timedOut || state == State::statusLine) {
    return Verdict::timeout;
  }
  if (line.contains("Unauthorized")) {
    return Verdict::unauthorized;
  }
  if (!line.startsWith("ICY 200 OK")) {
    return Verdict::wrong;
  }
  return Verdict::accepted;
}

kvtSourceTableReader::kvtSourceTableReader(Start start)
    : bodyOnly(start == Start::body), firstLine(start == Start::statusLine) {}

qsizetype kvtSourceTableReader::feed(const QByteArray& data) {
  return feedLines(
      data, [this] { return finished; }, [this](QByteArrayView next) { takeLine(next); });
}

void kvtSourceTableReader::finish(const QByteArray& rest) {
  if (!finished && !rest.isEmpty()) {
    takeLine(rest);
  }
  finished = true;
}

qsizetype kvtSourceTableReader::endOfAnswer(const QByteArray& unread, kvtAnswerEnd why) {
  silent = why != kvtAnswerEnd::closed;
  // A line the limit of the whole answer cut short is no answer of the caster's.
  finish(why == kvtAnswerEnd::overdue ? QByteArray() : unread);
  return unread.size();
}

qsizetype kvtSourceTableReader::lineCost(const QString& line) {
  // A string's header and allocation rounding, and its slot in the list.
  constexpr qsizetype perLine = 64;
  return perLine + line.size() * qsizetype(sizeof(QChar));
}

void kvtSourceTableReader::takeLine(QByteArrayView next) {
  tableBytes += next.size();
  if (tableBytes > maxTableBytes) {
    finished = true;
  }
  if (!bodyOnly && isHttpOk(next, "SOURCETABLE 200 OK")) {
    inHttpHeader = true;
  }
  if (inHttpHeader) {
    if (next.trimmed().isEmpty()) {
      inHttpHeader = false;
    }
    return;
  }
  if (firstLine) {
    firstLine = false;
    keep(next);
    finished = finished || !next.startsWith("SOURCETABLE 200 OK");
    return;
  }
  // Header lines, blank lines and records nobody reads are not kept: a table
  // of millions of short lines must not take gigabytes. The first line of an
  // Ntrip 2.0 body is kept whatever it is, to tell a table from another answer.
  if (next.startsWith("ENDSOURCETABLE")) {
    keep(next);
    finished = true;
  } else if (next.startsWith("STR") || next.startsWith("NET") || (bodyOnly && table.isEmpty())) {
    keep(next);
  }
}

void kvtSourceTableReader::keep(QByteArrayView next) {
  const QString line = QString::fromLatin1(next);
  const qsizetype lineCostNow = lineCost(line);
  if (cost + lineCostNow > maxKeptCost) {
    finished = true;
    return;
  }
  cost += lineCostNow;
  table.append(line);
}
