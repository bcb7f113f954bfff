// MSM1-MSM7 from hand-built frames: masks and cells, the numbering, signalIds
// and time scale of every system, what each MSM number carries, the "not
// available" markers, GLONASS frequency channels, loss of lock, epochs made
// of several messages (legacy ones among them) and bad frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>

#include "rtcm3frames.h"
#include "rtcm3support.h"

using namespace rtcm3test;

namespace {

// Independent of the decoder: carriers of the ICDs, the speed of light.
constexpr double c = 299792458.0;
// Metres per millisecond of travel time, 299792.458: MSM ranges are sent in milliseconds.
constexpr double lightMs = c / 1000.0;
constexpr double gpsL1 = 1575.42e6;
constexpr double gpsL2 = 1227.60e6;
// Channel +1 gives 1602.5625 MHz and channel -3 gives 1600.3125 MHz, the two used below.
double glonassG1(int channel) { return 1602e6 + channel * 562.5e3; }

// 2024-03-06 16:35:45 GPS, Wednesday: GPS week 2304, GPS - UTC 18 s.
const QDateTime captureDay(QDate(2024, 3, 6), QTime(16, 35, 0), Qt::UTC);
constexpr int week = 2304;
// Milliseconds since Sunday 0 h: 3 days are 259200 s and 16:35:45 is 59745 s, together 318945 s.
constexpr uint32_t gpsMs = 318945000;
// BeiDou time runs 14 s behind GPS time, so this is the same instant.
constexpr uint32_t beidouMs = gpsMs - 14000;
// GLONASS counts the days of the week from Sunday = 0.
constexpr int wednesday = 3;
// GLONASS epochs are a time of day in Moscow and follow UTC, hence 27 s and not the 45 s of GPS
// time. The value is 70527000.
constexpr uint32_t moscowMs = ((19 * 60 + 35) * 60 + 27) * 1000;  // 16:35:27 UTC + 3 h

// A satellite and one of its cells with ordinary values.
msmSatelliteFields satellite(int id) {
  // Each value depends on the id, so that data attached to the wrong satellite shows. Satellite 5
  // gets 75 ms + 305/1024 ms and -445 m/s.
  msmSatelliteFields s;
  s.id = id;
  s.roughMs = 70 + id;
  s.roughModulo = 300 + id;
  s.roughRate = -450 + id;
  return s;
}

// Satellite and signal both enter the fine values, so swapped cells are noticed. Satellite 5,
// signal 10 gives fine range -510, fine phase 1010, cnr 710 and fine rate 40.
msmCellFields cell(int satellite, int signal) {
  msmCellFields f;
  f.satellite = satellite;
  f.signal = signal;
  f.fineRange = -100 * satellite - signal;
  f.finePhase = 200 * satellite + signal;
  f.lock = 600;
  f.cnr = 700 + signal;
  f.fineRate = 30 + signal;
  return f;
}

// The rough range of a satellite in ms; MSM1-MSM3 carry no whole ms.
double roughMs(const msmSatelliteFields& s, bool wholeMs) {
  // The fraction counts in 1/1024 ms, about 293 m. Without the whole milliseconds the range is
  // known only modulo 299792.458 m.
  return (wholeMs ? s.roughMs : 0) + s.roughModulo / 1024.0;
}

// Each call starts with a new decoder, so lock times, GLONASS channels and open epochs carry over
// between the frames of one call but not between calls. The records of all epochs come back in one
// flat list.
std::vector<record> decodeAll(const std::vector<std::string>& frames) {
  fixedClock clock(captureDay);
  RTCM3Decoder decoder;
  std::string bytes;
  for (const std::string& f : frames) {
    bytes += f;
  }
  decode(decoder, bytes);
  return takeRecords(decoder);
}

// Cells are listed satellite by satellite in the order of the arguments, which tests rely on when
// they change a cell by its index. An epoch stays open only if a test sets moreFollow.
msmFields gpsMsm7(const std::vector<int>& satellites, const std::vector<int>& signalIds) {
  msmFields m;
  m.messageNumber = 1077;
  m.epochTime = gpsMs;
  for (int id : satellites) {
    m.satellites.push_back(satellite(id));
    for (int signal : signalIds) {
      m.cells.push_back(cell(id, signal));
    }
  }
  return m;
}

// The satellites are given as 12, 5 but must come out as 5, 12, the order of the bits in the
// satellite mask.
TEST(Msm, MasksAndCellsGiveOneRecordPerSatelliteWithEverySignal) {
  msmFields m = gpsMsm7({12, 5}, {2, 10});
  // The cells are 12/2, 12/10, 5/2, 5/10, so index 1 is the one to go. The signal mask still names
  // signal 10 because G05 has it; only the cell mask tells that G12 lacks it.
  m.cells.erase(m.cells.begin() + 1);  // G12 without L2 P(Y)
  const std::vector<record> records = decodeAll({msm(m)});
  ASSERT_EQ(records.size(), 2u);
  const record& g05 = records[0];  // mask order
  EXPECT_EQ(g05.satSys, 'G');
  EXPECT_EQ(g05.satNum, 5);
  EXPECT_EQ(g05.GPSWeek, week);
  EXPECT_DOUBLE_EQ(g05.GPSWeeks, 318945.0);
  ASSERT_EQ(g05.signalObs.size(), 2u);
  EXPECT_EQ(records[1].satNum, 12);
  ASSERT_EQ(records[1].signalObs.size(), 1u);

  const msmSatelliteFields s = satellite(5);
  const msmCellFields f = cell(5, 10);
  const t_signalObs* w = g05.signal('2', 'W');
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->carried, obsKindCode | obsKindPhase | obsKindDoppler | obsKindCnr);
  // All four kinds of MSM7 have a value here, so none may be marked as missing.
  EXPECT_EQ(w->valid, w->carried);
  // 75 + 305/1024 ms less 510 * 2^-29 ms, times the speed of light: about 22573727.7 m. The fine
  // part is only -0.285 m of it.
  EXPECT_NEAR(w->code, (roughMs(s, true) + f.fineRange * std::pow(2.0, -29)) * lightMs, 1e-6);
  EXPECT_NEAR(w->phase, (roughMs(s, true) + f.finePhase * std::pow(2.0, -31)) * gpsL2 / 1000.0,
              1e-6);
  // The sign turns around: a satellite coming closer has a negative range rate and a positive
  // Doppler. Here -445 + 40 * 0.0001 = -444.996 m/s gives about +1822.18 Hz on L2.
  EXPECT_NEAR(w->doppler, -(s.roughRate + f.fineRate * 0.0001) * gpsL2 / c, 1e-9);
  // MSM7 counts in 1/16 dB-Hz: 710 is 44.375.
  EXPECT_DOUBLE_EQ(w->cnr, f.cnr / 16.0);
  // The first epoch has no earlier lock time to compare with, so no loss of lock is reported.
  EXPECT_EQ(w->lli, 0);
  // The block's fields by the mapping of the legacy messages.
  EXPECT_EQ(g05.C1, g05.signal('1', 'C')->code);
  EXPECT_EQ(g05.L1, g05.signal('1', 'C')->phase);
  EXPECT_EQ(g05.P2, w->code);
  EXPECT_EQ(g05.L2, w->phase);
  EXPECT_EQ(g05.S2, w->cnr);
  // The message has neither a P code on L1 nor a civil code on L2, and these fields must not be
  // filled from the signals that are there.
  EXPECT_EQ(g05.P1, 0.0);
  EXPECT_EQ(g05.C2, 0.0);
  EXPECT_EQ(records[1].L2, 0.0);
}

// One satellite and signal as sent, and the RINEX names they must get. The id in the mask is not
// always the satellite number: SBAS id 12 becomes S31.
struct systemCase {
  int messageNumber;
  int satelliteId;
  int signalId;
  char system;
  int number;
  char band, attribute;
  double carrier;  // Hz; 0: GLONASS without channel
};

// Every message describes the same instant in the time scale of its system, so all cases must end
// at week 2304 and 318945.0 s. All are MSM4, whose fine ranges count in 2^-24 ms and fine phases
// in 2^-29 ms.
TEST(Msm, EachSystemItsNumberingSignalsCarriersAndTimeScale) {
  const systemCase cases[] = {
      {1074, 5, 2, 'G', 5, '1', 'C', gpsL1},        {1074, 7, 24, 'G', 7, '5', 'X', 1176.45e6},
      {1084, 7, 9, 'R', 7, '2', 'P', 0.0},          {1094, 11, 15, 'E', 11, '7', 'Q', 1207.14e6},
      {1094, 30, 8, 'E', 30, '6', 'C', 1278.75e6},  {1104, 12, 2, 'S', 31, '1', 'C', gpsL1},
      {1114, 1, 2, 'J', 1, '1', 'C', gpsL1},        {1114, 2, 10, 'J', 2, '6', 'L', 1278.75e6},
      {1124, 19, 2, 'C', 19, '2', 'I', 1561.098e6}, {1124, 36, 22, 'C', 36, '5', 'D', 1176.45e6},
      {1124, 12, 8, 'C', 12, '6', 'I', 1268.52e6},  {1134, 3, 22, 'I', 3, '5', 'A', 1176.45e6},
      {1134, 4, 8, 'I', 4, '9', 'A', 2492.028e6},
  };
  for (const systemCase& t : cases) {
    // Only a label to find the failing case: 1104, 12 and 2 make 1104122.
    SCOPED_TRACE(t.messageNumber * 1000 + t.satelliteId * 10 + t.signalId);
    msmFields m;
    m.messageNumber = t.messageNumber;
    m.epochTime = t.system == 'C' ? beidouMs : gpsMs;
    if (t.system == 'R') {
      m.epochTime = moscowMs;
      m.glonassDay = wednesday;
    }
    m.satellites.push_back(satellite(t.satelliteId));
    m.cells.push_back(cell(t.satelliteId, t.signalId));
    const std::vector<record> records = decodeAll({msm(m)});
    ASSERT_EQ(records.size(), 1u);
    const record& r = records[0];
    EXPECT_EQ(r.satSys, t.system);
    EXPECT_EQ(r.satNum, t.number);
    EXPECT_EQ(r.GPSWeek, week);
    EXPECT_DOUBLE_EQ(r.GPSWeeks, 318945.0);
    ASSERT_EQ(r.signalObs.size(), 1u);
    const t_signalObs& s = r.signalObs[0];
    EXPECT_EQ(s.band, t.band);
    EXPECT_EQ(s.attribute, t.attribute);
    const double ms = roughMs(m.satellites[0], true) + m.cells[0].finePhase * std::pow(2.0, -29);
    // Each GLONASS satellite has its own carrier frequency, and MSM4 does not tell the channel.
    // Without it cycles cannot be computed, while the range, checked below, needs no carrier.
    if (t.carrier == 0.0) {
      EXPECT_FALSE(s.valid & obsKindPhase) << "no channel, no phase";
    } else {
      EXPECT_NEAR(s.phase, ms * t.carrier / 1000.0, 1e-6);
    }
    EXPECT_NEAR(
        s.code,
        (roughMs(m.satellites[0], true) + m.cells[0].fineRange * std::pow(2.0, -24)) * lightMs,
        1e-6);
  }
}

// Day 7 means that the day is not known. The fixed clock, 45 s before the epoch in GPS time, then
// has to settle it, with the same result as the day sent.
TEST(Msm, GlonassDayOfWeekOrTheDayNearestTheReference) {
  for (const int day : {wednesday, 7}) {
    SCOPED_TRACE(day);
    msmFields m;
    m.messageNumber = 1087;
    // The extra 250 ms must survive the change of time scale as 318945.25 s.
    m.epochTime = moscowMs + 250;
    m.glonassDay = day;
    m.satellites.push_back(satellite(7));
    m.cells.push_back(cell(7, 2));
    const std::vector<record> records = decodeAll({msm(m)});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].GPSWeek, week);
    EXPECT_DOUBLE_EQ(records[0].GPSWeeks, 318945.25);
  }
}

// The kinds are expected both as carried and as valid; a unit of 0 stands for a field the message
// does not have.
struct kindsCase {
  int messageNumber;
  unsigned char kinds;
  double rangeUnit, phaseUnit, cnrUnit;  // of the fine fields, ms and dB-Hz
};

// The raw values are the same in all cases, so only the resolution tells them apart: a fine range
// of -902 is about -16.1 m in units of 2^-24 ms but -0.50 m in units of 2^-29 ms.
TEST(Msm, EachMsmNumberCarriesItsKindsInItsResolution) {
  const unsigned char all = obsKindCode | obsKindPhase | obsKindDoppler | obsKindCnr;
  const kindsCase cases[] = {
      {1071, obsKindCode, std::pow(2.0, -24), 0, 0},
      {1072, obsKindPhase, 0, std::pow(2.0, -29), 0},
      {1073, obsKindCode | obsKindPhase, std::pow(2.0, -24), std::pow(2.0, -29), 0},
      {1074, obsKindCode | obsKindPhase | obsKindCnr, std::pow(2.0, -24), std::pow(2.0, -29), 1.0},
      {1075, all, std::pow(2.0, -24), std::pow(2.0, -29), 1.0},
      {1076, obsKindCode | obsKindPhase | obsKindCnr, std::pow(2.0, -29), std::pow(2.0, -31),
       1.0 / 16},
      {1077, all, std::pow(2.0, -29), std::pow(2.0, -31), 1.0 / 16},
  };
  for (const kindsCase& t : cases) {
    SCOPED_TRACE(t.messageNumber);
    msmFields m = gpsMsm7({9}, {2});
    m.messageNumber = t.messageNumber;
    // Both mean 45 dB-Hz: 45 in whole units, 720 in sixteenths.
    m.cells[0].cnr = t.cnrUnit == 1.0 ? 45 : 720;
    // Has to start before the decoding, which writes the warning. Each case has a new decoder, so
    // the text is expected again for each of MSM1 to MSM3.
    testing::internal::CaptureStderr();
    const std::vector<record> records = decodeAll({msm(m)});
    const std::string warnings = testing::internal::GetCapturedStderr();
    ASSERT_EQ(records.size(), 1u);
    const t_signalObs& s = records[0].signalObs.at(0);
    EXPECT_EQ(s.carried, t.kinds);
    EXPECT_EQ(s.valid, t.kinds);
    // MSM1-MSM3 give no whole milliseconds: ranges modulo one light millisecond.
    const bool whole = t.messageNumber >= 1074;
    EXPECT_EQ(warnings, whole ? "" : "No valid RINEX! All values are modulo 299792.458!\n");
    // For MSM1 to MSM3 this leaves 309/1024 ms, about 90465 m, of the 79 ms and more put into the
    // satellite fields.
    const double rough = roughMs(m.satellites[0], whole);
    if (t.kinds & obsKindCode) {
      EXPECT_NEAR(s.code, (rough + m.cells[0].fineRange * t.rangeUnit) * lightMs, 1e-6);
    }
    if (t.kinds & obsKindPhase) {
      EXPECT_NEAR(s.phase, (rough + m.cells[0].finePhase * t.phaseUnit) * gpsL1 / 1000.0, 1e-6);
    }
    if (t.kinds & obsKindCnr) {
      EXPECT_DOUBLE_EQ(s.cnr, m.cells[0].cnr * t.cnrUnit);
    }
  }
}

// The function puts one marker into an ordinary message; missing lists the kinds that must lose
// their value by it.
struct markerCase {
  const char* name;
  int messageNumber;
  std::function<void(msmFields&)> mark;
  unsigned char missing;
};

// A marker in a satellite field hits every kind built on it: without the rough range both code and
// phase go, but the Doppler stays since it rests on the rough rate.
TEST(Msm, FieldsHoldingTheirMarkerGiveNoObservation) {
  const markerCase cases[] = {
      {"DF397", 1077, [](msmFields& m) { m.satellites[0].roughMs = msmRoughRangeNone; },
       obsKindCode | obsKindPhase},
      {"DF399", 1077, [](msmFields& m) { m.satellites[0].roughRate = msmRoughRateNone; },
       obsKindDoppler},
      {"DF400", 1074, [](msmFields& m) { m.cells[0].fineRange = msmFineRangeNone; }, obsKindCode},
      {"DF401", 1074, [](msmFields& m) { m.cells[0].finePhase = msmFinePhaseNone; }, obsKindPhase},
      {"DF403", 1074, [](msmFields& m) { m.cells[0].cnr = 0; }, obsKindCnr},
      {"DF404", 1075, [](msmFields& m) { m.cells[0].fineRate = msmFineRateNone; }, obsKindDoppler},
      {"DF405", 1077, [](msmFields& m) { m.cells[0].fineRange = msmFineRangeExtNone; },
       obsKindCode},
      {"DF406", 1077, [](msmFields& m) { m.cells[0].finePhase = msmFinePhaseExtNone; },
       obsKindPhase},
      {"DF408", 1077, [](msmFields& m) { m.cells[0].cnr = 0; }, obsKindCnr},
  };
  for (const markerCase& t : cases) {
    SCOPED_TRACE(t.name);
    msmFields m = gpsMsm7({9}, {2});
    m.messageNumber = t.messageNumber;
    t.mark(m);
    const std::vector<record> records = decodeAll({msm(m)});
    ASSERT_EQ(records.size(), 1u);
    const t_signalObs& s = records[0].signalObs.at(0);
    // Exactly the marked kinds disappear, and the others keep their values.
    EXPECT_EQ(s.valid, s.carried & ~t.missing);
    // The kind still counts as carried: the message has the field, it only holds no value.
    EXPECT_EQ(s.carried & t.missing, t.missing);
    // Never a 0 in the record's fields in place of a value.
    EXPECT_EQ(records[0].C1 != 0.0, (s.valid & obsKindCode) != 0);
    EXPECT_EQ(records[0].L1 != 0.0, (s.valid & obsKindPhase) != 0);
    EXPECT_EQ(records[0].S1 != 0.0, (s.valid & obsKindCnr) != 0);
  }
  // A satellite without any value gives no record.
  msmFields m = gpsMsm7({9}, {2});
  // MSM4 and not MSM7, because the Doppler does not need the rough range and would keep the record
  // alive.
  m.messageNumber = 1074;
  m.satellites[0].roughMs = msmRoughRangeNone;
  m.cells[0].cnr = 0;
  EXPECT_TRUE(decodeAll({msm(m)}).empty());
}

// Satellite R07 with its G1 C/A signal. The extended info is where MSM5 and MSM7 carry the
// channel, sent as channel + 7; MSM4 has no such field.
msmFields glonass(int messageNumber, uint32_t extendedInfo, uint32_t epochMs = moscowMs) {
  msmFields m;
  m.messageNumber = messageNumber;
  m.epochTime = epochMs;
  m.glonassDay = wednesday;
  msmSatelliteFields s = satellite(7);
  s.extendedInfo = extendedInfo;
  m.satellites.push_back(s);
  m.cells.push_back(cell(7, 2));
  return m;
}

TEST(Msm, GlonassPhasesNeedTheFrequencyChannel) {
  // From the satellite data of MSM7: DF419 8 is channel +1.
  msmFields m = glonass(1087, 8);
  std::vector<record> records = decodeAll({msm(m)});
  ASSERT_EQ(records.size(), 1u);
  // The field is offset by 7: 8 - 7 = 1.
  EXPECT_EQ(records[0].glonassChannel, 1);
  const t_signalObs& s = records[0].signalObs.at(0);
  const double ms = roughMs(m.satellites[0], true) + m.cells[0].finePhase * std::pow(2.0, -31);
  EXPECT_NEAR(s.phase, ms * glonassG1(1) / 1000.0, 1e-6);
  EXPECT_NEAR(s.doppler,
              -(m.satellites[0].roughRate + m.cells[0].fineRate * 0.0001) * glonassG1(1) / c, 1e-9);
  EXPECT_EQ(records[0].L1, s.phase);

  // DF419 14 and 15: channel not known, no phase and no Doppler; the range stays.
  records = decodeAll({msm(glonass(1087, 14))});
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].glonassChannel, glonassChannelUnknown);
  // Doppler in Hz needs the carrier just as the phase does; code and signal strength do not.
  EXPECT_EQ(records[0].signalObs.at(0).valid, obsKindCode | obsKindCnr);
  EXPECT_EQ(records[0].L1, 0.0);
  EXPECT_NE(records[0].C1, 0.0);

  // MSM4 has no satellite data of its own: a 1020 of the same stream gives the channel.
  glonassEphemerisFields eph;
  eph.slot = 7;
  // The 1020 uses the same offset of 7, so the raw value 4 is channel -3.
  eph.channel = 7 - 3;
  // All in one decoder, with the 1020 between two epochs: the channel serves the epochs after it,
  // and the first record stays without a phase.
  records = decodeAll(
      {msm(glonass(1084, 0)), glonassEphemeris(eph), msm(glonass(1084, 0, moscowMs + 1000))});
  ASSERT_EQ(records.size(), 2u);
  EXPECT_FALSE(records[0].signalObs.at(0).valid & obsKindPhase);
  EXPECT_EQ(records[1].glonassChannel, -3);
  // The same fields as in the third frame, built again to compute the expected phase.
  const msmFields later = glonass(1084, 0, moscowMs + 1000);
  const double laterMs =
      roughMs(later.satellites[0], true) + later.cells[0].finePhase * std::pow(2.0, -29);
  EXPECT_NEAR(records[1].signalObs.at(0).phase, laterMs * glonassG1(-3) / 1000.0, 1e-6);
}

// One epoch of a series: the lock and half-cycle fields sent, and the indicator expected in
// return.
struct lockStep {
  int second;  // after the first epoch
  uint32_t lock;
  uint32_t halfCycle;
  unsigned char lli;
};

// Lock is lost when the indicator goes down, but also when more time has passed than it allows. In
// the first series 302 means less than 12032 ms, yet 16 s lie between the last two epochs. In the
// second, 5 after 0 is possible within 1 s, but 5 again 2 s later is not, as it stands for 1023 ms
// at most.
TEST(Msm, LockTimeIndicatorsAndHalfCycleAmbiguityGiveTheLossOfLockIndicator) {
  struct series {
    int messageNumber;
    std::vector<lockStep> steps;
  };
  const series cases[] = {
      // DF407: 600 is 7340032 ms at least; 300 is 11264 ms and less than 11520.
      {1077,
       {{0, 600, 0, 0},
        {1, 600, 0, 0},
        {2, 300, 0, lliLossOfLock},
        {3, 301, 0, 0},
        {4, 302, 1, lliHalfCycle},
        {20, 302, 0, lliLossOfLock}}},
      // DF402: 5 is 512 to 1023 ms, 6 is 1024 to 2047 ms, 0 less than 32 ms.
      {1074,
       {{0, 5, 0, 0},
        {1, 6, 0, 0},
        {2, 6, 0, 0},
        {3, 0, 0, lliLossOfLock},
        {4, 5, 0, 0},
        {6, 5, 0, lliLossOfLock}}},
  };
  for (const series& t : cases) {
    SCOPED_TRACE(t.messageNumber);
    std::vector<std::string> frames;
    for (const lockStep& step : t.steps) {
      msmFields m = gpsMsm7({9}, {2});
      m.messageNumber = t.messageNumber;
      // The time between epochs matters as much as the lock field, so the steps need not be 1 s
      // apart.
      m.epochTime = gpsMs + uint32_t(step.second) * 1000;
      m.cells[0].lock = step.lock;
      m.cells[0].halfCycle = step.halfCycle;
      frames.push_back(msm(m));
    }
    const std::vector<record> records = decodeAll(frames);
    // Each message closes its own epoch and has one satellite, so record i belongs to step i.
    ASSERT_EQ(records.size(), t.steps.size());
    for (size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(records[i].signalObs.at(0).lli, t.steps[i].lli) << t.steps[i].second;
    }
  }
}

// RTCM3InitState leaves the large tables alone (a stream without MSMs never
// touches them): a state on used memory decodes as one on zeroed memory.
TEST(Msm, StateOnUsedMemoryDecodesLikeOneOnZeroedMemory) {
  std::string bytes;
  for (int second = 0; second < 3; ++second) {
    msmFields m = gpsMsm7({9, 30}, {2, 10});
    m.epochTime = gpsMs + uint32_t(second) * 1000;
    // Cell 1 is signal 10 of satellite 9. Its drop in the last epoch makes the result depend on
    // the lock times remembered from the epoch before.
    m.cells[1].lock = second == 2 ? 300 : 600;
    bytes += msm(m);
  }
  const auto decodeOn = [&](unsigned char fill) {
    auto state = std::make_unique<RTCM3ParserState>();
    // Filled before RTCM3InitState, so whatever that call does not set keeps the pattern and would
    // show if the decoding relied on it.
    std::memset(state.get(), fill, sizeof(RTCM3ParserState));
    RTCM3InitState(*state, captureDay.toSecsSinceEpoch());
    std::vector<std::vector<int>> epochs;
    // The epoch is copied inside the callback, because the same state goes on to take the rest of
    // the bytes.
    RTCM3Feed(*state, bytes.data(), int(bytes.size()), [&](int result) {
      if (result != RTCM3_EPOCH) {
        return;
      }
      epochs.emplace_back();
      for (int i = 0; i < state->signalsDone.numCells; ++i) {
        const gnssSignal& cell = state->signalsDone.cells[i];
        // Three numbers per cell, so the indicator of cell n stands at index 3 * n + 2.
        epochs.back().insert(epochs.back().end(), {cell.satellite, cell.signalId, cell.obs.lli});
      }
    });
    return epochs;
  };
  const std::vector<std::vector<int>> zeroed = decodeOn(0);
  ASSERT_EQ(zeroed.size(), 3u);
  // Index 5 is the indicator of the second cell.
  EXPECT_EQ(zeroed[2][5], lliLossOfLock) << "the lock time of G09 L2 went down";
  EXPECT_EQ(decodeOn(0xa5), zeroed);
  EXPECT_EQ(decodeOn(0xff), zeroed);
}

// An epoch ends in one of two ways: with a message that announces no more to follow, or with the
// first message of a later time.
TEST(Msm, TheMessagesOfOneInstantMakeOneEpoch) {
  fixedClock clock(captureDay);
  RTCM3Decoder decoder;
  msmFields gps = gpsMsm7({5, 7}, {2, 10});
  gps.moreFollow = true;
  // The message is good, but more is announced, so there is no epoch to hand out yet: -1 and an
  // empty list.
  EXPECT_EQ(decode(decoder, msm(gps)), -1);
  EXPECT_TRUE(decoder.obsList.isEmpty());
  msmFields glo = glonass(1087, 8);
  // Moscow time of day and GPS time of week name the same instant here, so the message joins the
  // open epoch and, announcing no more, closes it.
  EXPECT_EQ(decode(decoder, msm(glo)), 0);
  std::vector<record> records = takeRecords(decoder);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[2].satSys, 'R');

  // A message of a later time ends the instant before it.
  gps.epochTime += 1000;
  decode(decoder, msm(gps));
  // This epoch stays open, as moreFollow is still set.
  EXPECT_TRUE(decoder.obsList.isEmpty());
  gps.epochTime += 1000;
  decode(decoder, msm(gps));
  records = takeRecords(decoder);
  // G05 and G07 of 318946 s, pushed out by the message of 318947 s, which itself is still waiting.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_DOUBLE_EQ(records[0].GPSWeeks, 318946.0);
}

// Both messages have the epoch time gpsMs and so belong to one epoch. G05 is in both, G31 only in
// the legacy message and G07 only in the MSM, which covers each way of merging.
TEST(Msm, ASatelliteOfLegacyMessagesAndMsmsIsWrittenOnceFromTheMsms) {
  satelliteFields legacy5;
  legacy5.id = 5;
  legacy5.range = 1000000;
  legacy5.ambiguity = 70;
  legacy5.cnr1 = 160;
  satelliteFields legacy31 = legacy5;
  legacy31.id = 31;
  msmFields m = gpsMsm7({5, 7}, {2});
  const std::vector<record> records =
      decodeAll({gpsObservations(1004, gpsMs, true, {legacy5, legacy31}), msm(m)});
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].satNum, 5);  // in the place of its legacy record
  EXPECT_EQ(records[0].C1, records[0].signal('1', 'C')->code);
  EXPECT_EQ(records[1].satNum, 31);  // only in the legacy message
  EXPECT_TRUE(records[1].signalObs.empty());
  // 20000 m in units of 0.02 m plus 70 whole light milliseconds, about 21005472.06 m.
  EXPECT_NEAR(records[1].C1, 1000000 * 0.02 + 70 * lightMs, 1e-6);
  EXPECT_EQ(records[2].satNum, 7);

  // MSM6 and MSM7 of one instant: the later message's cell replaces the earlier one.
  msmFields msm6 = gpsMsm7({5}, {2});
  msm6.messageNumber = 1076;
  msm6.moreFollow = true;
  // One millisecond is almost 300 km, so any value left over from the MSM6 would break the
  // comparison with the MSM7 alone.
  msm6.satellites[0].roughMs += 1;
  const std::vector<record> both = decodeAll({msm(msm6), msm(gpsMsm7({5}, {2}))});
  ASSERT_EQ(both.size(), 1u);
  ASSERT_EQ(both[0].signalObs.size(), 1u);
  const std::vector<record> alone = decodeAll({msm(gpsMsm7({5}, {2}))});
  EXPECT_TRUE(both == alone);
}

// The bad frames come while the epoch of the first message is still open. They may neither end it
// nor add to it, so the records must equal those of the run without them.
TEST(Msm, BadFramesAreDroppedAloneAndTheEpochGoesOn) {
  msmFields first = gpsMsm7({5}, {2});
  first.moreFollow = true;
  msmFields next = gpsMsm7({5}, {2});
  next.epochTime += 1000;
  const std::vector<record> clean = decodeAll({msm(first), msm(next), msm(next)});
  // Three messages but two instants with one satellite each: the repeated message adds no record.
  ASSERT_EQ(clean.size(), 2u);

  // Nine satellites of eight signalIds: 72 cells, more than the 64 of the standard.
  msmFields tooMany = gpsMsm7({1, 2, 3, 4, 6, 8, 9, 10, 11}, {2});
  tooMany.extraSignals = {3, 4, 8, 9, 10, 15, 16};
  // A time between the two good epochs: if the frame were taken even in part, it would close the
  // open epoch.
  tooMany.epochTime += 500;
  // Masks that promise more cells than the payload holds.
  const std::string full = msmPayload(gpsMsm7({1, 2, 3}, {2, 10}));
  const std::string cut = framed(full.substr(0, full.size() - 6));
  // An epoch time beyond the week.
  msmFields late = gpsMsm7({3}, {2});
  // One more than the last valid millisecond of a week, 604799999.
  late.epochTime = 604800000;
  const std::vector<record> withBad =
      decodeAll({msm(first), msm(tooMany), cut, msm(late), msm(next), msm(next)});
  EXPECT_TRUE(withBad == clean);

  // A signal id without a RINEX code is only left out.
  msmFields reserved = gpsMsm7({5}, {1, 2});
  const std::vector<record> records = decodeAll({msm(reserved)});
  ASSERT_EQ(records.size(), 1u);
  // Signal 1 is dropped without taking its neighbour along: the cell of signal 2 must still be
  // read at its right place.
  ASSERT_EQ(records[0].signalObs.size(), 1u);
  EXPECT_EQ(records[0].signalObs[0].band, '1');
  EXPECT_EQ(records[0].signalObs[0].attribute, 'C');
}

// Neither the noise nor the way the bytes are cut may change a record. Five epochs of three GPS
// satellites and one GLONASS satellite give 20 records.
TEST(Msm, SplitInvarianceWithGarbageAFalsePreambleAndABadCrc) {
  std::vector<std::string> frames;
  for (int second = 0; second < 5; ++second) {
    msmFields gps = gpsMsm7({5, 7, 30}, {2, 10, 17});
    gps.epochTime += uint32_t(second) * 1000;
    gps.moreFollow = true;
    frames.push_back(msm(gps));
    frames.push_back(msm(glonass(1087, 8, moscowMs + uint32_t(second) * 1000)));
  }
  std::string clean;
  // The false preamble announces a payload of 32 bytes and so reaches into the first real frame,
  // which has to be found again after the CRC fails. The explicit length keeps the zero byte, at
  // which a plain literal would end.
  std::string noisy = "receiver text\r\n" + std::string("\xD3\x00\x20", 3);
  std::string corrupt = msm(gpsMsm7({9}, {2}));
  // One flipped bit in the payload, so that the CRC no longer fits.
  corrupt[10] = char(corrupt[10] ^ 0x40);
  for (size_t i = 0; i < frames.size(); ++i) {
    clean += frames[i];
    // Frame 5 is the GLONASS message of the third epoch, so the corrupt frame falls between the
    // two messages of one instant.
    noisy += (i == 5 ? corrupt : std::string()) + frames[i];
  }
  const auto decodeInPieces = [](const std::string& bytes, const std::function<int()>& piece) {
    fixedClock clock(captureDay);
    RTCM3Decoder decoder;
    std::vector<record> out;
    std::string copy = bytes;
    for (size_t position = 0; position < copy.size();) {
      // The last piece is cut to what is left of the stream.
      const int size = std::min<int>(piece(), int(copy.size() - position));
      decoder.Decode(copy.data() + position, size);
      position += size_t(size);
      // Collected after every call, since with small pieces an epoch may be completed in any of
      // them.
      const std::vector<record> records = takeRecords(decoder);
      out.insert(out.end(), records.begin(), records.end());
    }
    return out;
  };
  // A piece of 1048576 bytes is longer than the stream, so all of it goes through in a single
  // call.
  const std::vector<record> expected = decodeInPieces(clean, [] { return 1 << 20; });
  ASSERT_EQ(expected.size(), 5u * 4u);
  EXPECT_TRUE(decodeInPieces(noisy, [] { return 1 << 20; }) == expected);
  EXPECT_TRUE(decodeInPieces(noisy, [] { return 1; }) == expected);
  // A fixed seed, so that a failing cut comes back on the next run.
  std::mt19937 random(318945);
  std::uniform_int_distribution<int> sizes(1, 300);
  EXPECT_TRUE(decodeInPieces(noisy, [&] { return sizes(random); }) == expected);
}

}  // namespace
