// Fuzz harness for the Ntrip 2.0 answer: the head parser and the chunked
// decoder behind it, each fed whole and in pieces, must agree and stay in
// their bounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "kvtanswerhead.h"
#include "kvtchunked.h"

namespace {

void check(bool condition) {
  if (!condition) {
    __builtin_trap();
  }
}

struct HeadResult {
  kvtAnswerHead head;
  std::size_t bodyStart = 0;
};

// Offers the answer in growing prefixes of `piece` more bytes each, as reads bring it.
HeadResult parseHead(const std::string& answer, std::size_t piece) {
  HeadResult result;
  std::size_t offered = 0;
  while (result.head.phase == kvtAnswerHead::Phase::start ||
         result.head.phase == kvtAnswerHead::Phase::fields) {
    if (offered >= answer.size()) {
      break;
    }
    offered = std::min(answer.size(), offered + piece);
    const std::size_t pending = offered - result.bodyStart;
    const std::size_t taken =
        feedAnswerHead(result.head, answer.data() + result.bodyStart, pending);
    check(taken <= pending);
    result.bodyStart += taken;
  }
  check(result.head.headBytes <= answerHeadMaxBytes);
  check(result.head.statusLine.size() <= answerLineMaxBytes);
  return result;
}

struct BodyResult {
  std::string payload;
  kvtChunkState state;
  std::size_t consumed = 0;
};

BodyResult decodeBody(const std::string& body, std::size_t piece) {
  BodyResult result;
  for (std::size_t at = 0; at < body.size();) {
    std::string read = body.substr(at, piece);
    at += read.size();
    std::size_t consumed = 0;
    const std::size_t payload = decodeChunks(result.state, &read[0], read.size(), consumed);
    check(consumed <= read.size() && payload <= consumed);
    result.payload.append(read, 0, payload);
    result.consumed += consumed;
    if (consumed < read.size()) {
      check(result.state.phase == kvtChunkState::Phase::done ||
            result.state.phase == kvtChunkState::Phase::failed);
      break;
    }
  }
  check(result.state.value <= chunkMaxBytes);
  check(result.state.lineBytes <= chunkLineMaxBytes);
  check(result.state.trailerBytes <= chunkTrailerMaxBytes);
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::size_t piece = 1 + data[0] % 64;
  const std::string answer(reinterpret_cast<const char*>(data + 1), size - 1);

  const HeadResult whole = parseHead(answer, answer.size() + 1);
  const HeadResult pieces = parseHead(answer, piece);
  check(whole.head.phase == pieces.head.phase && whole.head.kind == pieces.head.kind);
  check(whole.head.failure == pieces.head.failure && whole.head.status == pieces.head.status);
  check(whole.head.chunked == pieces.head.chunked &&
        whole.head.contentType == pieces.head.contentType);
  check(whole.bodyStart == pieces.bodyStart);

  // The body behind a complete head, or the whole input as a chunked body.
  const bool headDone = whole.head.phase == kvtAnswerHead::Phase::done &&
                        whole.head.kind == kvtAnswerHead::Kind::http;
  const std::string body = headDone ? answer.substr(whole.bodyStart) : answer;
  const BodyResult bodyWhole = decodeBody(body, body.size() + 1);
  const BodyResult bodyPieces = decodeBody(body, piece);
  check(bodyWhole.payload == bodyPieces.payload && bodyWhole.consumed == bodyPieces.consumed);
  check(bodyWhole.state.phase == bodyPieces.state.phase &&
        bodyWhole.state.error == bodyPieces.state.error);
  return 0;
}
