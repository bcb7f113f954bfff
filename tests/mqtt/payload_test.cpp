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

// Builds a record whose measurements differ from field to field, so that a decoder mixing up two
// fields is caught. The tests that expect other values, such as slot 0, change the returned record
// before comparing.
std::unique_ptr<t_obs> makeObs(char system, int number, double base) {
  auto obs = std::make_unique<t_obs>();
  obs->flags = 1;
  // A decoy: the station id of a decoded record has to come from the stream id of the message, so
  // this text must not show up again after a round trip.
  std::strcpy(obs->StatID, "decoder text");
  obs->satSys = system;
  obs->satNum = number;
  obs->slot = 7;
  obs->GPSWeek = 1562;
  // 0.2 has no exact binary form, so the exact comparison after decoding holds only if the seconds
  // travel in full double precision.
  obs->GPSWeeks = 515220.2;
  // The order here fixes which value each field gets: C1 is number 0 and S2 number 7. The layout
  // tests rely on it when they expect S2 to be the base plus 7 * 0.125.
  double* values[] = {&obs->C1, &obs->C2, &obs->P1, &obs->P2,
                      &obs->L1, &obs->L2, &obs->S1, &obs->S2};
  // Steps of 0.125 are exact in binary, so no rounding blurs the comparison: base 20000000.0 gives
  // C1 = 20000000.0, C2 = 20000000.125 and so on up to S2 = 20000000.875.
  for (int k = 0; k < 8; ++k) {
    *values[k] = base + k * 0.125;
  }
  obs->SNR1 = 5;
  obs->SNR2 = 6;
  return obs;
}

// Compares with exact equality, also for the doubles, because encoding and decoding may not change
// a bit. StatID is left out, as the decoder fills it from the stream id; the tests check it on
// their own.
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
  // The status is held against a constant and not against the expected record: a decoded record
  // has to come out as created, whatever the record sent had there.
  EXPECT_EQ(actual.status, int(t_obs::created));
}

// Returns the whole file with its length, zero bytes included, since these messages are binary and
// would end early if handled as a C string.
std::string seed(const char* name) {
  return kvttest::readFile(kvttest::dataPath(QStringLiteral("mqtt/corpus/") + QLatin1String(name)))
      .toStdString();
}

TEST(Payload, ObservationsRoundTripWithTheStreamIdAsStationId) {
  const auto a = makeObs('G', 3, 20000000.0);
  // The negative base with a half checks that sign and fraction survive, and the different
  // satellite shows whether the two records keep their order.
  const auto b = makeObs('R', 13, -21000000.5);
  const std::string bytes = encodeObservations({7, 99}, "OEMV", {a.get(), b.get()});
  // After the header come one length byte, the four characters of "OEMV", 4 and 8 bytes, a
  // two-byte count and the records. The count therefore starts 17 bytes after the header, which
  // the test of broken messages uses for its offsets.
  EXPECT_EQ(bytes.size(), headerSize + 1 + 4 + 4 + 8 + 2 + 2 * observationSize);
  EXPECT_EQ(bytes[0], char(legacyVersion)) << "no signals: readers of version 1 take it";

  t_message message;
  ASSERT_EQ(decode(bytes.data(), bytes.size(), message), t_result::ok);
  EXPECT_EQ(message.kind, t_kind::observations);
  EXPECT_EQ(message.header.origin, 7u);
  EXPECT_EQ(message.header.sequence, 99u);
  EXPECT_EQ(message.streamId, "OEMV");
  ASSERT_EQ(message.observations.size(), 2u);
  expectSameObservation(*message.observations[0], *a);
  expectSameObservation(*message.observations[1], *b);
  // Reads all 21 bytes and not just up to the first zero: the 4 characters and 17 zeros prove that
  // the rest of the field is cleared and holds no leftovers.
  EXPECT_EQ(std::string(message.observations[0]->StatID, 21), std::string("OEMV").append(17, '\0'));
}

// Makes a signal with all four kinds carried but the Doppler not valid. The two masks thus differ,
// which shows when one is written in place of the other.
t_signalObs makeSignal(char band, char attribute, double base) {
  t_signalObs signal{};
  signal.band = band;
  signal.attribute = attribute;
  signal.carried = obsKindCode | obsKindPhase | obsKindDoppler | obsKindCnr;
  signal.valid = obsKindCode | obsKindPhase | obsKindCnr;
  signal.lli = lliLossOfLock;
  signal.code = base;
  signal.phase = base / 0.19;
  // Set although the valid mask leaves the Doppler out: expectSameSignals compares it all the
  // same, so a value that is carried but not valid has to arrive unchanged.
  signal.doppler = -1234.5;
  signal.cnr = 45.25;
  return signal;
}

void expectSameSignals(const t_obs& actual, const t_obs& expected) {
  EXPECT_EQ(actual.glonassChannel, expected.glonassChannel);
  // A fatal check, because the loop below indexes both lists by the size of the actual one. It
  // leaves only this helper; the calling test goes on.
  ASSERT_EQ(actual.signalObs.size(), expected.signalObs.size());
  for (size_t i = 0; i < actual.signalObs.size(); ++i) {
    const t_signalObs& a = actual.signalObs[i];
    const t_signalObs& e = expected.signalObs[i];
    // Joins the two characters into one string, so that a failure prints a readable signal name
    // such as 1C against 2W.
    EXPECT_EQ(std::string({a.band, a.attribute}), std::string({e.band, e.attribute}));
    EXPECT_EQ(a.carried, e.carried);
    EXPECT_EQ(a.valid, e.valid);
    EXPECT_EQ(a.lli, e.lli);
    EXPECT_EQ(a.code, e.code);
    EXPECT_EQ(a.phase, e.phase);
    EXPECT_EQ(a.doppler, e.doppler);
    EXPECT_EQ(a.cnr, e.cnr);
  }
}

// Records of multiple signal messages: version 2, each with its signals and channel.
TEST(Payload, SignalsAndGlonassChannelTravelInVersion2) {
  const auto gps = makeObs('G', 3, 20000000.0);
  gps->signalObs = {makeSignal('1', 'C', 20000000.0), makeSignal('2', 'W', 20000001.0)};
  const auto glonass = makeObs('R', 13, 21000000.0);
  // This record has a channel but no signals, so the channel must not depend on a signal being
  // present. Its negative value also needs a signed reading of the byte.
  glonass->glonassChannel = -7;
  const auto galileo = makeObs('E', 5, 23000000.0);
  galileo->signalObs = {makeSignal('5', 'Q', 23000000.0)};
  const std::string bytes =
      encodeObservations({7, 99}, "OEM7", {gps.get(), glonass.get(), galileo.get()});
  EXPECT_EQ(bytes[0], char(signalsVersion));
  // Each of the three records has a signals head, also the GLONASS one without signals. The
  // signals add up to 2 + 0 + 1 = 3.
  EXPECT_EQ(bytes.size(), headerSize + 1 + 4 + 4 + 8 + 2 + 3 * (observationSize + signalsHeadSize) +
                              3 * signalSize);

  t_message message;
  ASSERT_EQ(decode(bytes.data(), bytes.size(), message), t_result::ok);
  EXPECT_EQ(message.version, signalsVersion);
  ASSERT_EQ(message.observations.size(), 3u);
  const t_obs* sent[] = {gps.get(), glonass.get(), galileo.get()};
  for (size_t i = 0; i < 3; ++i) {
    expectSameObservation(*message.observations[i], *sent[i]);
    expectSameSignals(*message.observations[i], *sent[i]);
  }
}

// Starts from an id of 300 characters, too long for both places. The message keeps 255, the most
// one length byte can express, and the station id 20, which leaves the last of its 21 bytes for
// the terminating zero.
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
  // Compares the whole structure, so the fields left at zero count as well: a value decoded into
  // the wrong field fails here even though no check names it.
  EXPECT_EQ(std::memcmp(&message.gps, &gps, sizeof(gps)), 0);

  glonassephemeris glonass{};
  glonass.almanacNumber = 13;
  glonass.frequencyNumber = -7;
  glonass.flags = 9;
  glonass.zAcc = 2.7e-9;
  bytes = encodeGlonassEphemeris({1, 3}, glonass);
  // The message object still holds the GPS ephemeris from above; decoding into a used object has
  // to replace its kind.
  ASSERT_EQ(decode(bytes.data(), bytes.size(), message), t_result::ok);
  EXPECT_EQ(message.kind, t_kind::glonassEphemeris);
  EXPECT_EQ(std::memcmp(&message.glonass, &glonass, sizeof(glonass)), 0);
}

// Galileo, BeiDou and QZSS: version 2; a record read is written again byte for byte.
TEST(Payload, EphemeridesOfVersion2RoundTrip) {
  galileoephemeris galileo{};
  galileo.flags = galEphINav;
  galileo.satellite = 5;
  galileo.e1bDataInvalid = 1;
  galileo.bgdE5bE1 = -2.5e-9;
  std::string bytes = encodeGalileoEphemeris({1, 4}, galileo);
  EXPECT_EQ(bytes[0], char(signalsVersion));
  // The body is 4 + 48 + 160 = 212 bytes. A field added to or dropped from the encoder changes
  // this sum, even if the decoder were changed to match.
  EXPECT_EQ(bytes.size(), headerSize + 4 + 12 * 4 + 20 * 8);
  t_message message;
  ASSERT_EQ(decode(bytes.data(), bytes.size(), message), t_result::ok);
  EXPECT_EQ(message.kind, t_kind::galileoEphemeris);
  EXPECT_EQ(message.galileo.flags, galEphINav);
  EXPECT_EQ(message.galileo.satellite, 5);
  EXPECT_EQ(message.galileo.e1bDataInvalid, 1);
  EXPECT_EQ(message.galileo.bgdE5bE1, -2.5e-9);
  // Encoding the decoded record again covers the fields without a check of their own: one lost in
  // decoding would change the bytes.
  EXPECT_EQ(encodeGalileoEphemeris({1, 4}, message.galileo), bytes);

  beidouephemeris beidou{};
  beidou.satellite = 12;
  beidou.bdtWeek = 949;
  beidou.tgd2 = 3.5e-9;
  bytes = encodeBeidouEphemeris({1, 5}, beidou);
  EXPECT_EQ(bytes.size(), headerSize + 8 * 4 + 20 * 8);
  ASSERT_EQ(decode(bytes.data(), bytes.size(), message), t_result::ok);
  EXPECT_EQ(message.kind, t_kind::beidouEphemeris);
  EXPECT_EQ(message.beidou.bdtWeek, 949);
  EXPECT_EQ(message.beidou.tgd2, 3.5e-9);
  EXPECT_EQ(encodeBeidouEphemeris({1, 5}, message.beidou), bytes);

  qzssephemeris qzss{};
  qzss.satellite = 2;
  qzss.fitIntervalFlag = 1;
  qzss.tgd = -4.5e-9;
  bytes = encodeQzssEphemeris({1, 6}, qzss);
  // 40 + 152 = 192 bytes, the same as the BeiDou body of 32 + 160. Length alone cannot tell these
  // two apart, so the kind has to.
  EXPECT_EQ(bytes.size(), headerSize + 10 * 4 + 19 * 8);
  ASSERT_EQ(decode(bytes.data(), bytes.size(), message), t_result::ok);
  EXPECT_EQ(message.kind, t_kind::qzssEphemeris);
  EXPECT_EQ(message.qzss.fitIntervalFlag, 1);
  EXPECT_EQ(message.qzss.tgd, -4.5e-9);
  EXPECT_EQ(encodeQzssEphemeris({1, 6}, message.qzss), bytes);
}

// The independent script's messages: the documented layout, byte for byte.
TEST(Payload, MessagesOfTheDocumentedLayoutAreReadAndWrittenAlike) {
  // Both messages must decode to the same content; the second differs by an extra section, which
  // the decoder has to skip without failing.
  for (const char* name : {"observations", "observations-section"}) {
    const std::string bytes = seed(name);
    t_message message;
    ASSERT_EQ(decode(bytes.data(), bytes.size(), message), t_result::ok) << name;
    // Eight different bytes, so a wrong byte order or a shift by one byte gives another number.
    EXPECT_EQ(message.header.origin, 0x0102030405060708u);
    EXPECT_EQ(message.header.sequence, 42u);
    EXPECT_EQ(message.streamId, "OEMV");
    ASSERT_EQ(message.observations.size(), 2u);
    auto expected = makeObs('G', 3, 20000000.0);
    // Slot and seconds differ in the stored message from what makeObs sets; the remaining fields
    // agree with it.
    expected->slot = 0;
    expected->GPSWeeks = 515220.0;
    expectSameObservation(*message.observations[0], *expected);
    EXPECT_EQ(message.observations[1]->satSys, 'R');
    EXPECT_EQ(message.observations[1]->satNum, 13);
    EXPECT_EQ(message.observations[1]->S2, 21000000.0 + 7 * 0.125);
    // Only the plain message can be compared with its encoding, because the encoder is given the
    // header, stream id and records but nothing of the skipped section.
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
  // The factor numbers the value: af0 is 1 times the step and tgd 19 times. A reader that is off
  // by one field would find 18 or 20 times the step instead. The ephemerides below follow the same
  // pattern, each with its own step.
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

TEST(Payload, MessagesOfTheDocumentedLayoutOfVersion2AreReadAndWrittenAlike) {
  std::string bytes = seed("observations-signals");
  t_message message;
  ASSERT_EQ(decode(bytes.data(), bytes.size(), message), t_result::ok);
  EXPECT_EQ(message.version, signalsVersion);
  EXPECT_EQ(message.streamId, "OEM7");
  ASSERT_EQ(message.observations.size(), 2u);
  auto gps = makeObs('G', 3, 20000000.0);
  gps->slot = 0;
  gps->GPSWeeks = 515220.0;
  gps->signalObs = {makeSignal('1', 'C', 20000000.0), makeSignal('2', 'W', 20000001.0)};
  expectSameObservation(*message.observations[0], *gps);
  expectSameSignals(*message.observations[0], *gps);
  EXPECT_EQ(message.observations[1]->glonassChannel, -7);
  ASSERT_EQ(message.observations[1]->signalObs.size(), 1u);
  EXPECT_EQ(message.observations[1]->signalObs[0].code, 21000000.0);
  // The encoder takes plain pointers while the message owns the records, so the message has to
  // stay as it is until they are encoded; the next decode reuses it.
  std::vector<const t_obs*> records;
  for (const auto& obs : message.observations) {
    records.push_back(obs.get());
  }
  EXPECT_EQ(encodeObservations(message.header, message.streamId, records), bytes);

  bytes = seed("galileo-ephemeris");
  ASSERT_EQ(decode(bytes.data(), bytes.size(), message), t_result::ok);
  EXPECT_EQ(message.galileo.flags, 2u);
  EXPECT_EQ(message.galileo.iodNav, 77);
  EXPECT_EQ(message.galileo.e1bDataInvalid, 1);
  EXPECT_EQ(message.galileo.af0, 1e-6);
  EXPECT_EQ(message.galileo.bgdE5bE1, 1e-6 * 20);
  EXPECT_EQ(encodeGalileoEphemeris(message.header, message.galileo), bytes);

  bytes = seed("beidou-ephemeris");
  ASSERT_EQ(decode(bytes.data(), bytes.size(), message), t_result::ok);
  EXPECT_EQ(message.beidou.satellite, 12);
  EXPECT_EQ(message.beidou.aodc, 3);
  EXPECT_EQ(message.beidou.iDot, 1e-7 * 18);
  EXPECT_EQ(message.beidou.tgd2, 1e-7 * 20);
  EXPECT_EQ(encodeBeidouEphemeris(message.header, message.beidou), bytes);

  bytes = seed("qzss-ephemeris");
  ASSERT_EQ(decode(bytes.data(), bytes.size(), message), t_result::ok);
  EXPECT_EQ(message.qzss.iodc, 829);
  EXPECT_EQ(message.qzss.codesOnL2, 2);
  EXPECT_EQ(message.qzss.tgd, 1e-8 * 19);
  EXPECT_EQ(encodeQzssEphemeris(message.header, message.qzss), bytes);

  // Version 1 has no such kind.
  bytes[0] = char(legacyVersion);
  // The same bytes were accepted above with version 2, so the refusal comes from the pair of
  // version and kind. The reason has to be the kind, since version 1 itself is known.
  EXPECT_EQ(decode(bytes.data(), bytes.size(), message), t_result::unknownKind);
}

TEST(Payload, BrokenMessagesAreRefusedWithTheirReason) {
  const std::string good = seed("observations");
  t_message message;
  // Tries every proper prefix, from no bytes to one byte short. The count still promises two
  // observations, so none of them may pass as a shorter message.
  for (size_t length = 0; length < good.size(); ++length) {
    EXPECT_NE(decode(good.data(), length, message), t_result::ok) << "cut to " << length;
  }
  EXPECT_EQ(decode(good.data(), 0, message), t_result::malformed);

  // One broken byte: where it lies, what is put there and the exact reason the decoder must give.
  struct t_case {
    const char* what;
    size_t offset;
    char value;
    t_result result;
  };
  // Offset 0 is the version and 1 the kind. The length of the stream id follows the header at 18,
  // and the count lies at 18 + 1 + 4 + 4 + 8 = 35; raising it from 2 to 3 asks for a record that
  // is not there.
  const t_case cases[] = {
      {"a newer version", 0, 3, t_result::unknownVersion},
      {"a kind of version 2 in version 1", 1, 4, t_result::unknownKind},
      {"an unknown kind", 1, 9, t_result::unknownKind},
      {"an empty stream id", 18, 0, t_result::malformed},
      {"more observations than bytes", 35, 3, t_result::malformed},
  };
  for (const t_case& c : cases) {
    // A fresh copy for each case keeps it to one wrong byte, so the reason found belongs to that
    // byte alone.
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
  // Bytes after the last observation are read as sections and not ignored, so a single stray byte
  // is enough to refuse the message.
  trailing = good + "\x01";
  EXPECT_EQ(decode(trailing.data(), trailing.size(), message), t_result::malformed)
      << "a section without its length";

  const std::string withSignals = seed("observations-signals");
  // Repeated for version 2, where a cut can also fall inside a signals head or between two signals
  // of a record.
  for (size_t length = 0; length < withSignals.size(); ++length) {
    EXPECT_NE(decode(withSignals.data(), length, message), t_result::ok) << "cut to " << length;
  }
  std::string more = withSignals;
  // Past the header lie 5 bytes of stream id with its length, 14 bytes up to the end of the count
  // (4 + 8 + 2) and the first observation. The second byte of its signals head is the number of
  // signals, raised here from 2 to 9.
  more[headerSize + 5 + 14 + observationSize + 1] = 9;  // signals of the first observation
  EXPECT_EQ(decode(more.data(), more.size(), message), t_result::malformed)
      << "more signals than bytes";
}

}  // namespace
