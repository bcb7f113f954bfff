// An RTCM 2 byte stream read chunk by chunk: packet search and observation set.
#ifndef RTCM2STREAM_H
#define RTCM2STREAM_H

#include <algorithm>
#include <cstddef>
#include <string>

#include "RTCM/RTCM2.h"
#include "RTCM/RTCM2Obs.h"

namespace rtcm2 {

class RTCM2Stream {
 public:
  // Appends the chunk, merges every packet it completes into the observation
  // set and calls onPart(CompletedPart part) for every part of the set that a
  // packet completes, while set() holds it.
  template <typename OnPart>
  void feed(const char* data, std::size_t size, OnPart&& onPart);

  const RTCM2_Obs& set() const { return obs; }

  // Bytes kept for the next call: a partial packet or the word before the next
  // header, always fewer than RTCM2packet::longestPacketBytes.
  std::size_t bufferedBytes() const { return bytes.size(); }

 private:
  // Chunks are cut into slices of this size before they join the buffer, so
  // that consuming a packet from its front moves only a few hundred bytes
  // however large the chunk is.
  static constexpr std::size_t sliceBytes = 512;

  std::string bytes;
  RTCM2packet packet;
  RTCM2_Obs obs;
};

template <typename OnPart>
void RTCM2Stream::feed(const char* data, std::size_t size, OnPart&& onPart) {
  for (std::size_t offset = 0; data != nullptr && offset < size; offset += sliceBytes) {
    bytes.append(data + offset, std::min(sliceBytes, size - offset));
    PacketSearch search;
    while ((search = packet.getPacket(bytes)) != PacketSearch::needMoreBytes) {
      // After a dropped byte the search goes on at once: a false header must
      // neither delay the packets behind it nor let the buffer grow.
      if (search != PacketSearch::found) {
        continue;
      }
      const CompletedPart part = obs.extract(packet);
      if (part != CompletedPart::none) {
        onPart(part);
      }
    }
  }
}

}  // namespace rtcm2

#endif
