// Hand-made observation records for the RINEX tests.
#ifndef RINEX_OBSFACTORY_H
#define RINEX_OBSFACTORY_H

#include <QDateTime>
#include <memory>
#include <vector>

#include "RTCM/GPSDecoder.h"

struct ObsValues {
  char satSys = 'G';
  int satNum = 0;
  double C1 = 0, C2 = 0, P1 = 0, P2 = 0, L1 = 0, L2 = 0, S1 = 0, S2 = 0;
  int SNR1 = 0, SNR2 = 0;
};

// GPS week and seconds of week of a GPS calendar time (no leap seconds).
inline void gpsTime(const QDateTime& gps, int& week, double& sow) {
  const qint64 msecs = QDateTime(QDate(1980, 1, 6), QTime(0, 0), Qt::UTC).msecsTo(gps);
  week = int(msecs / (604800LL * 1000));
  sow = double(msecs - week * 604800LL * 1000) / 1000.0;
}

inline std::unique_ptr<t_obs> makeObs(const ObsValues& v, int week, double sow) {
  auto obs = std::make_unique<t_obs>();
  obs->satSys = v.satSys;
  obs->satNum = v.satNum;
  obs->GPSWeek = week;
  obs->GPSWeeks = sow;
  obs->C1 = v.C1;
  obs->C2 = v.C2;
  obs->P1 = v.P1;
  obs->P2 = v.P2;
  obs->L1 = v.L1;
  obs->L2 = v.L2;
  obs->S1 = v.S1;
  obs->S2 = v.S2;
  obs->SNR1 = v.SNR1;
  obs->SNR2 = v.SNR2;
  return obs;
}

inline std::vector<const t_obsValues*> pointers(const std::vector<std::unique_ptr<t_obs>>& list) {
  std::vector<const t_obsValues*> result;
  for (const auto& obs : list) {
    result.push_back(obs.get());
  }
  return result;
}

#endif
