// The ephemeris output of the application: newest ephemeris per satellite,
// RINEX navigation files and the TCP port that serves every ephemeris received.
#include "kvtephoutput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <iterator>

#include "kvtportclient.h"
#include "kvtsettingkeys.h"
#include "kvtsettings.h"
#include "kvtutils.h"

namespace {
constexpr int maxTcpPort = 65535;
}  // namespace

QByteArray navigationDirectoryProblem() {
  QString path = kvtSetting::ephPath.read(kvtSettingsStore());
  expandEnvVar(path);
  if (path.isEmpty()) {
    return {};
  }
  const QFileInfo directory(path);
  const char* problem = !directory.exists()       ? "does not exist"
                        : !directory.isDir()      ? "is not a directory"
                        : !directory.isWritable() ? "is not writable"
                                                  : nullptr;
  if (!problem) {
    return {};
  }
  return "Navigation files: directory " + path.toLocal8Bit() + ' ' + problem;
}

struct kvtEphOutput::t_navFile {
  QFile file;
  bool writeErrorReported = false;
  bool multiGnss = false;  // the version line says 3.04
};

kvtEphOutput::kvtEphOutput(QMutex& mutex, const QString& pgmName, const QString& runBy,
                           QObject* parent)
    : QObject(parent), mutex(mutex), pgmName(pgmName), runBy(runBy) {}

kvtEphOutput::~kvtEphOutput() { closePort(); }

void kvtEphOutput::setPort(int newPort) {
  QByteArrayList messages;
  {
    QMutexLocker locker(&mutex);
    if (ephServer && newPort == port) {
      return;  // a new start of the retrieval keeps the port and its clients
    }
    closePort();
    port = newPort;
    if (port < 0 || port > maxTcpPort) {
      messages << QByteArray("Ephemeris port ") + QByteArray::number(port) +
                      ": invalid port number";
    } else if (port != 0) {
      auto server = std::make_unique<kvtPortServer>();
      connect(server.get(), &kvtPortServer::newConnection, this, &kvtEphOutput::slotNewConnection);
      if (server->listen(QHostAddress::AnyIPv4, quint16(port))) {
        ephServer = std::move(server);
      } else {
        messages << QByteArray("Ephemeris port ") + QByteArray::number(port) +
                        ": cannot listen: " + server->errorString().toLatin1();
      }
    }
  }
  emitMessages(messages);
}

int kvtEphOutput::clientCount() const {
  QMutexLocker locker(&mutex);
  return int(ephSockets.size());
}

void kvtEphOutput::slotNewConnection() {
  QMutexLocker locker(&mutex);
  if (!ephServer) {
    return;
  }
  // Clients have nothing to say; the port client drops whatever they send.
  while (std::unique_ptr<kvtPortClient> client = ephServer->nextClient()) {
    ephSockets.push_back(std::move(client));
  }
}

void kvtEphOutput::slotNewGPSEph(gpsephemeris* ep) {
  std::unique_ptr<gpsephemeris> received(ep);
  if (!received || !hasStorableSatellite(*received)) {
    return;
  }
  QByteArrayList messages;
  {
    QMutexLocker locker(&mutex);
    printEphHeader(messages);
    std::unique_ptr<gpsephemeris>& stored = gpsEph[received->satellite - 1];
    if (!stored || isNewerGpsEph(*received, *stored)) {
      stored = std::move(received);
      printGPSEph(stored.get(), true, messages);
    } else {
      printGPSEph(received.get(), false, messages);
    }
  }
  emitMessages(messages);
}

void kvtEphOutput::slotNewGlonassEph(glonassephemeris* ep) {
  std::unique_ptr<glonassephemeris> received(ep);
  if (!received || !hasStorableSlot(*received)) {
    return;
  }
  QByteArrayList messages;
  {
    QMutexLocker locker(&mutex);
    printEphHeader(messages);
    std::unique_ptr<glonassephemeris>& stored = glonassEph[received->almanacNumber - 1];
    if (!stored || isNewerGlonassEph(*received, *stored)) {
      stored = std::move(received);
      printGlonassEph(stored.get(), true, messages);
    } else {
      printGlonassEph(received.get(), false, messages);
    }
  }
  emitMessages(messages);
}

template <typename Record>
void kvtEphOutput::keepNewest(Record* ep, std::unique_ptr<Record>& stored,
                              bool (*isNewer)(const Record&, const Record&),
                              QByteArray (*recordText)(const Record&)) {
  std::unique_ptr<Record> received(ep);
  QByteArrayList messages;
  {
    QMutexLocker locker(&mutex);
    printEphHeader(messages);
    const QByteArray text = recordText(*received);
    if (!stored || isNewer(*received, *stored)) {
      stored = std::move(received);
      // RINEX 2.11 has no place for these systems: the port alone gets them.
      if (rinexVersion == 3 && gpsFile) {
        upgradeMixedFile(messages);
        printRecord(text, gpsFile.get(), messages);
      }
    }
    sendToClients(text);
  }
  emitMessages(messages);
}

void kvtEphOutput::slotNewGalileoEph(galileoephemeris* ep) {
  if (ep == nullptr || !hasStorableSatellite(*ep)) {
    delete ep;
    return;
  }
  auto& table = (ep->flags & galEphINav) ? galileoINavEph : galileoFNavEph;
  keepNewest(ep, table[ep->satellite - 1], &isNewerGalileoEph, &galileoRecordText);
}

void kvtEphOutput::slotNewBeidouEph(beidouephemeris* ep) {
  if (ep == nullptr || !hasStorableSatellite(*ep)) {
    delete ep;
    return;
  }
  keepNewest(ep, beidouEph[ep->satellite - 1], &isNewerBeidouEph, &beidouRecordText);
}

void kvtEphOutput::slotNewQzssEph(qzssephemeris* ep) {
  if (ep == nullptr || !hasStorableSatellite(*ep)) {
    delete ep;
    return;
  }
  keepNewest(ep, qzssEph[ep->satellite - 1], &isNewerQzssEph, &qzssRecordText);
}

void kvtEphOutput::upgradeMixedFile(QByteArrayList& messages) {
  if (gpsFile->multiGnss) {
    return;
  }
  gpsFile->multiGnss = true;
  // The file's own first line, when it is the 3.00 one of this program
  // (also in a file appended to), gives way to the 3.04 one of equal length.
  QFile header(gpsFile->file.fileName());
  const QByteArray old = navMixedVersionLine(3.0);
  if (!header.open(QIODevice::ReadWrite) || header.readLine() != old) {
    return;
  }
  if (!header.seek(0) || header.write(navMixedVersionLine(3.04)) != old.size()) {
    messages << QByteArray("Cannot write navigation file ") + header.fileName().toLocal8Bit() +
                    ": " + header.errorString().toLocal8Bit();
  }
}

void kvtEphOutput::printEphHeader(QByteArrayList& messages) {
  if (rinexVersion == 0) {
    const kvtSettingsStore settings;
    rinexVersion = kvtSetting::ephV3.isOn(settings) ? 3 : 2;
    ephPath = kvtSetting::ephPath.read(settings);
    if (!ephPath.isEmpty() && !ephPath.endsWith(QDir::separator())) {
      ephPath += QDir::separator();
    }
    expandEnvVar(ephPath);
  }
  if (ephPath.isEmpty()) {
    return;
  }

  // Names come from the host clock when the ephemeris arrives, not from the ephemeris.
  // The interval is read for each; the store stays open for it, since opening
  // it costs more than the rest of an ephemeris, and an open store sees at
  // once what the program saves.
  const QDateTime now = kvtClock::currentDateTimeUtc();
  if (!intervalStore) {
    intervalStore = std::make_unique<kvtSettingsStore>();
  }
  const QString ephIntr = kvtSetting::ephIntr.read(*intervalStore);
  const QString name = navFileName(ephPath, now, ephIntr, rinexVersion == 3 ? 'P' : 'N');
  if (name == ephFileName) {
    return;
  }
  ephFileName = name;

  // A new file set receives a complete set of ephemerides.
  clearStoredEphemerides();
  if (rinexVersion == 3) {
    openNavFile(gpsFile, name, t_navFileKind::mixed3, messages);
  } else {
    openNavFile(gpsFile, name, t_navFileKind::gps2, messages);
    openNavFile(glonassFile, navFileName(ephPath, now, ephIntr, 'G'), t_navFileKind::glonass2,
                messages);
  }
}

void kvtEphOutput::openNavFile(std::unique_ptr<t_navFile>& navFile, const QString& name,
                               t_navFileKind kind, QByteArrayList& messages) {
  navFile.reset();
  auto opened = std::make_unique<t_navFile>();
  opened->file.setFileName(name);
  // An empty existing file gets a header: appending to it would leave a file without one.
  const bool append = kvtSetting::rnxAppend.isOn(kvtSettingsStore()) && opened->file.exists() &&
                      opened->file.size() > 0;
  if (!opened->file.open(QIODevice::WriteOnly |
                         (append ? QIODevice::Append : QIODevice::Truncate))) {
    messages << QByteArray("Cannot open navigation file ") + name.toLocal8Bit() + ": " +
                    opened->file.errorString().toLocal8Bit();
    return;
  }
  navFile = std::move(opened);
  if (!append) {
    printRecord(navHeaderText(kind, pgmName, runBy, kvtClock::currentDateTimeUtc()), navFile.get(),
                messages);
  }
}

// The record text is made only when a file or a client takes it.
void kvtEphOutput::printGPSEph(const gpsephemeris* ep, bool printFile, QByteArrayList& messages) {
  t_navFile* file = printFile ? gpsFile.get() : nullptr;
  if (!file && ephSockets.empty()) {
    return;
  }
  const QByteArray text = gpsRecordText(*ep, rinexVersion);
  printRecord(text, file, messages);
  sendToClients(text);
}

void kvtEphOutput::printGlonassEph(const glonassephemeris* ep, bool printFile,
                                   QByteArrayList& messages) {
  t_navFile* file = printFile ? (rinexVersion == 3 ? gpsFile.get() : glonassFile.get()) : nullptr;
  if (!file && ephSockets.empty()) {
    return;
  }
  const QByteArray text = glonassRecordText(*ep, rinexVersion);
  printRecord(text, file, messages);
  sendToClients(text);
}

void kvtEphOutput::printRecord(const QByteArray& text, t_navFile* navFile,
                               QByteArrayList& messages) {
  if (!navFile) {
    return;
  }
  const bool written = navFile->file.write(text) == text.size() && navFile->file.flush();
  if (!written && !navFile->writeErrorReported) {
    navFile->writeErrorReported = true;
    messages << QByteArray("Cannot write navigation file ") +
                    navFile->file.fileName().toLocal8Bit() + ": " +
                    navFile->file.errorString().toLocal8Bit();
  }
}

void kvtEphOutput::sendToClients(const QByteArray& text) {
  // One call per record on the non-blocking descriptor: a client that does
  // not read fills its buffer, gets a short write and is dropped, so it never
  // holds up the others.
  for (auto it = ephSockets.begin(); it != ephSockets.end();) {
    it = (*it)->send(text.constData(), text.size()) ? std::next(it) : ephSockets.erase(it);
  }
}

void kvtEphOutput::clearStoredEphemerides() {
  for (auto& stored : gpsEph) {
    stored.reset();
  }
  for (auto& stored : glonassEph) {
    stored.reset();
  }
  for (auto* table : {&galileoFNavEph, &galileoINavEph}) {
    for (auto& stored : *table) {
      stored.reset();
    }
  }
  for (auto& stored : beidouEph) {
    stored.reset();
  }
  for (auto& stored : qzssEph) {
    stored.reset();
  }
}

void kvtEphOutput::closePort() {
  ephSockets.clear();
  ephServer.reset();
}

void kvtEphOutput::emitMessages(const QByteArrayList& messages) {
  for (const QByteArray& message : messages) {
    emit newMessage(message);
  }
}
