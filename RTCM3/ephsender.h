// Hands decoded RTCM 3 ephemerides to their receivers by signal.
#ifndef EPHSENDER_H
#define EPHSENDER_H

#include <QObject>

#include "RTCM3/ephemeris.h"

// Connects itself to the application object's slotNewGPSEph(gpsephemeris*),
// slotNewGlonassEph(glonassephemeris*), slotNewGalileoEph(galileoephemeris*),
// slotNewBeidouEph(beidouephemeris*) and slotNewQzssEph(qzssephemeris*) when
// it has them. A record sent belongs to the receiving slot; with no receiver
// connected it is deleted at once.
class ephSender : public QObject {
  Q_OBJECT

 public:
  ephSender();

  void sendGPSEph(gpsephemeris* eph);
  void sendGlonassEph(glonassephemeris* eph);
  void sendGalileoEph(galileoephemeris* eph);
  void sendBeidouEph(beidouephemeris* eph);
  void sendQzssEph(qzssephemeris* eph);

 signals:
  void newGPSEph(gpsephemeris* gpseph);
  void newGlonassEph(glonassephemeris* glonasseph);
  void newGalileoEph(galileoephemeris* galileoeph);
  void newBeidouEph(beidouephemeris* beidoueph);
  void newQzssEph(qzssephemeris* qzsseph);

 private:
  // Emits the record when a receiver is connected, else deletes it.
  template <typename Record>
  void sendOrDelete(void (ephSender::*signal)(Record*), Record* eph);
};

#endif
