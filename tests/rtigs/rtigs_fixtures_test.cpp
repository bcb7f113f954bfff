// Real-valued fixtures: the GPS observations and ephemerides of the RTCM 3
// recording's reference RINEX files, encoded as RTIGS records, decoded back
// and compared with the RINEX values.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

#include "kvtgpstime.h"
#include "rtigs_decoded.h"
#include "rtigs_stream.h"
#include "testsupport.h"

using namespace rtigstest;

namespace {

// Checks that values survive RTIGS encoding and decoding to within the resolution of the record
// fields. reference() parses the two RINEX files, referenceStream() copies and shifts their
// contents and passes them to buildStream, and decodeStream turns the bytes back into records for
// the expect functions. Those functions walk the unshifted reference and add the shift themselves,
// so stream and check must be given the same shift. Further tests cover a later 1024-week cycle,
// input split into chunks and the stored stream files.
constexpr double pi = 3.141592653589793;
constexpr int64_t firstEpoch = 1562 * secondsPerWeek + 515220;  // 2009-12-18 23:07:00 GPS

struct Reference {
  std::vector<ObsEpoch> epochs;
  std::vector<NavRecord> navs;
};

// The files are parsed on the first call and the result is then shared by the tests, so code that
// changes times must work on copies, as referenceStream() does.
const Reference& reference() {
  static const Reference ref{readRinex2Obs(kvttest::dataPath("ref/testglo.211o")),
                             readRinex2GpsNav(kvttest::dataPath("ref/testglo.211n"))};
  return ref;
}

Stream referenceStream(int64_t shift = 0) {
  std::vector<ObsEpoch> epochs = reference().epochs;
  std::vector<NavRecord> navs = reference().navs;
  shiftObs(epochs, shift);
  shiftNav(navs, shift);
  return buildStream(epochs, navs);
}

Decoded decodeWhole(const QByteArray& stream) {
  return decodeStream(stream, [&stream] { return int(stream.size()); });
}

// The decoded observations against the RINEX values, epoch by epoch.
void expectObservations(const Decoded& decoded, int64_t shift) {
  // One residual step of 0.00002 m is about 0.000105 cycles on L1 and 0.000082 cycles on L2.
  const double phase1Tolerance = residualUnit / l1Wavelength;
  const double phase2Tolerance = residualUnit / l2Wavelength;
  std::size_t next = 0;
  for (const ObsEpoch& epoch : reference().epochs) {
    for (const SatValues& sat : epoch.sats) {
      // Records are matched by position, so decoding must keep the order of epochs and of
      // satellites within them. The ASSERT leaves the function before a short result is indexed
      // past its end; the check after the loops catches surplus records.
      ASSERT_LT(next, decoded.obsRecords.size());
      const t_obs& obs = *decoded.obsRecords[next++];
      const int64_t time = epoch.gpsTime + shift;
      SCOPED_TRACE(testing::Message() << "G" << sat.prn << " at " << time);
      EXPECT_EQ(obs.satNum, sat.prn);
      EXPECT_EQ(obs.GPSWeek, int(time / secondsPerWeek));
      EXPECT_EQ(obs.GPSWeeks, double(time % secondsPerWeek));
      EXPECT_NEAR(obs.C1, sat.C1, 0.0005 + 1e-9);
      // C/A and the difference P2 - C/A are both sent in whole millimetres, so two roundings of up
      // to 0.0005 m can add up here.
      EXPECT_NEAR(obs.P2, sat.P2, 0.001 + 1e-9);
      EXPECT_NEAR(obs.P1, sat.C1, 0.0005 + 1e-9);  // the RINEX file has no P1
      EXPECT_NEAR(obs.L1, sat.L1, phase1Tolerance);
      EXPECT_NEAR(obs.L2, sat.L2, phase2Tolerance);
      EXPECT_EQ(obs.S1, double(std::lround(sat.S1)));
      EXPECT_EQ(obs.S2, double(std::lround(sat.S2)));
      // An S1 of 45 gives 45 * 9 / 60.0 = 6.75, rounded up to 7; the division must stay in
      // floating point for ceil to have an effect.
      EXPECT_EQ(obs.SNR1, int(std::ceil(std::lround(sat.S1) * 9 / 60.0)));
      EXPECT_EQ(obs.C2, 0.0);
    }
  }
  EXPECT_EQ(next, decoded.obsRecords.size());
}

// Each decoded ephemeris against the RINEX record, every field to its scale factor.
void expectEphemerides(const Decoded& decoded, int64_t shift) {
  ASSERT_EQ(decoded.ephRecords.size(), reference().navs.size());
  // buildStream sorts ephemerides by transmission time, so they are looked up by PRN instead of by
  // position. This needs one record per satellite: a second one for the same PRN would replace the
  // first in the map.
  std::map<int, const gpsephemeris*> byPrn;
  for (const auto& eph : decoded.ephRecords) {
    byPrn[eph->satellite] = eph.get();
  }
  for (const NavRecord& rec : reference().navs) {
    const gpsephemeris& ref = rec.eph;
    ASSERT_TRUE(byPrn.count(ref.satellite)) << ref.satellite;
    const gpsephemeris& e = *byPrn[ref.satellite];
    SCOPED_TRACE(testing::Message() << "PRN " << ref.satellite);
    // Compared as absolute seconds because the shift may carry toe into another week.
    const int64_t toe = int64_t(ref.gpsWeek) * secondsPerWeek + ref.toe + shift;
    EXPECT_EQ(int64_t(e.gpsWeek) * secondsPerWeek + e.toe, toe);
    // Adding a week before the modulo keeps the dividend positive: a toc 16 s before toe gives -16
    // + 604800 = 604784, also when toe alone has wrapped into a new week.
    EXPECT_EQ((e.toc - e.toe + secondsPerWeek) % secondsPerWeek,
              (ref.toc - ref.toe + secondsPerWeek) % secondsPerWeek);
    EXPECT_EQ(e.tow, (rec.transmitTime + shift) % secondsPerWeek);
    EXPECT_GE(e.tow, 0);
    EXPECT_LT(e.tow, secondsPerWeek);
    // readRinex2GpsNav also stores the codes on L2 in flags; the mask drops them from the expected
    // value, so the decoded flags must not contain them.
    EXPECT_EQ(e.flags, ref.flags & gpsEphL2PCodeData);
    EXPECT_EQ(e.iode, ref.iode);
    EXPECT_EQ(e.iodc, ref.iodc);
    EXPECT_EQ(e.uraIndex, ref.uraIndex);
    // Just the summary bit of the 6-bit health comes back: 32 to 63 are expected as 1, 0 to 31 as
    // 0.
    EXPECT_EQ(e.svHealth, ref.svHealth >> 5);
    const struct {
      const char* name;
      double actual, expected, unit;
    } fields[] = {
        {"af0", e.af0, ref.af0, std::ldexp(1, -31)},
        {"af1", e.af1, ref.af1, std::ldexp(1, -43)},
        {"af2", e.af2, ref.af2, std::ldexp(1, -55)},
        {"Crs", e.crs, ref.crs, std::ldexp(1, -5)},
        {"delta n", e.deltaN, ref.deltaN, std::ldexp(pi, -43)},
        {"M0", e.m0, ref.m0, std::ldexp(pi, -31)},
        {"Cuc", e.cuc, ref.cuc, std::ldexp(1, -29)},
        {"e", e.e, ref.e, std::ldexp(1, -33)},
        {"Cus", e.cus, ref.cus, std::ldexp(1, -29)},
        {"sqrt A", e.sqrtA, ref.sqrtA, std::ldexp(1, -19)},
        {"Cic", e.cic, ref.cic, std::ldexp(1, -29)},
        {"OMEGA0", e.omega0, ref.omega0, std::ldexp(pi, -31)},
        {"Cis", e.cis, ref.cis, std::ldexp(1, -29)},
        {"i0", e.i0, ref.i0, std::ldexp(pi, -31)},
        {"Crc", e.crc, ref.crc, std::ldexp(1, -5)},
        {"omega", e.omega, ref.omega, std::ldexp(pi, -31)},
        {"OMEGA DOT", e.omegaDot, ref.omegaDot, std::ldexp(pi, -43)},
        {"IDOT", e.iDot, ref.iDot, std::ldexp(pi, -43)},
        {"TGD", e.tgd, ref.tgd, std::ldexp(1, -31)},
    };
    // Rounding to a scale factor costs at most half a unit, so a full unit leaves room for
    // floating-point error. Angles are in radians, hence their units of pi times a power of two.
    for (const auto& f : fields) {
      EXPECT_NEAR(f.actual, f.expected, f.unit) << f.name;
    }
  }
}

}  // namespace

TEST(RTIGSFixtures, ReferenceFilesAreRead) {
  ASSERT_EQ(reference().epochs.size(), 186u);
  EXPECT_EQ(reference().epochs.front().gpsTime, firstEpoch);
  EXPECT_EQ(reference().epochs.back().gpsTime, firstEpoch + 185);
  for (const ObsEpoch& epoch : reference().epochs) {
    EXPECT_EQ(epoch.sats.size(), 9u);
  }
  EXPECT_EQ(reference().navs.size(), 15u);
  EXPECT_EQ(reference().epochs.front().sats.front().prn, 3);
  EXPECT_DOUBLE_EQ(reference().epochs.front().sats.front().C1, 20213931.126);
  EXPECT_EQ(reference().navs.front().eph.toe, 518400);
  EXPECT_EQ(reference().navs.front().transmitTime, firstEpoch);
}

TEST(RTIGSFixtures, ObservationsAndEphemeridesSurviveTheRoundTrip) {
  const Stream stream = referenceStream();
  // A skipped satellite would misalign the comparison by position, so this is checked first.
  EXPECT_EQ(stream.skippedValues, 0);
  const Decoded decoded = decodeWhole(stream.bytes);
  EXPECT_EQ(decoded.obsRecords.size(), 186u * 9u);
  expectObservations(decoded, 0);
  expectEphemerides(decoded, 0);
  for (const auto& eph : decoded.ephRecords) {
    EXPECT_EQ(eph->gpsWeek, 1562);
  }
}

TEST(RTIGSFixtures, DatesAfterTheWeekRollOver) {
  // To 2025-11-16 and 1000 x 16 s, so that toe and the epochs cross days.
  const int64_t shift = (2393 - 1562) * secondsPerWeek + 16 * 1000;
  const Stream stream = referenceStream(shift);
  EXPECT_EQ(stream.skippedValues, 0);
  const Decoded decoded = decodeWhole(stream.bytes);
  expectObservations(decoded, shift);
  expectEphemerides(decoded, shift);
  // Subframes carry the week modulo 1024, and 2393 goes out as 345; a result of at least 2393
  // shows that the two full cycles were added back.
  for (const auto& eph : decoded.ephRecords) {
    EXPECT_GE(eph->gpsWeek, 2393);
  }
}

TEST(RTIGSFixtures, SameResultWholeByteByByteAndInRandomChunks) {
  // The length of 15 (4 + 7 + 4 bytes) must be given because the data starts with a zero byte;
  // taken as a C string it would be empty.
  const QByteArray garbage("\x00\xC8\x00\x05 noise \x01\x2C\xFF\xFF", 15);
  const QByteArray stream = garbage + referenceStream().bytes + garbage;
  const Decoded whole = decodeWhole(stream);
  ASSERT_EQ(whole.obs.size(), 186 * 9);
  ASSERT_EQ(whole.ephs.size(), 15);
  const Decoded bytewise = decodeStream(stream, [] { return 1; });
  EXPECT_EQ(bytewise.obs, whole.obs);
  EXPECT_EQ(bytewise.ephs, whole.ephs);
  // 12 + 12 * 21 = 264 bytes is a record header with twelve SOC blocks; fewer than that may wait
  // for the rest of a record.
  EXPECT_LT(bytewise.maxBuffered, 12 + 12 * 21);
  // Fixed seeds make a failure repeatable. A nine-satellite record has 12 + 9 * 21 = 201 bytes, so
  // sizes from 1 to 700 both cut records and join several in one chunk.
  for (unsigned seed : {1u, 7u, 2024u}) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> size(1, 700);
    const Decoded chunked = decodeStream(stream, [&] { return size(random); });
    EXPECT_EQ(chunked.obs, whole.obs) << seed;
    EXPECT_EQ(chunked.ephs, whole.ephs) << seed;
  }
}

TEST(RTIGSFixtures, CommittedStreamFileIsReproducible) {
  const Stream stream = referenceStream();
  // Compared byte for byte, so a change to the encoder's output, the record order or the time-tag
  // layout requires the stored files to be generated anew.
  EXPECT_EQ(kvttest::readFile(kvttest::dataPath("streams/testglo.rtigs")), stream.bytes);
  EXPECT_EQ(kvttest::readFile(kvttest::dataPath("streams/testglo.rtigs.tag")),
            timeTag(firstEpoch, stream.epochEnds));
  EXPECT_EQ(stream.epochEnds.size(), 186u);
}
