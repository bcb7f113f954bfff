// A caster's answer fed to the response parser in pieces, as separate reads
// bring it; for the response test and the response fuzz target alike.
#ifndef RETRIEVAL_RESPONSEPIECES_H
#define RETRIEVAL_RESPONSEPIECES_H

#include <QByteArray>

#include "kvtrequestresponse.h"

// Feeds the answer in pieces of `piece` bytes until the response is complete,
// and reports silence when the answer ends first; returns the bytes that were
// not consumed. After every feed, step(consumed, offered) is told how many of
// the bytes offered the response took.
template <typename Step>
QByteArray feedInPieces(kvtCasterResponse& response, const QByteArray& answer, qsizetype piece,
                        Step&& step) {
  QByteArray pending;
  qsizetype next = 0;
  while (!response.complete()) {
    if (next >= answer.size()) {
      response.noMoreData();
      break;
    }
    pending += answer.mid(next, piece);
    next += piece;
    const qsizetype consumed = response.feed(pending);
    step(consumed, pending.size());
    pending.remove(0, consumed);
  }
  return pending + answer.mid(next);
}

#endif
