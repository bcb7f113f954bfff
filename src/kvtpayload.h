// The binary payload of the messages that instances exchange through a broker:
// one stream's observations of one epoch, or one broadcast ephemeris. Plain
// functions over bytes; the manual documents the layout byte for byte.
#ifndef KVTPAYLOAD_H
#define KVTPAYLOAD_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "RTCM/GPSDecoder.h"
#include "RTCM3/ephemeris.h"

namespace kvtPayload {

// Byte 0 of every message: the layout of its body. Version 1 carries the
// observation block of the synchronised output and GPS and GLONASS
// ephemerides; version 2 adds to each observation its GLONASS channel and
// signals, and the Galileo, BeiDou and QZSS ephemerides. A writer takes the
// lowest version that holds the message, so that readers of version 1 go on
// merging streams of the legacy messages. A reader refuses versions it does
// not know; sections after the body, which it skips, may be added within a
// version.
constexpr std::uint8_t legacyVersion = 1;
constexpr std::uint8_t signalsVersion = 2;

// Byte 1: what the body holds.
enum class t_kind : std::uint8_t {
  observations = 1,  // one stream, one epoch
  gpsEphemeris = 2,
  glonassEphemeris = 3,
  galileoEphemeris = 4,  // version 2 on
  beidouEphemeris = 5,   // version 2 on
  qzssEphemeris = 6,     // version 2 on
};

// Bytes of the common header: version, kind, origin, sequence.
constexpr std::size_t headerSize = 18;
// Bytes of one observation in an observations body of version 1; version 2
// adds the GLONASS channel, the number of signals and signalSize per signal.
constexpr std::size_t observationSize = 85;
constexpr std::size_t signalsHeadSize = 2;
constexpr std::size_t signalSize = 37;
// The longest stream id a message carries; longer ones are cut.
constexpr std::size_t maxStreamIdLength = 255;
// The most observations of one message, and signals of one observation.
constexpr std::size_t maxObservations = 65535;
constexpr std::size_t maxSignals = 255;

// Who sent a message and its number: origin is drawn at random by each
// instance at its start, sequence counts that instance's messages.
struct t_header {
  std::uint64_t origin = 0;
  std::uint64_t sequence = 0;
};

// The observations of one stream at one epoch: every record must have the
// epoch of the first one. StatID is not read: the stream id stands for it.
// Version 2 when a record has signals or a known GLONASS channel.
std::string encodeObservations(const t_header& header, const std::string& streamId,
                               const std::vector<const t_obs*>& observations);
std::string encodeGpsEphemeris(const t_header& header, const gpsephemeris& eph);
std::string encodeGlonassEphemeris(const t_header& header, const glonassephemeris& eph);
std::string encodeGalileoEphemeris(const t_header& header, const galileoephemeris& eph);
std::string encodeBeidouEphemeris(const t_header& header, const beidouephemeris& eph);
std::string encodeQzssEphemeris(const t_header& header, const qzssephemeris& eph);

enum class t_result {
  ok,
  unknownVersion,  // a newer writer: nothing of it can be read
  unknownKind,     // a kind this version does not know: skip the message
  malformed,       // too short, too long, or a count that does not fit
};

struct t_message {
  t_kind kind = t_kind::observations;
  std::uint8_t version = legacyVersion;
  t_header header;
  std::string streamId;                              // observations only
  std::vector<std::unique_ptr<t_obs>> observations;  // with StatID filled, status 0
  gpsephemeris gps{};
  glonassephemeris glonass{};
  galileoephemeris galileo{};
  beidouephemeris beidou{};
  qzssephemeris qzss{};
};

// Reads one message. With t_result::ok, message holds it; otherwise message
// is left in an unspecified state.
t_result decode(const char* data, std::size_t size, t_message& message);

}  // namespace kvtPayload

#endif
