// The two forms of one synchronised observation: binary record and ASCII line.
#include "kvtobsrecord.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "kvtfixed.h"

namespace {

// Offsets of the binary record (int32 and 4-byte aligned doubles, 32-bit x86).
constexpr int offFlags = 0;
constexpr int offStatID = 4;
constexpr int offSatSys = 25;
constexpr int offSatNum = 28;
constexpr int offSlot = 32;
constexpr int offGPSWeek = 36;
constexpr int offGPSWeeks = 40;
constexpr int offC1 = 48;
constexpr int offSNR1 = 112;
constexpr int offSNR2 = 116;
constexpr int statIDSize = 21;
static_assert(sizeof(t_obsBlock::StatID) == statIDSize, "StatID is 20 characters and a NUL");
static_assert(offSNR2 + 4 == obsRecordSize, "record ends with SNR2");

// Little-endian whatever the host; a little-endian host copies its own bytes.
constexpr bool hostIsLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

void putInt32(char* at, int value) {
  const auto bits = static_cast<std::uint32_t>(value);
  if (hostIsLittleEndian) {
    std::memcpy(at, &bits, sizeof(bits));
    return;
  }
  for (int i = 0; i < 4; ++i) {
    at[i] = static_cast<char>((bits >> (8 * i)) & 0xff);
  }
}

void putDouble(char* at, double value) {
  std::uint64_t bits;
  static_assert(sizeof(bits) == sizeof(value), "IEEE 754 binary64");
  std::memcpy(&bits, &value, sizeof(bits));
  if (hostIsLittleEndian) {
    std::memcpy(at, &bits, sizeof(bits));
    return;
  }
  for (int i = 0; i < 8; ++i) {
    at[i] = static_cast<char>((bits >> (8 * i)) & 0xff);
  }
}

// Builds the ASCII line in place. Numbers come out as printf's "%d" and
// "%*.*f" give them, correctly rounded, without printf's cost per call.
class t_lineWriter {
 public:
  explicit t_lineWriter(char* line) : begin(line), pos(line) {}

  void put(char c) { *pos++ = c; }

  void putText(const char* text, int length) {
    std::memcpy(pos, text, length);
    pos += length;
  }

  void putInt(int value) { pos = std::to_chars(pos, pos + intChars, value).ptr; }

  // "%02d"
  void putTwoDigits(int value) {
    if (value >= 0 && value < 10) {
      put('0');
    }
    putInt(value);
  }

  // "%4d"
  void putIntRight(int value, int width) {
    char digits[intChars];
    const int length = int(std::to_chars(digits, digits + intChars, value).ptr - digits);
    putRight(digits, length, width);
  }

  // "%14.3f" and the like
  void putFixedRight(double value, int precision, int width) {
    if (formatFixedRight(pos, width, value, precision)) {
      pos += width;
      return;
    }
    // Wider than the field: printf widens it.
    char digits[fixedChars];
    const int length = int(formatFixed(digits, digits + fixedChars, value, precision) - digits);
    putRight(digits, length, width);
  }

  int length() const { return int(pos - begin); }

 private:
  static constexpr int intChars = 12;
  static constexpr int fixedChars = 330;

  void putRight(const char* text, int length, int width) {
    for (int i = length; i < width; ++i) {
      put(' ');
    }
    putText(text, length);
  }

  char* begin;
  char* pos;
};

constexpr int weekWidth = 4;
constexpr int valueWidth = 14;
constexpr int secondsPrecision = 7;
constexpr int valuePrecision = 3;

}  // namespace

void serializeObservation(const t_obsBlock& obs, t_obsRecord& record) {
  serializeObservation(obs, record.data());
}

void serializeObservation(const t_obsBlock& obs, char* out) {
  std::memset(out, 0, obsRecordSize);
  putInt32(out + offFlags, obs.flags);
  // Up to the NUL only: the rest of the field stays zero whatever the array holds.
  std::memcpy(out + offStatID, obs.StatID, strnlen(obs.StatID, statIDSize - 1));
  out[offSatSys] = obs.satSys;
  putInt32(out + offSatNum, obs.satNum);
  putInt32(out + offSlot, obs.slot);
  putInt32(out + offGPSWeek, obs.GPSWeek);
  putDouble(out + offGPSWeeks, obs.GPSWeeks);
  const double values[] = {obs.C1, obs.C2, obs.P1, obs.P2, obs.L1, obs.L2, obs.S1, obs.S2};
  for (int i = 0; i < 8; ++i) {
    putDouble(out + offC1 + 8 * i, values[i]);
  }
  putInt32(out + offSNR1, obs.SNR1);
  putInt32(out + offSNR2, obs.SNR2);
}

int formatObservationLine(const t_obsBlock& obs, char* line) {
  t_lineWriter out(line);
  out.putText(obs.StatID, int(strnlen(obs.StatID, sizeof(obs.StatID))));
  out.put(' ');
  out.put(obs.satSys);
  out.putTwoDigits(obs.satNum);
  out.put(' ');
  out.putIntRight(obs.GPSWeek, weekWidth);
  out.put(' ');
  out.putFixedRight(obs.GPSWeeks, secondsPrecision, valueWidth);
  for (double value : {obs.C1, obs.C2, obs.P1, obs.P2, obs.L1, obs.L2, obs.S1, obs.S2}) {
    out.put(' ');
    out.putFixedRight(value, valuePrecision, valueWidth);
  }
  out.put(' ');
  out.putInt(obs.SNR1);
  out.put(' ');
  out.putInt(obs.SNR2);
  out.put('\n');
  return out.length();
}
