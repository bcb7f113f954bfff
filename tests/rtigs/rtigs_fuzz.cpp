// libFuzzer harness for the RTIGS decoder: any input, fed in chunks whose
// sizes come from the input itself, must decode without crash or
// out-of-bounds access, keep at most one record buffered, and yield only GPS
// PRNs 1..32. The record core is also run on the raw input.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "RTIGS/RTIGSDecoder.h"

namespace {

void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

void fuzzCore(const uint8_t* data, size_t size) {
  const auto length = static_cast<unsigned short>(size > 65535 ? 65535 : size);
  CGPS_Transform transform;
  rtigs_obs obsHeader{};
  const int count = transform.Decode_RTIGS_Obs(data, length, obsHeader);
  check(count >= -1 && count <= RTIGS_MAX_OBS_SATELLITES);
  rtigs_ephemeris ephHeader{};
  short prn = 0;
  if (transform.Decode_RTIGS_Eph(data, length, ephHeader, prn) == 1) {
    broadcast eph{};
    transform.TNAV_To_BEPH(transform.ephemeris(prn), &eph);
    check(eph.prn == prn);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzCore(data, size);
  if (size == 0) {
    return 0;
  }
  RTIGSDecoder decoder;
  std::vector<char> bytes(data + 1, data + size);
  const size_t chunk = size_t(data[0]) + 1;
  for (size_t offset = 0; offset < bytes.size(); offset += chunk) {
    const size_t n = bytes.size() - offset < chunk ? bytes.size() - offset : chunk;
    const int result = decoder.Decode(bytes.data() + offset, int(n));
    check(result == 0 || result == -1);
    check(decoder.bufferedBytes() < int(RTIGS_MAX_RECORD_BYTES));
    for (const p_obs& obs : decoder.obsList) {
      check(obs->satNum >= 1 && obs->satNum <= RTIGS_MAX_PRN);
      delete obs.data();
    }
    decoder.obsList.clear();
  }
  return 0;
}
