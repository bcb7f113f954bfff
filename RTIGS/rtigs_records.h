// RTIGS record layouts: the 12-byte record headers, the ephemeris container
// entry, and the decoded measurement and broadcast-ephemeris records.
#ifndef RTIGS_RECORDS_H
#define RTIGS_RECORDS_H

#include <cstddef>
#include <cstdint>

// Record types (header bytes 0-1).
constexpr unsigned short rtigsStationRec = 100;
constexpr unsigned short rtigsObsRec = 200;
constexpr unsigned short rtigsEphRec = 300;
constexpr unsigned short rtigsMetRec = 400;

constexpr std::size_t rtigsHeaderBytes = 12;
constexpr std::size_t rtigsSocBlockBytes = 21;
constexpr int rtigsMaxObsSatellites = 12;
constexpr std::size_t rtigsSubframeBytes = 24;  // data bits of words 3-10, parity removed
constexpr std::size_t rtigsEphDataBytes = 3 * rtigsSubframeBytes;
constexpr std::size_t rtigsEphRecordBytes = rtigsHeaderBytes + rtigsEphDataBytes;
// The largest record the decoder accepts: an observation record with the most
// satellite blocks. Header byte counts outside [12, this] are not records.
constexpr std::size_t rtigsMaxRecordBytes =
    rtigsHeaderBytes + rtigsMaxObsSatellites * rtigsSocBlockBytes;

constexpr int rtigsMaxPrn = 32;
constexpr int rtigsMaxMeas = 32;

// The record headers share one layout: multi-byte fields big-endian on the
// wire, in host order once read. Only byte 11 differs in meaning.
struct rtigs_obs {
  uint16_t rec_id;
  uint16_t sta_id;
  uint32_t GPSTime;    // seconds since 1980-01-06 00:00 GPS
  uint16_t num_bytes;  // whole record, header included
  uint8_t IODS;
  uint8_t num_obs;  // satellite blocks that follow
};

struct rtigs_ephemeris {
  uint16_t rec_id;
  uint16_t sta_id;
  uint32_t GPSTime;
  uint16_t num_bytes;
  uint8_t IODS;
  uint8_t prn;
};

struct rtigs_station {
  uint16_t rec_id;
  uint16_t sta_id;
  uint32_t GPSTime;
  uint16_t num_bytes;
  uint8_t IODS;
  uint8_t sta_rec_ver;
};

struct rtigs_mets {
  uint16_t rec_id;
  uint16_t sta_id;
  uint32_t GPSTime;
  uint16_t num_bytes;
  uint8_t IODS;
  uint8_t num_mets;  // four-byte values that follow: temperature, pressure, humidity
};

static_assert(sizeof(rtigs_obs) == rtigsHeaderBytes, "header layout must match the wire");
static_assert(sizeof(rtigs_ephemeris) == rtigsHeaderBytes, "header layout must match the wire");
static_assert(sizeof(rtigs_station) == rtigsHeaderBytes, "header layout must match the wire");
static_assert(sizeof(rtigs_mets) == rtigsHeaderBytes, "header layout must match the wire");

// One ephemeris container entry. prn and GPSTime are kept in network byte
// order; the subframe bytes are as received, most significant bit first.
struct reducedbeph {
  int32_t prn;
  uint32_t GPSTime;
  unsigned char subframes[rtigsEphDataBytes];
};

// One satellite of the last observation record.
struct CMEAS {
  double GPSTime;  // header time, seconds since 1980-01-06
  short prn;
  double CA_Range;  // m
  double P1_Range;  // m
  double P2_Range;  // m
  double L1_Phase;  // cycles
  double L2_Phase;  // cycles
  float CA_SNR;     // as transmitted
  float P1_SNR;
  float P2_SNR;
};

// A broadcast ephemeris in engineering units (IS-GPS-200 20.3.3.3 and
// 20.3.3.4): angles in radians, times in seconds.
struct broadcast {
  double prn;
  double GPSWeek;  // full week of toe
  double URA;      // m, -1 when the index is 15
  double health;   // the summary (most significant) bit of the 6-bit health
  double L2Codes;
  double L2PData;
  double IODC;
  double IODE;
  double TransmitTime;  // seconds since 1980-01-06
  double toc;           // s of week
  double toe;           // s of week
  double af0;
  double af1;
  double af2;
  double M0;
  double deltaN;
  double e;
  double sqrtA;
  double omega;
  double i0;
  double IDOT;
  double OMEGA0;
  double OMEGADOT;
  double Cuc;
  double Cus;
  double Crc;
  double Crs;
  double Cic;
  double Cis;
  double TGD;
};

#endif
