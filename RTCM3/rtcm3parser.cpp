// RTCM 3 transport layer: frame search, CRC-24Q, message dispatch, and the
// mapping of epoch slots to observation values.
#include "RTCM3/rtcm3parser.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "RTCM3/rtcm3messages.h"
#include "kvtgpstime.h"

namespace {

constexpr unsigned char preamble = 0xD3;
constexpr int headerBytes = 3;  // preamble, 6 reserved bits and the 10-bit length
constexpr int crcBytes = 3;
constexpr uint32_t crc24qPolynomial = 0x1864CFB;
constexpr int messageNumberBits = 12;  // DF002

// Built at compile time: entry b is the CRC of the single byte b, so CRC24 can advance a whole
// byte per lookup instead of eight single-bit steps.
struct crcTable {
  uint32_t entries[256];
  constexpr crcTable() : entries() {
    for (uint32_t byte = 0; byte < 256; ++byte) {
      uint32_t crc = byte << 16;
      for (int bit = 0; bit < 8; ++bit) {
        crc <<= 1;
        if (crc & 0x1000000) {
          // The polynomial includes bit 24, so this XOR also clears the bit just shifted out and
          // keeps crc within 24 bits.
          crc ^= crc24qPolynomial;
        }
      }
      entries[byte] = crc & 0xFFFFFF;
    }
  }
};
constexpr crcTable crc24q;

struct outputEntries {
  int primary;
  int secondary;  // -1: none
};

// Indexed by gnssOutputType.
constexpr outputEntries outputTable[GNSSOUT_NUMBER] = {
    {GNSSENTRY_C1DATA, -1},
    {GNSSENTRY_C2DATA, -1},
    {GNSSENTRY_P1DATA, -1},
    {GNSSENTRY_P2DATA, -1},
    {GNSSENTRY_L1CDATA, GNSSENTRY_L1PDATA},
    {GNSSENTRY_L2CDATA, GNSSENTRY_L2PDATA},
    {GNSSENTRY_D1CDATA, GNSSENTRY_D1PDATA},
    {GNSSENTRY_D2CDATA, GNSSENTRY_D2PDATA},
    {GNSSENTRY_S1CDATA, GNSSENTRY_S1PDATA},
    {GNSSENTRY_S2CDATA, GNSSENTRY_S2PDATA},
};

// Leaves value untouched when it returns false. The test for a negative entry must come first,
// because -1 marks a missing secondary entry and can be neither a shift count nor an index.
bool entryValue(const gnssepoch& epoch, int slot, int entry, double& value) {
  if (entry < 0 || !(epoch.dataFlags[slot] & (1 << entry)) ||
      std::isnan(epoch.measurements[slot][entry])) {
    return false;
  }
  value = epoch.measurements[slot][entry];
  return true;
}

// Relies on GetMessage having just returned 1: the frame starts at message[0] and payloadLength
// belongs to it. The reader spans the payload alone, without header and CRC.
int dispatch(RTCM3ParserState& state) {
  rtcm3BitReader reader(state.message + headerBytes, state.payloadLength);
  const int messageNumber = int(reader.getUnsigned(messageNumberBits));
  switch (messageNumber) {
    case 1001:
    case 1002:
    case 1003:
    case 1004:
      return decodeGpsObservations(state, reader, messageNumber);
    case 1009:
    case 1010:
    case 1011:
    case 1012:
      return decodeGlonassObservations(state, reader, messageNumber);
    case 1019:
      return decodeGpsEphemeris(state, reader);
    case 1020:
      return decodeGlonassEphemeris(state, reader);
    case 1042:
      return decodeBeidouEphemeris(state, reader);
    case 1044:
      return decodeQzssEphemeris(state, reader);
    case 1045:
    case 1046:
      return decodeGalileoEphemeris(state, reader, messageNumber);
    default:
      // MSM1 to MSM7 of each system; 1078-1080 and their like are skipped.
      if (messageNumber >= msmFirstMessage && messageNumber <= msmLastMessage &&
          messageNumber % 10 >= 1 && messageNumber % 10 <= 7) {
        return decodeMsm(state, reader, messageNumber);
      }
      return RTCM3_NOTHING;
  }
}

}  // namespace

uint32_t CRC24(int length, const unsigned char* data) {
  uint32_t crc = 0;
  for (int i = 0; i < length; ++i) {
    // The top byte of the running CRC, XORed with the data byte, selects the entry. From crc 0, a
    // first byte of 0xD3 gives entries[0xD3].
    crc = ((crc << 8) & 0xFFFFFF) ^ crc24q.entries[((crc >> 16) ^ data[i]) & 0xFF];
  }
  return crc;
}

// Nothing may come between or after the large tables that RTCM3InitState leaves alone.
static_assert(offsetof(RTCM3ParserState, signalsNew) ==
              offsetof(RTCM3ParserState, signalsDone) + sizeof(gnssSignalEpoch));
static_assert(offsetof(RTCM3ParserState, lock) ==
              offsetof(RTCM3ParserState, signalsNew) + sizeof(gnssSignalEpoch));
// Tail padding, which is smaller than the alignment, is all that may follow lock; a new member
// placed there would miss the zero fill.
static_assert(sizeof(RTCM3ParserState) - offsetof(RTCM3ParserState, lock) -
                  sizeof(RTCM3ParserState::lock) <
              alignof(RTCM3ParserState));

void RTCM3InitState(RTCM3ParserState& state, long long unixUtcSeconds) {
  std::memset(&state, 0, offsetof(RTCM3ParserState, signalsDone));
  // The zero fill stops short of these two epochs, so their counts and masks are cleared here; the
  // counts mark the rest as unwritten.
  for (gnssSignalEpoch* epoch : {&state.signalsDone, &state.signalsNew}) {
    epoch->numSats = 0;
    epoch->numCells = 0;
    std::memset(epoch->satelliteMask, 0, sizeof(epoch->satelliteMask));
  }
  // GPS-UTC of the current UTC day, from the UTC time counted in GPS weeks.
  const long long utcSinceGpsEpoch = unixUtcSeconds - unixToGpsEpoch;
  calendardate today;
  converttime(today, int(utcSinceGpsEpoch / secondsPerWeek),
              int(utcSinceGpsEpoch % secondsPerWeek));
  const long long gpsSeconds = utcSinceGpsEpoch + gnumleap(today.year, today.month, today.day);
  // Split only after the leap seconds are added, so the sum can carry into the next week: second
  // 604790 plus 18 is 604808, which becomes second 8 of the following week.
  state.gpsWeek = int(gpsSeconds / secondsPerWeek);
  state.gpsTow = int(gpsSeconds % secondsPerWeek);
}

int RTCM3AppendBytes(RTCM3ParserState& state, const char* bytes, int length) {
  if (length <= 0) {
    return 0;
  }
  // Only what the next search needs, so messageSize never exceeds one frame.
  int take = state.needBytes - state.messageSize;
  // Guarantees progress while needBytes is still 0, as after RTCM3InitState. The first byte is
  // then taken alone, the search asks for 3, and the next call takes 2.
  if (take < 1) {
    take = 1;
  }
  const int room = int(sizeof(state.message)) - state.messageSize;
  if (take > room) {
    take = room;
  }
  if (take > length) {
    take = length;
  }
  std::memcpy(state.message + state.messageSize, bytes, take);
  state.messageSize += take;
  return take;
}

// Drops the frame accepted last time, then scans for a preamble whose length and CRC fit. On 1,
// payloadLength is that of the accepted frame; after a 0 it may come from an unfinished or
// rejected candidate.
int GetMessage(RTCM3ParserState& state) {
  const int end = state.messageSize;
  int position = state.skipBytes < end ? state.skipBytes : end;
  state.needBytes = 0;
  state.skipBytes = 0;
  while (end - position >= headerBytes) {
    const unsigned char* frame = state.message + position;
    if (frame[0] != preamble) {
      ++position;
      continue;
    }
    // The six reserved bits are masked off. Bytes 0x00 0x13 after the preamble give a payload of
    // 19 and a frame of 25 bytes.
    state.payloadLength = ((frame[1] & 0x03) << 8) | frame[2];
    const int frameLength = headerBytes + state.payloadLength + crcBytes;
    if (end - position < frameLength) {
      // Counted from the candidate's preamble, which the move below brings to message[0]. A false
      // preamble can therefore hold up the search until as many as 1029 bytes have arrived.
      state.needBytes = frameLength;
      break;
    }
    const unsigned char* crc = frame + headerBytes + state.payloadLength;
    const uint32_t transmitted = (uint32_t(crc[0]) << 16) | (uint32_t(crc[1]) << 8) | crc[2];
    if (CRC24(headerBytes + state.payloadLength, frame) == transmitted) {
      // The frame stays in the buffer for dispatch to read; the next search steps over it.
      state.skipBytes = frameLength;
      break;
    }
    // A false preamble: the real frame may start right behind it.
    ++position;
  }
  // Reached with at most two bytes left over, which may be the start of a header. An accepted or
  // incomplete frame still has at least three bytes here.
  if (end - position < headerBytes) {
    state.needBytes = headerBytes;
  }
  // Source and destination can overlap, hence memmove.
  std::memmove(state.message, state.message + position, end - position);
  state.messageSize = end - position;
  return state.needBytes == 0 ? 1 : 0;
}

// Frames that yield no result, such as unhandled message types or an epoch still being filled, are
// passed over within the loop. Further frames may remain buffered after a result, so callers
// repeat until 0.
int RTCM3Parser(RTCM3ParserState& state) {
  int result = RTCM3_NOTHING;
  while (result == RTCM3_NOTHING && GetMessage(state)) {
    result = dispatch(state);
  }
  return result;
}

// Inverts the internal numbering: 5 gives G 5, 38 gives R 1 and 120 gives S 20.
void RTCM3SatelliteId(int internalNumber, char& satSys, int& satNum) {
  if (internalNumber <= prnGpsEnd) {
    satSys = 'G';
    satNum = internalNumber;
  } else if (internalNumber <= prnGlonassEnd) {
    satSys = 'R';
    satNum = internalNumber - prnGlonassOffset;
  } else {
    satSys = 'S';
    satNum = internalNumber - prnSbasOffset;
  }
}

// The secondary entry is read only if the primary holds nothing, so L1 falls back from C/A to P
// phase. Code ranges have no fallback.
bool RTCM3OutputValue(const gnssepoch& epoch, int slot, gnssOutputType type, double& value) {
  const outputEntries& entries = outputTable[type];
  return entryValue(epoch, slot, entries.primary, value) ||
         entryValue(epoch, slot, entries.secondary, value);
}
