// Multiple signal messages (MSM1-MSM7 of RTCM 10403.3) in the parsing core:
// the satellite systems, the signal ids with their RINEX 3 codes and
// carriers, the multi-signal part of an epoch, and the legacy observation
// values that GPS, GLONASS and SBAS signals give. Plain data: no Qt.
#ifndef RTCM3MSM_H
#define RTCM3MSM_H

#include <cstdint>

#include "kvtsignalobs.h"

// Systems in the order of their message numbers: MSMn of system s is
// 1070 + 10 * s + n (GPS 1071-1077, ..., NavIC 1131-1137).
enum gnssSystem {
  GNSSSYS_GPS = 0,
  GNSSSYS_GLONASS,
  GNSSSYS_GALILEO,
  GNSSSYS_SBAS,
  GNSSSYS_QZSS,
  GNSSSYS_BEIDOU,
  GNSSSYS_NAVIC,
  GNSSSYS_NUMBER
};
constexpr int msmFirstMessage = 1071;
constexpr int msmLastMessage = 1137;

constexpr int msmMaxSatellites = 64;  // DF394 satellite mask
constexpr int msmMaxSignals = 32;     // DF395 signal mask
constexpr int msmMaxCells = 64;       // DF396 cell mask

// RINEX 3 system letter of a system ('G', 'R', 'E', 'S', 'J', 'C', 'I').
char msmSystemLetter(gnssSystem system);

// RINEX 3 satellite number of an MSM satellite id 1..64: the PRN, the GLONASS
// slot, SBAS PRN - 100 (id 1 is PRN 120), QZSS PRN - 192 (id 1 is PRN 193).
int msmSatelliteNumber(gnssSystem system, int satelliteId);

// RINEX 3 band and attribute of a signal id 1..32 (RTCM 10403.3 tables of
// the MSM signal ids); false for a reserved id.
bool msmSignalCode(gnssSystem system, int signalId, char& band, char& attribute);

// Carrier frequency of a signal id in Hz; GLONASS FDMA carriers need the
// frequency channel. 0 when not known (unknown channel, reserved id).
double msmCarrierFrequency(gnssSystem system, int signalId, int glonassChannel);

// One satellite of the multi-signal part of an epoch.
struct gnssSatellite {
  char system;         // RINEX letter
  int number;          // RINEX satellite number
  int systemIndex;     // gnssSystem
  int id;              // MSM satellite id 1..64
  int glonassChannel;  // glonassChannelUnknown when not known
};

// One signal of a satellite: an MSM cell.
struct gnssSignal {
  int satellite;  // index in gnssSignalEpoch::satellites
  int signalId;   // MSM signal id 1..32
  t_signalObs obs;
};

// Room for the MSMs of all systems of one instant; cells beyond are dropped.
constexpr int signalEpochMaxSatellites = 160;
constexpr int signalEpochMaxCells = 640;

// The satellites and signals of the MSMs of one instant, in order of arrival.
// A cell that a later message of the instant carries again is replaced whole.
struct gnssSignalEpoch {
  int numSats;
  int numCells;
  uint64_t satelliteMask[GNSSSYS_NUMBER];  // bit id - 1: the satellite is in satellites
  gnssSatellite satellites[signalEpochMaxSatellites];
  gnssSignal cells[signalEpochMaxCells];
};

// Index of a satellite in the epoch; -1 when it holds none of that system
// letter and number.
int RTCM3SignalSatellite(const gnssSignalEpoch& epoch, char system, int number);

// Loss-of-lock bookkeeping of one cell: the lock time last reported and when.
struct msmLockRecord {
  uint32_t timeMs;         // GPS time of the observation, ms modulo 2^32
  uint32_t minimumLockMs;  // lock time at least this long (DF402 / DF407)
  uint32_t seen;           // 1: the record holds an earlier observation
};

// The legacy observation values of a GPS, GLONASS or SBAS satellite from its
// signals, as the messages 1001-1004 and 1009-1012 would carry them: L1 C/A
// gives C1, L1 and S1; L1 P (GPS also Z-tracking) P1; L2 P(Y) or Z-tracking
// P2, L2 and S2; L2C (GLONASS L2 C/A) C2. L1 and S1 fall back to the L1 P
// signal, L2 and S2 to L2C, as the legacy messages' code indicators allow.
// SNR1 / SNR2 are the strengths of the signals that gave L1 / L2.
struct gnssLegacyValues {
  double C1, C2, P1, P2, L1, L2, S1, S2;
  int snr1, snr2;
};
void RTCM3LegacyValues(char system, const t_signalObs* list, int count, gnssLegacyValues& values);

// A carrier-to-noise density in dB-Hz as the 1..9 strength of the legacy
// messages (rounded to 0.25 dB-Hz units, divided by 16, limited to 1..9; 0
// when it rounds to none).
int RTCM3MappedStrength(double cnrDbHz);

#endif
