// Fuzz target: any byte sequence through RTCM3Decoder::Decode, cut into pieces
// by the first input byte so that frames split across calls are covered.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "RTCM3/RTCM3Decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RTCM3Decoder decoder;
  const size_t piece = size == 0 ? 1 : size_t(data[0]) * 8 + 1;
  std::vector<char> bytes(data, data + size);
  for (size_t position = 0; position < bytes.size(); position += piece) {
    const size_t length = bytes.size() - position < piece ? bytes.size() - position : piece;
    decoder.Decode(bytes.data() + position, int(length));
    for (const p_obs& obs : decoder.obsList) {
      delete obs.data();
    }
    decoder.obsList.clear();
  }
  return 0;
}
