// The head of an Ntrip 2.0 answer: status, chunking, content type and
// length, whatever the reads; Ntrip 1.0 answers left for the Ntrip 1.0
// parsers; bounded lines and heads.
#include <gtest/gtest.h>

#include <QByteArray>
#include <string>

#include "kvtanswerhead.h"

namespace {

using Phase = kvtAnswerHead::Phase;
using Kind = kvtAnswerHead::Kind;
using Failure = kvtAnswerHead::Failure;

// Feeds the answer in reads of `piece` bytes, offering what was not taken
// again with the next read, as a socket would; returns the bytes not taken.
QByteArray feedInReads(kvtAnswerHead& head, const QByteArray& answer, qsizetype piece) {
  // Holds the bytes that were offered but not taken; the next read is appended to them, so the
  // head parser sees a growing piece of the answer until it takes something.
  QByteArray pending;
  qsizetype next = 0;
  while (head.phase == Phase::start || head.phase == Phase::fields) {
    if (next >= answer.size()) {
      break;
    }
    // mid() cuts off at the end of the answer, so next may run past it: 10 bytes in reads of 4
    // give 4, 8, 12.
    pending += answer.mid(next, piece);
    next += piece;
    const std::size_t taken =
        feedAnswerHead(head, pending.constData(), std::size_t(pending.size()));
    EXPECT_LE(taken, std::size_t(pending.size()));
    pending.remove(0, qsizetype(taken));
  }
  // What was never offered is added to what was refused, so the result is everything behind the
  // head whatever the read size. With next past the end, mid() gives nothing.
  return pending + answer.mid(next);
}

struct HeadCase {
  const char* name;
  QByteArray answer;
  Kind kind;
  int status;
  bool chunked;
  const char* contentType;
  qint64 contentLength;  // -1: none
  QByteArray body;       // what is left behind the head
};

// The length is given because the second byte is zero, where a plain C string would end.
const QByteArray rtcm("\xd3\x00\x13\x3e\xd0\x00\x03", 7);

// Must stay below rtcm, since globals of one file are initialised in their order of definition.
// The expected content type is in lower case and without parameters: "GNSS/SourceTable ;
// charset=x" becomes "gnss/sourcetable". Chunked counts only as the last coding listed, and the
// length "12x" counts as none. Answers that do not begin as HTTP are left whole in body, first
// line included, because their own parser still needs that line; their status stays 0.
const HeadCase headCases[] = {
    {"stream, chunked",
     "HTTP/1.1 200 OK\r\nNtrip-Version: Ntrip/2.0\r\nContent-Type: gnss/data\r\n"
     "Transfer-Encoding: chunked\r\n\r\n7\r\n" +
         rtcm,
     Kind::http, 200, true, "gnss/data", -1, "7\r\n" + rtcm},
    {"stream, not chunked", "HTTP/1.1 200 OK\r\nContent-Type: gnss/data\r\n\r\n" + rtcm, Kind::http,
     200, false, "gnss/data", -1, rtcm},
    {"source-table with length and parameters",
     "HTTP/1.1 200 OK\nCONTENT-TYPE:  GNSS/SourceTable ; charset=x\nContent-Length: 16\n\n"
     "ENDSOURCETABLE\r\n",
     Kind::http, 200, false, "gnss/sourcetable", 16, "ENDSOURCETABLE\r\n"},
    {"names in any case, codings listed",
     "HTTP/1.1 200 OK\r\ntransfer-encoding: gzip, Chunked \r\n\r\n", Kind::http, 200, true, "", -1,
     ""},
    {"chunked not last", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip\r\n\r\n", Kind::http,
     200, false, "", -1, ""},
    {"bad length ignored", "HTTP/1.1 200 OK\r\nContent-Length: 12x\r\n\r\n", Kind::http, 200, false,
     "", -1, ""},
    {"folded and nameless lines", "HTTP/1.1 200 OK\r\nX: a\r\n  folded\r\nno colon\r\n\r\n",
     Kind::http, 200, false, "", -1, ""},
    {"unauthorized", "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\n\r\n",
     Kind::http, 401, false, "", -1, ""},
    {"no reason phrase", "HTTP/1.0 404\r\n\r\n", Kind::http, 404, false, "", -1, ""},
    {"Ntrip 1.0 stream", "ICY 200 OK\r\n" + rtcm, Kind::ntrip1, 0, false, "", -1,
     "ICY 200 OK\r\n" + rtcm},
    {"Ntrip 1.0 source-table", "SOURCETABLE 200 OK\r\n\r\n", Kind::ntrip1, 0, false, "", -1,
     "SOURCETABLE 200 OK\r\n\r\n"},
    {"almost HTTP", "HTTX/1.1 200 OK\r\n", Kind::ntrip1, 0, false, "", -1, "HTTX/1.1 200 OK\r\n"},
};

class AnswerHead : public ::testing::TestWithParam<HeadCase> {};

TEST_P(AnswerHead, SameHeadInAnyReads) {
  const HeadCase& c = GetParam();
  // Reads of one byte split every CR LF and every name, reads of two shift the cuts, and the last
  // size offers each answer in one read.
  for (const qsizetype piece : {qsizetype(1), qsizetype(2), qsizetype(1 << 20)}) {
    kvtAnswerHead head;
    const QByteArray rest = feedInReads(head, c.answer, piece);
    EXPECT_EQ(head.phase, Phase::done) << "piece " << piece;
    EXPECT_EQ(head.kind, c.kind) << "piece " << piece;
    EXPECT_EQ(head.status, c.status) << "piece " << piece;
    EXPECT_EQ(head.chunked, c.chunked) << "piece " << piece;
    EXPECT_EQ(head.contentType, c.contentType) << "piece " << piece;
    // The length is valid only with its flag, so its absence is mapped to the -1 of the table.
    EXPECT_EQ(head.hasContentLength ? qint64(head.contentLength) : -1, c.contentLength);
    EXPECT_EQ(rest, c.body) << "piece " << piece;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, AnswerHead, ::testing::ValuesIn(headCases),
                         [](const ::testing::TestParamInfo<HeadCase>& info) {
                           // Test names may hold only letters, digits and underscores, so "stream,
                           // chunked" becomes "stream__chunked". Names must still differ after
                           // this. The cast is needed because isalnum() is undefined for negative
                           // char values.
                           std::string name = info.param.name;
                           for (char& c : name) {
                             if (!isalnum(static_cast<unsigned char>(c))) {
                               c = '_';
                             }
                           }
                           return name;
                         });

// The parameterised tests run as "Cases/AnswerHead", so plain tests can use the suite name
// AnswerHead beside them.
TEST(AnswerHead, StatusLineKeptWithoutLineEnd) {
  kvtAnswerHead head;
  feedInReads(head, "HTTP/1.1 503 Service Unavailable\r\n\r\n", 5);
  EXPECT_EQ(head.statusLine, "HTTP/1.1 503 Service Unavailable");
  EXPECT_FALSE(isSourceTableHead(head));
}

TEST(AnswerHead, SourceTableAnswerIsKnown) {
  kvtAnswerHead head;
  feedInReads(head, "HTTP/1.1 200 OK\r\nContent-Type: gnss/sourcetable\r\n\r\n", 100);
  EXPECT_TRUE(isSourceTableHead(head));
}

TEST(AnswerHead, TooFewBytesToTell) {
  kvtAnswerHead head;
  // "HTT" may still become "HTTP", so nothing is taken and nothing decided; the caller has to
  // offer these bytes again with more behind them. One more byte settles it, as the "almost HTTP"
  // case shows with "HTTX".
  EXPECT_EQ(feedAnswerHead(head, "HTT", 3), 0u);
  EXPECT_EQ(head.kind, Kind::unknown);
  EXPECT_EQ(head.phase, Phase::start);
}

struct BrokenHead {
  const char* name;
  QByteArray answer;
  Failure failure;
};

// A status code needs exactly three digits. The endless status line never gets a line end, so the
// parser must give up on its length instead of waiting for more. The endless field line does have
// an end, and is refused even when it arrives whole.
const BrokenHead brokenHeads[] = {
    {"status without code", "HTTP/1.1 OK\r\n", Failure::badStatusLine},
    {"two-digit code", "HTTP/1.1 20 OK\r\n", Failure::badStatusLine},
    {"four-digit code", "HTTP/1.1 2000 OK\r\n", Failure::badStatusLine},
    {"no version", "HTTP/ 200 OK\r\n", Failure::badStatusLine},
    {"endless status line", "HTTP/1.1 200 " + QByteArray(5000, 'x'), Failure::lineTooLong},
    {"endless field line", "HTTP/1.1 200 OK\r\nX: " + QByteArray(5000, 'x') + "\r\n\r\n",
     Failure::lineTooLong},
};

class BrokenAnswerHead : public ::testing::TestWithParam<BrokenHead> {};

TEST_P(BrokenAnswerHead, FailsWithItsReason) {
  const BrokenHead& c = GetParam();
  // The failure must not depend on the cuts: an overlong line is refused both when it grows byte
  // by byte and when it is offered at once.
  for (const qsizetype piece : {qsizetype(1), qsizetype(1 << 20)}) {
    kvtAnswerHead head;
    feedInReads(head, c.answer, piece);
    EXPECT_EQ(head.phase, Phase::failed) << "piece " << piece;
    EXPECT_EQ(head.failure, c.failure) << "piece " << piece;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BrokenAnswerHead, ::testing::ValuesIn(brokenHeads),
                         [](const ::testing::TestParamInfo<BrokenHead>& info) {
                           std::string name = info.param.name;
                           for (char& c : name) {
                             if (!isalnum(static_cast<unsigned char>(c))) {
                               c = '_';
                             }
                           }
                           return name;
                         });

TEST(AnswerHead, ManyFieldLinesAreBounded) {
  QByteArray answer = "HTTP/1.1 200 OK\r\n";
  // Each line has only 22 bytes, so the limit for a single line is not reached and the limit for
  // the whole head has to act.
  while (answer.size() <= qsizetype(answerHeadMaxBytes)) {
    answer += "X-Filler: 0123456789\r\n";
  }
  kvtAnswerHead head;
  // The blank line would complete the head if the total were not limited.
  feedInReads(head, answer + "\r\n", 1000);
  EXPECT_EQ(head.phase, Phase::failed);
  EXPECT_EQ(head.failure, Failure::headTooLong);
  // The count stays within the limit even though a read of 1000 bytes can reach across it.
  EXPECT_LE(head.headBytes, answerHeadMaxBytes);
}

}  // namespace
