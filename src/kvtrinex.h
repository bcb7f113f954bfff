// RINEX observation writer of one stream: naming, rotation, headers, epochs.
#ifndef KVTRINEX_H
#define KVTRINEX_H

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QUrl>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "RTCM/GPSDecoder.h"
#include "kvtpublicskeleton.h"
#include "kvtrequestwait.h"
#include "kvtrinextypes.h"

// Called only from the owning retrieval thread; never started as a thread.
class kvtRinex : public QThread {
  Q_OBJECT
 public:
  kvtRinex(const QByteArray& statID, const QUrl& mountPoint, const QByteArray& format,
           const QByteArray& latitude, const QByteArray& longitude, const QByteArray& nmea);
  ~kvtRinex() override;

  // Interval code of file names and, when nextEpoch is set, the start of the
  // next interval: the free nextEpochStr, under the writer's name.
  static QString nextEpochStr(const QDateTime& datTim, const QString& intStr, QDateTime* nextEpoch);

  // Keeps a copy of the observation until its epoch is complete; the caller keeps obs.
  void deepCopy(p_obs obs);
  // Writes every buffered epoch whose nominal second (epoch key, whole GPS
  // seconds since 1980-01-06) is before maxTime, one epoch record per epoch.
  void dumpEpoch(long maxTime);
  // What a stream does with each accepted record: deepCopy when its rounded
  // second of week is a multiple of sampling (0 = every record), then
  // dumpEpoch up to its epoch.
  void takeObservation(p_obs obs, int sampling);
  // After a reconnection the next file that exists already is continued, not truncated.
  void setReconnectFlag(bool flag);
  // The entries whose texts decide whether file names carry the rest of the
  // stream id (more than one holds its first four characters): the setting
  // "mountPoints" unless set.
  void setStreamEntries(const QStringList& entries);
  // Ends the current file and hands it to the upload script (not at the end of the run).
  void closeFile();
  // Whether each epoch is flushed to its file at once (the default), so that
  // a file is complete up to its last epoch for whoever reads it meanwhile;
  // otherwise the file takes its epochs in large writes and is complete when
  // closed.
  void setFlushEachEpoch(bool flush);

  // File name, end of interval and personal skeleton of the file containing datTim.
  void resolveFileName(const QDateTime& datTim);
  // Opens the file for the epoch at nominalTime and writes its header.
  void writeHeader(const QDateTime& firstObsTime, const QDateTime& nominalTime);
  // Fills the skeleton lines from the personal skeleton, or with the public
  // one as far as the download beside the stream has brought it.
  void readSkeleton();
  // Fetches the public skeleton: 0 when it held a MARKER NAME record, -1
  // otherwise. Runs beside the stream, in a thread of its own: the public
  // skeleton is fetched once per UTC day (and tried again for every new file
  // after a failure) while the epochs of the new file wait for it at most
  // skeletonWaitMs; later they are written with the last skeleton
  // downloaded (or the default header) and the download goes on for the next
  // file. Decoding and hand-over never wait.
  int downloadSkeleton();
  // Where downloadSkeleton gets the public skeleton: fetchPublicSkeleton
  // unless set (tests give one without network). source must be callable
  // from another thread; an empty one means no public skeleton at all, and
  // no download is started.
  void setSkeletonSource(kvtSkeletonSource source);
  // For tests: how long the epochs of a new file wait for the public
  // skeleton (10000 ms otherwise).
  void setSkeletonWait(int ms);
  // The epochs of a new file wait for the public skeleton; the next
  // dumpEpoch writes them once it has come or the wait is over.
  bool waitingForPublicSkeleton() const { return waitingForSkeleton; }

  QString currentFileName() const { return fileName; }
  // The open file is RINEX 3.04 of a multiple signal stream.
  bool isMultiSignalFile() const { return multiSignalFile; }
  QDateTime closeEpoch() const { return nextCloseEpoch; }
  QString skeletonFileName() const { return sklName; }
  bool isHeaderWritten() const { return headerWritten; }

 signals:
  // A file that cannot be opened: one line per file, not per epoch.
  void newMessage(QByteArray msg);

 protected:
  void run() override {}

 private:
  struct t_fileNames {
    QString file;
    QString skeleton;  // the personal skeleton; empty when none is configured
    QDateTime closeEpoch;
  };
  t_fileNames fileNamesFor(const QDateTime& datTim) const;
  // Whether the file is continued without a header (append, reconnection).
  bool continuesExistingFile(const QString& name) const;
  static bool readPersonalSkeleton(const QString& name, QStringList& lines);
  // Whether the file of nominalTime needs the public skeleton and today's is not there.
  bool publicSkeletonWanted(const QDateTime& nominalTime) const;
  // The public half of readSkeleton, run beside the stream: today's download,
  // with one more try on a fresh source-table after a failure. It alone
  // touches fetchedLines, skeletonDate, forceTableRead and freshTableTried
  // while it runs.
  void readPublicSkeleton();
  // Whether the epochs from first on can be written now (false: a new file
  // waits for the public skeleton).
  bool headerReadyFor(const t_obsValues& first);
  // Ends the download beside the stream (stopping it when it still runs) and
  // takes what it brought.
  void endSkeletonFetch();
  void openFile(QIODevice::OpenModeFlag mode);
  void writeLines(const QStringList& lines);
  // Writes one epoch (records of one time), opening the next file when its interval begins.
  void writeEpoch(const std::vector<const t_obsValues*>& epoch);

  QByteArray statID;
  QString fileName;
  std::vector<t_obsValues> obsBuffer;  // copies of the records of epochs not yet written
  long oldestKey = std::numeric_limits<long>::max();  // the smallest epoch key among them
  // Reused by each dumpEpoch: the copies it writes, one epoch of them, its text.
  std::vector<t_obsValues> dump;
  std::vector<const t_obsValues*> epoch;
  QByteArray text;
  QFile out;
  QStringList headerLines;
  bool headerWritten = false;
  QDateTime nextCloseEpoch;
  QString rnxScriptName;
  QUrl mountPoint;
  QString pgmName;
  QString runBy;
  QString sklName;
  QByteArray format;
  QByteArray latitude;
  QByteArray longitude;
  QByteArray nmea;
  bool reconnectFlag = false;
  bool flushEachEpoch = true;
  bool streamEntriesSet = false;
  QStringList streamEntries;
  QDate skeletonDate;
  QMutex mutex;
  int rinexVersion = 2;
  // RINEX 3 files of a stream whose first epoch of the file carries signals
  // are 3.04 with the types seen so far; a type that comes later goes into
  // the next file.
  bool multiSignalFile = false;
  t_rnxObsTypes seenTypes;
  t_rnxObsTypes fileTypes;
  std::map<int, int> glonassChannels;  // by slot, the latest known
  bool forceTableRead = false;
  bool freshTableTried = false;
  kvtSkeletonSource skeletonSource = fetchPublicSkeleton;
  QStringList fetchedLines;  // the last public skeleton downloaded, the download's own
  QStringList publicLines;   // the same, taken over once that download has ended
  std::unique_ptr<kvtStoppableJob> skeletonFetch;  // the download beside the stream
  bool waitingForSkeleton = false;
  QDeadlineTimer skeletonWait;
  int skeletonWaitMs = 10000;
  bool closing = false;  // the end of the run: no downloads, no script
};

#endif
