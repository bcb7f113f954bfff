// The two forms of one synchronised observation: the 120-byte binary record of
// the observation port and the text line of the ASCII output file.
#ifndef KVTOBSRECORD_H
#define KVTOBSRECORD_H

#include <array>

#include "RTCM/GPSDecoder.h"

// Marker bytes of the binary stream: 'A' begin of epoch, 'B' + record, 'C' end of epoch.
constexpr char begEpoch = 'A';
constexpr char begObs = 'B';
constexpr char endEpoch = 'C';

// The observation block as a 32-bit x86 build lays it out in memory:
// little-endian int32, little-endian IEEE 754 doubles aligned to 4 bytes.
constexpr int obsRecordSize = 120;
using t_obsRecord = std::array<char, obsRecordSize>;

// Field by field, whatever the host's own layout. StatID is NUL-padded and
// holds at most 20 characters; the padding bytes are zero.
void serializeObservation(const t_obsBlock& obs, t_obsRecord& record);
// The same into the obsRecordSize bytes at record.
void serializeObservation(const t_obsBlock& obs, char* record);

// Room for the longest possible line: a double in fixed notation can have
// 309 integer digits.
constexpr int maxObservationLineLength = 4096;

// Writes the ASCII line of obs, newline included, to line and returns its length:
// "STA10 G05 1473  86400.0000000" then C1 C2 P1 P2 L1 L2 S1 S2 as %14.3f and SNR1 SNR2.
int formatObservationLine(const t_obsBlock& obs, char* line);

#endif
