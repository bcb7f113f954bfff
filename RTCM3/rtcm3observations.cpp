// Observation messages 1001-1004 (GPS, SBAS) and 1009-1012 (GLONASS) of
// RTCM 10403, and the assembly of the epochs of the parser state that they
// share with the MSMs.
#include <cstring>

#include "RTCM3/rtcm3messages.h"
#include "kvtconst.h"
#include "kvtgpstime.h"

namespace {

// Header fields.
constexpr int stationIdBits = 12;                      // DF003
constexpr int gpsEpochTimeBits = 30;                   // DF004, ms of the GPS week
constexpr int glonassEpochTimeBits = 27;               // DF034, ms of the Moscow day
constexpr int satelliteCountBits = 5;                  // DF006 / DF036
constexpr int smoothingBits = 4;                       // DF007 + DF008 / DF037 + DF038
constexpr long long gpsEpochTimeLimit = 604800000;     // DF004 range 0..604799999
constexpr long long glonassEpochTimeLimit = 86401000;  // DF034 range 0..86400999 (leap second)

// Satellite fields.
constexpr int satelliteIdBits = 6;       // DF009 / DF038
constexpr int codeIndicatorBits = 1;     // DF010 / DF039
constexpr int channelBits = 5;           // DF040, frequency channel + 7
constexpr int gpsRangeBits = 24;         // DF011
constexpr int glonassRangeBits = 25;     // DF041
constexpr int phaseDifferenceBits = 20;  // DF012, DF018 / DF042, DF048
constexpr int lockTimeBits = 7;          // DF013, DF019 / DF043, DF049
constexpr int gpsAmbiguityBits = 8;      // DF014
constexpr int glonassAmbiguityBits = 7;  // DF044
constexpr int cnrBits = 8;               // DF015, DF020 / DF045, DF050
constexpr int l2CodeIndicatorBits = 2;   // DF016 / DF046
constexpr int rangeDifferenceBits = 14;  // DF017 / DF047

// Scale factors and "not available" markers.
constexpr double rangeUnit = 0.02;                 // m, DF011 DF017 DF041 DF047
constexpr double phaseUnit = 0.0005;               // m, DF012 DF018 DF042 DF048
constexpr double cnrUnit = 0.25;                   // dB-Hz, DF015 DF020 DF045 DF050
constexpr double gpsModulus = 299792.458;          // m, one DF014 unit (light millisecond)
constexpr double glonassModulus = 599584.916;      // m, one DF044 unit (two light milliseconds)
constexpr int64_t phaseInvalid = -524288;          // 0x80000 in DF012 DF018 DF042 DF048
constexpr int64_t rangeDifferenceInvalid = -8192;  // 0x2000 in DF017 DF047

// GLONASS carriers (GLONASS ICD): 1602 / 1246 MHz + k * 9/16 / 7/16 MHz; the
// GPS ones are those of t_CST.
constexpr double glonassL1Base = 1602e6;
constexpr double glonassL1Step = 0.5625e6;
constexpr double glonassL2Base = 1246e6;
constexpr double glonassL2Step = 0.4375e6;

// Satellite ids.
constexpr int gpsIdLast = 32;
constexpr int glonassSlotLast = 24;

struct signalSet {
  int code;
  int phase;
  int strength;
};
constexpr signalSet l1CA{GNSSENTRY_C1DATA, GNSSENTRY_L1CDATA, GNSSENTRY_S1CDATA};
constexpr signalSet l1P{GNSSENTRY_P1DATA, GNSSENTRY_L1PDATA, GNSSENTRY_S1PDATA};
constexpr signalSet l2CA{GNSSENTRY_C2DATA, GNSSENTRY_L2CDATA, GNSSENTRY_S2CDATA};
constexpr signalSet l2P{GNSSENTRY_P2DATA, GNSSENTRY_L2PDATA, GNSSENTRY_S2PDATA};

// What a message type carries per satellite.
struct messageLayout {
  bool glonass;
  bool ambiguityAndL1Cnr;  // 1002 1004 / 1010 1012
  bool l2;                 // 1003 1004 / 1011 1012
  bool l2Cnr;              // 1004 / 1012
};

constexpr int satelliteBits(const messageLayout& layout) {
  int bits = satelliteIdBits + codeIndicatorBits + (layout.glonass ? channelBits : 0) +
             (layout.glonass ? glonassRangeBits : gpsRangeBits) + phaseDifferenceBits +
             lockTimeBits;
  if (layout.ambiguityAndL1Cnr) {
    bits += (layout.glonass ? glonassAmbiguityBits : gpsAmbiguityBits) + cnrBits;
  }
  if (layout.l2) {
    bits += l2CodeIndicatorBits + rangeDifferenceBits + phaseDifferenceBits + lockTimeBits;
  }
  if (layout.l2Cnr) {
    bits += cnrBits;
  }
  return bits;
}

// Message number minus 1001 (GPS) or 1009 (GLONASS) indexes the layouts.
constexpr messageLayout gpsLayouts[4] = {
    {false, false, false, false},
    {false, true, false, false},
    {false, false, true, false},
    {false, true, true, true},
};
constexpr messageLayout glonassLayouts[4] = {
    {true, false, false, false},
    {true, true, false, false},
    {true, false, true, false},
    {true, true, true, true},
};

// One satellite as decoded, before it joins the epoch.
struct satelliteObservation {
  int satellite;  // internal number; 0 when the satellite is dropped
  int dataFlags;
  double measurements[GNSSENTRY_NUMBER];
  int snrL1;
  int snrL2;
  bool ambiguity;  // a non-zero L1 modulus ambiguity was added
};

// Raw CNR (0.25 dB-Hz) to the signal strength 1..9.
int mappedStrength(uint64_t raw) {
  if (raw > 159) {
    return 9;
  }
  if (raw < 16) {
    return 1;
  }
  return int(raw / 16);
}

void setEntry(satelliteObservation& sat, int entry, double value) {
  sat.measurements[entry] = value;
  sat.dataFlags |= 1 << entry;
}

bool hasEntry(const satelliteObservation& sat, int entry) {
  return (sat.dataFlags & (1 << entry)) != 0;
}

int internalNumber(int id, bool glonass) {
  if (glonass) {
    return id >= 1 && id <= glonassSlotLast ? id + prnGlonassOffset : 0;
  }
  if (id >= 1 && id <= gpsIdLast) {
    return id;
  }
  // Ids 33..39 are reserved; 0 names no satellite.
  return id >= sbasIdFirst ? id + sbasIdOffset : 0;
}

// Fills sat; of its measurements only the entries flagged in dataFlags are set.
void decodeSatellite(rtcm3BitReader& reader, const messageLayout& layout,
                     satelliteObservation& sat) {
  sat.dataFlags = 0;
  sat.snrL1 = 0;
  sat.snrL2 = 0;
  sat.ambiguity = false;
  const int id = int(reader.getUnsigned(satelliteIdBits));
  sat.satellite = internalNumber(id, layout.glonass);
  const signalSet& l1 = reader.getFlag() ? l1P : l1CA;
  double lambda1 = t_CST::lambda1;
  double lambda2 = t_CST::lambda2;
  double modulus = gpsModulus;
  if (layout.glonass) {
    const int k = int(reader.getUnsigned(channelBits)) - glonassChannelOffset;
    lambda1 = t_CST::c / (glonassL1Base + k * glonassL1Step);
    lambda2 = t_CST::c / (glonassL2Base + k * glonassL2Step);
    modulus = glonassModulus;
  }
  const double l1Range =
      double(reader.getUnsigned(layout.glonass ? glonassRangeBits : gpsRangeBits)) * rangeUnit;
  // The pseudorange stands even when the phase is marked invalid (DF012, DF042).
  setEntry(sat, l1.code, l1Range);
  const int64_t l1PhaseDifference = reader.getSigned(phaseDifferenceBits);
  if (l1PhaseDifference != phaseInvalid) {
    setEntry(sat, l1.phase, l1Range + double(l1PhaseDifference) * phaseUnit);
  }
  reader.skip(lockTimeBits);

  double ambiguity = 0.0;
  if (layout.ambiguityAndL1Cnr) {
    const uint64_t n = reader.getUnsigned(layout.glonass ? glonassAmbiguityBits : gpsAmbiguityBits);
    ambiguity = double(n) * modulus;
    if (n != 0) {
      sat.measurements[l1.code] += ambiguity;
      if (hasEntry(sat, l1.phase)) {
        sat.measurements[l1.phase] += ambiguity;
      }
      sat.ambiguity = true;
    }
    const uint64_t cnr = reader.getUnsigned(cnrBits);
    if (cnr != 0) {
      setEntry(sat, l1.strength, double(cnr) * cnrUnit);
      sat.snrL1 = mappedStrength(cnr);
    }
  }
  if (hasEntry(sat, l1.phase)) {
    sat.measurements[l1.phase] /= lambda1;
  }

  if (!layout.l2) {
    return;
  }
  const signalSet& l2 = reader.getUnsigned(l2CodeIndicatorBits) == 0 ? l2CA : l2P;
  const int64_t rangeDifference = reader.getSigned(rangeDifferenceBits);
  if (rangeDifference != rangeDifferenceInvalid) {
    setEntry(sat, l2.code, l1Range + double(rangeDifference) * rangeUnit + ambiguity);
  }
  const int64_t l2PhaseDifference = reader.getSigned(phaseDifferenceBits);
  if (l2PhaseDifference != phaseInvalid) {
    setEntry(sat, l2.phase, l1Range + double(l2PhaseDifference) * phaseUnit + ambiguity);
  }
  reader.skip(lockTimeBits);
  if (layout.l2Cnr) {
    const uint64_t cnr = reader.getUnsigned(cnrBits);
    if (cnr != 0) {
      setEntry(sat, l2.strength, double(cnr) * cnrUnit);
      sat.snrL2 = mappedStrength(cnr);
    }
  }
  if (hasEntry(sat, l2.phase)) {
    sat.measurements[l2.phase] /= lambda2;
  }
}

// Puts a satellite into the epoch under construction: into its own slot when
// an earlier message of the instant already carried it, else behind the
// others while there is room.
void storeSatellite(gnssepoch& epoch, const satelliteObservation& sat) {
  int slot = 0;
  while (slot < epoch.numSats && epoch.satellites[slot] != sat.satellite) {
    ++slot;
  }
  if (slot == epoch.numSats) {
    if (epoch.numSats == gnssMaxSats) {
      return;
    }
    ++epoch.numSats;
  }
  epoch.satellites[slot] = sat.satellite;
  epoch.dataFlags[slot] = sat.dataFlags;
  for (int entry = 0; entry < GNSSENTRY_NUMBER; ++entry) {
    epoch.measurements[slot][entry] = hasEntry(sat, entry) ? sat.measurements[entry] : 0.0;
  }
  epoch.snrL1[slot] = sat.snrL1;
  epoch.snrL2[slot] = sat.snrL2;
}

// The satellites of one message into the epoch, then the epoch's completion.
int decodeSatellites(RTCM3ParserState& state, rtcm3BitReader& reader, const messageLayout& layout,
                     int satelliteCount, bool synchronous, bool completedByNewTime) {
  bool anyAmbiguity = false;
  satelliteObservation sat;
  for (int i = 0; i < satelliteCount; ++i) {
    decodeSatellite(reader, layout, sat);
    if (sat.satellite != 0) {
      storeSatellite(state.epochNew, sat);
      anyAmbiguity = anyAmbiguity || sat.ambiguity;
    }
  }
  return endOfMessage(state, synchronous, completedByNewTime, anyAmbiguity);
}

// The rest of the message must hold every announced satellite; a truncated
// message is dropped before it touches the epoch.
bool satellitesFit(const rtcm3BitReader& reader, const messageLayout& layout, int count) {
  return !reader.overrun() && reader.bitsLeft() >= count * satelliteBits(layout);
}

}  // namespace

void followGpsSecond(RTCM3ParserState& state, int secondOfWeek) {
  // A time more than a day before the reference lies in the next week; one
  // more than six days after it lies in the previous one.
  constexpr long rolloverWindow = secondsPerDay;
  const int sinceReference = secondOfWeek - state.gpsTow;
  if (sinceReference < -rolloverWindow) {
    ++state.gpsWeek;
  } else if (sinceReference >= secondsPerWeek - rolloverWindow) {
    --state.gpsWeek;
  }
  state.gpsTow = secondOfWeek;
}

void completeEpoch(RTCM3ParserState& state) {
  state.epochDone = state.epochNew;
  std::memset(&state.epochNew, 0, sizeof(state.epochNew));
  completeSignalEpoch(state);
}

bool beginEpoch(RTCM3ParserState& state, double timeOfWeek) {
  gnssepoch& epoch = state.epochNew;
  bool completedByNewTime = false;
  if (epoch.week != 0 && (epoch.timeOfWeek != timeOfWeek || epoch.week != state.gpsWeek)) {
    completeEpoch(state);
    completedByNewTime = true;
  }
  epoch.timeOfWeek = timeOfWeek;
  epoch.week = state.gpsWeek;
  return completedByNewTime;
}

int endOfMessage(RTCM3ParserState& state, bool synchronous, bool completedByNewTime,
                 bool wholeRanges) {
  if (!synchronous && !completedByNewTime) {
    completeEpoch(state);
  }
  if (!synchronous || completedByNewTime) {
    return wholeRanges ? RTCM3_EPOCH : RTCM3_EPOCH_MODULO;
  }
  return RTCM3_NOTHING;
}

int decodeGpsObservations(RTCM3ParserState& state, rtcm3BitReader& reader, int messageNumber) {
  const messageLayout& layout = gpsLayouts[messageNumber - 1001];
  reader.skip(stationIdBits);
  const long long epochTime = (long long)reader.getUnsigned(gpsEpochTimeBits);
  const bool synchronous = reader.getFlag();
  const int satelliteCount = int(reader.getUnsigned(satelliteCountBits));
  reader.skip(smoothingBits);
  if (epochTime >= gpsEpochTimeLimit || !satellitesFit(reader, layout, satelliteCount)) {
    return RTCM3_NOTHING;
  }

  followGpsSecond(state, int(epochTime / 1000));
  const bool completedByNewTime = beginEpoch(state, double(epochTime));
  return decodeSatellites(state, reader, layout, satelliteCount, synchronous, completedByNewTime);
}

int decodeGlonassObservations(RTCM3ParserState& state, rtcm3BitReader& reader, int messageNumber) {
  const messageLayout& layout = glonassLayouts[messageNumber - 1009];
  reader.skip(stationIdBits);
  const long long epochTime = (long long)reader.getUnsigned(glonassEpochTimeBits);
  const bool synchronous = reader.getFlag();
  const int satelliteCount = int(reader.getUnsigned(satelliteCountBits));
  reader.skip(smoothingBits);
  if (epochTime >= glonassEpochTimeLimit || !satellitesFit(reader, layout, satelliteCount)) {
    return RTCM3_NOTHING;
  }

  updatetime(state.gpsWeek, state.gpsTow, int(epochTime), 0);
  // The milliseconds of the epoch time stay, as in the GPS messages.
  const double timeOfWeek = double(state.gpsTow) * 1000.0 + double(epochTime % 1000);
  const bool completedByNewTime = beginEpoch(state, timeOfWeek);
  return decodeSatellites(state, reader, layout, satelliteCount, synchronous, completedByNewTime);
}
