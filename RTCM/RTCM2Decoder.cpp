// RTCM 2 decoder: messages 18 and 19 of a byte stream become observation records.
#include "RTCM2Decoder.h"

#include <algorithm>

#include "kvtutils.h"

namespace {
// Chunks are cut into slices of this size before they join the buffer, so that
// consuming a packet from its front moves only a few hundred bytes however
// large the chunk is.
constexpr int sliceBytes = 512;
}  // namespace

int RTCM2Decoder::Decode(char* buffer, int bufLen) {
  bool released = false;
  bool haveClock = false;
  int refWeek = 0;
  double refSecs = 0.0;
  for (int offset = 0; buffer != nullptr && offset < bufLen; offset += sliceBytes) {
    bytes.append(buffer + offset, static_cast<std::size_t>(std::min(sliceBytes, bufLen - offset)));
    rtcm2::PacketSearch search;
    while ((search = packet.getPacket(bytes)) != rtcm2::PacketSearch::needMoreBytes) {
      // After a dropped byte the search goes on at once: a false header must
      // neither delay the packets behind it nor let the buffer grow.
      if (search != rtcm2::PacketSearch::found) {
        continue;
      }
      const rtcm2::CompletedPart part = obs.extract(packet);
      if (part == rtcm2::CompletedPart::none) {
        continue;
      }
      // The host clock (through kvtClock), read once per call and only when needed.
      if (!haveClock) {
        currentGPSWeeks(refWeek, refSecs);
        haveClock = true;
      }
      release(part, refWeek, refSecs);
      released = true;
    }
  }
  return released ? 0 : -1;
}

// One record per satellite of the completed part, in the order of the set.
void RTCM2Decoder::release(rtcm2::CompletedPart part, int refWeek, double refSecs) {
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
