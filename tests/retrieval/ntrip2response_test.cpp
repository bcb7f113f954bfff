// A caster's answers to Ntrip 2.0 requests: the verdict on a stream answer
// with what stays for the stream, Ntrip 1.0 answers read as Ntrip 1.0, and
// bodies handed on decoded, whatever the reads.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>
#include <string>

#include "chunkencoder.h"
#include "kvtntrip2response.h"

namespace {

using Verdict = kvtNtrip2Response::Verdict;

// Feeds the answer in pieces as reads bring it, then ends it as a closed
// connection; returns the bytes not taken.
QByteArray feedInPieces(kvtAnswerParser& parser, const QByteArray& answer, qsizetype piece) {
  QByteArray pending;
  qsizetype next = 0;
  while (!parser.complete()) {
    if (next >= answer.size()) {
      pending.remove(0, parser.endOfAnswer(pending, kvtAnswerEnd::closed));
      break;
    }
    pending += answer.mid(next, piece);
    next += piece;
    const qsizetype taken = parser.feed(pending);
    EXPECT_GE(taken, 0);
    EXPECT_LE(taken, pending.size());
    pending.remove(0, taken);
  }
  return pending + answer.mid(next);
}

const QByteArray rtcm("\xd3\x00\x13\x3e\xd0\x00\x03", 7);
const QByteArray streamHead =
    "HTTP/1.1 200 OK\r\nNtrip-Version: Ntrip/2.0\r\nContent-Type: gnss/data\r\n";

struct ResponseCase {
  const char* name;
  QByteArray answer;
  Verdict verdict;
  bool chunked;
  QByteArray responseLine;
  QByteArray rejection;
  QByteArray stream;  // what stays for the stream
};

const ResponseCase responseCases[] = {
    {"chunked stream", streamHead + "Transfer-Encoding: chunked\r\n\r\n7\r\n" + rtcm,
     Verdict::accepted, true, "HTTP/1.1 200 OK\n", "", "7\r\n" + rtcm},
    {"stream without chunks", streamHead + "\r\n" + rtcm, Verdict::accepted, false,
     "HTTP/1.1 200 OK\n", "", rtcm},
    {"unauthorized", "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"c\"\r\n\r\n",
     Verdict::unauthorized, false, "HTTP/1.1 401 Unauthorized\n", "", ""},
    {"forbidden", "HTTP/1.1 403 Forbidden\r\n\r\n", Verdict::rejected, false,
     "HTTP/1.1 403 Forbidden\n", "access forbidden (HTTP/1.1 403 Forbidden)", ""},
    {"not found", "HTTP/1.1 404 Not Found\r\n\r\n", Verdict::rejected, false,
     "HTTP/1.1 404 Not Found\n", "mount point not found (HTTP/1.1 404 Not Found)", ""},
    {"server error", "HTTP/1.1 500 Internal Server Error\r\n\r\n", Verdict::rejected, false,
     "HTTP/1.1 500 Internal Server Error\n", "caster error (HTTP/1.1 500 Internal Server Error)",
     ""},
    {"unavailable", "HTTP/1.1 503 Service Unavailable\r\n\r\n", Verdict::rejected, false,
     "HTTP/1.1 503 Service Unavailable\n", "caster error (HTTP/1.1 503 Service Unavailable)", ""},
    {"redirect", "HTTP/1.1 302 Found\r\nLocation: x\r\n\r\n", Verdict::rejected, false,
     "HTTP/1.1 302 Found\n", "unexpected answer (HTTP/1.1 302 Found)", ""},
    {"source-table for an unknown mount point",
     "HTTP/1.1 200 OK\r\nContent-Type: gnss/sourcetable\r\n\r\nSTR;X;\r\n", Verdict::rejected,
     false, "HTTP/1.1 200 OK\n", "mount point not found, the caster sent its source-table",
     "STR;X;\r\n"},
    {"broken status line", "HTTP/1.1 2x0 OK\r\n\r\n", Verdict::rejected, false, "HTTP/1.1 2x0 OK\n",
     "broken answer: malformed status line", "\r\n"},
    {"Ntrip 1.0 stream", "ICY 200 OK\r\n" + rtcm, Verdict::accepted, false, "ICY 200 OK\r\n", "",
     rtcm},
    {"Ntrip 1.0 unauthorized", "ICY 401 Unauthorized\r\n", Verdict::unauthorized, false,
     "ICY 401 Unauthorized\r\n", "", ""},
    {"Ntrip 1.0 source-table",
     "SOURCETABLE 200 OK\r\nContent-Type: text/plain\r\n\r\nSTR;X;\r\nENDSOURCETABLE\r\n",
     Verdict::wrong, false, "STR;X;\r\n", "", "ENDSOURCETABLE\r\n"},
    {"silence", "", Verdict::timeout, false, "", "", ""},
    {"head cut short", "HTTP/1.1 200 OK\r\nContent-Type: gnss/data\r\n", Verdict::timeout, false,
     "HTTP/1.1 200 OK\n", "", ""},
};

class Ntrip2Response : public ::testing::TestWithParam<ResponseCase> {};

TEST_P(Ntrip2Response, SameVerdictInAnyReads) {
  const ResponseCase& c = GetParam();
  for (const qsizetype piece : {qsizetype(1), qsizetype(4), qsizetype(1 << 20)}) {
    kvtNtrip2Response response;
    const QByteArray rest = feedInPieces(response, c.answer, piece);
    EXPECT_EQ(response.verdict(), c.verdict) << "piece " << piece;
    EXPECT_EQ(response.chunked(), c.chunked) << "piece " << piece;
    EXPECT_EQ(response.responseLine(), c.responseLine) << "piece " << piece;
    if (c.verdict == Verdict::rejected) {
      EXPECT_EQ(response.rejection(), c.rejection) << "piece " << piece;
    }
    EXPECT_EQ(rest, c.stream) << "piece " << piece;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Ntrip2Response, ::testing::ValuesIn(responseCases),
                         [](const ::testing::TestParamInfo<ResponseCase>& info) {
                           std::string name = info.param.name;
                           for (char& c : name) {
                             if (!isalnum(static_cast<unsigned char>(c))) {
                               c = '_';
                             }
                           }
                           return name;
                         });

// A body parser that keeps whole lines and ends after "END".
class LineCollector : public kvtAnswerParser {
 public:
  qsizetype feed(const QByteArray& unread) override {
    qsizetype taken = 0;
    while (!done) {
      const qsizetype end = unread.indexOf('\n', taken);
      if (end < 0) {
        break;
      }
      take(unread.mid(taken, end + 1 - taken));
      taken = end + 1;
    }
    return taken;
  }
  bool complete() const override { return done; }
  qsizetype endOfAnswer(const QByteArray& unread, kvtAnswerEnd) override {
    if (!unread.isEmpty()) {
      take(unread);
    }
    done = true;
    ended = true;
    return unread.size();
  }

  QList<QByteArray> lines;
  bool done = false;
  bool ended = false;  // told of the end instead of finding "END"

 private:
  void take(const QByteArray& line) {
    lines << line;
    done = line.startsWith("END");
  }
};

const QByteArray table = "STR;A;\r\nSTR;B;\r\nEND\r\n";

struct BodyCase {
  const char* name;
  QByteArray answer;
  QList<QByteArray> bodyLines;
  QList<QByteArray> ntrip1Lines;
  int status;
};

const QList<QByteArray> tableLines{"STR;A;\r\n", "STR;B;\r\n", "END\r\n"};

const BodyCase bodyCases[] = {
    {"chunked",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" +
         kvttest::chunked(table, {3, 1, 5}, {";e=1", "T: x\r\n", false, true}),
     tableLines,
     {},
     200},
    {"with length",
     "HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n" + table,
     {"STR;A;\r\n"},
     {},
     200},
    {"to the close", "HTTP/1.1 200 OK\r\n\r\nSTR;A;\r\nSTR;B", {"STR;A;\r\n", "STR;B"}, {}, 200},
    {"last chunk before the end line",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + kvttest::chunked("STR;A;\r\n", {}),
     {"STR;A;\r\n"},
     {},
     200},
    {"broken chunk keeps what came before",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n8\r\nSTR;A;\r\n\r\nzz\r\nSTR;B;\r\n",
     {"STR;A;\r\n"},
     {},
     200},
    {"no body for other statuses", "HTTP/1.1 404 Not Found\r\n\r\nSTR;A;\r\n", {}, {}, 404},
    {"Ntrip 1.0 answer",
     "SOURCETABLE 200 OK\r\n" + table,
     {},
     {"SOURCETABLE 200 OK\r\n", "STR;A;\r\n", "STR;B;\r\n", "END\r\n"},
     0},
};

TEST(Ntrip2Body, GoesDecodedToTheBodyParser) {
  for (const BodyCase& c : bodyCases) {
    for (const qsizetype piece : {qsizetype(1), qsizetype(7), qsizetype(1 << 20)}) {
      LineCollector body;
      LineCollector ntrip1;
      kvtNtrip2Body answer(body, ntrip1);
      feedInPieces(answer, c.answer, piece);
      EXPECT_TRUE(answer.complete()) << c.name << ", piece " << piece;
      EXPECT_EQ(body.lines, c.bodyLines) << c.name << ", piece " << piece;
      EXPECT_EQ(ntrip1.lines, c.ntrip1Lines) << c.name << ", piece " << piece;
      EXPECT_EQ(answer.answerHead().status, c.status) << c.name << ", piece " << piece;
    }
  }
}

TEST(Ntrip2Body, ABrokenChunkSaysWhy) {
  LineCollector body;
  LineCollector ntrip1;
  kvtNtrip2Body answer(body, ntrip1);
  feedInPieces(answer, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFF\r\n", 64);
  EXPECT_EQ(answer.chunkError(), kvtChunkError::sizeTooLarge);
  EXPECT_TRUE(body.ended);
}

}  // namespace
