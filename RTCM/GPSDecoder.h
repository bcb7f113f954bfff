// Observation record shared by all decoders, and the decoder interface.
#ifndef GPSDECODER_H
#define GPSDECODER_H

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <memory>
#include <vector>

#include "kvtsignalobs.h"

// The Observation block of one satellite's observations at one epoch, as a
// plain value: what the synchronised outputs carry. The binary output sends
// these fields; keep them together, in this order, with these widths.
struct t_obsBlock {
  int flags = 0;
  char StatID[20 + 1] = {};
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
};

// The values of a record as a plain value: the block and, beside it, what a
// decoder of multiple signal messages gives of the satellite.
struct t_obsValues : t_obsBlock {
  // Every signal by its RINEX 3 band and attribute, in the order of the
  // stream; empty for records of the legacy messages, whose values are the
  // block's alone.
  std::vector<t_signalObs> signalObs;
  // The GLONASS frequency channel of the satellite, glonassChannelUnknown when not known.
  int glonassChannel = glonassChannelUnknown;
};

// One satellite's observations at one epoch as a decoder makes it. Derives
// from QObject only so that guarded pointers (p_obs) become null when the
// record is deleted.
class t_obs : public QObject, public t_obsValues {
 public:
  enum t_status { created = 0, handedOut = 1, takenOver = 2 };

  t_obs() = default;
  t_obs(const t_obs&) = delete;
  t_obs& operator=(const t_obs&) = delete;

  // Copies the observation block (not the QObject part, not status).
  void copyObservation(const t_obs& other);
  // Copies what lies beside the block: the signals and the GLONASS channel.
  void copySignals(const t_obs& other);

  int status = created;
};

typedef QPointer<t_obs> p_obs;
Q_DECLARE_METATYPE(p_obs)

// The accepted records of one decoder call of one stream, in the decoder's
// order, as they go from the retrieval thread to the synchroniser in one
// hand-over, read-only once made.
struct t_obsBatch {
  std::vector<t_obsBlock> records;
  bool firstObs = false;  // the first record was the first of its decoder call
};
typedef std::shared_ptr<const t_obsBatch> p_obsBatch;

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
