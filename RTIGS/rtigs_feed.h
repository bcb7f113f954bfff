// Reads an RTIGS stream chunk by chunk: keeps the bytes of an incomplete
// record between chunks and decodes every complete observation and ephemeris
// record. Plain code: no Qt, no I/O.
#ifndef RTIGS_FEED_H
#define RTIGS_FEED_H

#include <cstddef>
#include <vector>

#include "RTIGS/cgps_transform.h"
#include "RTIGS/rtigs_framing.h"

class RTIGSFeed {
 public:
  // Appends the chunk, decodes every complete record in the buffered bytes and
  // drops it with the bytes before it. For an observation record it calls
  // onObservations(const rtigs_obs& header, const CMEAS* measurements, int
  // count), count 0 when the record does not decode; for an ephemeris record
  // that decodes, onEphemeris(short prn, const broadcast& eph) with the PRN
  // the record names. Returns true when a record start was found (a record
  // decoded, or one still incomplete).
  template <typename OnObservations, typename OnEphemeris>
  bool feed(const unsigned char* data, std::size_t size, OnObservations&& onObservations,
            OnEphemeris&& onEphemeris);

  // Bytes kept for the next call: at most one incomplete record.
  std::size_t bufferedBytes() const { return m_buffer.size(); }

 private:
  CGPS_Transform m_transform;
  std::vector<unsigned char> m_buffer;
};

template <typename OnObservations, typename OnEphemeris>
bool RTIGSFeed::feed(const unsigned char* data, std::size_t size, OnObservations&& onObservations,
                     OnEphemeris&& onEphemeris) {
  if (data != nullptr && size > 0) {
    m_buffer.insert(m_buffer.end(), data, data + size);
  }
  std::size_t consumed = 0;
  bool foundRecord = false;
  for (;;) {
    const RTIGSScan scan = scanRTIGSRecord(m_buffer.data() + consumed, m_buffer.size() - consumed);
    consumed += scan.start;
    if (scan.status == RTIGSScan::noRecordStart) {
      break;
    }
    foundRecord = true;
    if (scan.status == RTIGSScan::incomplete) {
      break;
    }
    const unsigned char* record = m_buffer.data() + consumed;
    const auto length = static_cast<unsigned short>(scan.length);
    if (GetRTIGSHdrRecType(record) == rtigsObsRec) {
      rtigs_obs header{};
      const int count = m_transform.Decode_RTIGS_Obs(record, length, header);
      onObservations(header, &m_transform.measurement(0), count > 0 ? count : 0);
    } else {
      rtigs_ephemeris header{};
      short prn = 0;
      if (m_transform.Decode_RTIGS_Eph(record, length, header, prn) == 1) {
        broadcast eph{};
        m_transform.TNAV_To_BEPH(m_transform.ephemeris(prn), &eph);
        onEphemeris(prn, eph);
      }
    }
    consumed += scan.length;
  }
  m_buffer.erase(m_buffer.begin(), m_buffer.begin() + std::ptrdiff_t(consumed));
  return foundRecord;
}

#endif
