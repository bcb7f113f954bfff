// libFuzzer harness for the RTIGS record core: any input, fed in chunks whose
// sizes come from the input itself to the record search and decoding the way
// RTIGSDecoder drives them, must decode without crash or out-of-bounds
// access, keep at most one record buffered, and yield only GPS PRNs 1..32.
// The record decoding is also run on the raw input.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "RTIGS/cgps_transform.h"
#include "RTIGS/rtigs_framing.h"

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

// Decodes every complete record at the front of buffer and drops it with the
// bytes before it, as RTIGSDecoder::Decode does.
void decodeBuffered(CGPS_Transform& transform, std::vector<unsigned char>& buffer) {
  std::size_t consumed = 0;
  for (;;) {
    const RTIGSScan scan = scanRTIGSRecord(buffer.data() + consumed, buffer.size() - consumed);
    consumed += scan.start;
    if (scan.status != RTIGSScan::complete) {
      break;
    }
    const unsigned char* record = buffer.data() + consumed;
    const auto length = static_cast<unsigned short>(scan.length);
    if (GetRTIGSHdrRecType(record) == rtigsObsRec) {
      rtigs_obs header{};
      const int count = transform.Decode_RTIGS_Obs(record, length, header);
      for (int i = 0; i < count; ++i) {
        check(transform.measurement(i).prn >= 1 && transform.measurement(i).prn <= rtigsMaxPrn);
      }
    } else {
      rtigs_ephemeris header{};
      short prn = 0;
      if (transform.Decode_RTIGS_Eph(record, length, header, prn) == 1) {
        broadcast eph{};
        transform.TNAV_To_BEPH(transform.ephemeris(prn), &eph);
        check(eph.prn == prn);
        URAIndex(eph.URA);  // as the decoder fills its ephemeris record
      }
    }
    consumed += scan.length;
  }
  buffer.erase(buffer.begin(), buffer.begin() + std::ptrdiff_t(consumed));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzCore(data, size);
  if (size == 0) {
    return 0;
  }
  CGPS_Transform transform;
  std::vector<unsigned char> buffer;
  const size_t chunk = size_t(data[0]) + 1;
  for (size_t offset = 1; offset < size; offset += chunk) {
    const size_t n = size - offset < chunk ? size - offset : chunk;
    buffer.insert(buffer.end(), data + offset, data + offset + n);
    decodeBuffered(transform, buffer);
    check(buffer.size() < rtigsMaxRecordBytes);
  }
  return 0;
}
