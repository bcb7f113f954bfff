// Where the decoded epochs and ephemerides of the local streams go besides the
// local outputs, for other instances to merge.
#ifndef KVTPUBLISHER_H
#define KVTPUBLISHER_H

#include <QByteArray>
#include <vector>

#include "RTCM/GPSDecoder.h"
#include "RTCM3/ephemeris.h"

// Called from every retrieval thread and from the main thread at the same
// time: implementations are thread-safe and return at once, whatever the
// state of their connection. The records are only read during the call.
class kvtPublisher {
 public:
  virtual ~kvtPublisher() = default;

  // The observations of one stream that share one epoch, as the retrieval
  // thread hands them to the synchroniser.
  virtual void publishEpoch(const QByteArray& staID, const std::vector<const t_obs*>& epoch) = 0;
  virtual void publishGpsEphemeris(const gpsephemeris& eph) = 0;
  virtual void publishGlonassEphemeris(const glonassephemeris& eph) = 0;
  virtual void publishGalileoEphemeris(const galileoephemeris& eph) = 0;
  virtual void publishBeidouEphemeris(const beidouephemeris& eph) = 0;
  virtual void publishQzssEphemeris(const qzssephemeris& eph) = 0;
};

#endif
