// The parsers of a caster's answers: stream response and source-table.
#include <gtest/gtest.h>

#include "kvtrequestresponse.h"
#include "kvtsourcetable.h"
#include "responsepieces.h"

namespace {

using Verdict = kvtCasterResponse::Verdict;

// One answer and what the parser must make of it. The response line is the line that decided the
// verdict, with its line end; it is empty if no line did. The stream data is whatever feedInPieces
// returns as not consumed.
struct ResponseCase {
  const char* name;
  QByteArray answer;  // everything the caster sends before it falls silent
  Verdict verdict;
  QByteArray responseLine;
  QByteArray streamData;  // what stays for the decoder
};

// The length is given because the data holds zero bytes: without it the array would end after the
// first byte. It stands before responseCases, which copies it during static initialization in the
// order of definition.
const QByteArray rtcm("\xd3\x00\x13\x3e\xd0\x00\x03", 7);

// An HTTP or SOURCETABLE line with status 200 decides nothing yet: the header is skipped up to a
// line that is empty or blank, and the next line gives the verdict. Other statuses decide at once,
// which leaves the rest of a 404 answer unread. Silence before a first whole line is a timeout,
// but silence inside an HTTP header is a wrong answer with the last header line as its response
// line.
const ResponseCase responseCases[] = {
    {"caster accepts", "ICY 200 OK\r\n" + rtcm, Verdict::accepted, "ICY 200 OK\r\n", rtcm},
    {"proxy header before the caster's answer",
     "HTTP/1.0 200 OK\r\nServer: proxy\r\nVia: 1.0 proxy\r\n\r\nICY 200 OK\r\n" + rtcm,
     Verdict::accepted, "ICY 200 OK\r\n", rtcm},
    {"header end with blanks only", "HTTP/1.1 200 OK\r\nX: y\r\n \t\r\nICY 200 OK\r\n",
     Verdict::accepted, "ICY 200 OK\r\n", ""},
    {"unauthorized", "HTTP/1.0 401 Unauthorized\r\n", Verdict::unauthorized,
     "HTTP/1.0 401 Unauthorized\r\n", ""},
    {"source-table for an unknown mount point",
     "SOURCETABLE 200 OK\r\nServer: caster\r\nContent-Type: text/plain\r\n\r\n"
     "STR;OTHER;x\r\nENDSOURCETABLE\r\n",
     Verdict::wrong, "STR;OTHER;x\r\n", "ENDSOURCETABLE\r\n"},
    {"garbage line", "\x01\x02garbage\n", Verdict::wrong, "\x01\x02garbage\n", ""},
    {"other error status", "HTTP/1.0 404 Not Found\r\n\r\n", Verdict::wrong,
     "HTTP/1.0 404 Not Found\r\n", "\r\n"},
    {"silence", "", Verdict::timeout, "", ""},
    {"no line end before silence", "ICY 200", Verdict::timeout, "", "ICY 200"},
    {"HTTP answer that falls silent in the header", "HTTP/1.0 200 OK\r\nServer: x\r\n",
     Verdict::wrong, "Server: x\r\n", ""},
};

// Adds nothing to the GoogleTest base but the parameter type.
class CasterResponse : public ::testing::TestWithParam<ResponseCase> {};

TEST_P(CasterResponse, SameVerdictWholeAndBytewise) {
  const ResponseCase& c = GetParam();
  // Single bytes separate every CR from its LF, three bytes split lines at changing places, and
  // the last size is larger than any answer here, so it arrives in one piece. The verdict must not
  // depend on how reads happen to cut the answer.
  for (const qsizetype piece : {qsizetype(1), qsizetype(3), qsizetype(1 << 20)}) {
    kvtCasterResponse response;
    const QByteArray rest =
        feedInPieces(response, c.answer, piece, [&](qsizetype consumed, qsizetype offered) {
          EXPECT_GE(consumed, 0) << "piece " << piece;
          EXPECT_LE(consumed, offered) << "piece " << piece;
          // While the verdict is open, less than one maximal line may stay behind. This bounds the
          // buffer of a caller that keeps unconsumed bytes and offers them again with the next
          // read.
          EXPECT_TRUE(response.complete() || offered - consumed < maxResponseLineLength)
              << "piece " << piece;
        });
    EXPECT_EQ(response.verdict(), c.verdict) << "piece " << piece;
    EXPECT_EQ(response.responseLine(), c.responseLine) << "piece " << piece;
    // Nothing after the deciding line may be swallowed, since it already belongs to the decoder:
    // for an accepted stream these are the first RTCM bytes.
    EXPECT_EQ(rest, c.streamData) << "piece " << piece;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CasterResponse, ::testing::ValuesIn(responseCases),
                         [](const ::testing::TestParamInfo<ResponseCase>& info) {
                           // Blanks, hyphens and apostrophes are not allowed in GoogleTest names.
                           // The names must still differ after the replacement.
                           std::string name = info.param.name;
                           for (char& c : name) {
                             if (!isalnum(static_cast<unsigned char>(c))) {
                               c = '_';
                             }
                           }
                           return name;
                         });

TEST(CasterResponseLimits, AnEndlessLineIsCutAtTheLimit) {
  kvtCasterResponse response;
  const QByteArray flood(3 * maxResponseLineLength, 'x');
  // No line end comes, so the parser takes exactly one maximal line and decides on it. The other
  // two thirds of the flood stay with the caller.
  EXPECT_EQ(response.feed(flood), maxResponseLineLength);
  ASSERT_TRUE(response.complete());
  EXPECT_EQ(response.verdict(), Verdict::wrong);
  EXPECT_EQ(response.responseLine().size(), maxResponseLineLength);
}

TEST(CasterResponseLimits, AnEndlessHttpHeaderIsATimeOutAtTheLimit) {
  kvtCasterResponse response;
  qsizetype consumed = response.feed("HTTP/1.0 200 OK\r\n");
  const QByteArray header("X-Header: value\r\n");
  // The second condition ends the loop for a parser that does not complete, so that the test fails
  // instead of hanging.
  while (!response.complete() && consumed < 2 * maxResponseBytes) {
    consumed += response.feed(header);
  }
  EXPECT_TRUE(response.complete());
  // The limit takes effect in the feed that crosses it, so the count may exceed it by at most one
  // header line, here 17 bytes.
  EXPECT_GT(consumed, maxResponseBytes);
  EXPECT_LE(consumed, maxResponseBytes + header.size());
  EXPECT_EQ(response.verdict(), Verdict::timeout);
  // A completed response takes no further bytes, so whatever follows stays with the caller.
  EXPECT_EQ(response.feed(header), 0);
}

TEST(CasterResponseLimits, AHeaderThatTakesTooLongIsATimeOut) {
  kvtCasterResponse response;
  response.feed("HTTP/1.0 200 OK\r\nX-Header: value\r\n");
  // Both lines were consumed, so nothing is pending. The reason for the end counts: mere silence
  // at this point gives a wrong answer in the table above, an overdue header gives a timeout.
  EXPECT_EQ(response.endOfAnswer({}, kvtAnswerEnd::overdue), 0);
  EXPECT_EQ(response.verdict(), Verdict::timeout);
}

// Counted from zero, field 7 of the STR record names the network and field 7 of the NET record
// holds the registration page. The tests of registrationPage rely on these positions.
const QByteArray sourceTable =
    "SOURCETABLE 200 OK\r\n"
    "Server: NTRIP caster\r\n"
    "Content-Type: text/plain\r\n"
    "\r\n"
    "STR;MOUNT0;Frankfurt;RTCM 3.0;1004(1);2;GPS;EUREF;DEU;50.09;8.66;0;0;x;none;B;N;2400;\r\n"
    "NET;EUREF;EUREF;B;N;http://www.euref.eu;none;http://register.example/euref;none\r\n"
    "ENDSOURCETABLE\r\n";

// Reads an answer in one feed. If the table is not complete by then, the remainder goes to finish,
// as for a connection that ended. The rest is set only for a complete table and otherwise stays
// untouched.
QStringList readWhole(const QByteArray& answer, QByteArray* rest = nullptr) {
  kvtSourceTableReader reader;
  const qsizetype consumed = reader.feed(answer);
  if (!reader.complete()) {
    reader.finish(answer.mid(consumed));
  } else if (rest) {
    *rest = answer.mid(consumed);
  }
  return reader.lines();
}

// The status line, the records the program reads and the end line.
TEST(SourceTableReader, KeepsTheStatusTheRecordsAndTheEnd) {
  QByteArray rest;
  const QStringList lines =
      readWhole(sourceTable.left(sourceTable.indexOf("NET;")) +
                    "CAS;caster.example;2101;x\r\n\r\n# comment\r\n" +
                    sourceTable.mid(sourceTable.indexOf("NET;")) + "trailing\r\n",
                &rest);
  // The header fields, the CAS record, the empty line and the comment are gone. Reading stops with
  // the end line, so the trailing text is not consumed.
  EXPECT_EQ(lines, QStringList({"SOURCETABLE 200 OK\r\n",
                                "STR;MOUNT0;Frankfurt;RTCM 3.0;1004(1);2;GPS;EUREF;DEU;50.09;8.66;"
                                "0;0;x;none;B;N;2400;\r\n",
                                "NET;EUREF;EUREF;B;N;http://www.euref.eu;none;http://"
                                "register.example/euref;none\r\n",
                                "ENDSOURCETABLE\r\n"}));
  EXPECT_EQ(rest, "trailing\r\n");
}

TEST(SourceTableReader, BytewiseGivesTheSameLines) {
  kvtSourceTableReader reader;
  QByteArray pending;
  // Bytes of an unfinished line are not consumed, so pending grows until the line end arrives and
  // is then emptied in one go.
  for (const char byte : sourceTable) {
    pending += byte;
    pending.remove(0, reader.feed(pending));
  }
  EXPECT_TRUE(reader.complete());
  EXPECT_TRUE(pending.isEmpty());
  EXPECT_EQ(reader.lines(), readWhole(sourceTable));
}

TEST(SourceTableReader, DropsAnHttpHeaderAndStopsAfterTheNextLine) {
  // The first line behind the HTTP header is no part of a table. It is kept, so that a message can
  // show it, and it ends the reading; the closing tag is not looked at.
  const QStringList lines =
      readWhole("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<html>\r\n</html>\r\n");
  EXPECT_EQ(lines, QStringList{"<html>\r\n"});
}

TEST(SourceTableReader, HttpHeaderBeforeASourceTable) {
  // As from a proxy that puts its own header in front: the result must equal that of the bare
  // table, without a trace of the HTTP lines.
  const QStringList lines = readWhole("HTTP/1.0 200 OK\r\nVia: proxy\r\n\r\n" + sourceTable);
  EXPECT_EQ(lines, readWhole(sourceTable));
}

TEST(SourceTableReader, AnErrorStatusIsStoredAlone) {
  // With a status other than 200 the reader is done after the first line.
  EXPECT_EQ(readWhole("HTTP/1.0 401 Unauthorized\r\nmore\r\n"),
            QStringList{"HTTP/1.0 401 Unauthorized\r\n"});
}

TEST(SourceTableReader, AConnectionThatEndsEarlyKeepsWhatCame) {
  const QByteArray cut = sourceTable.left(sourceTable.indexOf("NET;"));
  const QStringList lines = readWhole(cut + "NET;EUR");
  // The status, the STR record and the fragment. The fragment has no line end and comes in through
  // finish.
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(lines.last(), "NET;EUR");
}

// Whatever the line structure, what is kept stays within its budget: line
// ends alone are not kept at all, short records up to the budget.
TEST(SourceTableReader, KeepsWithinAMemoryBudgetWhateverTheLines) {
  struct Case {
    QByteArray line;
    qsizetype keptLines;  // beside the status line; -1: up to the budget
  };
  // Bare line ends cost nothing to keep, so only the limit on bytes read can end that table. The
  // short records are all kept, and their cost per line ends the table first.
  for (const Case& c : {Case{"\n", 0}, Case{"STR\n", -1}}) {
    SCOPED_TRACE(c.line.constData());
    kvtSourceTableReader reader;
    reader.feed("SOURCETABLE 200 OK\r\n");
    QByteArray chunk;
    // A chunk ends on a line boundary, so no partial line has to be carried over and the results
    // of feed can be ignored below.
    while (chunk.size() < (1 << 20)) {
      chunk += c.line;
    }
    qsizetype fed = 0;
    while (!reader.complete() && fed < 2 * kvtSourceTableReader::maxTableBytes) {
      reader.feed(chunk);
      fed += chunk.size();
    }
    EXPECT_TRUE(reader.complete());
    EXPECT_LE(reader.keptCost(), kvtSourceTableReader::maxKeptCost);
    if (c.keptLines >= 0) {
      EXPECT_EQ(reader.lines().size(), 1 + c.keptLines);
      // The last chunk is counted in full even if the reader completed in the middle of it; hence
      // the allowance of one chunk.
      EXPECT_GT(fed, kvtSourceTableReader::maxTableBytes - chunk.size());
    } else {
      // The lower bound: the reader may stop only when one more record would no longer fit, not
      // well before.
      EXPECT_GT(reader.keptCost(),
                kvtSourceTableReader::maxKeptCost - kvtSourceTableReader::lineCost("STR\n"));
    }
  }
}

TEST(SourceTableReader, StaysBoundedOnAnEndlessTable) {
  kvtSourceTableReader reader;
  reader.feed("SOURCETABLE 200 OK\r\n");
  const QByteArray line = QByteArray(1000, 'x') + "\r\n";
  QByteArray chunk;
  for (int i = 0; i < 1000; ++i) {
    chunk += line;
  }
  qsizetype fed = 0;
  // There is no end line, so the reader has to complete by its own limit. Twice that limit is
  // enough to tell that it did not.
  while (!reader.complete() && fed < 2 * kvtSourceTableReader::maxTableBytes) {
    reader.feed(chunk);
    fed += chunk.size();
  }
  EXPECT_TRUE(reader.complete());
}

TEST(RegistrationPage, FollowsTheStreamToItsNetwork) {
  const QStringList lines = readWhole(sourceTable);
  EXPECT_EQ(registrationPage(lines, "MOUNT0"), "http://register.example/euref");
  // An unknown mount point gives an empty string.
  EXPECT_EQ(registrationPage(lines, "MOUNT1"), "");
}

TEST(RegistrationPage, ShortRecordsArePassedOver) {
  // The first STR record is too short to name a network, so the search goes on to the second,
  // which gives EUREF. The first EUREF record ends before its page and OTHER does not match, so
  // the last record supplies the page, without its line end.
  const QStringList lines = {
      "STR;MOUNT0;x;RTCM 3.0\r\n",
      "STR;MOUNT0;Frankfurt;RTCM 3.0;1004(1);2;GPS;EUREF;DEU\r\n",
      "NET;EUREF;EUREF;B;N;web\r\n",
      "NET;OTHER;O;B;N;w;s;http://other.example\r\n",
      "NET;EUREF;EUREF;B;N;web;str;http://register.example\r\n",
  };
  EXPECT_EQ(registrationPage(lines, "MOUNT0"), "http://register.example");
}

TEST(RegistrationPage, EmptyFieldsCount) {
  // Splitting must keep empty parts: NETX and the page are both field 7 counted from zero. With
  // empty parts skipped they would move to field 2.
  const QStringList lines = {
      "STR;MOUNT0;;;;;;NETX;;\r\n",
      "NET;NETX;;;;;;http://x.example;\r\n",
  };
  EXPECT_EQ(registrationPage(lines, "MOUNT0"), "http://x.example");
}

}  // namespace
