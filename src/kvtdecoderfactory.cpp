// The decoder of a stream, chosen by the decoder name of its entry.
#include "kvtdecoderfactory.h"

#include "RTCM/RTCM2Decoder.h"
#include "RTCM3/RTCM3Decoder.h"
#include "RTIGS/RTIGSDecoder.h"
#include "kvtutils.h"
#include "kvtzerodecoder.h"

// The tests run in order and the first match wins, so a format with both "RTCM_2" and "RTCM_3"
// gets the RTCM2Decoder.
std::unique_ptr<GPSDecoder> createDecoder(const QByteArray& format, const QByteArray& staID,
                                          const kvtReport& report) {
  if (format.contains("RTCM_2")) {
    report("Get Data: " + staID + " in RTCM 2.x format");
    return std::make_unique<RTCM2Decoder>();
  }
  if (format.contains("RTCM_3")) {
    report("Get Data: " + staID + " in RTCM 3.x format");
    return std::make_unique<RTCM3Decoder>();
  }
  if (format.contains("RTIGS")) {
    report("Get Data: " + staID + " in RTIGS format");
    return std::make_unique<RTIGSDecoder>();
  }
  if (format.contains("SP3") || format.contains("ZERO")) {
    // Announced before the decoder is made, so this line precedes whatever kvtZeroDecoder reports
    // through the same function.
    report("Get Data: " + staID + " in original format");
    return std::make_unique<kvtZeroDecoder>(QString::fromLatin1(staID), report);
  }
  // The format is unknown text here, so control characters are removed before it enters the log
  // line.
  report(staID + ": Unknown data format " + withoutControlCharacters(format));
  return nullptr;
}
