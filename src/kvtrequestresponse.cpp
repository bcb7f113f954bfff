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

bool isHttpOk(const QByteArray& line, const char* ownStatus) {
  return !line.contains(ownStatus) && line.contains("200 OK");
}

// Hands every whole line of data to take until done(); returns the bytes used.
template <typename Done, typename Take>
qsizetype feedLines(const QByteArray& data, Done done, Take take) {
  qsizetype consumed = 0;
  while (!done()) {
    const qsizetype length = nextLineLength(data, consumed);
    if (length == 0) {
      break;
    }
    take(data.mid(consumed, length));
    consumed += length;
  }
  return consumed;
}

}  // namespace

qsizetype kvtCasterResponse::feed(const QByteArray& data) {
  return feedLines(
      data, [this] { return complete(); }, [this](const QByteArray& next) { takeLine(next); });
}

void kvtCasterResponse::takeLine(const QByteArray& next) {
  line = next;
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
      data, [this] { return finished; }, [this](const QByteArray& next) { takeLine(next); });
}

void kvtSourceTableReader::finish(const QByteArray& rest) {
  if (!finished && !rest.isEmpty()) {
    takeLine(rest);
  }
  finished = true;
}

qsizetype kvtSourceTableReader::endOfAnswer(const QByteArray& unread, kvtAnswerEnd why) {
  silent = why == kvtAnswerEnd::silent;
  finish(unread);
  return unread.size();
}

void kvtSourceTableReader::takeLine(const QByteArray& next) {
  if (!bodyOnly && isHttpOk(next, "SOURCETABLE 200 OK")) {
    inHttpHeader = true;
  }
  if (inHttpHeader) {
    if (next.trimmed().isEmpty()) {
      inHttpHeader = false;
    }
    return;
  }
  const QString line = QString::fromLatin1(next);
  table.append(line);
  tableBytes += next.size();
  if (firstLine) {
    firstLine = false;
    finished = !line.startsWith(QLatin1String("SOURCETABLE 200 OK"));
  } else {
    finished = line.startsWith(QLatin1String("ENDSOURCETABLE"));
  }
  if (tableBytes > maxTableBytes) {
    finished = true;
  }
}
