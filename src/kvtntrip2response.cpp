// A caster's answers to Ntrip 2.0 requests, fed with the bytes as they arrive.
#include "kvtntrip2response.h"

#include <algorithm>

namespace {

using Phase = kvtAnswerHead::Phase;

constexpr int statusOk = 200;
constexpr int statusUnauthorized = 401;
constexpr int statusForbidden = 403;
constexpr int statusNotFound = 404;

// False for a complete head and for a failed one alike; callers that need the difference look at
// the phase.
bool headOpen(const kvtAnswerHead& head) {
  return head.phase == Phase::start || head.phase == Phase::fields;
}

qsizetype feedHead(kvtAnswerHead& head, const QByteArray& unread) {
  return qsizetype(feedAnswerHead(head, unread.constData(), std::size_t(unread.size())));
}

QByteArray statusText(const kvtAnswerHead& head) {
  return " (" + QByteArray::fromStdString(head.statusLine) + ")";
}

}  // namespace

// The kind is tested twice because feedHead may recognise the Ntrip 1.0 form during this very
// call. The same unread bytes then go to ntrip1Response from their start, and taken is dropped.
qsizetype kvtNtrip2Response::feed(const QByteArray& unread) {
  if (ntrip1()) {
    return ntrip1Response.feed(unread);
  }
  const qsizetype taken = feedHead(head, unread);
  // An Ntrip 1.0 answer is left whole for its own parser.
  return ntrip1() ? ntrip1Response.feed(unread) : taken;
}

bool kvtNtrip2Response::complete() const {
  if (ntrip1()) {
    return ntrip1Response.complete();
  }
  return ended || !headOpen(head);
}

qsizetype kvtNtrip2Response::endOfAnswer(const QByteArray& unread, kvtAnswerEnd why) {
  // Setting the kind also sends later calls of complete(), verdict() and responseLine() to
  // ntrip1Response.
  if (ntrip1() || head.kind == kvtAnswerHead::Kind::unknown) {
    // Too few bytes to tell read as Ntrip 1.0 reads them.
    head.kind = kvtAnswerHead::Kind::ntrip1;
    return ntrip1Response.endOfAnswer(unread, why);
  }
  // Makes complete() true although the head may still be open; verdict() then reports timeout.
  ended = true;
  return 0;
}

kvtNtrip2Response::Verdict kvtNtrip2Response::verdict() const {
  if (ntrip1()) {
    switch (ntrip1Response.verdict()) {
      case kvtCasterResponse::Verdict::accepted:
        return Verdict::accepted;
      case kvtCasterResponse::Verdict::unauthorized:
        return Verdict::unauthorized;
      case kvtCasterResponse::Verdict::wrong:
        return Verdict::wrong;
      case kvtCasterResponse::Verdict::timeout:
        return Verdict::timeout;
    }
  }
  // Tested before the status: a head can break in a field after a good "200" line and must not be
  // accepted.
  if (head.phase == Phase::failed) {
    return Verdict::rejected;
  }
  if (headOpen(head)) {
    return Verdict::timeout;
  }
  if (head.status == statusUnauthorized) {
    return Verdict::unauthorized;
  }
  // A source-table with status 200 is the caster's way of saying that it does not know the mount
  // point.
  if (head.status == statusOk && !isSourceTableHead(head)) {
    return Verdict::accepted;
  }
  return Verdict::rejected;
}

bool kvtNtrip2Response::chunked() const { return !ntrip1() && head.chunked; }

QByteArray kvtNtrip2Response::responseLine() const {
  if (ntrip1()) {
    return ntrip1Response.responseLine();
  }
  return QByteArray::fromStdString(head.statusLine) + "\n";
}

// Meaningful only after verdict() returned rejected. That is why status 200 can mean just the
// source-table here: a 200 with a stream was accepted.
QByteArray kvtNtrip2Response::rejection() const {
  if (head.phase == Phase::failed) {
    return QByteArray("broken answer: ") + answerHeadFailureText(head.failure);
  }
  if (head.status == statusOk) {
    return "mount point not found, the caster sent its source-table";
  }
  if (head.status == statusNotFound) {
    return "mount point not found" + statusText(head);
  }
  if (head.status == statusForbidden) {
    return "access forbidden" + statusText(head);
  }
  if (head.status >= 500 && head.status <= 599) {
    return "caster error" + statusText(head);
  }
  return "unexpected answer" + statusText(head);
}

// Both parsers are kept as references and must outlive this object.
kvtNtrip2Body::kvtNtrip2Body(kvtAnswerParser& body, kvtAnswerParser& ntrip1Answer)
    : body(body), ntrip1Answer(ntrip1Answer) {}

bool kvtNtrip2Body::inBody() const {
  return head.phase == Phase::done && head.kind == kvtAnswerHead::Kind::http &&
         head.status == statusOk;
}

qsizetype kvtNtrip2Body::feed(const QByteArray& unread) {
  if (ntrip1()) {
    return ntrip1Answer.feed(unread);
  }
  qsizetype taken = 0;
  if (headOpen(head)) {
    taken = feedHead(head, unread);
    if (ntrip1()) {
      return ntrip1Answer.feed(unread);
    }
    if (headOpen(head)) {
      return taken;
    }
    // Any status but 200, and a broken head, finish the answer at once; neither parser gets its
    // bytes.
    finished = !inBody();
  }
  if (finished) {
    return taken;
  }
  // One buffer can hold the end of the head and the start of the body, so the body begins behind
  // the bytes the head took.
  return taken + takeBody(taken == 0 ? unread : unread.mid(taken));
}

// Returns the number of raw bytes used, which for chunks differs from the number of decoded bytes
// handed on.
qsizetype kvtNtrip2Body::takeBody(const QByteArray& raw) {
  QByteArray bytes = raw;
  qsizetype taken = bytes.size();
  bool bodyEnds = false;
  if (head.chunked) {
    std::size_t consumed = 0;
    // Decodes in place. bytes shares its data with raw until data() detaches it, so the caller's
    // buffer stays unchanged.
    const std::size_t decoded =
        decodeChunks(chunks, bytes.data(), std::size_t(bytes.size()), consumed);
    bytes.truncate(qsizetype(decoded));
    taken = qsizetype(consumed);
    bodyEnds =
        chunks.phase == kvtChunkState::Phase::done || chunks.phase == kvtChunkState::Phase::failed;
  } else if (head.hasContentLength) {
    // With a length of 1000 and 900 bytes counted, left is 100: of 150 new bytes 100 are taken, 50
    // stay with the caller and the body ends.
    const std::uint64_t left = head.contentLength - bodyBytes;
    if (std::uint64_t(bytes.size()) >= left) {
      bytes.truncate(qsizetype(left));
      taken = bytes.size();
      bodyEnds = true;
    }
    bodyBytes += std::uint64_t(bytes.size());
  }
  pending += bytes;
  // The body parser may leave an incomplete piece; it stays in pending and is offered again
  // together with the next bytes.
  pending.remove(0, body.feed(pending));
  if (body.complete()) {
    finished = true;
  } else if (bodyEnds) {
    endBody(kvtAnswerEnd::closed);
  }
  return taken;
}

void kvtNtrip2Body::endBody(kvtAnswerEnd why) {
  // The guard lets the body parser hear of the end at most once, and not at all when it was
  // complete by itself.
  if (!finished) {
    body.endOfAnswer(pending, why);
    pending.clear();
    finished = true;
  }
}

bool kvtNtrip2Body::complete() const {
  if (ntrip1()) {
    return ntrip1Answer.complete();
  }
  return finished || head.phase == Phase::failed;
}

qsizetype kvtNtrip2Body::endOfAnswer(const QByteArray& unread, kvtAnswerEnd why) {
  silent = why != kvtAnswerEnd::closed;
  if (ntrip1() || head.kind == kvtAnswerHead::Kind::unknown) {
    head.kind = kvtAnswerHead::Kind::ntrip1;
    return ntrip1Answer.endOfAnswer(unread, why);
  }
  // The last bytes go through takeBody first; if they complete the body, endBody has nothing left
  // to do.
  if (inBody() && !finished) {
    // A body without length and without chunks ends with the connection.
    const qsizetype taken = takeBody(unread);
    endBody(why);
    return taken;
  }
  finished = true;
  return 0;
}
