// Record search in an RTIGS byte stream.
#include "rtigs_framing.h"

#include "cgps_transform.h"

namespace {

bool isWantedRecordType(unsigned short type) {
  return type == RTIGS_OBS_REC || type == RTIGS_EPH_REC;
}

// The high byte of a wanted record type (0x00 for 200, 0x01 for 300).
bool mayBeginWantedType(unsigned char byte) {
  return byte == (RTIGS_OBS_REC >> 8) || byte == (RTIGS_EPH_REC >> 8);
}

}  // namespace

RTIGSScan scanRTIGSRecord(const unsigned char* data, std::size_t size) {
  for (std::size_t offset = 0; offset + 1 < size; ++offset) {
    if (!isWantedRecordType(GetRTIGSHdrRecType(data + offset))) {
      continue;
    }
    if (size - offset < RTIGS_HEADER_BYTES) {
      return {RTIGSScan::incomplete, offset, 0};
    }
    const std::size_t length = GetRTIGSHdrRecBytes(data + offset);
    if (length < RTIGS_HEADER_BYTES || length > RTIGS_MAX_RECORD_BYTES) {
      continue;
    }
    if (size - offset < length) {
      return {RTIGSScan::incomplete, offset, length};
    }
    return {RTIGSScan::complete, offset, length};
  }
  const bool keepLast = size > 0 && mayBeginWantedType(data[size - 1]);
  return {RTIGSScan::noRecordStart, keepLast ? size - 1 : size, 0};
}
