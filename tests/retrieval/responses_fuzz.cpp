// Fuzz harness for the parsers of a caster's answers (stream response and
// source-table) and for the request builder fed with hostile URLs.
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QUrl>
#include <cstddef>
#include <cstdint>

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
  buildRequest(input.left(512));
  return 0;
}
