// The decoder for RTCM 3.x streams.
#include "RTCM3/RTCM3Decoder.h"

#include <cstdio>

#include "kvtutils.h"

namespace {

struct outputField {
  gnssOutputType type;
  double t_obs::*field;
};

constexpr outputField outputFields[] = {
    {GNSSOUT_C1, &t_obs::C1}, {GNSSOUT_C2, &t_obs::C2}, {GNSSOUT_P1, &t_obs::P1},
    {GNSSOUT_P2, &t_obs::P2}, {GNSSOUT_L1, &t_obs::L1}, {GNSSOUT_L2, &t_obs::L2},
    {GNSSOUT_S1, &t_obs::S1}, {GNSSOUT_S2, &t_obs::S2},
};

}  // namespace

RTCM3Decoder::RTCM3Decoder() {
  RTCM3InitState(parser, kvtClock::currentDateTimeUtc().toSecsSinceEpoch());
}

RTCM3Decoder::~RTCM3Decoder() = default;

int RTCM3Decoder::Decode(char* buffer, int bufLen) {
  bool decoded = false;
  RTCM3Feed(parser, buffer, bufLen, [this, &decoded](int result) {
    switch (result) {
      case RTCM3_EPOCH_MODULO:
        std::fputs("No valid RINEX! All values are modulo 299792.458!\n", stderr);
        emitEpoch(parser.epochDone);
        break;
      case RTCM3_EPOCH:
        emitEpoch(parser.epochDone);
        break;
      case RTCM3_GPSEPHEMERIS:
        sender.sendGPSEph(new gpsephemeris(parser.decodedGpsEph));
        break;
      case RTCM3_GLONASSEPHEMERIS:
        sender.sendGlonassEph(new glonassephemeris(parser.decodedGloEph));
        break;
      default:
        return;
    }
    decoded = true;
  });
  return decoded ? 0 : -1;
}

void RTCM3Decoder::emitEpoch(const gnssepoch& epoch) {
  for (int slot = 0; slot < epoch.numSats; ++slot) {
    t_obs* obs = new t_obs();
    obsList.append(p_obs(obs));
    RTCM3SatelliteId(epoch.satellites[slot], obs->satSys, obs->satNum);
    obs->GPSWeek = epoch.week;
    obs->GPSWeeks = epoch.timeOfWeek / 1000.0;
    for (const outputField& output : outputFields) {
      double value = 0.0;
      if (RTCM3OutputValue(epoch, slot, output.type, value)) {
        obs->*output.field = value;
        if (output.type == GNSSOUT_L1) {
          obs->SNR1 = epoch.snrL1[slot];
        } else if (output.type == GNSSOUT_L2) {
          obs->SNR2 = epoch.snrL2[slot];
        }
      }
    }
  }
}
