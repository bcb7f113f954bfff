// libFuzzer harness for the RTIGS record core: any input, fed in chunks whose
// sizes come from the input itself to the record feed that RTIGSDecoder uses,
// must decode without crash or out-of-bounds access, keep at most one record
// buffered, and yield only GPS PRNs 1..32.
// The record decoding is also run on the raw input.
#include <cstdint>
#include <cstdlib>

#include "RTIGS/cgps_transform.h"
#include "RTIGS/rtigs_feed.h"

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
  check(count >= -1 && count <= rtigsMaxObsSatellites);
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
  RTIGSFeed feed;
  const size_t chunk = size_t(data[0]) + 1;
  for (size_t offset = 1; offset < size; offset += chunk) {
    const size_t n = size - offset < chunk ? size - offset : chunk;
    feed.feed(
        data + offset, n,
        [](const rtigs_obs&, const CMEAS* measurements, int count) {
          check(count >= 0 && count <= rtigsMaxObsSatellites);
          for (int i = 0; i < count; ++i) {
            check(measurements[i].prn >= 1 && measurements[i].prn <= rtigsMaxPrn);
          }
        },
        [](short prn, const broadcast& eph) {
          check(eph.prn == prn);
          URAIndex(eph.URA);  // as the decoder fills its ephemeris record
        });
    check(feed.bufferedBytes() < rtigsMaxRecordBytes);
  }
  return 0;
}
