// The chunked transfer coding of HTTP/1.1, decoded in place as bytes arrive.
#include "kvtchunked.h"

#include <algorithm>
#include <cstring>

namespace {

using Phase = kvtChunkState::Phase;

int hexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

void fail(kvtChunkState& state, kvtChunkError error) {
  state.phase = Phase::failed;
  state.error = error;
}

// The chunk-size line is complete: data follow, or the trailer after the last chunk.
void endSizeLine(kvtChunkState& state) {
  state.lineBytes = 0;
  state.digits = 0;
  state.phase = state.value == 0 ? Phase::trailer : Phase::data;
}

// Counts one more byte of a bounded line; false (and failed) beyond the bound.
bool countLineByte(kvtChunkState& state) {
  if (state.lineBytes == chunkLineMaxBytes) {
    fail(state, kvtChunkError::lineTooLong);
    return false;
  }
  ++state.lineBytes;
  return true;
}

// A byte behind the digits of a chunk size: blanks, then ";" with the
// extensions, or the line end.
void takeSizeEndByte(kvtChunkState& state, char c) {
  if (isBlank(c)) {
    return;
  }
  if (c == ';') {
    state.phase = Phase::extension;
  } else if (c == '\r') {
    state.phase = Phase::sizeLineFeed;
  } else if (c == '\n') {
    endSizeLine(state);
  } else {
    fail(state, kvtChunkError::badSize);
  }
}

// One byte of the chunk-size line, its extensions or its line end.
void takeSizeLineByte(kvtChunkState& state, char c) {
  if (!countLineByte(state)) {
    return;
  }
  switch (state.phase) {
    case Phase::size: {
      const int digit = hexValue(c);
      if (digit < 0) {
        if (state.digits == 0) {
          fail(state, kvtChunkError::badSize);
        } else {
          state.phase = Phase::sizeEnd;
          takeSizeEndByte(state, c);
        }
        return;
      }
      const std::uint64_t value = state.value * 16 + std::uint64_t(digit);
      if (value > chunkMaxBytes) {
        fail(state, kvtChunkError::sizeTooLarge);
        return;
      }
      state.value = value;
      ++state.digits;
      return;
    }
    case Phase::sizeEnd:
      takeSizeEndByte(state, c);
      return;
    case Phase::extension:
      // Extensions carry nothing a stream needs; they are passed over.
      if (c == '\r') {
        state.phase = Phase::sizeLineFeed;
      } else if (c == '\n') {
        endSizeLine(state);
      }
      return;
    case Phase::sizeLineFeed:
      if (c == '\n') {
        endSizeLine(state);
      } else {
        fail(state, kvtChunkError::badSize);
      }
      return;
    default:
      return;
  }
}

// One byte of the trailer section. A bare line feed ends a line as well as
// CR LF (RFC 9112, section 2.2); the empty line ends the body.
void takeTrailerByte(kvtChunkState& state, char c) {
  if (state.trailerBytes == chunkTrailerMaxBytes) {
    fail(state, kvtChunkError::trailerTooLong);
    return;
  }
  ++state.trailerBytes;
  if (state.phase == Phase::trailerLineFeed) {
    state.phase = Phase::trailer;
    // A bare CR inside a trailer line counts as one of its bytes.
    if (c != '\n' && !countLineByte(state)) {
      return;
    }
  }
  if (c == '\n') {
    if (state.lineBytes == 0) {
      state.phase = Phase::done;
    }
    state.lineBytes = 0;
  } else if (c == '\r') {
    state.phase = Phase::trailerLineFeed;
  } else {
    countLineByte(state);
  }
}

// The line end behind chunk data: CR LF, or a bare LF.
void takeDataEndByte(kvtChunkState& state, char c) {
  if (c == '\n') {
    state.phase = Phase::size;
    state.value = 0;
  } else if (c == '\r' && state.phase == Phase::dataEnd) {
    state.phase = Phase::dataLineFeed;
  } else {
    fail(state, kvtChunkError::badDataEnd);
  }
}

}  // namespace

std::size_t decodeChunks(kvtChunkState& state, char* data, std::size_t size,
                         std::size_t& consumed) {
  std::size_t in = 0;
  std::size_t out = 0;
  while (in < size && state.phase != Phase::done && state.phase != Phase::failed) {
    switch (state.phase) {
      case Phase::data: {
        const std::size_t length = std::size_t(std::min<std::uint64_t>(state.value, size - in));
        if (out != in) {
          std::memmove(data + out, data + in, length);
        }
        in += length;
        out += length;
        state.value -= length;
        if (state.value == 0) {
          state.phase = Phase::dataEnd;
        }
        break;
      }
      case Phase::dataEnd:
      case Phase::dataLineFeed:
        takeDataEndByte(state, data[in++]);
        break;
      case Phase::trailer:
      case Phase::trailerLineFeed:
        takeTrailerByte(state, data[in++]);
        break;
      default:
        takeSizeLineByte(state, data[in++]);
        break;
    }
  }
  consumed = in;
  return out;
}

const char* chunkErrorText(kvtChunkError error) {
  switch (error) {
    case kvtChunkError::none:
      return "no error";
    case kvtChunkError::badSize:
      return "malformed chunk size";
    case kvtChunkError::sizeTooLarge:
      return "chunk size too large";
    case kvtChunkError::lineTooLong:
      return "chunk line too long";
    case kvtChunkError::badDataEnd:
      return "no line end behind chunk data";
    case kvtChunkError::trailerTooLong:
      return "trailer too long";
  }
  return "unknown error";
}
