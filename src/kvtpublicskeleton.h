// The public RINEX skeleton of a stream: found through its caster's
// source-table and fetched from the network's skeleton directory.
#ifndef KVTPUBLICSKELETON_H
#define KVTPUBLICSKELETON_H

#include <QUrl>
#include <functional>
#include <optional>

#include "kvtrinexheader.h"

// Where a RINEX writer gets the public skeleton of the stream at mountPoint:
// the answer of a skeleton server as kvtSkeletonReader took it, or nothing
// when no server could be asked (no skeleton directory, no connection).
// freshTable: the caster's source-table is read again instead of taken from
// the cache.
using kvtSkeletonSource = std::function<std::optional<kvtSkeletonReader>(
    const QUrl& mountPoint, int rinexVersion, bool freshTable)>;

// The network source: field 6 of the stream's NET record names the skeleton
// directory, whose file for the first four characters of the mount point is
// requested. The answer is read line by line until END OF HEADER, each line
// within 10 s, all of it within 30 s and 64 KiB; a stop request of the
// calling thread ends the reading.
std::optional<kvtSkeletonReader> fetchPublicSkeleton(const QUrl& mountPoint, int rinexVersion,
                                                     bool freshTable);

#endif
