// The decoder of a stream, chosen by the decoder name of its entry.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "RTCM/RTCM2Decoder.h"
#include "RTCM3/RTCM3Decoder.h"
#include "RTIGS/RTIGSDecoder.h"
#include "kvtdecoderfactory.h"
#include "kvtzerodecoder.h"
#include "testsupport.h"

namespace {

// none stands both for a null pointer and for a decoder of some other type.
enum class Kind { rtcm2, rtcm3, rtigs, zero, none };

Kind kindOf(const GPSDecoder* decoder) {
  if (!decoder) {
    return Kind::none;
  }
  if (dynamic_cast<const RTCM2Decoder*>(decoder)) {
    return Kind::rtcm2;
  }
  if (dynamic_cast<const RTCM3Decoder*>(decoder)) {
    return Kind::rtcm3;
  }
  if (dynamic_cast<const RTIGSDecoder*>(decoder)) {
    return Kind::rtigs;
  }
  return dynamic_cast<const kvtZeroDecoder*>(decoder) ? Kind::zero : Kind::none;
}

struct DecoderCase {
  const char* format;
  Kind kind;
  const char* logLine;
};

TEST(DecoderChoice, FirstSubstringFoundWins) {
  // Declared first and so destroyed last: the directory set as rnxPath exists until all decoders
  // of the loop are gone.
  QTemporaryDir dir;
  kvttest::resetSettings({{QStringLiteral("rnxPath"), dir.path()}});
  // The search is case-sensitive and needs the underscore, so "rtcm_3.0" and "RTCM3" match
  // nothing. "RTCM_2_RTCM_3" contains two known names, and the RTCM 2 decoder is chosen.
  const DecoderCase cases[] = {
      {"RTCM_2.3", Kind::rtcm2, "Get Data: MOUN0 in RTCM 2.x format"},
      {"RTCM_2.1", Kind::rtcm2, "Get Data: MOUN0 in RTCM 2.x format"},
      {"RTCM_3.0", Kind::rtcm3, "Get Data: MOUN0 in RTCM 3.x format"},
      {"RTCM_3", Kind::rtcm3, "Get Data: MOUN0 in RTCM 3.x format"},
      {"RTIGS", Kind::rtigs, "Get Data: MOUN0 in RTIGS format"},
      {"ZERO", Kind::zero, "Get Data: MOUN0 in original format"},
      {"SP3_ASCII", Kind::zero, "Get Data: MOUN0 in original format"},
      {"RTCM_2_RTCM_3", Kind::rtcm2, "Get Data: MOUN0 in RTCM 2.x format"},
      {"RTCM3", Kind::none, "MOUN0: Unknown data format RTCM3"},
      {"rtcm_3.0", Kind::none, "MOUN0: Unknown data format rtcm_3.0"},
      {"", Kind::none, "MOUN0: Unknown data format "},
  };
  for (const DecoderCase& c : cases) {
    // Declared before the decoder, so it outlives the decoder and the callback that refers to it.
    QList<QByteArray> lines;
    const std::unique_ptr<GPSDecoder> decoder =
        createDecoder(c.format, "MOUN0", [&lines](const QByteArray& msg) { lines << msg; });
    EXPECT_EQ(kindOf(decoder.get()), c.kind) << c.format;
    // Comparing the whole list also checks the count: exactly one line is logged per choice, for
    // an unknown format too.
    EXPECT_EQ(lines, QList<QByteArray>{c.logLine}) << c.format;
  }
}

}  // namespace
