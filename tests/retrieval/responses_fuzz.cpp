// Fuzz harness for the parsers of a caster's answers (stream response and
// source-table, to Ntrip 1.0 and Ntrip 2.0 requests) and for the request
// builders fed with hostile URLs.
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QUrl>
#include <cstddef>
#include <cstdint>

#include "kvtntrip2request.h"
#include "kvtntrip2response.h"
#include "kvtrequest.h"
#include "kvtrequestresponse.h"
#include "kvtsourcetable.h"
#include "kvtversion.h"
#include "responsepieces.h"

namespace {

void check(bool condition) {
  if (!condition) {
    __builtin_trap();
  }
}

// The answer in pieces of the given size, then silence.
void parseResponse(const QByteArray& answer, qsizetype piece) {
  kvtCasterResponse response;
  feedInPieces(response, answer, piece, [&response](qsizetype consumed, qsizetype offered) {
    check(consumed >= 0 && consumed <= offered);
    check(response.complete() || offered - consumed < maxResponseLineLength);
  });
  check(response.responseLine().size() <= maxResponseLineLength);
}

void parseTable(const QByteArray& answer, qsizetype piece) {
  kvtSourceTableReader reader;
  QByteArray pending;
  for (qsizetype next = 0; next < answer.size() && !reader.complete(); next += piece) {
    pending += answer.mid(next, piece);
    const qsizetype consumed = reader.feed(pending);
    check(consumed >= 0 && consumed <= pending.size());
    pending.remove(0, consumed);
  }
  reader.finish(pending);
  registrationPage(reader.lines(), "MOUNT0");
}

// Offers the answer in pieces as reads bring it, then ends it as a closed
// connection; every feed takes no more than it was offered.
void feedAnswer(kvtAnswerParser& parser, const QByteArray& answer, qsizetype piece) {
  QByteArray pending;
  for (qsizetype next = 0; !parser.complete(); next += piece) {
    if (next >= answer.size()) {
      const qsizetype taken = parser.endOfAnswer(pending, kvtAnswerEnd::closed);
      check(taken >= 0 && taken <= pending.size());
      break;
    }
    pending += answer.mid(next, piece);
    const qsizetype taken = parser.feed(pending);
    check(taken >= 0 && taken <= pending.size());
    pending.remove(0, taken);
  }
}

// The answer to an Ntrip 2.0 stream request and a table read from an
// answer's body: the same verdict and lines in any pieces.
void parseNtrip2(const QByteArray& answer, qsizetype piece) {
  kvtNtrip2Response whole;
  feedAnswer(whole, answer, answer.size() + 1);
  kvtNtrip2Response pieces;
  feedAnswer(pieces, answer, piece);
  check(whole.verdict() == pieces.verdict() && whole.chunked() == pieces.chunked());
  check(whole.responseLine().size() <= maxResponseLineLength + 1);
  whole.rejection();

  kvtSourceTableReader body(kvtSourceTableReader::Start::body);
  kvtSourceTableReader ntrip1;
  kvtNtrip2Body table(body, ntrip1);
  feedAnswer(table, answer, piece);
  check(table.complete());
  registrationPage(body.lines(), "MOUNT0");
}

// Whatever the URL holds, the request has one request line and one empty
// line ending the header.
void buildRequest(const QByteArray& text) {
  const QUrl url(QString::fromLatin1(text));
  const QDateTime time(QDate(2008, 3, 17), QTime(12, 34, 56), Qt::UTC);
  for (const char* proxy : {"", "proxy.example"}) {
    const QByteArray request =
        ntripRequest(url, text.left(8), text.right(8), "yes", QString::fromLatin1(proxy), time);
    const qsizetype firstLineEnd = request.indexOf("\r\n");
    check(firstLineEnd > 0 && request.left(firstLineEnd).endsWith(" HTTP/1.0"));
    check(!request.left(firstLineEnd).contains('\n') && !request.left(firstLineEnd).contains('\r'));
    const qsizetype headerEnd = request.indexOf("\r\n\r\n");
    check(headerEnd > 0);
    const QList<QByteArray> header = request.left(headerEnd).split('\n');
    check(header.size() == 3 || header.size() == 4);
    check(header[1] == QByteArray("User-Agent: NTRIP KVT/") + kvtVersion + "\r" &&
          header[2].startsWith("Host: "));
    check(header.size() == 3 || header[3].startsWith("Authorization: Basic "));
  }
  for (const bool viaProxy : {false, true}) {
    const QByteArray request =
        ntrip2Request(url, text.left(8), text.right(8), "yes", viaProxy, time);
    const qsizetype headerEnd = request.indexOf("\r\n\r\n");
    check(headerEnd > 0 && headerEnd + 4 == request.size());
    const QList<QByteArray> header = request.left(headerEnd).split('\n');
    check(header[0].endsWith(" HTTP/1.1\r") && header[1].startsWith("Host: ") &&
          header[2] == "Ntrip-Version: Ntrip/2.0\r" && header.last() == "Connection: close");
    // A CR only at the end of a line: nothing from the URL breaks a field.
    for (const QByteArray& line : header) {
      check(!line.chopped(line.endsWith('\r') ? 1 : 0).contains('\r'));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  const qsizetype piece = 1 + data[0] % 64;
  const QByteArray input(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
  parseResponse(input, piece);
  parseResponse(input, input.size() + 1);
  parseTable(input, piece);
  parseNtrip2(input, piece);
  buildRequest(input.left(512));
  return 0;
}
