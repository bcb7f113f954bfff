// Observation record shared by all decoders, and the decoder interface.
#ifndef GPSDECODER_H
#define GPSDECODER_H

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <vector>

#include "kvtsignalobs.h"

// One satellite's observations at one epoch. Derives from QObject only so that
// guarded pointers (p_obs) become null when the record is deleted. The fields
// from flags to SNR2 form the Observation block that the binary output carries;
// keep them together, in this order, with these widths. Beside the block, a
// decoder of multiple signal messages lists every signal of the satellite.
class t_obs : public QObject {
 public:
  enum t_status { created = 0, handedOut = 1, takenOver = 2 };

  t_obs() { StatID[0] = '\0'; }
  t_obs(const t_obs&) = delete;
  t_obs& operator=(const t_obs&) = delete;

  // Copies the observation block (not the QObject part, not status).
  void copyObservation(const t_obs& other);
  // Copies what lies beside the block: the signals and the GLONASS channel.
  void copySignals(const t_obs& other);

  int flags = 0;
  char StatID[20 + 1];
  char satSys = 'G';
  int satNum = 0;
  int slot = 0;
  int GPSWeek = 0;
  double GPSWeeks = 0.0;
  double C1 = 0.0;
  double C2 = 0.0;
  double P1 = 0.0;
  double P2 = 0.0;
  double L1 = 0.0;
  double L2 = 0.0;
  double S1 = 0.0;
  double S2 = 0.0;
  int SNR1 = 0;
  int SNR2 = 0;

  int status = created;

  // Every signal by its RINEX 3 band and attribute, in the order of the
  // stream; empty for records of the legacy messages, whose values are the
  // block's alone.
  std::vector<t_signalObs> signalObs;
  // The GLONASS frequency channel of the satellite, glonassChannelUnknown when not known.
  int glonassChannel = glonassChannelUnknown;
};

typedef QPointer<t_obs> p_obs;
Q_DECLARE_METATYPE(p_obs)

// Registers p_obs for queued signals between threads; safe to call repeatedly.
void registerObsMetaType();

// A stream decoder. Decode consumes bufLen bytes (keeping what it needs of an
// incomplete frame), appends one p_obs per produced record to obsList and
// returns 0 when this call found valid data of its format, -1 otherwise.
class GPSDecoder {
 public:
  GPSDecoder() = default;
  GPSDecoder(const GPSDecoder&) = delete;
  GPSDecoder& operator=(const GPSDecoder&) = delete;
  virtual ~GPSDecoder();

  virtual int Decode(char* buffer, int bufLen) = 0;

  QList<p_obs> obsList;
};

#endif
