// Record search in an RTIGS byte stream.
#include "rtigs_framing.h"

#include "cgps_transform.h"

namespace {

bool isWantedRecordType(unsigned short type) { return type == rtigsObsRec || type == rtigsEphRec; }

// The high byte of a wanted record type (0x00 for 200, 0x01 for 300).
bool mayBeginWantedType(unsigned char byte) {
  return byte == (rtigsObsRec >> 8) || byte == (rtigsEphRec >> 8);
}

}  // namespace

RTIGSScan scanRTIGSRecord(const unsigned char* data, std::size_t size) {
  for (std::size_t offset = 0; offset + 1 < size; ++offset) {
    if (!isWantedRecordType(GetRTIGSHdrRecType(data + offset))) {
      continue;
    }
    // The byte count may not have arrived yet, so the length is reported as 0.
    if (size - offset < rtigsHeaderBytes) {
      return {RTIGSScan::incomplete, offset, 0};
    }
    const std::size_t length = GetRTIGSHdrRecBytes(data + offset);
    // The type value can also occur by chance inside other data. The search then resumes just one
    // byte further on, so a real header overlapping this spot is still found.
    if (length < rtigsHeaderBytes || length > rtigsMaxRecordBytes) {
      continue;
    }
    if (size - offset < length) {
      return {RTIGSScan::incomplete, offset, length};
    }
    return {RTIGSScan::complete, offset, length};
  }
  // The loop tests pairs of bytes, so a header split after its first byte would otherwise be lost
  // between two chunks.
  const bool keepLast = size > 0 && mayBeginWantedType(data[size - 1]);
  return {RTIGSScan::noRecordStart, keepLast ? size - 1 : size, 0};
}
