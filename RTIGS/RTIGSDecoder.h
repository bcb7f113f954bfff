// Decoder for RTIGS streams: GPS observation and ephemeris records.
#ifndef RTIGSDECODER_H
#define RTIGSDECODER_H

#include <QObject>

#include "RTCM/GPSDecoder.h"
#include "RTCM3/ephemeris.h"
#include "RTIGS/rtigs_feed.h"

// Hands decoded GPS ephemerides to the application object (its slot
// slotNewGPSEph(gpsephemeris*), when it has one). The receiver owns each
// record it gets.
class ephSenderRTIGS : public QObject {
  Q_OBJECT
 public:
  // Connects newGPSEph to receiver's slotNewGPSEph(gpsephemeris*) if receiver
  // is not null and has that slot.
  explicit ephSenderRTIGS(QObject* receiver);

  // Emits newGPSEph with eph; deletes eph when nothing is connected, since
  // then nobody would own it.
  void send(gpsephemeris* eph);

 signals:
  void newGPSEph(gpsephemeris* gpseph);
};

class RTIGSDecoder : public GPSDecoder {
 public:
  RTIGSDecoder();
  ~RTIGSDecoder() override;

  // Appends the chunk and decodes every complete observation and ephemeris
  // record in the buffered bytes. Returns 0 when a record start was found (a
  // record decoded, or one still incomplete), -1 when none was.
  int Decode(char* buffer, int bufLen) override;

  ephSenderRTIGS* ephSender() { return &m_ephSender; }
  // Bytes kept for the next call: at most one incomplete record.
  int bufferedBytes() const { return int(m_feed.bufferedBytes()); }

 private:
  void appendObservations(const rtigs_obs& header, const CMEAS* measurements, int count);

  RTIGSFeed m_feed;
  ephSenderRTIGS m_ephSender;
};

#endif
