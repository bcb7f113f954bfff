// The decoder for RTCM 3.x streams: feeds the parsing core, turns completed
// epochs into observation records (with every signal of the MSMs) and
// ephemerides into ephSender signals.
#ifndef RTCM3DECODER_H
#define RTCM3DECODER_H

#include "RTCM/GPSDecoder.h"
#include "RTCM3/ephsender.h"
#include "RTCM3/rtcm3parser.h"

class RTCM3Decoder : public GPSDecoder {
 public:
  // Time reference from the host clock (kvtClock).
  RTCM3Decoder();
  ~RTCM3Decoder() override;

  // Returns 0 when this call completed at least one epoch or ephemeris, else -1.
  int Decode(char* buffer, int bufLen) override;

  // The sender of this decoder's ephemerides, for receivers of their own.
  ephSender& ephemerisSender() { return sender; }

 private:
  void emitEpoch(const gnssepoch& epoch, const gnssSignalEpoch& msm);
  // The block's values of a record of MSM signals; false when no signal has a value.
  static bool fillFromSignals(t_obs& obs);

  RTCM3ParserState parser;
  ephSender sender;
};

#endif
