// Hands decoded RTCM 3 ephemerides to their receivers by signal.
#ifndef EPHSENDER_H
#define EPHSENDER_H

#include <QObject>

#include "RTCM3/ephemeris.h"

// Connects itself to the application object's slotNewGPSEph(gpsephemeris*) and
// slotNewGlonassEph(glonassephemeris*) when it has them. A record sent belongs
// to the receiving slot; with no receiver connected it is deleted at once.
class ephSender : public QObject {
  Q_OBJECT

 public:
  ephSender();

  void sendGPSEph(gpsephemeris* eph);
  void sendGlonassEph(glonassephemeris* eph);

 signals:
  void newGPSEph(gpsephemeris* gpseph);
  void newGlonassEph(glonassephemeris* glonasseph);
};

#endif
