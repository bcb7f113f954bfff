// The observation types of RINEX 3.04 files of multiple signal streams.
#include "kvtrinextypes.h"

#include <algorithm>
#include <cmath>

// Turns each observation record into a list of signals and gathers, per satellite system, the
// kinds of value those signals carry, from which the header types are listed. A record without
// signals of its own is first translated from its legacy fields. Both add and addType end in the
// same merge into signalsBySystem, which systems and types read back in a fixed order.
const char rnxSystemOrder[] = "GRESJCI";

namespace {

// RINEX 3.04 section 5.7: 1 below 12 dB-Hz, then one step per 6 dB-Hz.
constexpr double dbHzPerStrengthStep = 6.0;

void addLegacySignal(std::vector<t_signalObs>& list, char band, char attribute, double code,
                     double phase, double cnr) {
  t_signalObs s = {};
  s.band = band;
  s.attribute = attribute;
  const std::pair<unsigned char, double t_signalObs::*> kinds[] = {
      {obsKindCode, &t_signalObs::code},
      {obsKindPhase, &t_signalObs::phase},
      {obsKindCnr, &t_signalObs::cnr}};
  const double values[] = {code, phase, cnr};
  for (int i = 0; i < 3; ++i) {
    // A field of 0.0 counts as missing and sets no bit; a signal with all three missing is not
    // listed at all.
    if (values[i] != 0.0) {
      s.*kinds[i].second = values[i];
      s.valid |= kinds[i].first;
    }
  }
  s.carried = s.valid;
  if (s.valid != 0) {
    list.push_back(s);
  }
}

}  // namespace

std::vector<t_signalObs> rnxSignalsOf(const t_obsValues& obs) {
  // A record with its own signals is passed on unchanged, and its legacy fields are then ignored.
  if (!obs.signalObs.empty()) {
    return obs.signalObs;
  }
  std::vector<t_signalObs> list;
  if (obs.satSys == 'S') {
    addLegacySignal(list, '1', 'C', obs.C1, obs.L1, obs.S1);
    return list;
  }
  if (obs.satSys != 'G' && obs.satSys != 'R') {
    return list;
  }
  // The P code of GPS is Z-tracking (W) in RINEX 3; L2C is M+L (X), GLONASS L2 C/A.
  const char p = obs.satSys == 'G' ? 'W' : 'P';
  const char c2 = obs.satSys == 'G' ? 'X' : 'C';
  // Phase and strength go to exactly one L1 code: to P only when P1 came without C1, otherwise to
  // C. With C1 = 0 and P1 set, the C signal stays empty and is dropped; with neither code, a lone
  // L1 still appears as 1C.
  const bool l1WithC = obs.C1 != 0.0 || obs.P1 == 0.0;
  const bool l2WithP = obs.P2 != 0.0 || obs.C2 == 0.0;
  addLegacySignal(list, '1', 'C', obs.C1, l1WithC ? obs.L1 : 0.0, l1WithC ? obs.S1 : 0.0);
  addLegacySignal(list, '1', p, obs.P1, l1WithC ? 0.0 : obs.L1, l1WithC ? 0.0 : obs.S1);
  addLegacySignal(list, '2', p, obs.P2, l2WithP ? obs.L2 : 0.0, l2WithP ? obs.S2 : 0.0);
  addLegacySignal(list, '2', c2, obs.C2, l2WithP ? 0.0 : obs.L2, l2WithP ? 0.0 : obs.S2);
  return list;
}

int rnxStrengthIndicator(double cnrDbHz) {
  // For example, 47 dB-Hz gives floor(7.83) = 7, while 5 gives 0, raised to 1, and 60 gives 10,
  // cut to 9.
  return std::clamp(int(std::floor(cnrDbHz / dbHzPerStrengthStep)), 1, 9);
}

void t_rnxObsTypes::add(const t_obsValues& obs) {
  for (const t_signalObs& s : rnxSignalsOf(obs)) {
    std::vector<t_signalKinds>& known = signalsBySystem[obs.satSys];
    const auto found = std::find_if(known.begin(), known.end(), [&](const t_signalKinds& k) {
      return k.band == s.band && k.attribute == s.attribute;
    });
    if (found == known.end()) {
      known.push_back({s.band, s.attribute, s.carried});
    } else {
      // Kinds are only ever added, so a type once seen stays even if later records lack it.
      found->kinds |= s.carried;
    }
  }
}

void t_rnxObsTypes::addType(char system, const QString& type) {
  const int kind = int(QByteArray(obsKindLetters).indexOf(type.at(0).toLatin1()));
  if (type.size() != 3 || kind < 0) {
    return;
  }
  t_obsValues obs;
  obs.satSys = system;
  t_signalObs s = {};
  s.band = type.at(1).toLatin1();
  s.attribute = type.at(2).toLatin1();
  // The letter's index is its bit number: D is at index 2, giving 4, which is obsKindDoppler.
  s.carried = (unsigned char)(1u << kind);
  obs.signalObs.push_back(s);
  add(obs);
}

QString t_rnxObsTypes::systems() const {
  QString letters;
  // The map sorts its keys by character, so the header order has to come from this string; a
  // system that is not in it is left out.
  for (const char* system = rnxSystemOrder; *system != '\0'; ++system) {
    if (signalsBySystem.count(*system) != 0) {
      letters += QLatin1Char(*system);
    }
  }
  return letters;
}

QStringList t_rnxObsTypes::types(char system) const {
  QStringList list;
  const auto found = signalsBySystem.find(system);
  if (found == signalsBySystem.end()) {
    return list;
  }
  for (const t_signalKinds& s : found->second) {
    for (int kind = 0; kind < obsKindCount; ++kind) {
      if (s.kinds & (1u << kind)) {
        list << QString(QLatin1Char(obsKindLetters[kind])) + QLatin1Char(s.band) +
                    QLatin1Char(s.attribute);
      }
    }
  }
  return list;
}
