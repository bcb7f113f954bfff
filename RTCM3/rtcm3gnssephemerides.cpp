// Ephemeris messages 1042 (BeiDou), 1044 (QZSS), 1045 (Galileo F/NAV) and
// 1046 (Galileo I/NAV) of RTCM 10403.3.
#include <cstring>

#include "RTCM3/rtcm3messages.h"

namespace {

// Units shared by the Keplerian fields of the three systems.
constexpr double semicircles31 = gpsPi * p2(-31);  // M0, OMEGA0, i0, omega
constexpr double semicircles43 = gpsPi * p2(-43);  // delta n, OMEGA DOT, IDOT

// 1042 (DF488-DF515, BDS ICD).
constexpr int beidouWeekCycle = 8192;            // DF489, 13 bits
constexpr int gpsWeekOfBeidouWeek0 = 1356;       // BDT week 0 began 2006-01-01
constexpr int beidouTimeScale = 8;               // DF493 toc, DF505 toe, s
constexpr double beidouHarmonicRange = p2(-6);   // DF498 Crs, DF510 Crc, m
constexpr double beidouHarmonicAngle = p2(-31);  // DF501, DF503, DF506, DF508, rad
constexpr double beidouTgdUnit = 1e-10;          // DF513, DF514: 0.1 ns

// 1044 (DF429-DF457, IS-QZSS): the GPS units.
constexpr int gpsWeekCycle = 1024;         // DF452, 10 bits
constexpr int qzssTimeScale = 16;          // DF430 toc, DF442 toe, s
constexpr double harmonicRange = p2(-5);   // Crs, Crc, m
constexpr double harmonicAngle = p2(-29);  // Cuc, Cus, Cic, Cis, rad

// 1045 / 1046 (DF252-DF317, Galileo OS SIS ICD).
constexpr int galileoWeekCycle = 4096;       // DF289, 12 bits
constexpr int gpsWeekOfGalileoWeek0 = 1024;  // Galileo week 0 began 1999-08-22
constexpr int galileoTimeScale = 60;         // DF293 toc, DF304 toe, s
constexpr double galileoBgdUnit = p2(-32);   // DF312, DF313, s

double scaled(rtcm3BitReader& reader, int bits, double unit) {
  return double(reader.getSigned(bits)) * unit;
}

double scaledUnsigned(rtcm3BitReader& reader, int bits, double unit) {
  return double(reader.getUnsigned(bits)) * unit;
}

}  // namespace

int decodeBeidouEphemeris(RTCM3ParserState& state, rtcm3BitReader& reader) {
  beidouephemeris eph;
  std::memset(&eph, 0, sizeof(eph));
  eph.satellite = int(reader.getUnsigned(6));  // DF488
  eph.bdtWeek = resolveWeek(int(reader.getUnsigned(13)), beidouWeekCycle,
                            state.gpsWeek - gpsWeekOfBeidouWeek0);  // DF489
  eph.uraIndex = int(reader.getUnsigned(4));                        // DF490
  eph.iDot = scaled(reader, 14, semicircles43);                     // DF491
  eph.aode = int(reader.getUnsigned(5));                            // DF492
  eph.toc = int(reader.getUnsigned(17)) * beidouTimeScale;          // DF493
  eph.af2 = scaled(reader, 11, p2(-66));                            // DF494
  eph.af1 = scaled(reader, 22, p2(-50));                            // DF495
  eph.af0 = scaled(reader, 24, p2(-33));                            // DF496
  eph.aodc = int(reader.getUnsigned(5));                            // DF497
  eph.crs = scaled(reader, 18, beidouHarmonicRange);                // DF498
  eph.deltaN = scaled(reader, 16, semicircles43);                   // DF499
  eph.m0 = scaled(reader, 32, semicircles31);                       // DF500
  eph.cuc = scaled(reader, 18, beidouHarmonicAngle);                // DF501
  eph.e = scaledUnsigned(reader, 32, p2(-33));                      // DF502
  eph.cus = scaled(reader, 18, beidouHarmonicAngle);                // DF503
  eph.sqrtA = scaledUnsigned(reader, 32, p2(-19));                  // DF504
  eph.toe = int(reader.getUnsigned(17)) * beidouTimeScale;          // DF505
  eph.cic = scaled(reader, 18, beidouHarmonicAngle);                // DF506
  eph.omega0 = scaled(reader, 32, semicircles31);                   // DF507
  eph.cis = scaled(reader, 18, beidouHarmonicAngle);                // DF508
  eph.i0 = scaled(reader, 32, semicircles31);                       // DF509
  eph.crc = scaled(reader, 18, beidouHarmonicRange);                // DF510
  eph.omega = scaled(reader, 32, semicircles31);                    // DF511
  eph.omegaDot = scaled(reader, 24, semicircles43);                 // DF512
  eph.tgd1 = scaled(reader, 10, beidouTgdUnit);                     // DF513
  eph.tgd2 = scaled(reader, 10, beidouTgdUnit);                     // DF514
  eph.svHealth = int(reader.getUnsigned(1));                        // DF515
  if (reader.overrun()) {
    return RTCM3_NOTHING;
  }
  state.decodedBeidouEph = eph;
  return RTCM3_BEIDOUEPHEMERIS;
}

int decodeQzssEphemeris(RTCM3ParserState& state, rtcm3BitReader& reader) {
  qzssephemeris eph;
  std::memset(&eph, 0, sizeof(eph));
  eph.satellite = int(reader.getUnsigned(4));                                           // DF429
  eph.toc = int(reader.getUnsigned(16)) * qzssTimeScale;                                // DF430
  eph.af2 = scaled(reader, 8, p2(-55));                                                 // DF431
  eph.af1 = scaled(reader, 16, p2(-43));                                                // DF432
  eph.af0 = scaled(reader, 22, p2(-31));                                                // DF433
  eph.iode = int(reader.getUnsigned(8));                                                // DF434
  eph.crs = scaled(reader, 16, harmonicRange);                                          // DF435
  eph.deltaN = scaled(reader, 16, semicircles43);                                       // DF436
  eph.m0 = scaled(reader, 32, semicircles31);                                           // DF437
  eph.cuc = scaled(reader, 16, harmonicAngle);                                          // DF438
  eph.e = scaledUnsigned(reader, 32, p2(-33));                                          // DF439
  eph.cus = scaled(reader, 16, harmonicAngle);                                          // DF440
  eph.sqrtA = scaledUnsigned(reader, 32, p2(-19));                                      // DF441
  eph.toe = int(reader.getUnsigned(16)) * qzssTimeScale;                                // DF442
  eph.cic = scaled(reader, 16, harmonicAngle);                                          // DF443
  eph.omega0 = scaled(reader, 32, semicircles31);                                       // DF444
  eph.cis = scaled(reader, 16, harmonicAngle);                                          // DF445
  eph.i0 = scaled(reader, 32, semicircles31);                                           // DF446
  eph.crc = scaled(reader, 16, harmonicRange);                                          // DF447
  eph.omega = scaled(reader, 32, semicircles31);                                        // DF448
  eph.omegaDot = scaled(reader, 24, semicircles43);                                     // DF449
  eph.iDot = scaled(reader, 14, semicircles43);                                         // DF450
  eph.codesOnL2 = int(reader.getUnsigned(2));                                           // DF451
  eph.gpsWeek = resolveWeek(int(reader.getUnsigned(10)), gpsWeekCycle, state.gpsWeek);  // DF452
  eph.uraIndex = int(reader.getUnsigned(4));                                            // DF453
  eph.svHealth = int(reader.getUnsigned(6));                                            // DF454
  eph.tgd = scaled(reader, 8, p2(-31));                                                 // DF455
  eph.iodc = int(reader.getUnsigned(10));                                               // DF456
  eph.fitIntervalFlag = int(reader.getUnsigned(1));                                     // DF457
  if (reader.overrun()) {
    return RTCM3_NOTHING;
  }
  state.decodedQzssEph = eph;
  return RTCM3_QZSSEPHEMERIS;
}

int decodeGalileoEphemeris(RTCM3ParserState& state, rtcm3BitReader& reader, int messageNumber) {
  const bool iNav = messageNumber == 1046;
  galileoephemeris eph;
  std::memset(&eph, 0, sizeof(eph));
  eph.flags = iNav ? galEphINav : galEphFNav;
  eph.satellite = int(reader.getUnsigned(6));  // DF252
  eph.gpsWeek =
      resolveWeek((int(reader.getUnsigned(12)) + gpsWeekOfGalileoWeek0) % galileoWeekCycle,
                  galileoWeekCycle, state.gpsWeek);          // DF289
  eph.iodNav = int(reader.getUnsigned(10));                  // DF290
  eph.sisaIndex = int(reader.getUnsigned(8));                // DF291 / DF286
  eph.iDot = scaled(reader, 14, semicircles43);              // DF292
  eph.toc = int(reader.getUnsigned(14)) * galileoTimeScale;  // DF293
  eph.af2 = scaled(reader, 6, p2(-59));                      // DF294
  eph.af1 = scaled(reader, 21, p2(-46));                     // DF295
  eph.af0 = scaled(reader, 31, p2(-34));                     // DF296
  eph.crs = scaled(reader, 16, harmonicRange);               // DF297
  eph.deltaN = scaled(reader, 16, semicircles43);            // DF298
  eph.m0 = scaled(reader, 32, semicircles31);                // DF299
  eph.cuc = scaled(reader, 16, harmonicAngle);               // DF300
  eph.e = scaledUnsigned(reader, 32, p2(-33));               // DF301
  eph.cus = scaled(reader, 16, harmonicAngle);               // DF302
  eph.sqrtA = scaledUnsigned(reader, 32, p2(-19));           // DF303
  eph.toe = int(reader.getUnsigned(14)) * galileoTimeScale;  // DF304
  eph.cic = scaled(reader, 16, harmonicAngle);               // DF305
  eph.omega0 = scaled(reader, 32, semicircles31);            // DF306
  eph.cis = scaled(reader, 16, harmonicAngle);               // DF307
  eph.i0 = scaled(reader, 32, semicircles31);                // DF308
  eph.crc = scaled(reader, 16, harmonicRange);               // DF309
  eph.omega = scaled(reader, 32, semicircles31);             // DF310
  eph.omegaDot = scaled(reader, 24, semicircles43);          // DF311
  eph.bgdE5aE1 = scaled(reader, 10, galileoBgdUnit);         // DF312
  if (iNav) {
    eph.bgdE5bE1 = scaled(reader, 10, galileoBgdUnit);  // DF313
    eph.e5bHealth = int(reader.getUnsigned(2));         // DF316
    eph.e5bDataInvalid = int(reader.getUnsigned(1));    // DF317
    eph.e1bHealth = int(reader.getUnsigned(2));         // DF287
    eph.e1bDataInvalid = int(reader.getUnsigned(1));    // DF288
  } else {
    eph.e5aHealth = int(reader.getUnsigned(2));       // DF314
    eph.e5aDataInvalid = int(reader.getUnsigned(1));  // DF315
  }
  if (reader.overrun()) {
    return RTCM3_NOTHING;
  }
  state.decodedGalileoEph = eph;
  return iNav ? RTCM3_GALILEOINAVEPHEMERIS : RTCM3_GALILEOFNAVEPHEMERIS;
}
