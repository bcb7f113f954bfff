// The state of one stream as its retrieval thread reports it to the window,
// and the latency figures of one report interval.
#ifndef KVTSTREAMSTATE_H
#define KVTSTREAMSTATE_H

#include <QMetaType>

struct kvtStreamState {
  enum class Kind {
    connecting,    // a connection attempt is under way
    receiving,     // data arrive (and decode, where monitored)
    reconnecting,  // the connection broke; the next attempt follows in delayMs
    rejected,      // the caster refused user ID or password; retried in delayMs, if at all
    outage,        // an outage was reported; the next attempt follows in delayMs
    corrupted,     // a corruption was reported and has not ended yet
    paused,        // decoding paused because the stream is corrupted
    ended,         // the thread ended by itself: no decoder for the format
  };

  Kind kind = Kind::connecting;
  int delayMs = 0;  // reconnecting, rejected and outage: wait before the next attempt

  bool operator==(const kvtStreamState& other) const {
    return kind == other.kind && delayMs == other.delayMs;
  }
  bool operator!=(const kvtStreamState& other) const { return !(*this == other); }
};

// The figures of one latency report line.
struct kvtLatencyFigures {
  double mean = 0.0;  // seconds
  double min = 0.0;
  double max = 0.0;
  int epochs = 0;
  int gaps = -1;  // -1: not counted (the first report)
};

Q_DECLARE_METATYPE(kvtStreamState)
Q_DECLARE_METATYPE(kvtLatencyFigures)

#endif
