// The navigation records this program writes against those an independent
// decoder wrote from the same stream (GPS, GLONASS, Galileo, BeiDou, QZSS),
// with the differences that tests/data/README.md lists.
#ifndef NAVREFERENCE_H
#define NAVREFERENCE_H

#include <QString>
#include <map>
#include <vector>

#include "rinexreader.h"

namespace kvttest {

using t_navRecords = std::map<QString, rinexreader::NavRecord>;  // by NavRecord::key()

// The records by key; a key twice fails the calling test.
t_navRecords navRecordsByKey(const std::vector<rinexreader::NavRecord>& records);

// The GPS and GLONASS records only: the program keeps no others.
t_navRecords gpsAndGlonassOnly(t_navRecords records);

// Every record of the reference among ours, and no other, each value as the
// reference prints it but for the known differences.
void expectSameNavRecords(const t_navRecords& ours, const t_navRecords& reference,
                          int rinexVersion);

}  // namespace kvttest

#endif
