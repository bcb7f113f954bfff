// Broadcast ephemeris records shared by the RTCM 3 and RTIGS decoders and the
// navigation output: GPS, GLONASS, Galileo, BeiDou and QZSS. Plain records: no
// Qt, no behaviour.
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

// flags of galileoephemeris: the navigation message the record comes from
constexpr unsigned galEphFNav = 1u << 0;  // F/NAV (E5a-I), message 1045
constexpr unsigned galEphINav = 1u << 1;  // I/NAV (E1-B, E5b-I), message 1046

struct galileoephemeris {
  unsigned int flags;
  int satellite;  // 1..63
  int iodNav;
  int sisaIndex;  // signal-in-space accuracy index 0..255
  int gpsWeek;    // Galileo week as a full GPS week (Galileo week 0 is GPS week 1024)
  int toc;        // s of week
  int toe;        // s of week
  int e5aHealth;  // 2-bit signal health and 1-bit data validity of each signal
  int e5aDataInvalid;
  int e5bHealth;  // I/NAV only
  int e5bDataInvalid;
  int e1bHealth;  // I/NAV only
  int e1bDataInvalid;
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
  double bgdE5aE1;  // s
  double bgdE5bE1;  // s, I/NAV only
};

struct beidouephemeris {
  int satellite;  // 1..63
  int bdtWeek;    // full BeiDou week (week 0 began 2006-01-01, GPS week 1356)
  int uraIndex;   // 0..15
  int aode;
  int aodc;
  int svHealth;
  int toc;  // s of the BeiDou week
  int toe;  // s of the BeiDou week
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
  double tgd1;  // B1/B3, s
  double tgd2;  // B2/B3, s
};

struct qzssephemeris {
  int satellite;  // 1..10, PRN - 192
  int iode;
  int iodc;
  int uraIndex;  // 0..15
  int svHealth;
  int gpsWeek;    // full week number
  int codesOnL2;  // 2-bit value
  int fitIntervalFlag;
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

#endif
