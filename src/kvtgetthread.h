// Retrieval of one Ntrip stream in a thread of its own.
#ifndef KVTGETTHREAD_H
#define KVTGETTHREAD_H

#include <QByteArray>
#include <QDate>
#include <QMutex>
#include <QThread>
#include <QUrl>
#include <memory>
#include <optional>
#include <vector>

#include "RTCM/GPSDecoder.h"
#include "kvtchunked.h"
#include "kvtmonitor.h"
#include "kvtobsinbox.h"
#include "kvtrequestwait.h"
#include "kvtstreamstate.h"

class QTcpSocket;
class kvtRinex;
class kvtEpochCheck;
class kvtLatencyStats;
class kvtPublisher;

class kvtGetThread : public QThread {
  Q_OBJECT
 public:
  // Streams start startSpacingMs apart, so that a caster is not hit by all at
  // once: the constructor pauses the creating thread that long, unless the
  // creator spaces the streams itself (the window and the start without
  // window do, by a timer).
  static constexpr int startSpacingMs = 100;
  enum class CreatorPause { pause, none };

  // staID: the stream id of entry iMount of "mountPoints" as uniqueStreamIds
  // gives it, from a creator that works out those of all entries at once;
  // without it the constructor reads the setting and works out its own,
  // which means going through every earlier entry.
  kvtGetThread(const QUrl& mountPoint, const QByteArray& format, const QByteArray& latitude,
               const QByteArray& longitude, const QByteArray& nmea, int iMount,
               CreatorPause creatorPause = CreatorPause::pause,
               const std::optional<QByteArray>& staID = std::nullopt);
  ~kvtGetThread() override;

  QByteArray staID() const;

  // Asks run() to return; thread-safe, returns at once. run() ends within one
  // second whatever it is doing (connecting, waiting for data, sleeping
  // before a reconnect, reading a source-table), never while holding a lock
  // shared with other threads.
  void stop();

  // Connects to the caster (or the configured proxy) and writes the Ntrip
  // request; returns the connected socket (caller owns it) or null, with
  // "Connect timeout\n" or "Write timeout\n" appended to msg.
  static QTcpSocket* request(const QUrl& mountPoint, QByteArray& latitude, QByteArray& longitude,
                             QByteArray& nmea, int timeOut, QString& msg);

  // For tests, before start(): the limit of the connection, write, response
  // and data waits (20000 ms otherwise), and the unit of the reconnection
  // delays (1000 ms otherwise).
  void setWaitLimits(int timeOutMs, int reconnectUnitMs);

  // Before start(): every accepted epoch is also published there, one call
  // per epoch of a decoded batch, before its records are handed over.
  void setPublisher(std::shared_ptr<kvtPublisher> publisher);
  // Before start(): where the accepted records of each decoder call go, in
  // one batch (without an inbox they go nowhere).
  void setObsInbox(std::shared_ptr<kvtObsInbox> inbox);

 signals:
  void newBytes(QByteArray staID, double nbyte);
  void newMessage(QByteArray msg);
  // The stream's state, whenever it changes; connecting when run() begins.
  void newState(QByteArray staID, kvtStreamState state);
  // The figures of every latency report line ("perfIntr").
  void newLatency(QByteArray staID, kvtLatencyFigures figures);

 protected:
  void run() override;

 private:
  int initRun();
  int judgeNtrip1Answer();
  int judgeNtrip2Answer();
  int acceptStream();
  void logRejection(const QByteArray& responseLine);
  // Returns only when a new connection has been accepted (true) or the
  // thread was asked to stop (false).
  bool tryReconnect();
  void callScript(const char* text);
  void report(const kvtMonitorEvents& events);
  void reportState(kvtStreamState::Kind kind, int delayMs = 0);

  // One pass of the read loop; false when the thread was asked to stop.
  bool readPass();
  // The bytes of the next arrival, none after silence or a close; false when
  // the thread is asked to stop.
  bool awaitBytes(QByteArray& buffer);
  // Leaves the stream bytes of a chunked read in buffer; false (logged) when
  // the chunks are broken or the caster ended the stream.
  bool unchunk(QByteArray& buffer);
  // False when a decoding pause dropped the bytes.
  bool decode(QByteArray& buffer);
  void handleRecords();
  void publishEpochs(const QList<p_obs>& records, const std::vector<qsizetype>& accepted);
  void deleteLeftoverRecords();
  void updateLeapSeconds();

  QUrl mountPoint;
  QByteArray staIDUnique;  // the stream id used in logs, files and outputs
  QByteArray staIDOrig;    // the URL path without its leading "/"
  QByteArray format;
  QByteArray latitude;
  QByteArray longitude;
  QByteArray nmea;
  int iMount;
  int timeOut = 20000;
  int reconnectUnitMs = 1000;
  int rnxSampl = 0;
  std::unique_ptr<kvtRinex> rnx;
  std::shared_ptr<kvtPublisher> publisher;
  std::shared_ptr<kvtObsInbox> obsInbox;

  kvtMonitorSettings monitorSettings;
  int nextSleep = 1;  // reconnection delay in units of reconnectUnitMs
  QMutex mutex;       // serialises callScript

  // State of one run(), used only by the retrieval thread.
  std::unique_ptr<GPSDecoder> decoder;
  QTcpSocket* socket = nullptr;
  QByteArray arrival;  // the bytes of the last read, its allocation reused
  // The stream of an Ntrip 2.0 answer in chunked transfer, decoded before the decoder.
  std::optional<kvtChunkState> chunks;
  std::unique_ptr<kvtStreamMonitor> monitor;
  std::unique_ptr<kvtLatencyStats> latency;
  QDate leapSecondsDate;  // UTC day for which the latency uses GPS - UTC
  std::unique_ptr<kvtEpochCheck> epochCheck;
  kvtStreamState state;             // as last reported
  bool outageReported = false;      // since the connection broke
  bool corruptionReported = false;  // and not ended yet

  kvtStopSignal stopSignal;
};

#endif
