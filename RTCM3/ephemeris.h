// Broadcast ephemeris records shared by the RTCM 3 and RTIGS decoders and the
// navigation output. Plain records: no Qt, no behaviour.
#ifndef EPHEMERIS_H
#define EPHEMERIS_H

// flags of gpsephemeris
constexpr unsigned GPSEPHF_L2PCODEDATA = 1u << 0;  // navigation data off on L2 P code
constexpr unsigned GPSEPHF_L2PCODE = 1u << 1;      // codes on L2: P code
constexpr unsigned GPSEPHF_L2CACODE = 1u << 2;     // codes on L2: C/A code

// flags of glonassephemeris
constexpr unsigned GLOEPHF_UNHEALTHY = 1u << 0;
constexpr unsigned GLOEPHF_ALMANACHEALTHOK = 1u << 1;
constexpr unsigned GLOEPHF_ALMANACHEALTHY = 1u << 2;
constexpr unsigned GLOEPHF_PAVAILABLE = 1u << 3;
constexpr unsigned GLOEPHF_P10TRUE = 1u << 4;
constexpr unsigned GLOEPHF_P11TRUE = 1u << 5;
constexpr unsigned GLOEPHF_P2TRUE = 1u << 6;
constexpr unsigned GLOEPHF_P3TRUE = 1u << 7;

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
