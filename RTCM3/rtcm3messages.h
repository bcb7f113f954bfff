// Message decoders behind the dispatch of RTCM3Parser (each reads the fields
// after the message number and returns an rtcm3Result) and the epoch assembly
// they share.
#ifndef RTCM3MESSAGES_H
#define RTCM3MESSAGES_H

#include "RTCM3/rtcm3bitreader.h"
#include "RTCM3/rtcm3parser.h"

// Powers of two, the units of most RTCM 3 fields (down to 2^-66), exact.
constexpr double p2(int exponent) {
  double value = 1.0;
  for (; exponent > 0; --exponent) {
    value *= 2.0;
  }
  for (; exponent < 0; ++exponent) {
    value /= 2.0;
  }
  return value;
}

// Pi for semicircles to radians as IS-GPS-200 gives it (so do the Galileo,
// BeiDou and QZSS interface documents).
constexpr double gpsPi = 3.1415926535898;

// DF009: satellite ids 40..63 of GPS messages are SBAS PRN 120..143.
constexpr int sbasIdFirst = 40;
constexpr int sbasIdOffset = 80;
// DF040: GLONASS frequency channel number + 7.
constexpr int glonassChannelOffset = 7;

// Epoch assembly, shared by the legacy observation messages and the MSMs.

// Moves the time reference to a GPS second of week, stepping the week at a
// roll-over.
void followGpsSecond(RTCM3ParserState& state, int secondOfWeek);
// Starts or continues the epoch of the given time (GPS ms of the week of the
// time reference); true when this completed the previous epoch (a message of
// a new time shows that it ended).
bool beginEpoch(RTCM3ParserState& state, double timeOfWeek);
// epochNew and signalsNew become epochDone and signalsDone; the new ones are emptied.
void completeEpoch(RTCM3ParserState& state);
// Moves the multi-signal part of the epoch (completeEpoch does).
void completeSignalEpoch(RTCM3ParserState& state);
// After the last satellite of a message: completes the epoch when the message
// is the last of its instant, and returns the parser's result (RTCM3_NOTHING
// while more messages of the instant follow).
int endOfMessage(RTCM3ParserState& state, bool synchronous, bool completedByNewTime,
                 bool wholeRanges);

// 1001-1004 (GPS and SBAS) and 1009-1012 (GLONASS) into epochNew / epochDone.
int decodeGpsObservations(RTCM3ParserState& state, rtcm3BitReader& reader, int messageNumber);
int decodeGlonassObservations(RTCM3ParserState& state, rtcm3BitReader& reader, int messageNumber);

// MSM1-MSM7 of every system (1071-1137) into signalsNew / signalsDone.
int decodeMsm(RTCM3ParserState& state, rtcm3BitReader& reader, int messageNumber);

// 1019 into decodedGpsEph, 1020 into decodedGloEph (and the GLONASS channel table).
int decodeGpsEphemeris(RTCM3ParserState& state, rtcm3BitReader& reader);
int decodeGlonassEphemeris(RTCM3ParserState& state, rtcm3BitReader& reader);

// 1042 into decodedBeidouEph, 1044 into decodedQzssEph, 1045 and 1046 into decodedGalileoEph.
int decodeBeidouEphemeris(RTCM3ParserState& state, rtcm3BitReader& reader);
int decodeQzssEphemeris(RTCM3ParserState& state, rtcm3BitReader& reader);
int decodeGalileoEphemeris(RTCM3ParserState& state, rtcm3BitReader& reader, int messageNumber);

// The full week nearest to the reference week that has the given value
// modulo cycle (weeks of 10, 12 or 13 bits).
int resolveWeek(int weekModulo, int cycle, int referenceWeek);

#endif
