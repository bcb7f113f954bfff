// Finds RTIGS observation and ephemeris records in a byte stream.
#ifndef RTIGS_FRAMING_H
#define RTIGS_FRAMING_H

#include <cstddef>

struct RTIGSScan {
  enum Status {
    noRecordStart,  // drop the first `start` bytes, nothing else to do
    incomplete,     // a record begins at `start`; wait for more bytes
    complete        // a whole record of `length` bytes begins at `start`
  };
  Status status;
  std::size_t start;
  std::size_t length;
};

// Looks for the first observation (200) or ephemeris (300) record header in
// data. Station and meteorological records, and any other bytes before it, are
// passed over. A header whose byte count cannot be a record (below 12 or above
// rtigsMaxRecordBytes) is no record start, so that the search always moves
// on. With no record start, the last byte is kept when it may begin one.
RTIGSScan scanRTIGSRecord(const unsigned char* data, std::size_t size);

#endif
