// RTCM 3 parsing core (RTCM 10403): transport frames with CRC-24Q, observation
// messages 1001-1004, 1009-1012 and the multiple signal messages of every
// system assembled into epochs, ephemeris messages 1019, 1020, 1042, 1044,
// 1045 and 1046, and the GPS calendar helpers that date them. Plain state and
// functions: no Qt, no I/O, no allocation.
#ifndef RTCM3PARSER_H
#define RTCM3PARSER_H

#include <cstdint>

#include "RTCM3/ephemeris.h"
#include "RTCM3/rtcm3msm.h"

// Measurement entries of one satellite slot of a gnssepoch; the index is also
// the bit of the entry in gnssepoch::dataFlags.
enum gnssEntry {
  GNSSENTRY_C1DATA = 0,   // L1 C/A code range, m
  GNSSENTRY_C2DATA = 1,   // L2 C/A code range, m
  GNSSENTRY_P1DATA = 2,   // L1 P code range, m
  GNSSENTRY_P2DATA = 3,   // L2 P code range, m
  GNSSENTRY_L1CDATA = 4,  // L1 phase, C/A tracking, cycles
  GNSSENTRY_L1PDATA = 5,  // L1 phase, P tracking, cycles
  GNSSENTRY_L2CDATA = 6,  // L2 phase, C/A tracking, cycles
  GNSSENTRY_L2PDATA = 7,  // L2 phase, P tracking, cycles
  GNSSENTRY_D1CDATA = 8,  // Dopplers: never filled by RTCM 3 observation messages
  GNSSENTRY_D1PDATA = 9,
  GNSSENTRY_D2CDATA = 10,
  GNSSENTRY_D2PDATA = 11,
  GNSSENTRY_S1CDATA = 12,  // L1 C/N0, C/A, dB-Hz
  GNSSENTRY_S1PDATA = 13,  // L1 C/N0, P, dB-Hz
  GNSSENTRY_S2CDATA = 14,  // L2 C/N0, C/A, dB-Hz
  GNSSENTRY_S2PDATA = 15,  // L2 C/N0, P, dB-Hz
  GNSSENTRY_NUMBER = 16
};

// Satellites one epoch record holds; further satellites of an instant are dropped.
constexpr int gnssMaxSats = 24;

// Internal satellite numbering of gnssepoch::satellites: GPS PRN 1..32 as is,
// GLONASS slot + 37 (38..61), SBAS PRN 120..143 (GPS-message ids 40..63 + 80).
constexpr int prnGpsEnd = 32;
constexpr int prnGlonassOffset = 37;
constexpr int prnGlonassStart = 33;  // first internal number read as GLONASS
constexpr int prnGlonassEnd = 61;
constexpr int prnSbasOffset = 100;  // internal number minus this is the RINEX "Snn" number

// One observation epoch: the GPS, SBAS and GLONASS satellites of the messages
// 1001-1004 and 1009-1012 of one instant.
struct gnssepoch {
  int week;           // GPS week; 0 means the record is empty
  int numSats;        // slots in use
  double timeOfWeek;  // GPS time of week, ms
  double measurements[gnssMaxSats][GNSSENTRY_NUMBER];
  int dataFlags[gnssMaxSats];   // bit e set: entry e holds a value
  int satellites[gnssMaxSats];  // internal numbering, above
  int snrL1[gnssMaxSats];       // signal strength mapped to 1..9, 0 = none
  int snrL2[gnssMaxSats];
};

// RTCM 10403: 1023 payload bytes at most, plus preamble, length and CRC.
constexpr int rtcm3MaxFrame = 1023 + 6;

struct RTCM3ParserState {
  unsigned char message[2048];  // frame assembly; the frame under examination starts at 0
  int messageSize;              // bytes held in message
  int needBytes;                // search again only when messageSize has reached this
  int skipBytes;                // length of the frame just accepted, dropped by the next search
  int gpsWeek;                  // time reference: GPS week ...
  int gpsTow;                   // ... and whole seconds of week
  gnssepoch epochDone;          // the last completed epoch
  gpsephemeris decodedGpsEph;   // the last decoded GPS ephemeris
  glonassephemeris decodedGloEph;
  gnssepoch epochNew;  // the epoch under construction
  int payloadLength;   // of the frame last found
  // GLONASS frequency channels by slot - 1, from MSM5 / MSM7 and 1020.
  uint64_t glonassChannelKnown;
  int8_t glonassChannel[msmMaxSatellites];
  galileoephemeris decodedGalileoEph;  // the last decoded Galileo ephemeris (1045, 1046)
  beidouephemeris decodedBeidouEph;    // 1042
  qzssephemeris decodedQzssEph;        // 1044
  // Bit signal id - 1: the lock record of the cell holds what its MSMs gave.
  uint32_t lockSeen[GNSSSYS_NUMBER][msmMaxSatellites];

  // The large tables, last: written before they are read (the signal
  // epochs up to their counts, a lock record once lockSeen has its bit), so
  // RTCM3InitState leaves them alone and a stream without MSMs never
  // touches their pages, a quarter of a megabyte per stream.
  // The multi-signal parts of epochDone and epochNew: satellites of MSMs.
  gnssSignalEpoch signalsDone;
  gnssSignalEpoch signalsNew;
  // Lock times of every cell, for the loss-of-lock indicators.
  msmLockRecord lock[GNSSSYS_NUMBER][msmMaxSatellites][msmMaxSignals];
};

// Results of RTCM3Parser.
enum rtcm3Result {
  RTCM3_NOTHING = 0,          // more bytes needed
  RTCM3_EPOCH = 1,            // epochDone and signalsDone complete, ranges whole
  RTCM3_EPOCH_MODULO = 2,     // the same, values of the last message modulo the ambiguity
  RTCM3_GPSEPHEMERIS = 1019,  // decodedGpsEph filled
  RTCM3_GLONASSEPHEMERIS = 1020,
  RTCM3_BEIDOUEPHEMERIS = 1042,       // decodedBeidouEph filled
  RTCM3_QZSSEPHEMERIS = 1044,         // decodedQzssEph filled
  RTCM3_GALILEOFNAVEPHEMERIS = 1045,  // decodedGalileoEph filled from F/NAV
  RTCM3_GALILEOINAVEPHEMERIS = 1046   // decodedGalileoEph filled from I/NAV
};

// Zero-fills the state and sets the time reference to the given UTC instant
// (seconds since 1970-01-01), converted to GPS time with the leap-second table.
void RTCM3InitState(RTCM3ParserState& state, long long unixUtcSeconds);

// Appends bytes to the assembly buffer, never more than the next frame search
// needs; returns how many were taken (at least one when length > 0). Call
// RTCM3Parser until it returns 0 whenever messageSize >= needBytes.
int RTCM3AppendBytes(RTCM3ParserState& state, const char* bytes, int length);

// Frame search: 1 when a complete, CRC-checked frame starts at message[0],
// 0 when more bytes are needed.
int GetMessage(RTCM3ParserState& state);

// CRC-24Q of RTCM 10403 (polynomial 0x1864CFB, no reflection, no final XOR).
uint32_t CRC24(int length, const unsigned char* data);

// Runs frame searches and parses messages until one yields a result
// (rtcm3Result); 0 when the bytes at hand are used up.
int RTCM3Parser(RTCM3ParserState& state);

// Feeds a chunk of stream bytes to the parser and calls onResult(int result)
// for every result other than RTCM3_NOTHING that the frames in it yield, in
// stream order; the epoch or ephemeris a result names is read from the state
// within the call.
template <typename OnResult>
void RTCM3Feed(RTCM3ParserState& state, const char* bytes, int length, OnResult&& onResult) {
  for (int position = 0; position < length;) {
    position += RTCM3AppendBytes(state, bytes + position, length - position);
    if (state.messageSize < state.needBytes) {
      continue;
    }
    for (int result = RTCM3Parser(state); result != RTCM3_NOTHING; result = RTCM3Parser(state)) {
      onResult(result);
    }
  }
}

// System letter ('G', 'R', 'S') and number of an internal satellite number.
void RTCM3SatelliteId(int internalNumber, char& satSys, int& satNum);

// Output types of an epoch slot, in the order the observation record takes
// them: a primary entry and, for phase, Doppler and strength, a secondary one
// used when the primary holds no value.
enum gnssOutputType {
  GNSSOUT_C1,
  GNSSOUT_C2,
  GNSSOUT_P1,
  GNSSOUT_P2,
  GNSSOUT_L1,
  GNSSOUT_L2,
  GNSSOUT_D1,
  GNSSOUT_D2,
  GNSSOUT_S1,
  GNSSOUT_S2,
  GNSSOUT_NUMBER
};

// The value of an output type in a slot of an epoch; false when neither entry holds one.
bool RTCM3OutputValue(const gnssepoch& epoch, int slot, gnssOutputType type, double& value);

// Calendar helpers. No state: callable from any thread.

// Six ints, as converttime fills them.
struct calendardate {
  int second;
  int minute;
  int hour;
  int day;    // 1..31
  int month;  // 1..12
  int year;
};

// 1 if year is a Gregorian leap year and month is 0 (the whole year) or 2, else 0.
int longyear(int year, int month);

// GPS-UTC in seconds in effect on the given day. Month 13 and day 32 mean the
// day after the end of the year or month.
int gnumleap(int year, int month, int day);

// Replaces the reference GPS week and second of week by the time at which the
// Moscow clock (UTC + 3 h) showed tk (ms of the day) on the day nearest to the
// reference. With fixnumleap non-zero the result is UTC counted in GPS weeks.
void updatetime(int& week, int& secOfWeek, int tk, int fixnumleap);

// Calendar form of a GPS week and second of week, without leap seconds.
void converttime(calendardate& date, int week, int secOfWeek);

#endif
