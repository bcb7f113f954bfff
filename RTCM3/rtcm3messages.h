// Message decoders behind the dispatch of RTCM3Parser. Each reads the fields
// after the message number and returns an rtcm3Result.
#ifndef RTCM3MESSAGES_H
#define RTCM3MESSAGES_H

#include "RTCM3/rtcm3bitreader.h"
#include "RTCM3/rtcm3parser.h"

// DF009: satellite ids 40..63 of GPS messages are SBAS PRN 120..143.
constexpr int sbasIdFirst = 40;
constexpr int sbasIdOffset = 80;
// DF040: GLONASS frequency channel number + 7.
constexpr int glonassChannelOffset = 7;

// 1001-1004 (GPS and SBAS) and 1009-1012 (GLONASS) into epochNew / epochDone.
int decodeGpsObservations(RTCM3ParserState& state, rtcm3BitReader& reader, int messageNumber);
int decodeGlonassObservations(RTCM3ParserState& state, rtcm3BitReader& reader, int messageNumber);

// 1019 into decodedGpsEph, 1020 into decodedGloEph.
int decodeGpsEphemeris(RTCM3ParserState& state, rtcm3BitReader& reader);
int decodeGlonassEphemeris(RTCM3ParserState& state, rtcm3BitReader& reader);

#endif
