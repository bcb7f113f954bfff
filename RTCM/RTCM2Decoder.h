// RTCM 2 decoder: messages 18 and 19 of a byte stream become observation records.
#ifndef RTCM2DECODER_H
#define RTCM2DECODER_H

#include <cstddef>

#include "RTCM/GPSDecoder.h"
#include "RTCM/RTCM2Stream.h"

class RTCM2Decoder : public GPSDecoder {
 public:
  RTCM2Decoder() = default;
  ~RTCM2Decoder() override = default;

  // Returns 0 when this call released the records of at least one set part,
  // -1 otherwise. The hour of the time tags is resolved against the host clock.
  int Decode(char* buffer, int bufLen) override;

  // Bytes kept for the next call: a partial packet or the word before the next
  // header, always fewer than rtcm2::RTCM2packet::longestPacketBytes.
  std::size_t bufferedBytes() const { return stream.bufferedBytes(); }

 private:
  void release(rtcm2::CompletedPart part, int refWeek, double refSecs);

  rtcm2::RTCM2Stream stream;
};

#endif
