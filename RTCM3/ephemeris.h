// Broadcast ephemeris records shared by the RTCM 3 and RTIGS decoders and the
// navigation output. Plain records: no Qt, no behaviour.
#ifndef EPHEMERIS_H
#define EPHEMERIS_H

// flags of gpsephemeris
constexpr unsigned gpsEphL2PCodeData = 1u << 0;  // navigation data off on L2 P code
constexpr unsigned gpsEphL2PCode = 1u << 1;      // codes on L2: P code
constexpr unsigned gpsEphL2CACode = 1u << 2;     // codes on L2: C/A code

// flags of glonassephemeris
constexpr unsigned gloEphUnhealthy = 1u << 0;
constexpr unsigned gloEphAlmanacHealthOk = 1u << 1;
constexpr unsigned gloEphAlmanacHealthy = 1u << 2;
constexpr unsigned gloEphPAvailable = 1u << 3;
constexpr unsigned gloEphP10True = 1u << 4;
constexpr unsigned gloEphP11True = 1u << 5;
constexpr unsigned gloEphP2True = 1u << 6;
constexpr unsigned gloEphP3True = 1u << 7;

struct gpsephemeris {
  unsigned int flags;
  int satellite;  // PRN
  int iode;
  int uraIndex;  // 0..15
  int svHealth;
  int gpsWeek;  // full week number
  int iodc;
  int tow;  // transmission time, s of week
  int toc;  // s of week
  int toe;  // s of week
  double af0;
  double af1;
  double af2;
  double crs;
  double deltaN;
  double m0;
  double cuc;
  double e;
  double cus;
  double sqrtA;
  double cic;
  double omega0;
  double cis;
  double i0;
  double crc;
  double omega;
  double omegaDot;
  double iDot;
  double tgd;
};

struct glonassephemeris {
  int gpsWeek;  // GPS time at which the record was decoded
  int gpsTow;
  unsigned int flags;
  int almanacNumber;    // slot 1..24
  int frequencyNumber;  // -7..+13
  int tb;               // s of the Moscow day
  int tk;               // s of the Moscow day
  int age;              // days
  double tau;
  double gamma;
  double xPos, xVel, xAcc;
  double yPos, yVel, yAcc;
  double zPos, zVel, zAcc;
};

#endif
