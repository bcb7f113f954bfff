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

// Byte 0 of every message. A reader refuses versions it does not know; within
// a version, new message kinds and new sections are added so that older
// readers skip them.
constexpr std::uint8_t version = 1;

// Byte 1: what the body holds.
enum class t_kind : std::uint8_t {
  observations = 1,  // one stream, one epoch
  gpsEphemeris = 2,
  glonassEphemeris = 3,
  // 4 Galileo, 5 BeiDou and 6 QZSS ephemerides are reserved.
};

// Section types after the body: type byte, little-endian uint32 length, bytes.
enum class t_section : std::uint8_t {
  multiSignalObservations = 1,  // reserved for the signals beyond L1 and L2
};

// Bytes of the common header: version, kind, origin, sequence.
constexpr std::size_t headerSize = 18;
// Bytes of one observation in an observations body.
constexpr std::size_t observationSize = 85;
// The longest stream id a message carries; longer ones are cut.
constexpr std::size_t maxStreamIdLength = 255;
// The most observations of one message.
constexpr std::size_t maxObservations = 65535;

// Who sent a message and its number: origin is drawn at random by each
// instance at its start, sequence counts that instance's messages.
struct t_header {
  std::uint64_t origin = 0;
  std::uint64_t sequence = 0;
};

// The observations of one stream at one epoch: every record must have the
// epoch of the first one. StatID is not read: the stream id stands for it.
std::string encodeObservations(const t_header& header, const std::string& streamId,
                               const std::vector<const t_obs*>& observations);
std::string encodeGpsEphemeris(const t_header& header, const gpsephemeris& eph);
std::string encodeGlonassEphemeris(const t_header& header, const glonassephemeris& eph);

enum class t_result {
  ok,
  unknownVersion,  // a newer writer: nothing of it can be read
  unknownKind,     // a kind this reader does not know: skip the message
  malformed,       // too short, too long, or a count that does not fit
};

struct t_message {
  t_kind kind = t_kind::observations;
  t_header header;
  std::string streamId;                              // observations only
  std::vector<std::unique_ptr<t_obs>> observations;  // with StatID filled, status 0
  gpsephemeris gps{};
  glonassephemeris glonass{};
};

// Reads one message. With t_result::ok, message holds it; otherwise message
// is left in an unspecified state.
t_result decode(const char* data, std::size_t size, t_message& message);

}  // namespace kvtPayload

#endif
