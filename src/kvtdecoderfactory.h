// The decoder of a stream, chosen by the decoder name of its entry.
#ifndef KVTDECODERFACTORY_H
#define KVTDECODERFACTORY_H

#include <QByteArray>
#include <memory>

#include "RTCM/GPSDecoder.h"
#include "kvtzerodecoder.h"

// The decoder for format (the first of "RTCM_2", "RTCM_3", "RTIGS", "SP3" or
// "ZERO" found in it, case-sensitive), announced by a log line to report;
// null after the "Unknown data format" line when none of them is found. The
// decoder reports its own failures (a raw file that cannot be opened) to
// report as well.
std::unique_ptr<GPSDecoder> createDecoder(const QByteArray& format, const QByteArray& staID,
                                          const kvtReport& report);

#endif
