// The decoder of a stream, chosen by the decoder name of its entry.
#ifndef KVTDECODERFACTORY_H
#define KVTDECODERFACTORY_H

#include <QByteArray>
#include <memory>

#include "RTCM/GPSDecoder.h"

// The decoder for format (the first of "RTCM_2", "RTCM_3", "RTIGS", "SP3" or
// "ZERO" found in it, case-sensitive), with the log line announcing it; null
// with the "Unknown data format" line when none of them is found.
std::unique_ptr<GPSDecoder> createDecoder(const QByteArray& format, const QByteArray& staID,
                                          QByteArray& logLine);

#endif
