// Observation record and decoder interface.
#include "GPSDecoder.h"

#include <cstring>

void t_obs::copyObservation(const t_obs& other) {
  flags = other.flags;
  std::memcpy(StatID, other.StatID, sizeof(StatID));
  satSys = other.satSys;
  satNum = other.satNum;
  slot = other.slot;
  GPSWeek = other.GPSWeek;
  GPSWeeks = other.GPSWeeks;
  C1 = other.C1;
  C2 = other.C2;
  P1 = other.P1;
  P2 = other.P2;
  L1 = other.L1;
  L2 = other.L2;
  S1 = other.S1;
  S2 = other.S2;
  SNR1 = other.SNR1;
  SNR2 = other.SNR2;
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
