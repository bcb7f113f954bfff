// The decoder for RTCM 3.x streams.
#include "RTCM3/RTCM3Decoder.h"

#include <cstdio>

#include "kvtutils.h"

namespace {

// Turns stream bytes into observation records and ephemeris objects. Decode feeds the parser,
// which calls back with a result code; epochs go to emitEpoch, which appends records to obsList,
// and ephemerides go to the sender as heap copies. emitEpoch builds records from the MSM signals
// first, has fillFromSignals derive their block values, and then merges in the satellites of the
// legacy messages. The parser's state carries over between calls, so chunks must arrive in stream
// order.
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
        emitEpoch(parser.epochDone, parser.signalsDone);
        break;
      case RTCM3_EPOCH:
        emitEpoch(parser.epochDone, parser.signalsDone);
        break;
      case RTCM3_GPSEPHEMERIS:
        sender.sendGPSEph(new gpsephemeris(parser.decodedGpsEph));
        break;
      case RTCM3_GLONASSEPHEMERIS:
        sender.sendGlonassEph(new glonassephemeris(parser.decodedGloEph));
        break;
      case RTCM3_GALILEOFNAVEPHEMERIS:
      case RTCM3_GALILEOINAVEPHEMERIS:
        sender.sendGalileoEph(new galileoephemeris(parser.decodedGalileoEph));
        break;
      case RTCM3_BEIDOUEPHEMERIS:
        sender.sendBeidouEph(new beidouephemeris(parser.decodedBeidouEph));
        break;
      case RTCM3_QZSSEPHEMERIS:
        sender.sendQzssEph(new qzssephemeris(parser.decodedQzssEph));
        break;
      default:
        // Leaves only the callback, skipping the assignment below, so other result codes alone do
        // not make Decode return 0.
        return;
    }
    decoded = true;
  });
  return decoded ? 0 : -1;
}

void RTCM3Decoder::emitEpoch(const gnssepoch& epoch, const gnssSignalEpoch& msm) {
  // The satellites of the MSMs, each with every signal; one without any value
  // gives no record.
  t_obs* fromSignals[signalEpochMaxSatellites] = {};
  // Cells of one satellite need not be adjacent: the first creates the record and later ones add
  // their signal to it. cell.satellite indexes both msm.satellites and fromSignals, so it must
  // stay below signalEpochMaxSatellites.
  for (int i = 0; i < msm.numCells; ++i) {
    const gnssSignal& cell = msm.cells[i];
    t_obs*& obs = fromSignals[cell.satellite];
    if (obs == nullptr) {
      const gnssSatellite& sat = msm.satellites[cell.satellite];
      obs = new t_obs();
      obs->satSys = sat.system;
      obs->satNum = sat.number;
      obs->glonassChannel = sat.glonassChannel;
      obs->GPSWeek = epoch.week;
      // Milliseconds to seconds; the floating-point divisor keeps the fraction, so 345600500
      // becomes 345600.5.
      obs->GPSWeeks = epoch.timeOfWeek / 1000.0;
    }
    obs->signalObs.push_back(cell.obs);
  }
  // Empty records go before the merge, so that a satellite whose MSM signals hold no value can
  // still be written from its legacy data.
  for (int sat = 0; sat < msm.numSats; ++sat) {
    if (t_obs*& obs = fromSignals[sat]) {
      if (!fillFromSignals(*obs)) {
        delete obs;
        obs = nullptr;
      }
    }
  }

  // A satellite that both the legacy messages and MSMs carry is written once,
  // from the MSMs, in the place of the legacy record.
  for (int slot = 0; slot < epoch.numSats; ++slot) {
    char satSys = 0;
    int satNum = 0;
    RTCM3SatelliteId(epoch.satellites[slot], satSys, satNum);
    const int sat = msm.numSats > 0 ? RTCM3SignalSatellite(msm, satSys, satNum) : -1;
    if (sat >= 0 && fromSignals[sat] != nullptr) {
      obsList.append(p_obs(fromSignals[sat]));
      // Marks the record as handed to obsList; otherwise the last loop would append it a second
      // time.
      fromSignals[sat] = nullptr;
      continue;
    }
    t_obs* obs = new t_obs();
    obsList.append(p_obs(obs));
    obs->satSys = satSys;
    obs->satNum = satNum;
    obs->GPSWeek = epoch.week;
    obs->GPSWeeks = epoch.timeOfWeek / 1000.0;
    // A field whose value is not available keeps its default of 0.0, and the SNR is copied only
    // together with the phase of its frequency.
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
  // What is left was seen in MSMs only and follows the legacy satellites, in MSM order.
  for (int sat = 0; sat < msm.numSats; ++sat) {
    if (fromSignals[sat] != nullptr) {
      obsList.append(p_obs(fromSignals[sat]));
    }
  }
}

// Fills the block from the signal list and returns whether at least one signal has a nonzero valid
// mask. The caller deletes the record on false, so the block values do not matter then.
bool RTCM3Decoder::fillFromSignals(t_obs& obs) {
  bool anyValue = false;
  for (const t_signalObs& signal : obs.signalObs) {
    anyValue = anyValue || signal.valid != 0;
  }
  gnssLegacyValues legacy;
  RTCM3LegacyValues(obs.satSys, obs.signalObs.data(), int(obs.signalObs.size()), legacy);
  obs.C1 = legacy.C1;
  obs.C2 = legacy.C2;
  obs.P1 = legacy.P1;
  obs.P2 = legacy.P2;
  obs.L1 = legacy.L1;
  obs.L2 = legacy.L2;
  obs.S1 = legacy.S1;
  obs.S2 = legacy.S2;
  obs.SNR1 = legacy.snr1;
  obs.SNR2 = legacy.snr2;
  return anyValue;
}
