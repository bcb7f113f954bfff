// libFuzzer harness of the broker message decoder; a message it reads must
// come out of the encoder byte for byte as it went in, less skipped sections
// (and as version 1 when it is a version 2 message that version 1 can hold).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "kvtpayload.h"

namespace {

using namespace kvtPayload;

std::string encode(const t_message& message) {
  switch (message.kind) {
    case t_kind::observations: {
      std::vector<const t_obs*> records;
      for (const auto& obs : message.observations) {
        records.push_back(obs.get());
      }
      return encodeObservations(message.header, message.streamId, records);
    }
    case t_kind::gpsEphemeris:
      return encodeGpsEphemeris(message.header, message.gps);
    case t_kind::glonassEphemeris:
      return encodeGlonassEphemeris(message.header, message.glonass);
    case t_kind::galileoEphemeris:
      return encodeGalileoEphemeris(message.header, message.galileo);
    case t_kind::beidouEphemeris:
      return encodeBeidouEphemeris(message.header, message.beidou);
    case t_kind::qzssEphemeris:
      return encodeQzssEphemeris(message.header, message.qzss);
  }
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  t_message message;
  if (decode(reinterpret_cast<const char*>(data), size, message) != t_result::ok) {
    return 0;
  }
  const std::string again = encode(message);
  if (again.empty() || again.size() > size) {
    std::abort();
  }
  if (std::uint8_t(again[0]) != data[0]) {
    // Only a message that version 1 can hold goes down to it: a GPS or GLONASS
    // ephemeris keeps its body, an epoch without signals must then stay as it is.
    if (data[0] != signalsVersion || std::uint8_t(again[0]) != legacyVersion) {
      std::abort();
    }
    if (message.kind == t_kind::gpsEphemeris || message.kind == t_kind::glonassEphemeris) {
      if (again.compare(1, again.size() - 1, reinterpret_cast<const char*>(data) + 1,
                        again.size() - 1) != 0) {
        std::abort();
      }
      return 0;
    }
    t_message legacy;
    if (message.kind != t_kind::observations ||
        decode(again.data(), again.size(), legacy) != t_result::ok || encode(legacy) != again) {
      std::abort();
    }
    return 0;
  }
  if (again.compare(0, again.size(), reinterpret_cast<const char*>(data), again.size()) != 0) {
    std::abort();
  }
  return 0;
}
