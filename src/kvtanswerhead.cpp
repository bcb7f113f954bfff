// The head of a caster's answer to an Ntrip 2.0 request, line by line.
#include "kvtanswerhead.h"

#include <cstring>

namespace {

using Phase = kvtAnswerHead::Phase;
using Kind = kvtAnswerHead::Kind;
using Failure = kvtAnswerHead::Failure;

// Turns the first bytes of an answer into a kvtAnswerHead, which holds all state between calls.
// feedAnswerHead first lets classify decide between the two protocols, then cuts off one line at a
// time, giving the first to parseStatusLine and the later ones to takeField. Phases move from
// start over fields to done, or to failed, and once either end is reached further calls take
// nothing. An incomplete line is not buffered here, so the caller must keep the bytes that were
// not taken.
const char httpPrefix[] = "HTTP/";
// The array also holds the terminating NUL, hence 6 - 1 = 5.
constexpr std::size_t httpPrefixBytes = sizeof(httpPrefix) - 1;

void fail(kvtAnswerHead& head, Failure failure) {
  head.phase = Phase::failed;
  head.failure = failure;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

std::string lowered(std::string text) {
  for (char& c : text) {
    c = lower(c);
  }
  return text;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Text of blanks alone gives an empty string; past that test a non-blank exists, so the search
// from the end cannot fail.
std::string trimmed(const std::string& text) {
  const char* blanks = " \t";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) {
    return std::string();
  }
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// "HTTP/" digit "." digit, a blank, three digits, then a blank and the
// reason or nothing (RFC 9112, section 4).
bool parseStatusLine(kvtAnswerHead& head, const std::string& line) {
  // In "HTTP/1.1 200 OK" the version is at 5 to 7, the blank at 8 and the code at 9 to 11.
  const std::size_t codeAt = httpPrefixBytes + 4;
  // The length test must stay first: it guarantees the 12 characters that the following tests
  // index.
  if (line.size() < codeAt + 3 || !isDigit(line[httpPrefixBytes]) ||
      line[httpPrefixBytes + 1] != '.' || !isDigit(line[httpPrefixBytes + 2]) ||
      line[httpPrefixBytes + 3] != ' ' || !isDigit(line[codeAt]) || !isDigit(line[codeAt + 1]) ||
      !isDigit(line[codeAt + 2]) || (line.size() > codeAt + 3 && line[codeAt + 3] != ' ')) {
    return false;
  }
  head.status =
      (line[codeAt] - '0') * 100 + (line[codeAt + 1] - '0') * 10 + (line[codeAt + 2] - '0');
  return true;
}

// The last coding of a Transfer-Encoding list (the field may repeat).
void takeTransferEncoding(kvtAnswerHead& head, const std::string& value) {
  // "gzip, chunked" sets the flag and a later field "gzip" clears it again; an empty last element
  // leaves it as it was.
  const std::size_t comma = value.rfind(',');
  const std::string last =
      lowered(trimmed(comma == std::string::npos ? value : value.substr(comma + 1)));
  if (!last.empty()) {
    head.chunked = last == "chunked";
  }
}

void takeContentLength(kvtAnswerHead& head, const std::string& value) {
  // Fifteen digits stay far below the 64-bit limit, so the sum cannot overflow. A refused value
  // leaves an earlier length in place.
  if (value.empty() || value.size() > 15) {
    return;
  }
  std::uint64_t length = 0;
  for (const char c : value) {
    if (!isDigit(c)) {
      return;
    }
    length = length * 10 + std::uint64_t(c - '0');
  }
  head.hasContentLength = true;
  head.contentLength = length;
}

void takeField(kvtAnswerHead& head, const std::string& line) {
  // A folded continuation line (obsolete) or a line without a name carries
  // nothing needed here.
  const std::size_t colon = line.find(':');
  if (line.empty() || line[0] == ' ' || line[0] == '\t' || colon == std::string::npos) {
    return;
  }
  const std::string name = lowered(line.substr(0, colon));
  const std::string value = trimmed(line.substr(colon + 1));
  if (name == "transfer-encoding") {
    takeTransferEncoding(head, value);
  } else if (name == "content-length") {
    takeContentLength(head, value);
  } else if (name == "content-type") {
    // Without a semicolon find gives npos and substr keeps the whole value.
    head.contentType = lowered(trimmed(value.substr(0, value.find(';'))));
  }
}

// Whether the bytes so far can begin "HTTP/"; sets the kind once it is known.
void classify(kvtAnswerHead& head, const char* data, std::size_t size) {
  // Only the bytes at hand are compared: "HT" still matches and leaves the kind unknown, while
  // "ICY" differs at once.
  const std::size_t compared = size < httpPrefixBytes ? size : httpPrefixBytes;
  if (std::memcmp(data, httpPrefix, compared) != 0) {
    head.kind = Kind::ntrip1;
    head.phase = Phase::done;
  } else if (compared == httpPrefixBytes) {
    head.kind = Kind::http;
  }
}

}  // namespace

std::size_t feedAnswerHead(kvtAnswerHead& head, const char* data, std::size_t size) {
  std::size_t taken = 0;
  while (head.phase == Phase::start || head.phase == Phase::fields) {
    // No line is taken before the kind is known, so data still points at the first byte of the
    // answer here.
    if (head.kind == Kind::unknown) {
      classify(head, data, size);
      // Covers both other kinds: unknown waits for more bytes, ntrip1 is finished, and either way
      // 0 is returned.
      if (head.kind != Kind::http) {
        break;
      }
    }
    const void* found = std::memchr(data + taken, '\n', size - taken);
    const std::size_t lineEnd =
        found ? std::size_t(static_cast<const char*>(found) - data) : std::size_t(-1);
    if (!found) {
      // Without this test an endless line would make the caller collect bytes forever; up to 4096
      // bytes simply wait for their line feed.
      if (size - taken > answerLineMaxBytes) {
        fail(head, Failure::lineTooLong);
      }
      break;
    }
    // The length includes the line feed, so the same limit applies whether a line arrives whole or
    // in pieces.
    const std::size_t length = lineEnd + 1 - taken;
    if (length > answerLineMaxBytes) {
      fail(head, Failure::lineTooLong);
      break;
    }
    // headBytes carries over from earlier calls, which makes this a limit on the whole head and
    // not on one call.
    if (head.headBytes + length > answerHeadMaxBytes) {
      fail(head, Failure::headTooLong);
      break;
    }
    std::string line(data + taken, length - 1);
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    taken += length;
    head.headBytes += length;

    if (head.phase == Phase::start) {
      // Stored before parsing, so the text is still available when the line is malformed.
      head.statusLine = line;
      if (!parseStatusLine(head, line)) {
        fail(head, Failure::badStatusLine);
        break;
      }
      head.phase = Phase::fields;
    } else if (line.empty()) {
      head.phase = Phase::done;
    } else {
      takeField(head, line);
    }
  }
  return taken;
}

// An exact comparison is enough because takeField has already lowered the type and cut its
// parameters.
bool isSourceTableHead(const kvtAnswerHead& head) { return head.contentType == "gnss/sourcetable"; }

const char* answerHeadFailureText(kvtAnswerHead::Failure failure) {
  switch (failure) {
    case Failure::none:
      return "no failure";
    case Failure::lineTooLong:
      return "header line too long";
    case Failure::headTooLong:
      return "header too long";
    case Failure::badStatusLine:
      return "malformed status line";
  }
  // Reached only by a value outside the enumeration.
  return "unknown failure";
}
