// The chunked transfer decoder: the same bytes however the body is cut into
// chunks and however the chunked body is cut into reads; broken and
// oversized chunk sizes end it.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>
#include <QRandomGenerator>
#include <string>

#include "chunkencoder.h"
#include "kvtchunked.h"
#include "testsupport.h"

namespace {

using Phase = kvtChunkState::Phase;

// The result of a whole run. The state is carried from read to read, since a chunk size, a line
// end or the data may be cut anywhere.
struct Decoded {
  QByteArray payload;
  kvtChunkState state;
  qsizetype consumed = 0;  // input bytes decoded in all
};

// Decodes the body in reads of the given sizes (used in turn, repeated).
Decoded decodeInReads(const QByteArray& body, const QList<int>& reads) {
  Decoded result;
  // The sizes must not be empty, because of the modulo, and must be above zero: a read of 0 bytes
  // would not advance at and the loop would never end.
  for (qsizetype at = 0, k = 0; at < body.size(); ++k) {
    QByteArray read = body.mid(at, reads[k % reads.size()]);
    at += read.size();
    std::size_t consumed = 0;
    // Decodes in place: the payload is moved to the front of the read and consumed tells how much
    // input was used. For "3\r\nabc" the payload is 3 bytes, "abc", and consumed is 6. This is why
    // read is a modifiable copy and not a view of the body.
    const std::size_t payload =
        decodeChunks(result.state, read.data(), std::size_t(read.size()), consumed);
    result.payload += read.left(qsizetype(payload));
    result.consumed += qsizetype(consumed);
    // Less than the whole read is consumed only once the body is complete or broken. The remaining
    // bytes are not offered again.
    if (consumed < std::size_t(read.size())) {
      break;
    }
  }
  return result;
}

QByteArray recording() {
  return kvttest::readFile(kvttest::dataPath(QStringLiteral("streams/oemv-1004.rtcm3")));
}

struct Coding {
  const char* name;
  QList<int> chunkSizes;
  kvttest::ChunkOptions options;
};

// An empty size list makes one chunk. Extensions have to be skipped even when a quoted value
// contains a semicolon or an escaped quote. 255 is FF in hexadecimal, so the upper-case row really
// has letters in its sizes.
const Coding codings[] = {
    {"one chunk", {}, {}},
    {"one-byte chunks", {1}, {}},
    {"chunks across frames", {7, 300, 2, 1024, 13}, {}},
    {"extensions", {100, 17}, {";name=value;flag", {}, false, true}},
    {"quoted extension", {64}, {";name=\"a;b\\\" c\"", {}, false, true}},
    {"trailer lines", {50}, {{}, "Expires: never\r\nX-Checksum: 1234\r\n", false, true}},
    {"upper-case sizes", {255, 4096}, {{}, {}, true, true}},
};

class ChunkCoding : public ::testing::TestWithParam<Coding> {};

TEST_P(ChunkCoding, SamePayloadInAnyReads) {
  const Coding& coding = GetParam();
  const QByteArray payload = recording();
  // Stops here if the recording could not be read, as an empty payload would let the comparisons
  // below prove little.
  ASSERT_GT(payload.size(), 10000);
  const QByteArray body = kvttest::chunked(payload, coding.chunkSizes, coding.options);
  // The fixed seed gives the same 97 read sizes, from 1 to 700, in each run, so a failure can be
  // repeated.
  QRandomGenerator random(20241);
  QList<int> randomReads;
  for (int k = 0; k < 97; ++k) {
    randomReads << 1 + int(random.bounded(700));
  }
  for (const QList<int>& reads :
       {QList<int>{int(body.size())}, QList<int>{1}, QList<int>{2, 3}, randomReads}) {
    // The text behind the body must stay unconsumed. With the first read as long as the body, the
    // second read holds just this text and meets a decoder that is already done, which must
    // consume 0 bytes of it.
    const Decoded decoded = decodeInReads(body + "behind the body", reads);
    EXPECT_EQ(decoded.state.phase, Phase::done) << "reads of " << reads.first();
    // Compared as a truth value, so a failure does not print the whole binary recording.
    EXPECT_TRUE(decoded.payload == payload) << "reads of " << reads.first();
    EXPECT_EQ(decoded.consumed, body.size()) << "reads of " << reads.first();
  }
}

INSTANTIATE_TEST_SUITE_P(Codings, ChunkCoding, ::testing::ValuesIn(codings),
                         [](const ::testing::TestParamInfo<Coding>& info) {
                           std::string name = info.param.name;
                           for (char& c : name) {
                             if (!isalnum(static_cast<unsigned char>(c))) {
                               c = '_';
                             }
                           }
                           return name;
                         });

TEST(ChunkDecoder, EverySplitOfASmallBodyGivesTheSamePayload) {
  // The size E is 14, the length of " in\r\n\r\nchunks.", so line ends inside the data must be
  // passed on as data and not taken for the end of the chunk.
  const QByteArray body =
      "4;x=1\r\nWiki\r\n5\r\npedia\r\nE\r\n in\r\n\r\nchunks.\r\n0\r\nT: v\r\n\r\n";
  for (int split = 0; split <= body.size(); ++split) {
    // The split is used as the size of every read, not as a single cut. 0 would never advance in
    // decodeInReads(), so it stands for the whole body.
    const Decoded decoded = decodeInReads(body, {split == 0 ? int(body.size()) : split});
    EXPECT_EQ(decoded.payload, QByteArray("Wikipedia in\r\n\r\nchunks.")) << "split " << split;
    EXPECT_EQ(decoded.state.phase, Phase::done) << "split " << split;
  }
}

TEST(ChunkDecoder, BareLineFeedsEndLinesToo) {
  const Decoded decoded = decodeInReads("3\nabc\n0\n\n", {1});
  EXPECT_EQ(decoded.payload, QByteArray("abc"));
  EXPECT_EQ(decoded.state.phase, Phase::done);
}

TEST(ChunkDecoder, AnUnfinishedBodyWaitsForMore) {
  const Decoded decoded = decodeInReads("5\r\nabc", {100});
  EXPECT_EQ(decoded.payload, QByteArray("abc"));
  EXPECT_EQ(decoded.state.phase, Phase::data);
  // In the data phase, value counts the bytes still to come: 5 announced less the 3 received.
  EXPECT_EQ(decoded.state.value, 2u);
}

struct BrokenCase {
  const char* name;
  QByteArray body;
  kvtChunkError error;
  QByteArray payloadBefore;  // what was decoded before the error
};

// Sizes are hexadecimal, so 4000001 is one above the limit of 67108864 bytes. The 24 digits F do
// not fit into 64 bits and must be refused as too large, not wrap round to a small size. Leading
// zeros keep the size at 0, so only the line limit can end them. Where the data is too long, "abc"
// has already been delivered before the d is found in place of the line end.
const BrokenCase brokenCases[] = {
    {"no digits", "zz\r\nabc", kvtChunkError::badSize, ""},
    {"empty size line", "\r\n", kvtChunkError::badSize, ""},
    {"extension without size", ";x\r\n", kvtChunkError::badSize, ""},
    {"text behind the digits", "5 x\r\nhello\r\n", kvtChunkError::badSize, ""},
    {"negative size", "-5\r\n", kvtChunkError::badSize, ""},
    {"CR without LF", "5\rhello", kvtChunkError::badSize, ""},
    {"data longer than its size", "3\r\nabcd\r\n", kvtChunkError::badDataEnd, "abc"},
    {"second chunk broken", "3\r\nabc\r\nxyz\r\n", kvtChunkError::badSize, "abc"},
    {"just above the largest chunk", "4000001\r\n", kvtChunkError::sizeTooLarge, ""},
    {"huge size", "FFFFFFFFFFFFFFFFFFFFFFFF\r\n", kvtChunkError::sizeTooLarge, ""},
    {"endless leading zeros", QByteArray(5000, '0'), kvtChunkError::lineTooLong, ""},
    {"endless extension", "5;" + QByteArray(5000, 'e'), kvtChunkError::lineTooLong, ""},
    {"endless trailer line", "0\r\n" + QByteArray(5000, 't'), kvtChunkError::lineTooLong, ""},
};

class BrokenChunks : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenChunks, EndTheBodyWithTheirError) {
  const BrokenCase& c = GetParam();
  for (const int read : {1, 4, 1 << 20}) {
    // The appended 5 bytes are a valid end of a body; a decoder that has failed must not accept
    // them and turn to done.
    const Decoded decoded = decodeInReads(c.body + "0\r\n\r\n", {read});
    EXPECT_EQ(decoded.state.phase, Phase::failed) << "reads of " << read;
    EXPECT_EQ(decoded.state.error, c.error) << "reads of " << read;
    EXPECT_EQ(decoded.payload, c.payloadBefore) << "reads of " << read;
    // Some input must be left over, which shows that the decoder stopped at the error and did not
    // skip to the end.
    EXPECT_LT(decoded.consumed, c.body.size() + 5) << "reads of " << read;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BrokenChunks, ::testing::ValuesIn(brokenCases),
                         [](const ::testing::TestParamInfo<BrokenCase>& info) {
                           std::string name = info.param.name;
                           for (char& c : name) {
                             if (!isalnum(static_cast<unsigned char>(c))) {
                               c = '_';
                             }
                           }
                           return name;
                         });

TEST(ChunkDecoder, TheLargestChunkIsAccepted) {
  const Decoded decoded = decodeInReads("4000000\r\nabc", {100});
  EXPECT_EQ(decoded.state.phase, Phase::data);
  // The limit itself is allowed: hexadecimal 4000000 equals chunkMaxBytes, and the 3 bytes of
  // "abc" are already counted off.
  EXPECT_EQ(decoded.state.value, chunkMaxBytes - 3);
}

TEST(ChunkDecoder, ManyShortTrailerLinesAreBounded) {
  QByteArray trailer;
  // Lines of 6 bytes stay far below the limit for one line, so only the limit for all trailer
  // lines together can stop them before the closing blank line.
  while (trailer.size() <= qsizetype(chunkTrailerMaxBytes)) {
    trailer += "X: y\r\n";
  }
  const Decoded decoded = decodeInReads("0\r\n" + trailer + "\r\n", {512});
  EXPECT_EQ(decoded.state.phase, Phase::failed);
  EXPECT_EQ(decoded.state.error, kvtChunkError::trailerTooLong);
}

TEST(ChunkDecoder, ErrorsHaveTexts) {
  EXPECT_STREQ(chunkErrorText(kvtChunkError::badSize), "malformed chunk size");
  EXPECT_STREQ(chunkErrorText(kvtChunkError::sizeTooLarge), "chunk size too large");
}

}  // namespace
