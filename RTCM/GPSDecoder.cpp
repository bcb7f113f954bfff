// Observation record and decoder interface.
#include "GPSDecoder.h"

void t_obs::copyObservation(const t_obs& other) {
  static_cast<t_obsBlock&>(*this) = static_cast<const t_obsBlock&>(other);
}

void t_obs::copySignals(const t_obs& other) {
  signalObs = other.signalObs;
  glonassChannel = other.glonassChannel;
}

void registerObsMetaType() { qRegisterMetaType<p_obs>("p_obs"); }

GPSDecoder::~GPSDecoder() {
  // Records already handed out (status 1 or 2) belong to others.
  for (const p_obs& obs : obsList) {
    if (!obs.isNull() && obs->status == t_obs::created) {
      delete obs.data();
    }
  }
}
