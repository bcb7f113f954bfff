// A caster's answers to Ntrip 2.0 requests, fed with the bytes as they
// arrive (the adapters of kvtanswerhead.h and kvtchunked.h to the answer
// reading of kvtrequestanswer.h): the answer to a stream request, and an
// answer whose body goes on, decoded, to another parser (source-tables,
// skeletons). An answer in Ntrip 1.0 form is read as Ntrip 1.0 reads it.
#ifndef KVTNTRIP2RESPONSE_H
#define KVTNTRIP2RESPONSE_H

#include <QByteArray>

#include "kvtanswerhead.h"
#include "kvtchunked.h"
#include "kvtrequestanswer.h"
#include "kvtrequestresponse.h"

// The answer to a stream request: the head of an HTTP answer (nothing
// behind it is taken: that is stream data), or an Ntrip 1.0 response.
class kvtNtrip2Response : public kvtAnswerParser {
 public:
  enum class Verdict {
    accepted,      // 200 with a stream, or "ICY 200 OK"
    unauthorized,  // 401, or an Ntrip 1.0 "Unauthorized"
    rejected,      // any other HTTP answer, see rejection()
    wrong,         // an Ntrip 1.0 answer that is no stream, see responseLine()
    timeout        // no whole status line (or, for HTTP, no whole head)
  };

  qsizetype feed(const QByteArray& unread) override;
  bool complete() const override;
  qsizetype endOfAnswer(const QByteArray& unread, kvtAnswerEnd why) override;

  Verdict verdict() const;
  // The stream comes in chunks (an HTTP answer with chunked transfer).
  bool chunked() const;
  // The status line with its line end, as the log lines show it.
  QByteArray responseLine() const;
  // What a rejected answer means, for the log line: "mount point not found
  // (HTTP/1.1 404 Not Found)", "caster error (HTTP/1.1 500 ...)", ...
  QByteArray rejection() const;

 private:
  bool ntrip1() const { return head.kind == kvtAnswerHead::Kind::ntrip1; }

  kvtAnswerHead head;
  kvtCasterResponse ntrip1Response;
  bool ended = false;  // the answer ended before its head was complete
};

// An answer whose body another parser reads: body gets the decoded body of
// a "200" HTTP answer (chunked or not, up to a Content-Length), ntrip1Answer
// the whole answer when it is in Ntrip 1.0 form. Other HTTP statuses have
// no body for either; head() tells them.
class kvtNtrip2Body : public kvtAnswerParser {
 public:
  kvtNtrip2Body(kvtAnswerParser& body, kvtAnswerParser& ntrip1Answer);

  qsizetype feed(const QByteArray& unread) override;
  bool complete() const override;
  qsizetype endOfAnswer(const QByteArray& unread, kvtAnswerEnd why) override;

  const kvtAnswerHead& answerHead() const { return head; }
  bool ntrip1() const { return head.kind == kvtAnswerHead::Kind::ntrip1; }
  // A broken chunked body ends the answer with what was read before.
  kvtChunkError chunkError() const { return chunks.error; }
  // The answer ended by a time limit (silence or the whole answer), not because it closed.
  bool endedSilent() const { return silent; }

 private:
  bool inBody() const;
  qsizetype takeBody(const QByteArray& raw);
  void endBody(kvtAnswerEnd why);

  kvtAnswerParser& body;
  kvtAnswerParser& ntrip1Answer;
  kvtAnswerHead head;
  kvtChunkState chunks;
  std::uint64_t bodyBytes = 0;  // of a body with a Content-Length
  QByteArray pending;           // decoded body bytes the body parser has not taken yet
  bool finished = false;
  bool silent = false;
};

#endif
