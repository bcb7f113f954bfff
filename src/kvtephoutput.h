// The ephemeris output of the application: newest ephemeris per satellite,
// RINEX navigation files and the TCP port that serves every ephemeris received.
// Galileo, BeiDou and QZSS records go into the mixed file only (which becomes
// RINEX 3.04 with the first of them) and onto the port as RINEX 3.04 text.
#ifndef KVTEPHOUTPUT_H
#define KVTEPHOUTPUT_H

#include <QByteArray>
#include <QByteArrayList>
#include <QList>
#include <QObject>
#include <QString>
#include <array>
#include <memory>
#include <vector>

#include "RTCM3/ephemeris.h"
#include "kvtnavrecord.h"

class QFile;
class QMutex;
class kvtPortClient;
class kvtPortServer;
class kvtSettingsStore;

// The log line for an "ephPath" that names no writable directory (after
// environment expansion); empty when it does or is empty itself.
QByteArray navigationDirectoryProblem();

// Lives in the main thread. Every operation takes the mutex it is given (the
// application's, shared with the log); log lines leave by newMessage only after
// the mutex is released, since the receiver takes the same mutex.
class kvtEphOutput : public QObject {
  Q_OBJECT
 public:
  // pgmName and runBy fill the PGM / RUN BY / DATE line of new files.
  kvtEphOutput(QMutex& mutex, const QString& pgmName, const QString& runBy,
               QObject* parent = nullptr);
  ~kvtEphOutput() override;

  // Serves the ephemeris port (0 = none). Called again at every start of the
  // retrieval: the same port keeps its server and clients, another port
  // replaces them. A port that cannot be bound is reported by one log line.
  void setPort(int port);

  // Connected clients of the port.
  int clientCount() const;

 signals:
  void newMessage(QByteArray msg);

 public slots:
  // Take ownership of ep: stored as newest of its satellite, or deleted.
  void slotNewGPSEph(gpsephemeris* ep);
  void slotNewGlonassEph(glonassephemeris* ep);
  void slotNewGalileoEph(galileoephemeris* ep);
  void slotNewBeidouEph(beidouephemeris* ep);
  void slotNewQzssEph(qzssephemeris* ep);
  void slotNewConnection();

 private:
  struct t_navFile;

  // All of these run with the mutex held and collect their log lines in messages.
  void printEphHeader(QByteArrayList& messages);
  void printGPSEph(const gpsephemeris* ep, bool printFile, QByteArrayList& messages);
  void printGlonassEph(const glonassephemeris* ep, bool printFile, QByteArrayList& messages);
  void printRecord(const QByteArray& text, t_navFile* file, QByteArrayList& messages);
  // Keeps ep when it is newer than stored (or nothing is stored) and writes
  // its text to the mixed file then; sends it to the port in any case.
  template <typename Record>
  void keepNewest(Record* ep, std::unique_ptr<Record>& stored,
                  bool (*isNewer)(const Record&, const Record&),
                  QByteArray (*recordText)(const Record&));
  // The mixed file's version line becomes 3.04 before its first Galileo,
  // BeiDou or QZSS record.
  void upgradeMixedFile(QByteArrayList& messages);
  void sendToClients(const QByteArray& text);
  void openNavFile(std::unique_ptr<t_navFile>& file, const QString& name, t_navFileKind kind,
                   QByteArrayList& messages);
  void clearStoredEphemerides();
  void closePort();
  void emitMessages(const QByteArrayList& messages);

  QMutex& mutex;
  const QString pgmName;
  const QString runBy;

  bool settingsRead = false;
  int rinexVersion = 0;
  QString ephPath;
  QString ephFileName;
  std::unique_ptr<kvtSettingsStore> intervalStore;  // open from the first ephemeris on
  std::unique_ptr<t_navFile> gpsFile;               // GPS (version 2) or both systems (version 3)
  std::unique_ptr<t_navFile> glonassFile;           // version 2 only

  std::array<std::unique_ptr<gpsephemeris>, maxGpsSatellite> gpsEph;
  std::array<std::unique_ptr<glonassephemeris>, maxGlonassSlot> glonassEph;
  // Galileo by satellite and navigation message: F/NAV and I/NAV records are both kept.
  std::array<std::unique_ptr<galileoephemeris>, maxGalileoSatellite> galileoFNavEph;
  std::array<std::unique_ptr<galileoephemeris>, maxGalileoSatellite> galileoINavEph;
  std::array<std::unique_ptr<beidouephemeris>, maxBeidouSatellite> beidouEph;
  std::array<std::unique_ptr<qzssephemeris>, maxQzssSatellite> qzssEph;

  int port = 0;
  std::unique_ptr<kvtPortServer> ephServer;
  std::vector<std::unique_ptr<kvtPortClient>> ephSockets;
};

#endif
