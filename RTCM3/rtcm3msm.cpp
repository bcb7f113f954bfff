// MSM1-MSM7 of RTCM 10403.3 (messages 1071-1137): header and masks,
// satellite and signal data, the epoch time of each system, loss of lock,
// and the merge of a message into the multi-signal part of the epoch.
#include <cstring>

#include "RTCM3/rtcm3messages.h"
#include "kvtconst.h"
#include "kvtgpstime.h"

namespace {

// Header (RTCM 10403.3 table 3.5-78).
constexpr int stationIdBits = 12;       // DF003
constexpr int epochTimeBits = 30;       // DF004 GPS, DF248 Galileo, DF427 BeiDou, DF428 QZSS, ...
constexpr int glonassDayBits = 3;       // DF416, 0 Sunday .. 6 Saturday, 7 not known
constexpr int glonassTimeBits = 27;     // DF034, ms of the Moscow day
constexpr int multipleMessageBits = 1;  // DF393: more MSMs of the instant follow
// DF409 IODS, DF001 reserved, DF411 clock steering, DF412 external clock,
// DF417 smoothing indicator, DF418 smoothing interval.
constexpr int unusedHeaderBits = 3 + 7 + 2 + 2 + 1 + 3;
constexpr int satelliteMaskBits = 64;  // DF394
constexpr int signalMaskBits = 32;     // DF395

constexpr long long weekMs = secondsPerWeek * 1000LL;
constexpr long long dayMs = secondsPerDay * 1000LL;
constexpr long long glonassTimeLimit = dayMs + 1000;  // DF034 0..86400999 (leap second)
constexpr long long moscowAheadMs = moscowAheadOfUtc * 1000LL;
constexpr uint64_t glonassDayUnknown = 7;
constexpr long long beidouBehindGpsMs = 14000;  // BDT = GPS - 14 s

// Satellite data (table 3.5-79).
constexpr int roughRangeBits = 8;         // DF397, whole ms
constexpr int extendedInfoBits = 4;       // DF419 for GLONASS: frequency channel + 7
constexpr int roughRangeModuloBits = 10;  // DF398, 2^-10 ms
constexpr int roughRateBits = 14;         // DF399, m/s
constexpr uint64_t roughRangeInvalid = 255;
constexpr int64_t roughRateInvalid = -8192;
constexpr uint64_t glonassChannelLastKnown = 13;  // DF419 14 and 15: channel not known

// Signal data (table 3.5-80): widths, units and "not available" markers.
constexpr int finePseudorangeBits = 15;                 // DF400, 2^-24 ms
constexpr int finePhaseBits = 22;                       // DF401, 2^-29 ms
constexpr int lockBits = 4;                             // DF402
constexpr int halfCycleBits = 1;                        // DF420
constexpr int cnrBits = 6;                              // DF403, dB-Hz
constexpr int fineRateBits = 15;                        // DF404, 0.0001 m/s
constexpr int finePseudorangeExtBits = 20;              // DF405, 2^-29 ms
constexpr int finePhaseExtBits = 24;                    // DF406, 2^-31 ms
constexpr int lockExtBits = 10;                         // DF407
constexpr int cnrExtBits = 10;                          // DF408, 2^-4 dB-Hz
constexpr int64_t finePseudorangeInvalid = -16384;      // DF400
constexpr int64_t finePhaseInvalid = -2097152;          // DF401
constexpr int64_t fineRateInvalid = -16384;             // DF404
constexpr int64_t finePseudorangeExtInvalid = -524288;  // DF405
constexpr int64_t finePhaseExtInvalid = -8388608;       // DF406
constexpr uint64_t cnrInvalid = 0;                      // DF403, DF408

constexpr double roughModuloUnit = p2(-10);  // ms
constexpr double finePseudorangeUnit = p2(-24);
constexpr double finePhaseUnit = p2(-29);
constexpr double finePseudorangeExtUnit = p2(-29);
constexpr double finePhaseExtUnit = p2(-31);
constexpr double fineRateUnit = 0.0001;  // m/s
constexpr double cnrUnit = 1.0;          // dB-Hz
constexpr double cnrExtUnit = p2(-4);
const double metresPerMs = t_CST::c / 1000.0;

// DF402: indicator i >= 1 means a lock time of at least 2^(i + 4) ms.
constexpr int lockShift = 4;
constexpr uint32_t lockIndicatorLast = 15;
// DF407: 0..63 count ms; each further run of 32 values doubles the step; 704
// means 67108864 ms or more; 705..1023 are reserved.
constexpr uint32_t lockExtLinear = 64;
constexpr uint32_t lockExtRun = 32;
constexpr uint32_t lockExtLast = 704;
constexpr uint32_t lockUnbounded = 0xFFFFFFFFu;

// What the MSMs of one number carry (RTCM 10403.3 tables 3.5-81 to 3.5-87).
struct msmLayout {
  bool roughWholeMs;  // DF397: ranges whole, not modulo 1 ms (MSM4-MSM7)
  bool extended;      // DF419, DF399 and DF404 (MSM5, MSM7)
  int rangeBits;      // fine pseudorange DF400 / DF405, 0 none
  int phaseBits;      // fine phase range DF401 / DF406 with DF420, 0 none
  int lockBits;       // DF402 / DF407
  int cnrBits;        // DF403 / DF408
};

constexpr msmLayout layouts[8] = {
    {false, false, 0, 0, 0, 0},                                                        // none
    {false, false, finePseudorangeBits, 0, 0, 0},                                      // MSM1
    {false, false, 0, finePhaseBits, lockBits, 0},                                     // MSM2
    {false, false, finePseudorangeBits, finePhaseBits, lockBits, 0},                   // MSM3
    {true, false, finePseudorangeBits, finePhaseBits, lockBits, cnrBits},              // MSM4
    {true, true, finePseudorangeBits, finePhaseBits, lockBits, cnrBits},               // MSM5
    {true, false, finePseudorangeExtBits, finePhaseExtBits, lockExtBits, cnrExtBits},  // MSM6
    {true, true, finePseudorangeExtBits, finePhaseExtBits, lockExtBits, cnrExtBits},   // MSM7
};

constexpr int satelliteBits(const msmLayout& layout) {
  return (layout.roughWholeMs ? roughRangeBits : 0) + (layout.extended ? extendedInfoBits : 0) +
         roughRangeModuloBits + (layout.extended ? roughRateBits : 0);
}

constexpr int cellBits(const msmLayout& layout) {
  return layout.rangeBits + layout.phaseBits + (layout.phaseBits > 0 ? halfCycleBits : 0) +
         layout.lockBits + layout.cnrBits + (layout.extended ? fineRateBits : 0);
}

// One message as read, before it joins the epoch.
struct msmMessage {
  int numSats;
  int numSignals;
  int numCells;
  int satelliteIds[msmMaxSatellites];
  int signalIds[msmMaxSignals];
  uint64_t roughMs[msmMaxSatellites];
  uint64_t roughModulo[msmMaxSatellites];
  uint64_t extendedInfo[msmMaxSatellites];
  int64_t roughRate[msmMaxSatellites];
  int cellSatellite[msmMaxCells];  // index in satelliteIds
  int cellSignal[msmMaxCells];     // index in signalIds
  int64_t fineRange[msmMaxCells];
  int64_t finePhase[msmMaxCells];
  uint64_t lock[msmMaxCells];
  uint64_t halfCycle[msmMaxCells];
  uint64_t cnr[msmMaxCells];
  int64_t fineRate[msmMaxCells];
};

int maskIds(uint64_t mask, int bits, int* ids) {
  int count = 0;
  for (int bit = 0; bit < bits; ++bit) {
    if ((mask >> (bits - 1 - bit)) & 1) {
      ids[count++] = bit + 1;
    }
  }
  return count;
}

void readUnsigned(rtcm3BitReader& reader, int bits, int count, uint64_t* values) {
  for (int i = 0; i < count; ++i) {
    values[i] = reader.getUnsigned(bits);
  }
}

void readSigned(rtcm3BitReader& reader, int bits, int count, int64_t* values) {
  for (int i = 0; i < count; ++i) {
    values[i] = reader.getSigned(bits);
  }
}

// Masks and data of the message after its header; false when the masks
// promise more cells than the standard allows or the payload holds.
bool readBody(rtcm3BitReader& reader, const msmLayout& layout, msmMessage& m) {
  m.numSats = maskIds(reader.getUnsigned(satelliteMaskBits), satelliteMaskBits, m.satelliteIds);
  m.numSignals = maskIds(reader.getUnsigned(signalMaskBits), signalMaskBits, m.signalIds);
  const int maskCells = m.numSats * m.numSignals;
  if (reader.overrun() || maskCells > msmMaxCells || reader.bitsLeft() < maskCells) {
    return false;
  }
  const uint64_t cellMask = maskCells > 0 ? reader.getUnsigned(maskCells) : 0;
  m.numCells = 0;
  for (int cell = 0; cell < maskCells; ++cell) {
    if ((cellMask >> (maskCells - 1 - cell)) & 1) {
      m.cellSatellite[m.numCells] = cell / m.numSignals;
      m.cellSignal[m.numCells] = cell % m.numSignals;
      ++m.numCells;
    }
  }
  if (reader.bitsLeft() < m.numSats * satelliteBits(layout) + m.numCells * cellBits(layout)) {
    return false;
  }

  const int n = m.numSats;
  if (layout.roughWholeMs) {
    readUnsigned(reader, roughRangeBits, n, m.roughMs);
  } else {
    std::memset(m.roughMs, 0, sizeof(m.roughMs));
  }
  if (layout.extended) {
    readUnsigned(reader, extendedInfoBits, n, m.extendedInfo);
  }
  readUnsigned(reader, roughRangeModuloBits, n, m.roughModulo);
  if (layout.extended) {
    readSigned(reader, roughRateBits, n, m.roughRate);
  }

  const int c = m.numCells;
  if (layout.rangeBits > 0) {
    readSigned(reader, layout.rangeBits, c, m.fineRange);
  }
  if (layout.phaseBits > 0) {
    readSigned(reader, layout.phaseBits, c, m.finePhase);
    readUnsigned(reader, layout.lockBits, c, m.lock);
    readUnsigned(reader, halfCycleBits, c, m.halfCycle);
  }
  if (layout.cnrBits > 0) {
    readUnsigned(reader, layout.cnrBits, c, m.cnr);
  }
  if (layout.extended) {
    readSigned(reader, fineRateBits, c, m.fineRate);
  }
  return !reader.overrun();
}

// Bounds of the lock time of an indicator, ms; false for a reserved value.
bool lockBounds(int bits, uint64_t indicator, uint32_t& minimum, uint32_t& maximum) {
  if (bits == lockBits) {
    minimum = indicator == 0 ? 0 : uint32_t(1) << (indicator + lockShift);
    maximum =
        indicator == lockIndicatorLast ? lockUnbounded : uint32_t(1) << (indicator + lockShift + 1);
    return true;
  }
  if (indicator > lockExtLast) {
    return false;
  }
  const auto extMinimum = [](uint64_t i) -> uint32_t {
    if (i < lockExtLinear) {
      return uint32_t(i);
    }
    const uint32_t run = uint32_t(i / lockExtRun) - 1;
    return (uint32_t(i) - lockExtRun * run) << run;
  };
  minimum = extMinimum(indicator);
  maximum = indicator == lockExtLast ? lockUnbounded : extMinimum(indicator + 1);
  return true;
}

// Lost lock since the previous observation of the cell: the lock time went
// down, or the lock began after that observation.
bool lostLock(msmLockRecord& record, uint32_t nowMs, int bits, uint64_t indicator) {
  uint32_t minimum = 0;
  uint32_t maximum = 0;
  if (!lockBounds(bits, indicator, minimum, maximum)) {
    record.seen = 0;
    return false;
  }
  const bool lost = record.seen != 0 &&
                    (minimum < record.minimumLockMs || maximum <= uint32_t(nowMs - record.timeMs));
  record.timeMs = nowMs;
  record.minimumLockMs = minimum;
  record.seen = 1;
  return lost;
}

// The GPS time of the message into the time reference; timeOfWeek in GPS ms
// of the reference's week. false, the reference untouched, for an epoch time
// out of range.
bool followMessageTime(RTCM3ParserState& state, gnssSystem system, uint64_t glonassDay,
                       long long epochTime, double& timeOfWeek) {
  if (system == GNSSSYS_GLONASS) {
    if (epochTime >= glonassTimeLimit || glonassDay > glonassDayUnknown) {
      return false;
    }
    if (glonassDay == glonassDayUnknown) {
      // The day nearest to the reference, as for 1009-1012.
      updatetime(state.gpsWeek, state.gpsTow, int(epochTime), 0);
    } else {
      calendardate today;
      converttime(today, state.gpsWeek, state.gpsTow);
      const long long leapMs = gnumleap(today.year, today.month, today.day) * 1000LL;
      long long gpsMs = (long long)glonassDay * dayMs + epochTime - moscowAheadMs + leapMs;
      gpsMs = ((gpsMs % weekMs) + weekMs) % weekMs;
      followGpsSecond(state, int(gpsMs / 1000));
    }
    timeOfWeek = double(state.gpsTow) * 1000.0 + double(epochTime % 1000);
    return true;
  }
  if (epochTime >= weekMs) {
    return false;
  }
  long long gpsMs = epochTime;
  if (system == GNSSSYS_BEIDOU) {
    gpsMs = (gpsMs + beidouBehindGpsMs) % weekMs;
  }
  followGpsSecond(state, int(gpsMs / 1000));
  timeOfWeek = double(gpsMs);
  return true;
}

// Index of the message's satellite in the epoch, added when new; -1 when the
// epoch is full. existed tells whether an earlier message of the instant had it.
int epochSatellite(gnssSignalEpoch& epoch, gnssSystem system, int id, bool& existed) {
  const uint64_t bit = uint64_t(1) << (id - 1);
  existed = (epoch.satelliteMask[system] & bit) != 0;
  if (existed) {
    for (int i = 0; i < epoch.numSats; ++i) {
      if (epoch.satellites[i].systemIndex == system && epoch.satellites[i].id == id) {
        return i;
      }
    }
  }
  if (epoch.numSats == signalEpochMaxSatellites) {
    return -1;
  }
  gnssSatellite& sat = epoch.satellites[epoch.numSats];
  sat.system = msmSystemLetter(system);
  sat.number = msmSatelliteNumber(system, id);
  sat.systemIndex = system;
  sat.id = id;
  sat.glonassChannel = glonassChannelUnknown;
  epoch.satelliteMask[system] |= bit;
  return epoch.numSats++;
}

// The cell of a satellite and signal in the epoch: the one an earlier message
// of the instant gave, to be replaced, or a new one; null when the epoch is full.
gnssSignal* epochCell(gnssSignalEpoch& epoch, int satellite, bool existed, int signalId) {
  if (existed) {
    for (int i = 0; i < epoch.numCells; ++i) {
      gnssSignal& cell = epoch.cells[i];
      if (cell.satellite == satellite && cell.signalId == signalId) {
        return &cell;
      }
    }
  }
  if (epoch.numCells == signalEpochMaxCells) {
    return nullptr;
  }
  return &epoch.cells[epoch.numCells++];
}

// The frequency channel of a GLONASS satellite: from the message's satellite
// data, which also updates the table, else from the table (MSM or 1020).
int glonassChannelOf(RTCM3ParserState& state, const msmLayout& layout, const msmMessage& m, int s) {
  const int slotIndex = m.satelliteIds[s] - 1;
  const uint64_t bit = uint64_t(1) << slotIndex;
  if (layout.extended && m.extendedInfo[s] <= glonassChannelLastKnown) {
    state.glonassChannel[slotIndex] = int8_t(int(m.extendedInfo[s]) - glonassChannelOffset);
    state.glonassChannelKnown |= bit;
  }
  return (state.glonassChannelKnown & bit) ? state.glonassChannel[slotIndex]
                                           : glonassChannelUnknown;
}

// The values of one cell. Each field holding its "not available" marker, a
// satellite without rough range and a carrier not known leave their values out.
void decodeCell(RTCM3ParserState& state, gnssSystem system, const msmLayout& layout,
                const msmMessage& m, int cell, int channel, uint32_t nowMs, t_signalObs& obs) {
  const int s = m.cellSatellite[cell];
  const int signalId = m.signalIds[m.cellSignal[cell]];
  std::memset(&obs, 0, sizeof(obs));
  msmSignalCode(system, signalId, obs.band, obs.attribute);
  const double frequency = msmCarrierFrequency(system, signalId, channel);
  const bool roughValid = !layout.roughWholeMs || m.roughMs[s] != roughRangeInvalid;
  const double roughMs = double(m.roughMs[s]) + double(m.roughModulo[s]) * roughModuloUnit;
  const bool extendedResolution = layout.rangeBits == finePseudorangeExtBits;

  if (layout.rangeBits > 0) {
    obs.carried |= obsKindCode;
    const int64_t fine = m.fineRange[cell];
    if (roughValid &&
        fine != (extendedResolution ? finePseudorangeExtInvalid : finePseudorangeInvalid)) {
      const double unit = extendedResolution ? finePseudorangeExtUnit : finePseudorangeUnit;
      obs.code = (roughMs + double(fine) * unit) * metresPerMs;
      obs.valid |= obsKindCode;
    }
  }
  if (layout.phaseBits > 0) {
    obs.carried |= obsKindPhase;
    const int64_t fine = m.finePhase[cell];
    if (roughValid && frequency > 0.0 &&
        fine != (extendedResolution ? finePhaseExtInvalid : finePhaseInvalid)) {
      const double unit = extendedResolution ? finePhaseExtUnit : finePhaseUnit;
      // Light milliseconds times the carrier in cycles per ms.
      obs.phase = (roughMs + double(fine) * unit) * frequency / 1000.0;
      obs.valid |= obsKindPhase;
    }
    if (m.halfCycle[cell] != 0) {
      obs.lli |= lliHalfCycle;
    }
    const int satelliteIndex = m.satelliteIds[s] - 1;
    msmLockRecord& record = state.lock[system][satelliteIndex][signalId - 1];
    uint32_t& seen = state.lockSeen[system][satelliteIndex];
    const uint32_t signalBit = 1u << (signalId - 1);
    if (!(seen & signalBit)) {
      record = msmLockRecord{};  // its first observation since the state was made
      seen |= signalBit;
    }
    if (lostLock(record, nowMs, layout.lockBits, m.lock[cell])) {
      obs.lli |= lliLossOfLock;
    }
  }
  if (layout.extended) {
    obs.carried |= obsKindDoppler;
    const int64_t fine = m.fineRate[cell];
    if (m.roughRate[s] != roughRateInvalid && fine != fineRateInvalid && frequency > 0.0) {
      const double rate = double(m.roughRate[s]) + double(fine) * fineRateUnit;
      // A range that grows lowers the received frequency.
      obs.doppler = -rate * frequency / t_CST::c;
      obs.valid |= obsKindDoppler;
    }
  }
  if (layout.cnrBits > 0) {
    obs.carried |= obsKindCnr;
    if (m.cnr[cell] != cnrInvalid) {
      obs.cnr = double(m.cnr[cell]) * (layout.cnrBits == cnrExtBits ? cnrExtUnit : cnrUnit);
      obs.valid |= obsKindCnr;
    }
  }
}

void mergeMessage(RTCM3ParserState& state, gnssSystem system, const msmLayout& layout,
                  const msmMessage& m, uint32_t nowMs) {
  gnssSignalEpoch& epoch = state.signalsNew;
  int satellites[msmMaxSatellites];
  bool existed[msmMaxSatellites];
  int channels[msmMaxSatellites];
  for (int s = 0; s < m.numSats; ++s) {
    satellites[s] = epochSatellite(epoch, system, m.satelliteIds[s], existed[s]);
    channels[s] =
        system == GNSSSYS_GLONASS ? glonassChannelOf(state, layout, m, s) : glonassChannelUnknown;
    if (satellites[s] >= 0) {
      epoch.satellites[satellites[s]].glonassChannel = channels[s];
    }
  }
  for (int cell = 0; cell < m.numCells; ++cell) {
    const int s = m.cellSatellite[cell];
    const int signalId = m.signalIds[m.cellSignal[cell]];
    char band = 0;
    char attribute = 0;
    if (satellites[s] < 0 || !msmSignalCode(system, signalId, band, attribute)) {
      continue;  // no room, or a signal id without a RINEX code
    }
    gnssSignal* target = epochCell(epoch, satellites[s], existed[s], signalId);
    if (target == nullptr) {
      continue;
    }
    target->satellite = satellites[s];
    target->signalId = signalId;
    decodeCell(state, system, layout, m, cell, channels[s], nowMs, target->obs);
  }
}

}  // namespace

void completeSignalEpoch(RTCM3ParserState& state) {
  gnssSignalEpoch& done = state.signalsDone;
  gnssSignalEpoch& fresh = state.signalsNew;
  // Only the used parts: the arrays are large and mostly empty.
  done.numSats = fresh.numSats;
  done.numCells = fresh.numCells;
  std::memcpy(done.satelliteMask, fresh.satelliteMask, sizeof(done.satelliteMask));
  std::memcpy(done.satellites, fresh.satellites, sizeof(gnssSatellite) * size_t(fresh.numSats));
  std::memcpy(done.cells, fresh.cells, sizeof(gnssSignal) * size_t(fresh.numCells));
  fresh.numSats = 0;
  fresh.numCells = 0;
  std::memset(fresh.satelliteMask, 0, sizeof(fresh.satelliteMask));
}

int decodeMsm(RTCM3ParserState& state, rtcm3BitReader& reader, int messageNumber) {
  const gnssSystem system = gnssSystem((messageNumber - msmFirstMessage) / 10);
  const msmLayout& layout = layouts[messageNumber % 10];
  reader.skip(stationIdBits);
  uint64_t glonassDay = 0;
  long long epochTime = 0;
  if (system == GNSSSYS_GLONASS) {
    glonassDay = reader.getUnsigned(glonassDayBits);
    epochTime = (long long)reader.getUnsigned(glonassTimeBits);
  } else {
    epochTime = (long long)reader.getUnsigned(epochTimeBits);
  }
  const bool moreFollow = reader.getUnsigned(multipleMessageBits) != 0;
  reader.skip(unusedHeaderBits);

  // The whole message is read and checked before it touches the epoch: a bad
  // frame is dropped alone.
  msmMessage message;
  if (!readBody(reader, layout, message)) {
    return RTCM3_NOTHING;
  }
  double timeOfWeek = 0.0;
  if (!followMessageTime(state, system, glonassDay, epochTime, timeOfWeek)) {
    return RTCM3_NOTHING;
  }
  const bool completedByNewTime = beginEpoch(state, timeOfWeek);
  const uint32_t nowMs =
      uint32_t(uint64_t((long long)state.epochNew.week * weekMs + (long long)timeOfWeek));
  mergeMessage(state, system, layout, message, nowMs);
  return endOfMessage(state, moreFollow, completedByNewTime, layout.roughWholeMs);
}
