// Text of RINEX observation epochs, versions 2.11, 3.00 and (for multiple
// signal streams) 3.04, from observation records.
#ifndef KVTRINEXEPOCH_H
#define KVTRINEXEPOCH_H

#include <QByteArray>
#include <QDateTime>
#include <vector>

#include "RTCM/GPSDecoder.h"
#include "kvtrinextypes.h"

// Epoch flag and satellite count are I1 and I3 (RINEX 2.11 table A2, 3.00 table A3).
constexpr int rinexMaxSatellitesPerEpoch = 999;

// Appends value right-aligned in 14 columns with 3 decimals (F14.3). A value
// that is not finite or needs more than 14 columns is written as 14 blanks,
// the RINEX notation of a missing observation, so that columns never shift.
void appendRinexF14_3(QByteArray& out, double value);

// The signal-strength digit of an observation: 0..9, values outside clamped.
char rinexSignalDigit(int snr);

// Whether a record can be written at all: system G, R or S and a satellite
// number of two digits (RINEX 2.11 format A1,I2; 3.00 A1,I2.2).
bool rinexWritable(const t_obsBlock& obs);

// Appends the epoch record and the observation records of the given
// observations. epoch gives year, month, day, hour and minute; seconds is the
// seconds value of the epoch line. Records that are not rinexWritable are
// left out; more than rinexMaxSatellitesPerEpoch records are written as
// several epoch records of the same time.
void appendRinexEpoch(QByteArray& out, int rinexVersion, const QDateTime& epoch, double seconds,
                      const std::vector<const t_obsValues*>& observations);

// The same for a RINEX 3.04 file of the given types: every value of a record
// under its type, with the loss-of-lock indicator and the signal strength
// indicator of each phase. Values of types the file lacks are left out, and
// so are records without any value of the file's types (systems the file
// lacks among them).
void appendRinexEpochMultiSignal(QByteArray& out, const QDateTime& epoch, double seconds,
                                 const std::vector<const t_obsValues*>& observations,
                                 const t_rnxObsTypes& types);

#endif
