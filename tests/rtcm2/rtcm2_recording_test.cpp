// The RTCM 2 recording of a reference station against the RINEX file that an
// independent decoder made of it, and the same stream cut into pieces.
#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "RTCM/RTCM2Decoder.h"
#include "kvtutils.h"
#include "rinexreader.h"
#include "rtcm2encoder.h"
#include "testsupport.h"

namespace {

constexpr double ambiguityCycles = 8388608.0;  // the phase is sent modulo 2^23 cycles

// One satellite at one epoch of the reference, keyed by GPS week, rounded
// second of week, system and number.
using Key = std::tuple<int, int, char, int>;
struct Values {
  double C1 = 0, L1 = 0, C2 = 0, L2 = 0;  // 0: blank in the file
};

// Reads a RINEX 3.00 observation file with the types C1C L1C C2P L2P for G and R.
std::map<Key, Values> readRinex3(const QString& path) {
  rinexreader::File file;
  QString error;
  EXPECT_TRUE(rinexreader::read(kvttest::readFile(path), file, error)) << error.toStdString();
  const QStringList types = {"C1C", "L1C", "C2P", "L2P"};
  EXPECT_EQ(file.types.value(QLatin1Char('G')), types);
  EXPECT_EQ(file.types.value(QLatin1Char('R')), types);
  std::map<Key, Values> out;
  for (const rinexreader::Epoch& epoch : file.epochs) {
    const int second = static_cast<int>(std::lround(epoch.secondsOfWeek()));
    for (const rinexreader::Satellite& sat : epoch.satellites) {
      auto field = [&sat, &types](int i) { return sat.values.value(types[i]).value; };
      Values v{field(0), field(1), field(2), field(3)};
      out[Key{epoch.week(), second, sat.system(), sat.number()}] = v;
    }
  }
  return out;
}

std::map<Key, std::unique_ptr<t_obs>> byKey(std::vector<std::unique_ptr<t_obs>> records) {
  std::map<Key, std::unique_ptr<t_obs>> out;
  for (auto& r : records) {
    const Key key{r->GPSWeek, static_cast<int>(std::lround(r->GPSWeeks)), r->satSys, r->satNum};
    EXPECT_EQ(out.count(key), 0u) << "duplicate record";
    out[key] = std::move(r);
  }
  return out;
}

// Difference of two phases modulo the ambiguity, in (-2^22, 2^22].
double phaseDifference(double decoded, double reference) {
  double d = std::fmod(decoded - reference, ambiguityCycles);
  if (d > ambiguityCycles / 2) d -= ambiguityCycles;
  if (d <= -ambiguityCycles / 2) d += ambiguityCycles;
  return d;
}

// Decodes the bytes in pieces whose sizes the generator picks.
template <typename NextSize>
std::vector<std::unique_ptr<t_obs>> decodeInPieces(const std::string& stream, NextSize nextSize) {
  RTCM2Decoder decoder;
  std::vector<std::unique_ptr<t_obs>> records;
  std::string copy = stream;
  for (std::size_t offset = 0; offset < copy.size();) {
    const std::size_t n = std::min<std::size_t>(nextSize(), copy.size() - offset);
    decoder.Decode(copy.data() + offset, static_cast<int>(n));
    EXPECT_LT(decoder.bufferedBytes(), rtcm2::RTCM2packet::longestPacketBytes);
    for (const p_obs& o : decoder.obsList) {
      records.emplace_back(o.data());
    }
    decoder.obsList.clear();
    offset += n;
  }
  return records;
}

std::vector<std::string> lines(const std::vector<std::unique_ptr<t_obs>>& records) {
  std::vector<std::string> out;
  for (const auto& r : records) {
    char line[200];
    std::snprintf(line, sizeof line, "%c%02d %d %.3f %.3f %.3f %.3f %.5f %.5f", r->satSys,
                  r->satNum, r->GPSWeek, r->GPSWeeks, r->C1, r->P1, r->P2, r->L1, r->L2);
    out.emplace_back(line);
  }
  return out;
}

class RecordingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The recording is of 2009-12-18 23:12:25 to 23:15:30 GPS time.
    kvtClock::setFixed(QDateTime(QDate(2009, 12, 18), QTime(23, 20, 0), Qt::UTC));
    const QByteArray bytes =
        kvttest::readFile(kvttest::dataPath(QStringLiteral("streams/testglo.rtcm2")));
    ASSERT_EQ(bytes.size(), 153397);
    stream.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  }
  void TearDown() override { kvtClock::reset(); }

  std::string stream;
};

TEST_F(RecordingTest, PseudorangesAndPhasesEqualTheReference) {
  const std::map<Key, Values> reference =
      readRinex3(kvttest::dataPath(QStringLiteral("ref/testglo-rtcm2.300o")));
  ASSERT_EQ(reference.size(), 163u * 15 + 23u * 14);
  const auto decoded = byKey(decodeInPieces(stream, [] { return 1024; }));
  ASSERT_EQ(decoded.size(), reference.size());

  int glonass = 0;
  int referenceGlonass = 0;
  for (const auto& [key, ref] : reference) {
    const auto it = decoded.find(key);
    ASSERT_NE(it, decoded.end()) << std::get<2>(key) << std::get<3>(key) << " at "
                                 << std::get<1>(key);
    const t_obs& obs = *it->second;
    SCOPED_TRACE(std::string(1, obs.satSys) + std::to_string(obs.satNum) + " at " +
                 std::to_string(std::get<1>(key)));
    EXPECT_NEAR(obs.GPSWeeks, std::get<1>(key), 1e-9);
    EXPECT_NEAR(obs.C1, ref.C1, 0.0005);
    EXPECT_NEAR(obs.P2, ref.C2, 0.0005);
    EXPECT_EQ(obs.P1, 0.0);
    EXPECT_EQ(obs.C2, 0.0);
    EXPECT_EQ(obs.L1 == 0.0, ref.L1 == 0.0);
    EXPECT_EQ(obs.L2 == 0.0, ref.L2 == 0.0);
    if (ref.L1 != 0.0) {
      EXPECT_NEAR(phaseDifference(obs.L1, ref.L1), 0.0, 0.0006);
      EXPECT_LT(std::abs(obs.L1 * (299792458.0 / 1575420000.0) - obs.C1), 0.8e6);
    }
    if (ref.L2 != 0.0) {
      EXPECT_NEAR(phaseDifference(obs.L2, ref.L2), 0.0, 0.0006);
    }
    glonass += obs.satSys == 'R' ? 1 : 0;
    referenceGlonass += std::get<2>(key) == 'R' ? 1 : 0;
  }
  // Every epoch of the reference has its GLONASS satellites.
  EXPECT_EQ(glonass, referenceGlonass);
  EXPECT_GE(glonass, 186 * 5);
}

TEST_F(RecordingTest, ResultDoesNotDependOnHowTheStreamIsCut) {
  const std::vector<std::string> whole =
      lines(decodeInPieces(stream, [&] { return stream.size(); }));
  ASSERT_EQ(whole.size(), 2767u);
  EXPECT_EQ(lines(decodeInPieces(stream, [] { return 1; })), whole);
  std::mt19937 generator(20091218);
  std::uniform_int_distribution<std::size_t> size(1, 700);
  EXPECT_EQ(lines(decodeInPieces(stream, [&] { return size(generator); })), whole);
}

// Bytes with a header word (valid parity after five zero words' worth of bits)
// followed by a second header word that fails its parity.
std::string falseHeader() {
  std::string bytes(5, '\x40');
  bytes += rtcm2test::wordBytes(0x66u << 16 | 0x0123, false, false);
  bytes += std::string(5, '\x7F');
  return bytes;
}

TEST_F(RecordingTest, GarbageFalseHeadersAndBrokenPacketsCostNothingElse) {
  const std::vector<std::string> clean = lines(decodeInPieces(stream, [] { return 4096; }));

  // Between messages (after a CR LF): garbage, a false header, a packet cut
  // short, then the five bytes of the word before the next header, on whose
  // last two bits that header's parity depends.
  std::string broken = "SOURCE echo\r\n" + falseHeader();
  std::size_t from = 0;
  int insertions = 0;
  for (std::size_t at = stream.find("\r\n", 1000); at != std::string::npos && insertions < 40;
       at = stream.find("\r\n", at + 3000)) {
    const std::string previousWord = stream.substr(at - 5, 5);
    broken += stream.substr(from, at + 2 - from);
    rtcm2test::StreamEncoder cut;
    cut.observations(19, false, 100.0, {{5, false, false, 1234}, {6, false, false, 5678}});
    broken += "\x05\xff garbage \x0d" + falseHeader() + cut.bytes.substr(0, 30) + previousWord;
    from = at + 2;
    ++insertions;
  }
  broken += stream.substr(from);
  ASSERT_EQ(insertions, 40);
  EXPECT_EQ(lines(decodeInPieces(broken, [] { return 4096; })), clean);
  EXPECT_EQ(lines(decodeInPieces(broken, [] { return 13; })), clean);
}

}  // namespace
