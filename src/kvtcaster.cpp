// Epoch synchroniser: collects the observations of all streams by GPS second,
// releases each second to the synchronised outputs, and owns the retrieval threads.
#include "kvtcaster.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstring>

#include "kvtgetthread.h"
#include "kvtgpstime.h"
#include "kvtpublisher.h"
#include "kvtrinexinterval.h"
#include "kvtsettingkeys.h"
#include "kvtsettings.h"
#include "kvtsyncoutput.h"
#include "kvtutils.h"

namespace {

constexpr int maxTcpPort = 65535;
constexpr int minWaitTime = 1;
constexpr int maxWaitTime = 30;

// At most 20 characters of the id (up to a NUL in it), the rest of the
// 21 bytes NUL-filled.
void stampStationId(t_obsBlock& obs, const QByteArray& staID) {
  const size_t length = strnlen(staID.constData(), sizeof(obs.StatID) - 1);
  std::memset(obs.StatID, 0, sizeof(obs.StatID));
  std::memcpy(obs.StatID, staID.constData(), length);
}

// The 120-byte record and the ASCII line have no room for the signals of
// other systems: GPS, GLONASS and SBAS only.
bool synchronisedSystem(const t_obsBlock& obs) {
  return obs.satSys == 'G' || obs.satSys == 'R' || obs.satSys == 'S';
}

// Read afresh: the late-data message is only worth giving while some
// synchronised output is configured.
bool synchronisedOutputConfigured() {
  kvtSettingsStore settings;
  return !kvtSetting::outFile.read(settings).isEmpty() ||
         !kvtSetting::outPort.read(settings).isEmpty();
}

}  // namespace

kvtCaster::kvtCaster(const QString& outFileName, int port)
    : obsInbox(kvtObsInbox::make(this, [this](const QByteArray& staID, const p_obsBatch& batch) {
        newObsBatch(staID, batch);
      })) {
  kvtSettingsStore settings;
  if (!outFileName.isEmpty()) {
    QString path = outFileName;
    expandEnvVar(path);
    const bool append = kvtSetting::rnxAppend.isOn(settings);
    asciiFile = std::make_unique<kvtObsFile>(path, append);
    if (!asciiFile->isOpen()) {
      reportWhenRunning("Synchronized observations: cannot open file " + path.toLocal8Bit() + ": " +
                        asciiFile->errorString().toLocal8Bit());
    }
  }

  if (port < 0 || port > maxTcpPort) {
    // A value out of range must not wrap to some other port.
    reportWhenRunning("Synchronized observations: port " + QByteArray::number(port) +
                      ": invalid port number");
  } else if (port != 0) {
    obsServer = std::make_unique<kvtPortServer>();
    obsSockets = std::make_unique<kvtObsClients>();
    connect(obsServer.get(), &kvtPortServer::newConnection, this, &kvtCaster::slotNewConnection);
    if (!obsServer->listen(QHostAddress::AnyIPv4, quint16(port))) {
      reportWhenRunning("Synchronized observations: port " + QByteArray::number(port) +
                        " could not be opened: " + obsServer->errorString().toLocal8Bit());
    }
  }

  // Read here, once per run (the streams' writers read it for every file): an
  // interval the writers do not understand gives files of one day.
  const QString interval = kvtSetting::rnxIntr.read(settings);
  if (!kvtSetting::rnxPath.read(settings).isEmpty() && !interval.isEmpty() &&
      !isIntervalSetting(interval)) {
    reportWhenRunning("Setting rnxIntr \"" + interval.toLatin1() + "\" not understood, 1 day used");
  }

  samplingRate = kvtSetting::binSampl.read(settings);
  // The window offers 1 to 30 s. An absent key reads 0 and acts as 1 without
  // a word; beyond the range nothing would ever be released (or everything at
  // once), so such a value is clamped and said so.
  const int configuredWait = kvtSetting::waitTime.read(settings);
  waitTime = std::clamp(configuredWait, minWaitTime, maxWaitTime);
  if (configuredWait < 0 || configuredWait > maxWaitTime) {
    reportWhenRunning("Setting waitTime " + QByteArray::number(configuredWait) + " outside " +
                      QByteArray::number(minWaitTime) + " to " + QByteArray::number(maxWaitTime) +
                      ", " + QByteArray::number(waitTime) + " used");
  }
}

kvtCaster::~kvtCaster() {
  // Ask every thread first, then wait: the stops run in parallel.
  for (kvtGetThread* thread : threads) {
    thread->stop();
  }
  for (kvtGetThread* thread : threads) {
    thread->wait();
    delete thread;
  }
  // What the threads handed over before they ended waits for its queued
  // wake-ups (and queued newObs calls): take it now, into the outputs.
  QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);

  asciiFile.reset();
  obsServer.reset();
  obsSockets.reset();
}

void kvtCaster::setPublisher(std::shared_ptr<kvtPublisher> target) {
  publisher = std::move(target);
}

void kvtCaster::addGetThread(kvtGetThread* thread) {
  registerObsMetaType();
  if (publisher) {
    thread->setPublisher(publisher);
  }
  thread->setObsInbox(obsInbox);
  staIDs.append(thread->staID());
  threads.append(thread);
}

int kvtCaster::numStations() const { return int(staIDs.size()); }

void kvtCaster::newObs(QByteArray staID, bool firstObs, p_obs obs) {
  QMutexLocker locker(&mutex);
  if (obs.isNull()) {
    return;
  }
  // The record's values are all the outputs need: the record itself goes.
  obs->status = t_obs::takenOver;
  const t_obsBlock values = *obs;
  delete obs.data();
  accept(staID, firstObs, values);
}

void kvtCaster::newObsBatch(QByteArray staID, p_obsBatch batch) {
  QMutexLocker locker(&mutex);
  if (!batch) {
    return;
  }
  bool firstObs = batch->firstObs;
  for (const t_obsBlock& values : batch->records) {
    accept(staID, firstObs, values);
    firstObs = false;
  }
}

void kvtCaster::accept(const QByteArray& staID, bool firstObs, const t_obsBlock& values) {
  if (!hasEpochKey(values.GPSWeeks)) {
    return;
  }
  const long newTime = epochKey(values.GPSWeek, values.GPSWeeks);

  if (lastDumpSec == 0) {
    lastDumpSec = newTime - 1;
  }

  if (newTime > lastDumpSec) {
    const auto [it, opened] = epochs.try_emplace(newTime);
    t_second& second = it->second;
    if (opened) {
      // About as many as the last released second: one allocation, not a dozen.
      second.reserve(lastSecondSize);
    }
    second.push_back(values);
    stampStationId(second.back(), staID);
    if (newTime - waitTime > lastDumpSec) {
      dumpEpochs(lastDumpSec + 1, newTime - waitTime);
      lastDumpSec = newTime - waitTime;
    }
    return;
  }

  if (firstObs && synchronisedOutputConfigured()) {
    emit newMessage("Station " + staID + ": old epoch " +
                    QByteArray::number(int(nearestSecond(values.GPSWeeks))) + " thrown away");
  }
}

void kvtCaster::dumpEpochs(long start, long end) {
  // Only the buffered seconds of the range: a time far ahead (a wrong clock)
  // must not walk through millions of empty seconds.
  auto it = epochs.lower_bound(start);
  while (it != epochs.end() && it->first <= end) {
    if (samplingRate == 0 || it->first % samplingRate == 0) {
      writeEpoch(it->second);
    }
    lastSecondSize = it->second.size();
    it = epochs.erase(it);
  }
}

void kvtCaster::writeEpoch(const t_second& observations) {
  epochObservations.clear();
  for (auto obs = observations.rbegin(); obs != observations.rend(); ++obs) {
    if (synchronisedSystem(*obs)) {
      epochObservations.push_back(&*obs);
    }
  }
  if (epochObservations.empty()) {
    return;
  }
  // The port first: its clients wait for the epoch, the file does not.
  if (obsSockets && obsSockets->size() > 0) {
    epochBytes.resize(2 + epochObservations.size() * (1 + obsRecordSize));
    char* out = epochBytes.data();
    *out++ = begEpoch;
    for (const t_obsBlock* obs : epochObservations) {
      *out++ = begObs;
      serializeObservation(*obs, out);
      out += obsRecordSize;
    }
    *out = endEpoch;
    obsSockets->writeEpoch(epochBytes);
  }
  if (asciiFile) {
    asciiFile->writeEpoch(epochObservations);
  }
}

void kvtCaster::slotNewConnection() {
  while (std::unique_ptr<kvtPortClient> client = obsServer->nextClient()) {
    obsSockets->append(std::move(client));
    emit newMessage("New Connection # " + QByteArray::number(obsSockets->size()));
  }
}

void kvtCaster::reportWhenRunning(const QByteArray& msg) {
  QMetaObject::invokeMethod(
      this, [this, msg]() { emit newMessage(msg); }, Qt::QueuedConnection);
}
