// libFuzzer harness of the broker message decoder; a message it reads must
// come out of the encoder byte for byte as it went in, less skipped sections.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kvtpayload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kvtPayload;
  t_message message;
  if (decode(reinterpret_cast<const char*>(data), size, message) != t_result::ok) {
    return 0;
  }
  std::string again;
  if (message.kind == t_kind::observations) {
    std::vector<const t_obs*> records;
    for (const auto& obs : message.observations) {
      records.push_back(obs.get());
    }
    again = encodeObservations(message.header, message.streamId, records);
  } else if (message.kind == t_kind::gpsEphemeris) {
    again = encodeGpsEphemeris(message.header, message.gps);
  } else {
    again = encodeGlonassEphemeris(message.header, message.glonass);
  }
  if (again.size() > size ||
      again.compare(0, again.size(), reinterpret_cast<const char*>(data), again.size()) != 0) {
    std::abort();
  }
  return 0;
}
