// Monitoring of one stream: outages of the connection and corruption of the
// content against the failure and recovery thresholds, and the decoding
// pauses of a corrupted stream. Driven by clock values, so that schedules of
// minutes can be checked without waiting; the retrieval thread feeds it.
#ifndef KVTMONITOR_H
#define KVTMONITOR_H

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// The monitoring settings in the units used here.
struct kvtMonitorSettings {
  int inspSegm = 0;    // seconds of an inspection segment; 0 switches the monitoring off
  int adviseFail = 0;  // failure threshold, minutes
  int adviseReco = 0;  // recovery threshold, minutes
  bool makePause = false;
  QString adviseScript;  // environment variables expanded; empty = none
  int perfIntr = 0;      // seconds of a latency report interval; 0 = none

  // Reads "obsRate", "adviseFail", "adviseReco", "makePause", "adviseScript"
  // and "perfIntr" from the settings store.
  static kvtMonitorSettings fromSettings();
};

// "obsRate" text to the inspection segment in seconds (0 for an empty text).
int inspectionSegment(const QString& obsRate);

// "perfIntr" text to the report interval in seconds (0 for an empty text).
int performanceInterval(const QString& perfIntr);

// The delay before the next connection attempt after one more failure: twice
// the last one, at most 256, plus jitter (0..5, drawn by the caller).
int nextReconnectDelay(int lastDelay, int jitter);
constexpr int maxReconnectJitter = 5;

// A begin or end of an outage or corruption: a log line and the advisory
// script's event text.
struct kvtMonitorEvent {
  enum class Kind { beginOutage, endOutage, beginCorrupted, endCorrupted };
  Kind kind;
  QByteArray logLine;
  QByteArray scriptText;
};
using kvtMonitorEvents = QList<kvtMonitorEvent>;

class kvtStreamMonitor {
 public:
  kvtStreamMonitor(const kvtMonitorSettings& settings, const QByteArray& staID);

  // A new run of the retrieval thread begins: segment and pause state start afresh.
  void startRun(const QDateTime& now);

  // Reconnection: the connection broke, an attempt failed, an attempt succeeded.
  void connectionBroken(const QDateTime& now);
  kvtMonitorEvents attemptFailed(const QDateTime& now);
  void attemptSucceeded(const QDateTime& now);

  // A pass received data. Without monitoring every pass decodes; otherwise
  // decodeNow says whether this pass decodes (not during a decoding pause),
  // and the result of that Decode call goes to decoded.
  bool monitoring() const { return settings.inspSegm > 0; }
  bool decodeNow(const QDateTime& now) const;
  kvtMonitorEvents decoded(const QDateTime& now, int decodeResult);

  // The outage-end check of every pass that received data.
  kvtMonitorEvents dataArrived(const QDateTime& now);

  // Length in seconds of the pause that a bad segment starts now.
  int currentPause() const { return currPause; }

 private:
  kvtMonitorEvents closeSegment(const QDateTime& now);
  int failLimit() const { return settings.adviseFail * 60; }
  int recoLimit() const { return settings.adviseReco * 60; }

  kvtMonitorSettings settings;
  QByteArray staID;

  // Connection outages; invalid date-times mean "none".
  QDateTime outageStart;
  QDateTime recoveryStart;
  QString begDateOut, begTimeOut, endDateOut, endTimeOut;

  // Inspection segments and corruption.
  QDateTime segmentStart;
  QDateTime lastGoodSegment;
  QDateTime pauseStart;
  int numSucc = 0;
  int secSucc = 0;
  int secFail = 0;
  int initPause = 0;
  int currPause = 0;
  bool corrupted = false;
  bool corruptEnded = false;
  QString begDateCorr, begTimeCorr, endDateCorr, endTimeCorr;
};

#endif
