// The MSM signal ids of RTCM 10403.3 with their RINEX 3 codes and carriers,
// the RINEX numbering of MSM satellites, and the legacy observation values of
// GPS, GLONASS and SBAS signals.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "RTCM3/rtcm3msm.h"

namespace {

// RINEX 3 band and attribute of signal ids 1..32, two characters each, "  "
// for a reserved id (RTCM 10403.3 tables 3.5-91, -96, -99, -102, -105, -108
// and the NavIC table).
struct signalTable {
  char codes[msmMaxSignals][3];
};

constexpr signalTable signalTables[GNSSSYS_NUMBER] = {
    // GPS
    {{"  ", "1C", "1P", "1W", "  ", "  ", "  ", "2C", "2P", "2W", "  ",
      "  ", "  ", "  ", "2S", "2L", "2X", "  ", "  ", "  ", "  ", "5I",
      "5Q", "5X", "  ", "  ", "  ", "  ", "  ", "1S", "1L", "1X"}},
    // GLONASS
    {{"  ", "1C", "1P", "  ", "  ", "  ", "  ", "2C", "2P", "  ", "  ",
      "  ", "  ", "  ", "  ", "  ", "  ", "  ", "  ", "  ", "  ", "  ",
      "  ", "  ", "  ", "  ", "  ", "  ", "  ", "  ", "  ", "  "}},
    // Galileo
    {{"  ", "1C", "1A", "1B", "1X", "1Z", "  ", "6C", "6A", "6B", "6X",
      "6Z", "  ", "7I", "7Q", "7X", "  ", "8I", "8Q", "8X", "  ", "5I",
      "5Q", "5X", "  ", "  ", "  ", "  ", "  ", "  ", "  ", "  "}},
    // SBAS
    {{"  ", "1C", "  ", "  ", "  ", "  ", "  ", "  ", "  ", "  ", "  ",
      "  ", "  ", "  ", "  ", "  ", "  ", "  ", "  ", "  ", "  ", "5I",
      "5Q", "5X", "  ", "  ", "  ", "  ", "  ", "  ", "  ", "  "}},
    // QZSS
    {{"  ", "1C", "  ", "  ", "  ", "  ", "  ", "  ", "6S", "6L", "6X",
      "  ", "  ", "  ", "2S", "2L", "2X", "  ", "  ", "  ", "  ", "5I",
      "5Q", "5X", "  ", "  ", "  ", "  ", "  ", "1S", "1L", "1X"}},
    // BeiDou: B1I is band 2 in RINEX 3.04
    {{"  ", "2I", "2Q", "2X", "  ", "  ", "  ", "6I", "6Q", "6X", "  ",
      "  ", "  ", "7I", "7Q", "7X", "  ", "  ", "  ", "  ", "  ", "5D",
      "5P", "5X", "7D", "  ", "  ", "  ", "  ", "1D", "1P", "1X"}},
    // NavIC
    {{"  ", "  ", "  ", "  ", "  ", "  ", "  ", "9A", "  ", "  ", "  ",
      "  ", "  ", "  ", "  ", "  ", "  ", "  ", "  ", "  ", "  ", "5A",
      "  ", "  ", "  ", "  ", "  ", "  ", "  ", "  ", "  ", "  "}},
};

constexpr char systemLetters[GNSSSYS_NUMBER + 1] = "GRESJCI";

// SBAS MSM satellite id 1 is PRN 120, RINEX "S20"; QZSS id 1 is PRN 193, "J01".
constexpr int sbasNumberOffset = 19;

// Carriers by band '1'..'9' in Hz (ICDs of the systems); 0 where a system has none.
constexpr double mhz = 1e6;
constexpr double bandFrequencies[GNSSSYS_NUMBER][9] = {
    {1575.42 * mhz, 1227.60 * mhz, 0, 0, 1176.45 * mhz, 0, 0, 0, 0},  // GPS
    {0, 0, 0, 0, 0, 0, 0, 0, 0},                                      // GLONASS
    {1575.42 * mhz, 0, 0, 0, 1176.45 * mhz, 1278.75 * mhz, 1207.14 * mhz, 1191.795 * mhz,
     0},                                                                          // Galileo
    {1575.42 * mhz, 0, 0, 0, 1176.45 * mhz, 0, 0, 0, 0},                          // SBAS
    {1575.42 * mhz, 1227.60 * mhz, 0, 0, 1176.45 * mhz, 1278.75 * mhz, 0, 0, 0},  // QZSS
    {1575.42 * mhz, 1561.098 * mhz, 0, 0, 1176.45 * mhz, 1268.52 * mhz, 1207.14 * mhz,
     1191.795 * mhz, 0},                                   // BeiDou
    {0, 0, 0, 0, 1176.45 * mhz, 0, 0, 0, 2492.028 * mhz},  // NavIC
};

// GLONASS FDMA carriers (GLONASS ICD): G1 1602 MHz + k * 562.5 kHz, G2 1246 MHz + k * 437.5 kHz.
constexpr double glonassG1Base = 1602 * mhz;
constexpr double glonassG1Step = 0.5625 * mhz;
constexpr double glonassG2Base = 1246 * mhz;
constexpr double glonassG2Step = 0.4375 * mhz;

// Signals of a legacy value in order of preference, two characters each.
struct legacySources {
  const char* l1;  // L1, S1 and SNR1
  const char* l2;  // L2, S2 and SNR2
  const char* c1;
  const char* p1;
  const char* c2;
  const char* p2;
};

constexpr legacySources gpsSources{"1C1W1P", "2W2P2X2L2S2C", "1C", "1W1P", "2X2L2S2C", "2W2P"};
constexpr legacySources glonassSources{"1C1P", "2P2C", "1C", "1P", "2C", "2P"};
constexpr legacySources sbasSources{"1C", "", "1C", "", "", ""};

// The first signal of a preference list that holds a value of the kind.
const t_signalObs* firstWith(const char* preference, unsigned char kind, const t_signalObs* list,
                             int count) {
  for (const char* p = preference; p[0] != '\0' && p[1] != '\0'; p += 2) {
    for (int i = 0; i < count; ++i) {
      const t_signalObs& s = list[i];
      if (s.band == p[0] && s.attribute == p[1] && (s.valid & kind)) {
        return &s;
      }
    }
  }
  return nullptr;
}

double codeOf(const char* preference, const t_signalObs* list, int count) {
  const t_signalObs* s = firstWith(preference, obsKindCode, list, count);
  return s ? s->code : 0.0;
}

}  // namespace

char msmSystemLetter(gnssSystem system) { return systemLetters[system]; }

int msmSatelliteNumber(gnssSystem system, int satelliteId) {
  return system == GNSSSYS_SBAS ? satelliteId + sbasNumberOffset : satelliteId;
}

bool msmSignalCode(gnssSystem system, int signalId, char& band, char& attribute) {
  if (signalId < 1 || signalId > msmMaxSignals) {
    return false;
  }
  const char* code = signalTables[system].codes[signalId - 1];
  if (code[0] == ' ') {
    return false;
  }
  band = code[0];
  attribute = code[1];
  return true;
}

double msmCarrierFrequency(gnssSystem system, int signalId, int glonassChannel) {
  char band = 0;
  char attribute = 0;
  if (!msmSignalCode(system, signalId, band, attribute)) {
    return 0.0;
  }
  if (system == GNSSSYS_GLONASS) {
    if (glonassChannel == glonassChannelUnknown) {
      return 0.0;
    }
    return band == '1' ? glonassG1Base + glonassChannel * glonassG1Step
                       : glonassG2Base + glonassChannel * glonassG2Step;
  }
  return bandFrequencies[system][band - '1'];
}

int RTCM3SignalSatellite(const gnssSignalEpoch& epoch, char system, int number) {
  for (int i = 0; i < epoch.numSats; ++i) {
    if (epoch.satellites[i].system == system && epoch.satellites[i].number == number) {
      return i;
    }
  }
  return -1;
}

int RTCM3MappedStrength(double cnrDbHz) {
  // As a legacy message would carry the value: in units of 0.25 dB-Hz
  // (DF015), 0 for none, then 16 units to a step.
  constexpr int unitsPerDbHz = 4;
  constexpr int unitsPerStep = 16;
  const long units = std::lround(cnrDbHz * unitsPerDbHz);
  return units <= 0 ? 0 : std::clamp(int(units / unitsPerStep), 1, 9);
}

void RTCM3LegacyValues(char system, const t_signalObs* list, int count, gnssLegacyValues& values) {
  std::memset(&values, 0, sizeof(values));
  const legacySources* sources = system == 'G'   ? &gpsSources
                                 : system == 'R' ? &glonassSources
                                 : system == 'S' ? &sbasSources
                                                 : nullptr;
  if (sources == nullptr) {
    return;
  }
  values.C1 = codeOf(sources->c1, list, count);
  values.C2 = codeOf(sources->c2, list, count);
  values.P1 = codeOf(sources->p1, list, count);
  values.P2 = codeOf(sources->p2, list, count);
  if (const t_signalObs* l1 = firstWith(sources->l1, obsKindPhase, list, count)) {
    values.L1 = l1->phase;
    values.snr1 = (l1->valid & obsKindCnr) ? RTCM3MappedStrength(l1->cnr) : 0;
  }
  if (const t_signalObs* s1 = firstWith(sources->l1, obsKindCnr, list, count)) {
    values.S1 = s1->cnr;
  }
  if (const t_signalObs* l2 = firstWith(sources->l2, obsKindPhase, list, count)) {
    values.L2 = l2->phase;
    values.snr2 = (l2->valid & obsKindCnr) ? RTCM3MappedStrength(l2->cnr) : 0;
  }
  if (const t_signalObs* s2 = firstWith(sources->l2, obsKindCnr, list, count)) {
    values.S2 = s2->cnr;
  }
}
