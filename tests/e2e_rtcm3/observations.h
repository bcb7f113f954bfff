// Observations of a run against the reference RINEX that an independent
// decoder (convbin) wrote from the same recording: epochs, satellites and
// values, read with the strict test reader of tests/support.
#ifndef OBSERVATIONS_H
#define OBSERVATIONS_H

#include <QByteArray>
#include <QChar>
#include <QString>
#include <functional>
#include <vector>

#include "rinexreader.h"

namespace e2ertcm3 {

// GPS seconds since 1980-01-06 of an epoch line (GPS time).
qint64 gpsSecond(const rinexreader::Epoch& epoch);

// The epochs of a reference file below tests/data (empty, with a test
// failure, when it cannot be read).
std::vector<rinexreader::Epoch> referenceEpochs(const QString& relativePath);

// The reference type a type of the file under test carries, for a satellite
// system; an empty text when the reference has none (the value must then be
// missing, blank or zero).
using t_typeMap = std::function<QString(QChar system, const QString& type)>;
QString sameType(QChar system, const QString& type);
// RINEX 3.00 of this program against the reference's RINEX 3.00: GPS L2 P(Y)
// is "W" there and "P" here; the C and X columns of L2 stay empty for GPS, the
// P columns for GLONASS (L2 C/A).
QString rinex3Type(QChar system, const QString& type);

// Expects every epoch of `expected`, in order, moved by shift(index) seconds,
// with the same satellites and every value to the printed 3 decimals.
void expectSameEpochs(const std::vector<rinexreader::Epoch>& ours,
                      const std::vector<rinexreader::Epoch>& expected, const t_typeMap& typeOf,
                      const std::function<qint64(size_t)>& shift);

// Expects the signal-strength digit of every phase to be the one its S value
// maps to (kvttest::rtcm3StrengthDigit).
void expectStrengthDigits(const std::vector<rinexreader::Epoch>& epochs);

// The epochs with only the L1 values of SBAS satellites: convbin keeps no
// second SBAS frequency when it reads RINEX, nor writes one in RINEX 3.
std::vector<rinexreader::Epoch> withSbasL1Only(std::vector<rinexreader::Epoch> epochs);

// Runs convbin (package rtklib) to read a RINEX observation file back and
// write it as RINEX 2.11; returns the text written, empty on failure.
QByteArray convbinReadBack(const QString& path, const QString& outputPath);

}  // namespace e2ertcm3

#endif
