// RTCM 2 decoder: messages 18 and 19 of a byte stream become observation records.
#include "RTCM2Decoder.h"

#include "kvtutils.h"

int RTCM2Decoder::Decode(char* buffer, int bufLen) {
  bool released = false;
  bool haveClock = false;
  int refWeek = 0;
  double refSecs = 0.0;
  stream.feed(buffer, bufLen > 0 ? static_cast<std::size_t>(bufLen) : 0,
              [&](rtcm2::CompletedPart part) {
                // The host clock (through kvtClock), read once per call and only when needed.
                if (!haveClock) {
                  currentGPSWeeks(refWeek, refSecs);
                  haveClock = true;
                }
                release(part, refWeek, refSecs);
                released = true;
              });
  return released ? 0 : -1;
}

// One record per satellite of the completed part, in the order of the set.
void RTCM2Decoder::release(rtcm2::CompletedPart part, int refWeek, double refSecs) {
  const rtcm2::RTCM2_Obs& obs = stream.set();
  const bool glonass = part == rtcm2::CompletedPart::glonass;
  int week = 0;
  double secs = 0.0;
  obs.resolveEpoch(refWeek, refSecs, week, secs);
  for (int i = 0; i < obs.satCount; ++i) {
    const std::size_t s = static_cast<std::size_t>(i);
    const int satId = obs.satIds[s];
    if (rtcm2::RTCM2_Obs::isGLONASS(satId) != glonass) {
      continue;
    }
    t_obs* record = new t_obs;
    record->satSys = glonass ? 'R' : 'G';
    record->satNum = glonass ? satId - rtcm2::RTCM2_Obs::glonassOffset : satId;
    record->GPSWeek = week;
    record->GPSWeeks = secs;
    record->C1 = obs.rangeCA[s];
    record->P1 = obs.rangeP1[s];
    record->P2 = obs.rangeP2[s];
    record->L1 = obs.resolvedPhase_L1(i);
    record->L2 = obs.resolvedPhase_L2(i);
    obsList.push_back(p_obs(record));
  }
}
