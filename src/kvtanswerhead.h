// The head of a caster's answer to an Ntrip 2.0 request (RTCM 10410.1, which
// builds on HTTP/1.1, RFC 9112): the status line and the header fields up to
// the empty line, taken line by line as they arrive. Plain code: a state
// record and a function over bytes.
#ifndef KVTANSWERHEAD_H
#define KVTANSWERHEAD_H

#include <cstddef>
#include <cstdint>
#include <string>

// Limits of one line of the head and of the whole head; a caster's head has
// a few hundred bytes.
constexpr std::size_t answerLineMaxBytes = 4096;
constexpr std::size_t answerHeadMaxBytes = 64 * 1024;

struct kvtAnswerHead {
  enum class Phase { start, fields, done, failed };
  enum class Kind {
    unknown,  // too few bytes to tell
    http,     // "HTTP/1.x nnn reason": an Ntrip 2.0 answer
    ntrip1    // anything else ("ICY 200 OK", "SOURCETABLE 200 OK", ...), read as Ntrip 1.0
  };
  enum class Failure { none, lineTooLong, headTooLong, badStatusLine };

  Phase phase = Phase::start;
  Kind kind = Kind::unknown;
  Failure failure = Failure::none;
  std::string statusLine;  // line end removed
  int status = 0;          // the three-digit status code
  bool chunked = false;    // Transfer-Encoding ends with "chunked"
  bool hasContentLength = false;
  std::uint64_t contentLength = 0;
  std::string contentType;  // the media type in lower case, parameters removed
  std::size_t headBytes = 0;
};

// Takes whole lines from the front of data while the head is not complete
// and returns how many bytes it took; the rest is offered again with more
// bytes behind it. Nothing behind the empty line that ends the head is
// taken: that is the body. An answer that does not begin with "HTTP/" is
// left untaken (phase done, kind ntrip1), to be read as Ntrip 1.0 from its
// first byte.
std::size_t feedAnswerHead(kvtAnswerHead& head, const char* data, std::size_t size);

// Whether the head announces a source-table ("gnss/sourcetable") rather than a stream.
bool isSourceTableHead(const kvtAnswerHead& head);

// A short English text of the failure, for log lines.
const char* answerHeadFailureText(kvtAnswerHead::Failure failure);

#endif
