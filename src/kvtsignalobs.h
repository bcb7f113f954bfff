// One observed signal of a satellite, as plain values: what the RTCM 3 core
// decodes from multiple signal messages and what t_obs carries beside its
// observation block.
#ifndef KVTSIGNALOBS_H
#define KVTSIGNALOBS_H

// Observation kinds of a signal, as bits of t_signalObs::carried and ::valid;
// their RINEX 3 type letters are obsKindLetters in bit order.
constexpr unsigned char obsKindCode = 1u << 0;     // pseudorange, m
constexpr unsigned char obsKindPhase = 1u << 1;    // carrier phase, cycles
constexpr unsigned char obsKindDoppler = 1u << 2;  // Doppler, Hz
constexpr unsigned char obsKindCnr = 1u << 3;      // carrier-to-noise density, dB-Hz
constexpr int obsKindCount = 4;
constexpr char obsKindLetters[obsKindCount + 1] = "CLDS";

// RINEX loss-of-lock indicator bits of a phase.
constexpr unsigned char lliLossOfLock = 1u << 0;  // lost lock since the previous observation
constexpr unsigned char lliHalfCycle = 1u << 1;   // half-cycle ambiguity possible

// A GLONASS frequency channel that is not known.
constexpr int glonassChannelUnknown = -128;

// One signal by its RINEX 3 band and attribute ("1C", "2W", "5Q"): the RINEX 3
// observation codes of its values are a kind letter followed by both.
// A plain record: zero-filled is "no signal".
struct t_signalObs {
  char band;              // frequency band, '1' to '9'
  char attribute;         // tracking mode or channel: 'C', 'W', 'Q', ...
  unsigned char carried;  // kinds the stream's messages carry for the signal
  unsigned char valid;    // kinds that hold a value (a subset of carried)
  unsigned char lli;      // loss-of-lock indicator of the phase
  double code;            // m
  double phase;           // cycles
  double doppler;         // Hz
  double cnr;             // dB-Hz
};

#endif
