// Real recordings against the RINEX an independent decoder made of them: every
// epoch, satellite and value, every ephemeris field to the printed precision,
// and the same result however the stream is cut into pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>

#include "rinexreader.h"
#include "rtcm3support.h"
#include "testsupport.h"

using namespace rtcm3test;

namespace {

// Maps an observation code to the record member that holds it. An unknown code is reported with
// ADD_FAILURE, which does not stop the test, and 0 is returned so that the caller's comparison can
// still run.
double valueOf(const record& r, const QString& type) {
  if (type == "C1") return r.C1;
  if (type == "C2") return r.C2;
  if (type == "P1") return r.P1;
  if (type == "P2") return r.P2;
  if (type == "L1") return r.L1;
  if (type == "L2") return r.L2;
  if (type == "S1") return r.S1;
  if (type == "S2") return r.S2;
  ADD_FAILURE() << "unknown type " << type.toStdString();
  return 0;
}

// Printed with 3 decimals: ranges to 1 mm, phases to 0.001 cycles.
constexpr double printedTolerance = 0.001;

// A reference RINEX 2.11 observation file of tests/data/ref.
rinexreader::File readObservations(const QString& name) {
  rinexreader::File file;
  QString error;
  // A failed read is only an EXPECT, since ASSERT needs a function returning void. The caller
  // therefore gets whatever the reader left in the file and has to check it for emptiness itself.
  EXPECT_TRUE(rinexreader::read(kvttest::readFile(kvttest::dataPath("ref/" + name)), file, error))
      << name.toStdString() << ": " << error.toStdString();
  return file;
}

// A reference RINEX 2.11 navigation file of tests/data/ref.
std::vector<rinexreader::NavRecord> readNavigation(const QString& name) {
  rinexreader::NavFile file;
  QString error;
  EXPECT_TRUE(
      rinexreader::readNavigation(kvttest::readFile(kvttest::dataPath("ref/" + name)), file, error))
      << name.toStdString() << ": " << error.toStdString();
  return file.records;
}

// Walks the decoded records and the reference in step, epoch by epoch. The ASSERTs leave only this
// function, so after a mismatch in one recording the calling loop still goes on to the next.
void compareWithReference(const decodedStream& decoded, const QString& referenceName) {
  const rinexreader::File reference = readObservations(referenceName);
  // Without this check a reference that could not be read would match a stream that decoded to
  // nothing, 0 epochs against 0.
  ASSERT_FALSE(reference.epochs.empty()) << referenceName.toStdString();
  const std::vector<std::vector<record>> epochs = epochsOf(decoded.records);
  ASSERT_EQ(epochs.size(), reference.epochs.size()) << referenceName.toStdString();
  for (size_t e = 0; e < epochs.size(); ++e) {
    const rinexreader::Epoch& expected = reference.epochs[e];
    const std::vector<record>& epoch = epochs[e];
    ASSERT_EQ(epoch.front().GPSWeek, expected.week()) << e;
    ASSERT_NEAR(epoch.front().GPSWeeks, expected.secondsOfWeek(), 1e-6) << e;
    // Equal counts here, together with the lookup of each reference satellite below, also show
    // that the decoder added no satellite of its own.
    ASSERT_EQ(epoch.size(), expected.satellites.size()) << e;
    for (const rinexreader::Satellite& sat : expected.satellites) {
      const std::string name = sat.id.toStdString();
      const record* r = findSatellite(epoch, sat.system(), sat.number());
      ASSERT_NE(r, nullptr) << e << " " << name;
      // RINEX 2.11 has one list of observation types for the whole file, so the list held under G
      // serves the GLONASS satellites as well.
      for (const QString& type : reference.types.value(QLatin1Char('G'))) {
        const rinexreader::Value value = sat.values.value(type);
        const double actual = valueOf(*r, type);
        if (!value.present) {
          // A blank field in the reference has to be exactly 0 in the record, because 0 is how a
          // record marks a value that was not observed. A tolerance would let small garbage
          // through.
          EXPECT_EQ(actual, 0.0) << e << " " << name << " " << type.toStdString();
        } else {
          EXPECT_NEAR(actual, value.value, printedTolerance)
              << e << " " << name << " " << type.toStdString();
        }
      }
      // The strength digit belongs to the phase: without a phase it must be 0 even if S1 holds a
      // signal strength.
      EXPECT_EQ(r->SNR1, r->L1 != 0.0 ? kvttest::rtcm3StrengthDigit(r->S1) : 0) << e << name;
      EXPECT_EQ(r->SNR2, r->L2 != 0.0 ? kvttest::rtcm3StrengthDigit(r->S2) : 0) << e << name;
    }
  }
}

// One recording with the observation file it is compared with.
struct recordingCase {
  const char* stream;
  const char* reference;
  QDateTime clock;  // the host clock the recording is decoded with
};

// The observation messages carry only a time of week (GPS) or a time of day (GLONASS), so the week
// comes from the host clock. Each clock value must lie close to its recording, or the GPSWeek
// comparison fails.
const QDateTime oemvDay(QDate(2009, 12, 18), QTime(23, 7, 0), Qt::UTC);
const QDateTime javadDay(QDate(2011, 1, 15), QTime(2, 26, 0), Qt::UTC);
const QDateTime ubxDay(QDate(2008, 5, 26), QTime(5, 59, 0), Qt::UTC);

// Shared by the reference comparison and the split test, so a recording added here is covered by
// both.
const recordingCase recordings[] = {
    {"testglo.rtcm3", "testglo.211o", oemvDay},
    {"oemv-1004.rtcm3", "oemv-1004.211o", oemvDay},
    {"oemv-1002.rtcm3", "oemv-1002.211o", oemvDay},
    {"javad-1004.rtcm3", "javad-1004.211o", javadDay},
    {"ubx-1002.rtcm3", "ubx-1002.211o", ubxDay},
};

TEST(Recordings, EveryEpochSatelliteAndValueAsTheIndependentDecoder) {
  for (const recordingCase& c : recordings) {
    SCOPED_TRACE(c.stream);
    compareWithReference(decodeWhole(c.stream, c.clock), c.reference);
  }
}

TEST(Recordings, GpsAndGlonassOfOneInstantShareTheEpoch) {
  const decodedStream decoded = decodeWhole("testglo.rtcm3", oemvDay);
  const std::vector<std::vector<record>> epochs = epochsOf(decoded.records);
  ASSERT_EQ(epochs.size(), 186u);
  for (const std::vector<record>& epoch : epochs) {
    // If the two systems were split into separate epochs, the GPS one would count 0 GLONASS
    // records here and the GLONASS one would start with R, so both checks below would notice it.
    const auto glonass =
        std::count_if(epoch.begin(), epoch.end(), [](const record& r) { return r.satSys == 'R'; });
    EXPECT_GE(glonass, 5);
    EXPECT_EQ(epoch.front().satSys, 'G');
  }
}

struct carriers {
  double l1;
  double l2;
};

// Wavelengths of a satellite's carriers: GPS and SBAS from IS-GPS-200; GLONASS
// from the channel, found from the reference itself (code over phase gives the
// wavelength to far better than the channel spacing).
carriers carriersOf(char system, double code, double phase) {
  constexpr double c = 299792458.0;
  if (system != 'R') {
    return {c / 1575.42e6, c / 1227.60e6};
  }
  // Phase times c over code is the carrier frequency, and its distance from 1602 MHz in steps of
  // 562.5 kHz is the channel. A frequency near 1602.5625 MHz gives 1, one near 1598.0625 MHz gives
  // -7; round handles both signs. The code must not be 0.
  const double channel = std::round((phase * c / code - 1602e6) / 562.5e3);
  // The same channel number sets both carriers, with steps of 437.5 kHz on L2: channel 1 means
  // 1602.5625 MHz and 1246.4375 MHz.
  return {c / (1602e6 + channel * 562.5e3), c / (1246e6 + channel * 437.5e3)};
}

// 1001 / 1003 carry the 1004 values modulo one light millisecond (GLONASS two).
void compareModulo(const QString& stream, bool l2) {
  SCOPED_TRACE(stream.toStdString());
  const rinexreader::File reference = readObservations("oemv-1004.211o");
  // The decoder's warning goes to stderr, so the capture has to start before decoding and end
  // right after it. Nothing between the two calls may return early, or the capture would stay
  // open.
  testing::internal::CaptureStderr();
  const std::vector<std::vector<record>> epochs = epochsOf(decodeWhole(stream, oemvDay).records);
  const std::string warnings = testing::internal::GetCapturedStderr();
  const std::string warning = "No valid RINEX! All values are modulo 299792.458!\n";
  // Only the total length is compared: the text has 50 characters, so 10 epochs must produce 500,
  // which means one warning per epoch and no other output.
  EXPECT_EQ(warnings.size(), epochs.size() * warning.size());
  ASSERT_EQ(epochs.size(), reference.epochs.size());
  for (size_t e = 0; e < epochs.size(); ++e) {
    const rinexreader::Epoch& expected = reference.epochs[e];
    ASSERT_NEAR(epochs[e].front().GPSWeeks, expected.secondsOfWeek(), 1e-6);
    ASSERT_EQ(epochs[e].size(), expected.satellites.size()) << e;
    for (const rinexreader::Satellite& sat : expected.satellites) {
      const std::string name = sat.id.toStdString();
      const record* r = findSatellite(epochs[e], sat.system(), sat.number());
      ASSERT_NE(r, nullptr) << e << " " << name;
      const double modulus = sat.system() == 'R' ? 599584.916 : 299792.458;
      const rinexreader::Value c1 = sat.values.value(QStringLiteral("C1"));
      const rinexreader::Value l1 = sat.values.value(QStringLiteral("L1"));
      // The whole number of ambiguities and the GLONASS wavelengths are derived from C1 and L1, so
      // neither may be blank.
      ASSERT_TRUE(c1.present && l1.present) << e << " " << name;
      const carriers wavelengths = carriersOf(sat.system(), c1.value, l1.value);
      // Finds how many ambiguities were taken off. With C1 = 22000000 m and a decoded 115150.566
      // m, the difference over 299792.458 is 73. The same n must then explain the phases and the
      // L2 values too.
      const double n = std::round((c1.value - r->C1) / modulus);
      // A decoder that returned the full range would give n = 0 and pass the comparisons below, so
      // that case is ruled out here.
      EXPECT_GT(n, 0);
      EXPECT_NEAR(r->C1, c1.value - n * modulus, printedTolerance) << e << name;
      // The ambiguity is a length, so it is divided by the wavelength to get cycles. For GPS L1
      // one light millisecond is 1575420 cycles.
      EXPECT_NEAR(r->L1, l1.value - n * modulus / wavelengths.l1, printedTolerance) << e << name;
      // Messages 1001 and 1003 have no field for the signal strength, so it stays 0.
      EXPECT_EQ(r->S1, 0.0);
      // Message 1001 is L1 only, so the L2 phase must be untouched and the remaining L2
      // comparisons are skipped.
      if (!l2) {
        EXPECT_EQ(r->L2, 0.0);
        continue;
      }
      const rinexreader::Value p2 = sat.values.value(QStringLiteral("P2"));
      if (p2.present) {
        EXPECT_NEAR(r->P2, p2.value - n * modulus, printedTolerance);
      }
      const rinexreader::Value c2 = sat.values.value(QStringLiteral("C2"));
      if (c2.present) {
        EXPECT_NEAR(r->C2, c2.value - n * modulus, printedTolerance);
      }
      const rinexreader::Value l2Phase = sat.values.value(QStringLiteral("L2"));
      if (l2Phase.present) {
        EXPECT_NEAR(r->L2, l2Phase.value - n * modulus / wavelengths.l2, printedTolerance)
            << e << name;
      }
    }
  }
}

TEST(Recordings, AmbiguityFreeStreamsAreTheReferenceModuloTheAmbiguity) {
  compareModulo("oemv-1001.rtcm3", false);
  compareModulo("oemv-1003.rtcm3", true);
}

TEST(Recordings, SplitInvariance) {
  for (const recordingCase& c : recordings) {
    SCOPED_TRACE(c.stream);
    const decodedStream whole = decodeWhole(c.stream, c.clock);
    // Two empty results would compare equal, so the baseline must hold records before the pieces
    // are compared with it.
    ASSERT_FALSE(whole.records.empty());
    // The callback gives the size of the next piece. Single bytes put a cut at every possible
    // place, including inside the frame header and the checksum.
    const decodedStream byteByByte = decodeFile(c.stream, c.clock, [] { return 1; });
    EXPECT_TRUE(byteByByte.records == whole.records);
    EXPECT_TRUE(sameEphemerides(byteByByte, whole));
    // A fixed seed, set anew for each recording, makes a failing sequence of cuts repeatable.
    std::mt19937 random(1562);
    // An RTCM 3 frame has at most 1029 bytes, so pieces of up to 2000 can hold part of a frame, a
    // whole one or several.
    std::uniform_int_distribution<int> sizes(1, 2000);
    const decodedStream chunks = decodeFile(c.stream, c.clock, [&] { return sizes(random); });
    EXPECT_TRUE(chunks.records == whole.records);
    EXPECT_TRUE(sameEphemerides(chunks, whole));
  }
}

// RTKLIB's URA values in metres, which the reference prints as SV accuracy.
constexpr double referenceUra[16] = {2.0,  2.8,   4.0,   5.7,   8.0,    11.3,   16.0,   32.0,
                                     64.0, 128.0, 256.0, 512.0, 1024.0, 2048.0, 4096.0, 8192.0};

void expectPrinted(double actual, const rinexreader::Number& printed, const std::string& what) {
  // A correctly rounded number is off by at most half a unit of its last digit; 0.51 leaves a
  // little room, and the relative term covers the rounding of the double itself. For
  // 0.345600000000D+06 the unit is 1e-6, so about 5.1e-7 is allowed.
  EXPECT_NEAR(actual, printed.value, printed.lastDigit * 0.51 + std::fabs(printed.value) * 1e-15)
      << what;
}

// GPS 2.11 navigation: af0 af1 af2 / IODE Crs dn M0 / Cuc e Cus sqrtA / toe Cic
// OMEGA0 Cis / i0 Crc omega OMEGADOT / IDOT codes week L2P / accuracy health TGD
// IODC / transmission time, fit interval (neither in the record).
void compareGps(const gpsephemeris& e, const rinexreader::NavRecord& n) {
  const std::vector<rinexreader::Number>& v = n.values;
  // The 27 values compared below plus the transmission time, which has to be present but is not
  // compared.
  ASSERT_GE(v.size(), 28u);
  // The position in this array is the position in the file, so the order must not change. Values
  // are compared as they are, without conversion, so the decoder has to deliver the units the
  // reference prints. The codes on L2 are bits 1 and 2 of flags: flags 3 gives 1.
  const double expected[] = {e.af0,
                             e.af1,
                             e.af2,
                             double(e.iode),
                             e.crs,
                             e.deltaN,
                             e.m0,
                             e.cuc,
                             e.e,
                             e.cus,
                             e.sqrtA,
                             double(e.toe),
                             e.cic,
                             e.omega0,
                             e.cis,
                             e.i0,
                             e.crc,
                             e.omega,
                             e.omegaDot,
                             e.iDot,
                             double((e.flags >> 1) & 3),
                             double(e.gpsWeek),
                             double(e.flags & gpsEphL2PCodeData),
                             referenceUra[e.uraIndex],
                             double(e.svHealth),
                             e.tgd,
                             double(e.iodc)};
  for (size_t i = 0; i < std::size(expected); ++i) {
    expectPrinted(expected[i], v[i],
                  "G" + std::to_string(n.number) + " field " + std::to_string(i));
  }
}

// The reference keeps the first of the repetitions of one ephemeris; its frame
// time counts the UTC day, tk the Moscow day.
bool frameTimeMatches(const glonassephemeris& e, const rinexreader::NavRecord& n) {
  // Moscow is three hours ahead of UTC. Adding a day first keeps the difference from going
  // negative: tk 7200 (02:00) becomes 82800, which is 23:00 UTC of the day before. The reference
  // is reduced to a time of day as well.
  return (e.tk + 86400 - 3 * 3600) % 86400 ==
         int(n.values[rinexreader::glonassFrameTime].value) % 86400;
}

// GLONASS 2.11 navigation: -tau gamma tk(UTC) / x vx ax health / y vy ay
// channel / z vz az age; the epoch is tb in UTC.
void compareGlonass(const glonassephemeris& e, const rinexreader::NavRecord& n) {
  const std::vector<rinexreader::Number>& v = n.values;
  ASSERT_EQ(v.size(), 15u);
  // Positions follow the file again. The 0.0 at index 2 only holds the place of the frame time, so
  // that later indices stay aligned. The clock bias is printed with the opposite sign of tau.
  const double expected[] = {-e.tau,
                             e.gamma,
                             0.0,
                             e.xPos,
                             e.xVel,
                             e.xAcc,
                             double(e.flags & gloEphUnhealthy),
                             e.yPos,
                             e.yVel,
                             e.yAcc,
                             double(e.frequencyNumber),
                             e.zPos,
                             e.zVel,
                             e.zAcc,
                             double(e.age)};
  for (size_t i = 0; i < std::size(expected); ++i) {
    if (i == 2) {
      continue;  // the frame time differs between repetitions: see frameTimeMatches
    }
    expectPrinted(expected[i], v[i],
                  "R" + std::to_string(n.number) + " field " + std::to_string(i));
  }
}

struct navigationCase {
  const char* stream;
  const char* gpsReference;
  const char* glonassReference;  // nullptr: none
  QDateTime clock;
};

// Looks up each reference record among the decoded ephemerides. A stream repeats its ephemerides,
// so several may match and all of them are compared; decoded ones that the reference lacks are not
// reported for GPS, nor for GLONASS where a reference exists.
TEST(Recordings, EphemeridesAsTheIndependentDecoder) {
  const navigationCase cases[] = {
      {"testglo.rtcm3", "testglo.211n", "testglo.211g", oemvDay},
      {"oemv-1004.rtcm3", "oemv-1004.211n", "oemv-1004.211g", oemvDay},
      {"javad-1004.rtcm3", "javad-1004.211n", "javad-1004.211g", javadDay},
      {"ubx-1002.rtcm3", "ubx-1002.211n", nullptr, ubxDay},
  };
  for (const navigationCase& c : cases) {
    SCOPED_TRACE(c.stream);
    const decodedStream decoded = decodeWhole(c.stream, c.clock);
    const std::vector<rinexreader::NavRecord> gps = readNavigation(c.gpsReference);
    ASSERT_FALSE(gps.empty());
    for (const rinexreader::NavRecord& n : gps) {
      const double toc = n.secondsOfWeek();
      int matches = 0;
      for (const gpsephemeris& e : decoded.gps) {
        // The IODE is part of the key because two data sets of one satellite can share the same
        // toc.
        if (e.satellite == n.number && e.toc == int(toc) &&
            e.iode == int(n.values[rinexreader::iode].value)) {
          compareGps(e, n);
          ++matches;
        }
      }
      EXPECT_GT(matches, 0) << "G" << n.number << " toc " << toc;
    }
    // No GLONASS reference means that the recording must yield no GLONASS ephemeris at all.
    if (c.glonassReference == nullptr) {
      EXPECT_TRUE(decoded.glonass.empty());
      continue;
    }
    const std::vector<rinexreader::NavRecord> glonass = readNavigation(c.glonassReference);
    ASSERT_FALSE(glonass.empty());
    for (const rinexreader::NavRecord& n : glonass) {
      // The file gives tb in UTC, the decoder in seconds of the Moscow day. 23:15:00 UTC becomes
      // hour 26 % 24 = 2, so tb is 8100.
      const int tb = ((n.hour + 3) % 24) * 3600 + n.minute * 60 + int(n.second);
      int matches = 0;
      int sameFrameTime = 0;
      for (const glonassephemeris& e : decoded.glonass) {
        if (e.almanacNumber == n.number && e.tb == tb) {
          compareGlonass(e, n);
          ++matches;
          sameFrameTime += frameTimeMatches(e, n) ? 1 : 0;
        }
      }
      EXPECT_GT(matches, 0) << "R" << n.number << " tb " << tb;
      // The repetitions differ in frame time and the reference holds just one of them, so a single
      // agreeing repetition is enough.
      EXPECT_GT(sameFrameTime, 0) << "R" << n.number << " tb " << tb;
    }
  }
}

}  // namespace
