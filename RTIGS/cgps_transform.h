// Turns RTIGS observation records into per-satellite measurements and RTIGS
// ephemeris records into broadcast ephemerides. Plain code: no Qt, no I/O.
#ifndef CGPS_TRANSFORM_H
#define CGPS_TRANSFORM_H

#include <array>
#include <cstdint>

#include "rtigs_records.h"

// Reverses the order of n bytes in place.
void SwitchBytes(char* bytes, int n);

// Record type and byte count of the 12-byte header at the given address, in
// host order.
unsigned short GetRTIGSHdrRecType(const unsigned char* header);
unsigned short GetRTIGSHdrRecBytes(const unsigned char* header);

// count bits (at most 32) from bit start of data, where bit 0 is the most
// significant bit of byte 0; the first bit read is the most significant one.
// The caller guarantees that the bits lie within data.
uint32_t JPL_xtractLongVal(unsigned start, unsigned count, const char* data);

// URA in metres for a 4-bit URA index (IS-GPS-200 20.3.3.3.1.3), and back:
// the position of a value in that table, 15 when it is not there.
double URAMetres(unsigned index);
int URAIndex(double metres);

class CGPS_Transform {
 public:
  CGPS_Transform();

  // Decodes an observation record of length bytes into the measurement
  // entries; returns the number of entries filled, or -1 for a record that is
  // not an observation record or announces more than 12 satellites.
  int Decode_RTIGS_Obs(const unsigned char* record, unsigned short length, rtigs_obs& header);

  // Stores an ephemeris record in the container slot of its PRN; returns 1
  // and the PRN, or -1 (wrong type, too short, PRN outside 1..32).
  int Decode_RTIGS_Eph(const unsigned char* record, unsigned short length, rtigs_ephemeris& header,
                       short& prn);

  // Decodes a container entry into engineering values; leaves the output
  // untouched when there is no entry or its PRN is not within 1..32.
  void TNAV_To_BEPH(const reducedbeph* entry, broadcast* eph) const;

  int numMeasurements() const { return m_numMeas; }
  const CMEAS& measurement(int i) const { return m_meas[i]; }
  // The CA-valid, unused, L2- and L1-phase-extension flags of the CA block
  // last read, in the four low bits (CA-valid most significant).
  unsigned caFlags() const { return m_caFlags; }
  // Container entry of a PRN 1..32 (its prn field is 0 while empty), or null.
  const reducedbeph* ephemeris(int prn) const;

 private:
  bool decodeSocBlock(const unsigned char* block, double gpsTime, CMEAS& meas);
  template <typename Header>
  void readHeader(const unsigned char* record, Header& header) const;

  std::array<CMEAS, rtigsMaxMeas> m_meas{};
  int m_numMeas = 0;
  unsigned m_caFlags = 0;
  bool m_switchBytes = false;  // host is little-endian: swap the big-endian fields
  std::array<reducedbeph, rtigsMaxPrn> m_ephemerides{};
};

#endif
