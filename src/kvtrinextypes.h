// The observation types of RINEX 3.04 files of multiple signal streams: the
// signals of a record by RINEX 3 code, and the types per system that a file
// lists in its header.
#ifndef KVTRINEXTYPES_H
#define KVTRINEXTYPES_H

#include <QString>
#include <QStringList>
#include <map>
#include <vector>

#include "RTCM/GPSDecoder.h"

// Systems of RINEX 3.04 files, in header order.
extern const char rnxSystemOrder[];  // "GRESJCI"

// The signals of a record: its own, or for a record of the legacy messages
// those its block's fields stand for (C1, L1, S1 as 1C; P1 as 1W (GPS) or 1P
// (GLONASS); P2 as 2W or 2P; C2 as 2X or 2C; L1 and S1 with the tracked L1
// code, L2 and S2 with the L2C code only when no P2 came).
std::vector<t_signalObs> rnxSignalsOf(const t_obsValues& obs);

// The RINEX 3.04 signal strength indicator of a carrier-to-noise density:
// 1 below 12 dB-Hz, one step per 6 dB-Hz, 9 from 54 dB-Hz on.
int rnxStrengthIndicator(double cnrDbHz);

// Types per system: each system's signals in the order they first came, each
// with the kinds the stream carries for it; a type is kind letter, band and
// attribute ("C1C", "L2W", "D5Q", "S7I").
class t_rnxObsTypes {
 public:
  // Adds the signals of a record and their kinds.
  void add(const t_obsValues& obs);
  // Adds one type such as "L1C" (a file's header read back).
  void addType(char system, const QString& type);

  bool isEmpty() const { return signalsBySystem.empty(); }
  // The systems with types, in rnxSystemOrder.
  QString systems() const;
  // The types of a system in header order: per signal C, L, D, S.
  QStringList types(char system) const;

 private:
  struct t_signalKinds {
    char band;
    char attribute;
    unsigned char kinds;
  };
  std::map<char, std::vector<t_signalKinds>> signalsBySystem;
};

#endif
