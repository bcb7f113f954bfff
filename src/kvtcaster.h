// Epoch synchroniser: collects the observations of all streams by GPS second,
// releases each second to the synchronised outputs, and owns the retrieval threads.
#ifndef KVTCASTER_H
#define KVTCASTER_H

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <map>
#include <memory>
#include <vector>

#include "RTCM/GPSDecoder.h"
#include "kvtobsrecord.h"

class kvtGetThread;
class kvtObsInbox;
class kvtPublisher;
class kvtObsClients;
class kvtObsFile;
class kvtPortServer;

class kvtCaster : public QObject {
  Q_OBJECT
 public:
  // outFileName: ASCII output ("" = none, environment variables expanded);
  // port: binary output port on all IPv4 interfaces (0 = none; outside
  // 1..65535 refused with a log line). The setting "waitTime" is kept within
  // the window's 1..30 s.
  kvtCaster(const QString& outFileName, int port);
  ~kvtCaster() override;

  // Before the threads are added: each of them also publishes its epochs there.
  void setPublisher(std::shared_ptr<kvtPublisher> publisher);
  void addGetThread(kvtGetThread* thread);
  int numStations() const;

 signals:
  void newMessage(QByteArray msg);

 public slots:
  // Takes ownership of obs. Records of other instances come in here too, one
  // message's records in a row, the first with firstObs set.
  void newObs(QByteArray staID, bool firstObs, p_obs obs);
  // The records of one decoder call, as newObs would take them one by one.
  void newObsBatch(QByteArray staID, p_obsBatch batch);
  void slotNewConnection();

 private:
  // The observations of one second in order of arrival.
  using t_second = std::vector<t_obsBlock>;

  // One observation of a stream, under the synchroniser's mutex.
  void accept(const QByteArray& staID, bool firstObs, const t_obsBlock& values);
  void dumpEpochs(long start, long end);
  // One released second to the clients and then to the file, newest
  // observation first.
  void writeEpoch(const t_second& observations);
  // For the constructor's failures: nobody is connected to newMessage yet.
  void reportWhenRunning(const QByteArray& msg);

  std::unique_ptr<kvtObsFile> asciiFile;
  std::map<long, t_second> epochs;  // by GPS second
  long lastDumpSec = 0;             // last released second; 0 = nothing received yet
  size_t lastSecondSize = 0;        // observations of the second released last
  std::unique_ptr<kvtPortServer> obsServer;
  std::unique_ptr<kvtObsClients> obsSockets;
  QList<QByteArray> staIDs;
  QList<kvtGetThread*> threads;
  std::shared_ptr<kvtPublisher> publisher;
  int samplingRate = 0;                              // "binSampl", seconds; 0 = every second
  int waitTime = 1;                                  // "waitTime", seconds, 1 to 30
  QMutex mutex;                                      // guards newObs and all synchronised output
  std::vector<const t_obsBlock*> epochObservations;  // its observations of GPS, GLONASS, SBAS
  std::vector<char> epochBytes;                      // and their bytes on the port
  std::shared_ptr<kvtObsInbox> obsInbox;             // the records of the threads
};

#endif
