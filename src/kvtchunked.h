// The chunked transfer coding of HTTP/1.1 (RFC 9112, section 7.1), in which
// Ntrip 2.0 casters send streams and source-tables, decoded as the bytes
// arrive. Plain code: a state record and a function over bytes.
#ifndef KVTCHUNKED_H
#define KVTCHUNKED_H

#include <cstddef>
#include <cstdint>

// A chunk-size line (size and extensions) or a trailer line longer than this
// is no line a caster sends.
constexpr std::size_t chunkLineMaxBytes = 4096;
// Larger than any source-table a reader keeps; a stream sends far less.
constexpr std::uint64_t chunkMaxBytes = 64 * 1024 * 1024;
// All trailer lines together.
constexpr std::size_t chunkTrailerMaxBytes = 64 * 1024;

enum class kvtChunkError {
  none,
  badSize,        // a chunk-size line without hex digits, or with other text behind them
  sizeTooLarge,   // more than chunkMaxBytes
  lineTooLong,    // a chunk-size or trailer line beyond chunkLineMaxBytes
  badDataEnd,     // chunk data not followed by its line end
  trailerTooLong  // trailer lines beyond chunkTrailerMaxBytes
};

struct kvtChunkState {
  enum class Phase {
    size,          // hex digits of the chunk size
    sizeEnd,       // blanks behind the digits, before ";" or the line end
    extension,     // ";" and chunk extensions, up to the line end
    sizeLineFeed,  // CR seen at the end of the chunk-size line
    data,          // chunk data
    dataEnd,       // the line end behind the chunk data
    dataLineFeed,  // CR seen behind the chunk data
    trailer,       // trailer lines after the last chunk, up to the empty line
    trailerLineFeed,
    done,   // the body is complete; bytes behind it are not the body's
    failed  // see error; nothing more is decoded
  };
  Phase phase = Phase::size;
  std::uint64_t value = 0;    // chunk size read so far, then the data bytes still to come
  std::size_t digits = 0;     // hex digits of the current size
  std::size_t lineBytes = 0;  // bytes of the current size or trailer line
  std::size_t trailerBytes = 0;
  kvtChunkError error = kvtChunkError::none;
};

// Decodes `size` bytes of a chunked body in place: the chunk data among them
// are moved to the front of `data` and their number is returned. A chunk
// boundary may fall anywhere, also inside a chunk-size line or its line end.
// `consumed` is set to the number of input bytes decoded: all of them, unless
// the body ends (phase done) or turns out broken (phase failed) before.
std::size_t decodeChunks(kvtChunkState& state, char* data, std::size_t size, std::size_t& consumed);

// A short English text of the error, for log lines.
const char* chunkErrorText(kvtChunkError error);

#endif
