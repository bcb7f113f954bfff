// The broker messages: the program's encoder and decoder against each other
// and against messages written from the documented layout by an independent
// script (tests/mqtt/make_payload_seeds.py), and every kind of broken input.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kvtpayload.h"
#include "testsupport.h"

namespace {

using namespace kvtPayload;

std::unique_ptr<t_obs> makeObs(char system, int number, double base) {
  auto obs = std::make_unique<t_obs>();
  obs->flags = 1;
  std::strcpy(obs->StatID, "decoder text");
  obs->satSys = system;
  obs->satNum = number;
  obs->slot = 7;
  obs->GPSWeek = 1562;
  obs->GPSWeeks = 515220.2;
  double* values[] = {&obs->C1, &obs->C2, &obs->P1, &obs->P2,
                      &obs->L1, &obs->L2, &obs->S1, &obs->S2};
  for (int k = 0; k < 8; ++k) {
    *values[k] = base + k * 0.125;
  }
  obs->SNR1 = 5;
  obs->SNR2 = 6;
  return obs;
}

void expectSameObservation(const t_obs& actual, const t_obs& expected) {
  EXPECT_EQ(actual.flags, expected.flags);
  EXPECT_EQ(actual.satSys, expected.satSys);
  EXPECT_EQ(actual.satNum, expected.satNum);
  EXPECT_EQ(actual.slot, expected.slot);
  EXPECT_EQ(actual.GPSWeek, expected.GPSWeek);
  EXPECT_EQ(actual.GPSWeeks, expected.GPSWeeks);
  const double t_obs::*fields[] = {&t_obs::C1, &t_obs::C2, &t_obs::P1, &t_obs::P2,
                                   &t_obs::L1, &t_obs::L2, &t_obs::S1, &t_obs::S2};
  for (const auto field : fields) {
    EXPECT_EQ(actual.*field, expected.*field);
  }
  EXPECT_EQ(actual.SNR1, expected.SNR1);
  EXPECT_EQ(actual.SNR2, expected.SNR2);
  EXPECT_EQ(actual.status, int(t_obs::created));
}

std::string seed(const char* name) {
  return kvttest::readFile(kvttest::dataPath(QStringLiteral("mqtt/corpus/") + QLatin1String(name)))
      .toStdString();
}

TEST(Payload, ObservationsRoundTripWithTheStreamIdAsStationId) {
  const auto a = makeObs('G', 3, 20000000.0);
  const auto b = makeObs('R', 13, -21000000.5);
  const std::string bytes = encodeObservations({7, 99}, "OEMV", {a.get(), b.get()});
  EXPECT_EQ(bytes.size(), headerSize + 1 + 4 + 4 + 8 + 2 + 2 * observationSize);

  t_message message;
  ASSERT_EQ(decode(bytes.data(), bytes.size(), message), t_result::ok);
  EXPECT_EQ(message.kind, t_kind::observations);
  EXPECT_EQ(message.header.origin, 7u);
  EXPECT_EQ(message.header.sequence, 99u);
  EXPECT_EQ(message.streamId, "OEMV");
  ASSERT_EQ(message.observations.size(), 2u);
  expectSameObservation(*message.observations[0], *a);
  expectSameObservation(*message.observations[1], *b);
  EXPECT_EQ(std::string(message.observations[0]->StatID, 21), std::string("OEMV").append(17, '\0'));
}

TEST(Payload, LongStreamIdsAreCutTo255AndTheStationIdTo20) {
  const auto a = makeObs('G', 3, 1.0);
  const std::string id(300, 'X');
  const std::string bytes = encodeObservations({}, id, {a.get()});
  t_message message;
  ASSERT_EQ(decode(bytes.data(), bytes.size(), message), t_result::ok);
  EXPECT_EQ(message.streamId, std::string(255, 'X'));
  EXPECT_EQ(std::string(message.observations[0]->StatID), std::string(20, 'X'));
}

TEST(Payload, EphemeridesRoundTrip) {
  gpsephemeris gps{};
  gps.flags = 6;
  gps.satellite = 5;
  gps.gpsWeek = 1562;
  gps.toc = 518400;
  gps.sqrtA = 5153.6;
  gps.tgd = -1.1e-8;
  std::string bytes = encodeGpsEphemeris({1, 2}, gps);
  t_message message;
  ASSERT_EQ(decode(bytes.data(), bytes.size(), message), t_result::ok);
  EXPECT_EQ(message.kind, t_kind::gpsEphemeris);
  EXPECT_EQ(std::memcmp(&message.gps, &gps, sizeof(gps)), 0);

  glonassephemeris glonass{};
  glonass.almanacNumber = 13;
  glonass.frequencyNumber = -7;
  glonass.flags = 9;
  glonass.zAcc = 2.7e-9;
  bytes = encodeGlonassEphemeris({1, 3}, glonass);
  ASSERT_EQ(decode(bytes.data(), bytes.size(), message), t_result::ok);
  EXPECT_EQ(message.kind, t_kind::glonassEphemeris);
  EXPECT_EQ(std::memcmp(&message.glonass, &glonass, sizeof(glonass)), 0);
}

// The independent script's messages: the documented layout, byte for byte.
TEST(Payload, MessagesOfTheDocumentedLayoutAreReadAndWrittenAlike) {
  for (const char* name : {"observations", "observations-section"}) {
    const std::string bytes = seed(name);
    t_message message;
    ASSERT_EQ(decode(bytes.data(), bytes.size(), message), t_result::ok) << name;
    EXPECT_EQ(message.header.origin, 0x0102030405060708u);
    EXPECT_EQ(message.header.sequence, 42u);
    EXPECT_EQ(message.streamId, "OEMV");
    ASSERT_EQ(message.observations.size(), 2u);
    auto expected = makeObs('G', 3, 20000000.0);
    expected->slot = 0;
    expected->GPSWeeks = 515220.0;
    expectSameObservation(*message.observations[0], *expected);
    EXPECT_EQ(message.observations[1]->satSys, 'R');
    EXPECT_EQ(message.observations[1]->satNum, 13);
    EXPECT_EQ(message.observations[1]->S2, 21000000.0 + 7 * 0.125);
    if (std::strcmp(name, "observations") == 0) {
      std::vector<const t_obs*> records;
      for (const auto& obs : message.observations) {
        records.push_back(obs.get());
      }
      EXPECT_EQ(encodeObservations(message.header, message.streamId, records), bytes);
    }
  }

  std::string bytes = seed("gps-ephemeris");
  t_message message;
  ASSERT_EQ(decode(bytes.data(), bytes.size(), message), t_result::ok);
  EXPECT_EQ(message.gps.flags, 6u);
  EXPECT_EQ(message.gps.satellite, 5);
  EXPECT_EQ(message.gps.toe, 518400);
  EXPECT_EQ(message.gps.af0, 1e-4);
  EXPECT_EQ(message.gps.tgd, 1e-4 * 19);
  EXPECT_EQ(encodeGpsEphemeris(message.header, message.gps), bytes);

  bytes = seed("glonass-ephemeris");
  ASSERT_EQ(decode(bytes.data(), bytes.size(), message), t_result::ok);
  EXPECT_EQ(message.glonass.gpsTow, 515220);
  EXPECT_EQ(message.glonass.almanacNumber, 13);
  EXPECT_EQ(message.glonass.tk, 80970);
  EXPECT_EQ(message.glonass.zAcc, 1e-5 * 11);
  EXPECT_EQ(encodeGlonassEphemeris(message.header, message.glonass), bytes);
}

TEST(Payload, BrokenMessagesAreRefusedWithTheirReason) {
  const std::string good = seed("observations");
  t_message message;
  for (size_t length = 0; length < good.size(); ++length) {
    EXPECT_NE(decode(good.data(), length, message), t_result::ok) << "cut to " << length;
  }
  EXPECT_EQ(decode(good.data(), 0, message), t_result::malformed);

  struct t_case {
    const char* what;
    size_t offset;
    char value;
    t_result result;
  };
  const t_case cases[] = {
      {"a newer version", 0, 2, t_result::unknownVersion},
      {"an unknown kind", 1, 9, t_result::unknownKind},
      {"an empty stream id", 18, 0, t_result::malformed},
      {"more observations than bytes", 35, 3, t_result::malformed},
  };
  for (const t_case& c : cases) {
    std::string bytes = good;
    bytes[c.offset] = c.value;
    EXPECT_EQ(decode(bytes.data(), bytes.size(), message), c.result) << c.what;
  }
  EXPECT_EQ(decode(good.data(), 1, message), t_result::malformed) << "the version alone";

  std::string trailing = good +
                         "\x01\x05\x00\x00\x00"
                         "abc";
  EXPECT_EQ(decode(trailing.data(), trailing.size(), message), t_result::malformed)
      << "a section longer than the rest";
  trailing = good + "\x01";
  EXPECT_EQ(decode(trailing.data(), trailing.size(), message), t_result::malformed)
      << "a section without its length";
}

}  // namespace
