// Retrieval of one Ntrip stream in a thread of its own: request, caster
// response, decoding, epoch check and hand-over, monitoring and reconnection.
#include "kvtgetthread.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QSslSocket>
#include <QTcpSocket>
#include <exception>

#include "RTCM3/rtcm3parser.h"
#include "kvtdecoderfactory.h"
#include "kvtmonitorlatency.h"
#include "kvtntrip2request.h"
#include "kvtntrip2response.h"
#include "kvtpublisher.h"
#include "kvtrequestanswer.h"
#include "kvtrequestresponse.h"
#include "kvtrequestsocket.h"
#include "kvtrinex.h"
#include "kvtsettingkeys.h"
#include "kvtsettings.h"
#include "kvtsourcetable.h"
#include "kvtstreamid.h"
#include "kvtutils.h"

namespace {

QDateTime now() { return kvtClock::currentDateTimeUtc(); }

double leapSecondsOn(const QDate& date) { return gnumleap(date.year(), date.month(), date.day()); }

// A caster's line for the log: its own line end stays (the message goes on
// after it), every other control character is made harmless.
QByteArray casterLine(const QByteArray& line) {
  const qsizetype end = line.endsWith("\r\n") ? 2 : line.endsWith('\n') ? 1 : 0;
  return withoutControlCharacters(line.chopped(end)) + line.right(end);
}

}  // namespace

kvtGetThread::kvtGetThread(const QUrl& mountPoint, const QByteArray& format,
                           const QByteArray& latitude, const QByteArray& longitude,
                           const QByteArray& nmea, int iMount, CreatorPause creatorPause,
                           const std::optional<QByteArray>& staID)
    : mountPoint(mountPoint),
      format(format),
      latitude(latitude),
      longitude(longitude),
      nmea(nmea),
      iMount(iMount) {
  const QByteArray path = mountPoint.path().toLatin1();
  staIDOrig = path.startsWith('/') ? path.mid(1) : path;

  kvtSettingsStore settings;
  staIDUnique =
      staID ? *staID : uniqueStreamId(path, iMount, kvtSetting::mountPoints.read(settings));
  epochCheck = std::make_unique<kvtEpochCheck>(staIDUnique);
  monitorSettings = kvtMonitorSettings::fromSettings();
  rnxSampl = kvtSetting::rnxSampl.read(settings);
  if (!kvtSetting::rnxPath.read(settings).isEmpty()) {
    rnx = std::make_unique<kvtRinex>(staIDUnique, mountPoint, format, latitude, longitude, nmea);
    // The writer reports from this thread's loop (and at the end of the run):
    // its lines join the thread's own in order.
    connect(rnx.get(), &kvtRinex::newMessage, this, &kvtGetThread::newMessage,
            Qt::DirectConnection);
  }
  if (creatorPause == CreatorPause::pause) {
    QThread::msleep(startSpacingMs);
  }
}

kvtGetThread::~kvtGetThread() {
  stop();
  wait();
  // The writer's last epochs may still report, while this object is whole.
  rnx.reset();
}

QByteArray kvtGetThread::staID() const { return staIDUnique; }

void kvtGetThread::stop() { stopSignal.raise(); }

void kvtGetThread::setWaitLimits(int timeOutMs, int unitMs) {
  timeOut = timeOutMs;
  reconnectUnitMs = unitMs;
}

void kvtGetThread::setPublisher(std::shared_ptr<kvtPublisher> target) {
  publisher = std::move(target);
}

void kvtGetThread::setObsInbox(std::shared_ptr<kvtObsInbox> inbox) { obsInbox = std::move(inbox); }

QTcpSocket* kvtGetThread::request(const QUrl& mountPoint, QByteArray& latitude,
                                  QByteArray& longitude, QByteArray& nmea, int timeOut,
                                  QString& msg) {
  return connectAndRequest(mountPoint, latitude, longitude, nmea, timeOut, msg);
}

int kvtGetThread::initRun() {
  QString unusedMessage;
  QString failure;
  delete socket;
  chunks.reset();
  socket = connectAndRequest(mountPoint, latitude, longitude, nmea, timeOut, unusedMessage, nullptr,
                             &failure);
  if (!socket) {
    if (!failure.isEmpty()) {
      emit newMessage(staIDUnique + ": " + failure.toLatin1());
    }
    return -1;
  }
  return ntripWay(mountPoint) == kvtNtripWay::ntrip1 ? judgeNtrip1Answer() : judgeNtrip2Answer();
}

int kvtGetThread::judgeNtrip1Answer() {
  // The response is taken from the socket line by line; bytes behind it are
  // already stream data and stay in the socket for the first pass. All of it
  // within one time-out: a header that never ends counts as none.
  kvtCasterResponse response;
  if (!readAnswer(*socket, response, {timeOut, kvtAnswerLimits::Restart::onArrival, timeOut})) {
    return -1;
  }

  switch (response.verdict()) {
    case kvtCasterResponse::Verdict::timeout:
      emit newMessage(staIDUnique + ": Response Timeout");
      return -1;
    case kvtCasterResponse::Verdict::unauthorized:
      reportState(kvtStreamState::Kind::rejected);
      logRejection(response.responseLine());
      return 1;
    case kvtCasterResponse::Verdict::wrong:
      emit newMessage(staIDUnique + ": Wrong Caster Response:\n" +
                      casterLine(response.responseLine()));
      return -1;
    case kvtCasterResponse::Verdict::accepted:
      break;
  }
  return acceptStream();
}

int kvtGetThread::judgeNtrip2Answer() {
  // The head of the answer, or an Ntrip 1.0 response; the stream behind it
  // stays in the socket for the first pass. All of it within one time-out,
  // as for Ntrip 1.0.
  kvtNtrip2Response response;
  if (!readAnswer(*socket, response, {timeOut, kvtAnswerLimits::Restart::onArrival, timeOut})) {
    return -1;
  }

  switch (response.verdict()) {
    case kvtNtrip2Response::Verdict::timeout:
      emit newMessage(staIDUnique + ": Response Timeout");
      return -1;
    case kvtNtrip2Response::Verdict::unauthorized:
      reportState(kvtStreamState::Kind::rejected);
      logRejection(response.responseLine());
      return 1;
    case kvtNtrip2Response::Verdict::wrong:
      emit newMessage(staIDUnique + ": Wrong Caster Response:\n" +
                      casterLine(response.responseLine()));
      return -1;
    case kvtNtrip2Response::Verdict::rejected:
      emit newMessage(staIDUnique +
                      ": Caster Response: " + withoutControlCharacters(response.rejection()));
      return -1;
    case kvtNtrip2Response::Verdict::accepted:
      break;
  }
  if (response.chunked()) {
    chunks.emplace();
  }
  return acceptStream();
}

int kvtGetThread::acceptStream() {
  if (decoder) {
    return 0;
  }
  decoder =
      createDecoder(format, staIDUnique, [this](const QByteArray& msg) { emit newMessage(msg); });
  return decoder ? 0 : 1;
}

void kvtGetThread::logRejection(const QByteArray& responseLine) {
  QStringList table;
  getStreamCasterTable(mountPoint, table, true);
  const QString page = registrationPage(table, staIDOrig);
  emit newMessage(staIDUnique + ": Caster Response: " + casterLine(responseLine) +
                  "          Adjust User-ID and Password Register, see\n          " +
                  withoutControlCharacters(page.toLatin1()));
}

void kvtGetThread::run() {
  kvtWait::setThreadStopSignal(&stopSignal);
  state = kvtStreamState();
  emit newState(staIDUnique, state);
  outageReported = false;
  corruptionReported = false;
  monitor = std::make_unique<kvtStreamMonitor>(monitorSettings, staIDUnique);
  monitor->startRun(now());
  if (monitorSettings.perfIntr > 0) {
    leapSecondsDate = now().date();
    latency = std::make_unique<kvtLatencyStats>(staIDUnique, monitorSettings.perfIntr,
                                                leapSecondsOn(leapSecondsDate));
  }

  bool running = false;
  const int first = initRun();
  if (first == 0) {
    running = !kvtWait::stopRequested();
  } else if (first == -1 && !kvtWait::stopRequested()) {
    emit newMessage(staIDUnique + ": initRun failed, reconnecting");
    running = tryReconnect();
  }
  while (running) {
    running = readPass();
  }
  if (!kvtWait::stopRequested() && state.kind != kvtStreamState::Kind::rejected) {
    reportState(kvtStreamState::Kind::ended);
  }

  delete socket;
  socket = nullptr;
  deleteLeftoverRecords();
  // The decoder was made in this thread (its ephemeris sender is an object
  // of this thread), so it goes here too.
  decoder.reset();
  kvtWait::setThreadStopSignal(nullptr);
}

bool kvtGetThread::readPass() {
  try {
    if (!socket ||
        (socket->state() != QAbstractSocket::ConnectedState && socket->bytesAvailable() == 0)) {
      emit newMessage(staIDUnique + ": Socket not connected, reconnecting");
      return tryReconnect();
    }
    deleteLeftoverRecords();

    QByteArray& buffer = arrival;
    if (!awaitBytes(buffer)) {
      return false;
    }
    if (buffer.isEmpty()) {
      // Silence and a caster closing the connection alike: the wait ended
      // without bytes.
      emit newMessage(staIDUnique + ": Data Timeout, reconnecting");
      return tryReconnect();
    }

    const bool goesOn = !chunks || unchunk(buffer);
    // A read of chunk sizes and line ends only brings no stream bytes.
    if (!buffer.isEmpty()) {
      emit newBytes(staIDUnique, double(buffer.size()));
      const bool decoded = decode(buffer);
      report(monitor->dataArrived(now()));
      reportState(!decoded             ? kvtStreamState::Kind::paused
                  : corruptionReported ? kvtStreamState::Kind::corrupted
                                       : kvtStreamState::Kind::receiving);
      handleRecords();
    }
    if (!goesOn) {
      return tryReconnect();
    }
    return !kvtWait::stopRequested();
  } catch (const std::exception& error) {
    emit newMessage(staIDUnique + error.what());
  } catch (const char* error) {
    emit newMessage(staIDUnique + error);
  } catch (...) {
    emit newMessage(staIDUnique + ": Decoder error");
  }
  return tryReconnect();
}

bool kvtGetThread::awaitBytes(QByteArray& buffer) {
  // Once the socket holds nothing of its own, a plain TCP stream is read at
  // its descriptor; TLS decrypts in the socket.
  if (socket->bytesAvailable() == 0 && !qobject_cast<QSslSocket*>(socket)) {
    return kvtWait::forBytes(int(socket->socketDescriptor()), timeOut, buffer) !=
           kvtWait::Result::stopped;
  }
  if (kvtWait::forReadyRead(*socket, timeOut) == kvtWait::Result::stopped) {
    return false;
  }
  buffer = socket->read(socket->bytesAvailable());
  return true;
}

bool kvtGetThread::unchunk(QByteArray& buffer) {
  std::size_t consumed = 0;
  buffer.truncate(
      qsizetype(decodeChunks(*chunks, buffer.data(), std::size_t(buffer.size()), consumed)));
  if (chunks->phase == kvtChunkState::Phase::failed) {
    emit newMessage(staIDUnique + ": Broken chunked transfer, " + chunkErrorText(chunks->error) +
                    ", reconnecting");
    return false;
  }
  if (chunks->phase == kvtChunkState::Phase::done) {
    emit newMessage(staIDUnique + ": Caster ended the stream, reconnecting");
    return false;
  }
  return true;
}

bool kvtGetThread::decode(QByteArray& buffer) {
  const int length = int(buffer.size());
  if (!monitor->monitoring()) {
    decoder->Decode(buffer.data(), length);
    return true;
  }
  const QDateTime passTime = now();
  if (!monitor->decodeNow(passTime)) {
    return false;  // decoding pause: the bytes are counted and dropped
  }
  const int result = decoder->Decode(buffer.data(), length);
  report(monitor->decoded(now(), result));
  return true;
}

void kvtGetThread::handleRecords() {
  QList<p_obs>& records = decoder->obsList;
  if (records.isEmpty()) {
    return;
  }
  if (latency) {
    updateLeapSeconds();
  }
  // One reading of the host clock serves the whole batch: its records were
  // decoded from the same bytes a moment ago.
  int hostWeek = 0;
  double hostSec = 0.0;
  currentGPSWeeks(hostWeek, hostSec);
  // The accepted records go over in one hand-over, their values copied: the
  // records themselves end here, where they were made. Without a publisher a
  // log line first hands over what came before it, so that the synchroniser
  // has those records before the line reaches the log; with one the records
  // wait for the end of the call, so that each epoch is published whole
  // before it is handed over.
  std::vector<qsizetype> accepted;  // since the last hand-over
  const auto handOver = [&](bool beforeLine) {
    if (accepted.empty()) {
      return;
    }
    auto batch = std::make_shared<t_obsBatch>();
    batch->records.reserve(accepted.size());
    batch->firstObs = accepted.front() == 0;
    for (const qsizetype i : accepted) {
      batch->records.push_back(*records[i]);
      delete records[i].data();
    }
    accepted.clear();
    if (obsInbox) {
      obsInbox->push(staIDUnique, std::move(batch), beforeLine);
    }
  };
  for (qsizetype i = 0; i < records.size(); ++i) {
    t_obs* obs = records[i].data();
    if (!obs) {
      continue;
    }
    double sec = hostSec;
    QByteArray rejection;
    if (!epochCheck->accept(hostWeek, sec, obs->GPSWeek, obs->GPSWeeks, rejection)) {
      if (!rejection.isEmpty()) {
        if (!publisher) {
          handOver(true);
        }
        emit newMessage(rejection);
      }
      delete obs;
      continue;
    }

    if (latency) {
      if (const auto line = latency->add(obs->GPSWeeks, sec)) {
        if (!publisher) {
          handOver(true);
        }
        emit newMessage(*line);
        emit newLatency(staIDUnique, latency->lastReport());
      }
    }
    if (rnx) {
      rnx->takeObservation(records[i], rnxSampl);
    }
    accepted.push_back(i);
  }
  if (publisher) {
    publishEpochs(records, accepted);
  }
  handOver(false);
  records.clear();
}

void kvtGetThread::publishEpochs(const QList<p_obs>& records,
                                 const std::vector<qsizetype>& accepted) {
  std::vector<const t_obs*> epoch;
  for (const qsizetype i : accepted) {
    const t_obs* obs = records[i].data();
    if (!epoch.empty() &&
        (obs->GPSWeek != epoch.front()->GPSWeek || obs->GPSWeeks != epoch.front()->GPSWeeks)) {
      publisher->publishEpoch(staIDUnique, epoch);
      epoch.clear();
    }
    epoch.push_back(obs);
  }
  if (!epoch.empty()) {
    publisher->publishEpoch(staIDUnique, epoch);
  }
}

void kvtGetThread::updateLeapSeconds() {
  const QDate today = now().date();
  if (today != leapSecondsDate) {
    leapSecondsDate = today;
    latency->setLeapSeconds(leapSecondsOn(today));
  }
}

void kvtGetThread::deleteLeftoverRecords() {
  if (!decoder) {
    return;
  }
  // Only records that were never handed out are still ours.
  for (const p_obs& obs : decoder->obsList) {
    if (obs && obs->status == t_obs::created) {
      delete obs.data();
    }
  }
  decoder->obsList.clear();
}

bool kvtGetThread::tryReconnect() {
  if (rnx) {
    rnx->setReconnectFlag(true);
  }
  monitor->connectionBroken(now());
  for (;;) {
    delete socket;
    socket = nullptr;
    const int delayMs = nextSleep * reconnectUnitMs;
    // A refusal stays in view while the thread waits to try again.
    reportState(outageReported                                 ? kvtStreamState::Kind::outage
                : state.kind == kvtStreamState::Kind::rejected ? kvtStreamState::Kind::rejected
                                                               : kvtStreamState::Kind::reconnecting,
                delayMs);
    if (!kvtWait::sleep(delayMs)) {
      return false;
    }
    reportState(kvtStreamState::Kind::connecting);
    const int result = initRun();
    if (kvtWait::stopRequested()) {
      return false;
    }
    if (result == 0) {
      monitor->attemptSucceeded(now());
      outageReported = false;
      nextSleep = 1;
      return true;
    }
    report(monitor->attemptFailed(now()));
    nextSleep = nextReconnectDelay(
        nextSleep, int(QRandomGenerator::global()->bounded(maxReconnectJitter + 1)));
  }
}

void kvtGetThread::report(const kvtMonitorEvents& events) {
  for (const kvtMonitorEvent& event : events) {
    switch (event.kind) {
      case kvtMonitorEvent::Kind::beginOutage:
        outageReported = true;
        break;
      case kvtMonitorEvent::Kind::endOutage:
        break;
      case kvtMonitorEvent::Kind::beginCorrupted:
        corruptionReported = true;
        break;
      case kvtMonitorEvent::Kind::endCorrupted:
        corruptionReported = false;
        break;
    }
    emit newMessage(event.logLine);
    callScript(event.scriptText.constData());
  }
}

void kvtGetThread::reportState(kvtStreamState::Kind kind, int delayMs) {
  const kvtStreamState next{kind, delayMs};
  if (next != state) {
    state = next;
    emit newState(staIDUnique, state);
  }
}

void kvtGetThread::callScript(const char* text) {
  const QMutexLocker locker(&mutex);
  if (monitorSettings.adviseScript.isEmpty()) {
    return;
  }
  QThread::msleep(1);
  // Three separate arguments, no shell: blanks in the path or the text are
  // never interpreted.
  QProcess::startDetached(
      QStringLiteral("nohup"),
      {monitorSettings.adviseScript, QString::fromLatin1(staIDUnique), QString::fromLatin1(text)});
}
