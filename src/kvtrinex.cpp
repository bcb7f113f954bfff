// RINEX observation writer of one stream: naming, rotation, headers, epochs.
#include "kvtrinex.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QProcess>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <utility>

#include "kvtgpstime.h"
#include "kvtrequestwait.h"
#include "kvtrinexepoch.h"
#include "kvtrinexheader.h"
#include "kvtrinexinterval.h"
#include "kvtsettingkeys.h"
#include "kvtsettings.h"
#include "kvtutils.h"
#include "kvtversion.h"

namespace {
const char endOfFile[] = "END OF FILE\n";

// A time that makes a calendar date: records without one cannot be written.
bool hasEpochTime(const t_obsBlock& obs) {
  return obs.GPSWeek >= 0 && std::isfinite(obs.GPSWeeks) && obs.GPSWeeks >= 0.0 &&
         obs.GPSWeeks <= secondsPerWeek;
}

// GPS calendar values are compared field by field; a UTC time specification
// keeps them free of local daylight-saving gaps.
QDateTime gpsCalendar(int week, double seconds) { return gpsCalendarUtc(week, seconds); }

QString withoutLineEnd(QByteArray line) {
  while (line.endsWith('\n') || line.endsWith('\r')) {
    line.chop(1);
  }
  return QString::fromLatin1(line);
}
}  // namespace

QString kvtRinex::nextEpochStr(const QDateTime& datTim, const QString& intStr,
                               QDateTime* nextEpoch) {
  return ::nextEpochStr(datTim, intStr, nextEpoch);
}

kvtRinex::kvtRinex(const QByteArray& statID, const QUrl& mountPoint, const QByteArray& format,
                   const QByteArray& latitude, const QByteArray& longitude, const QByteArray& nmea)
    : statID(statID),
      mountPoint(mountPoint),
      format(format.left(6)),
      latitude(latitude),
      longitude(longitude),
      nmea(nmea) {
  kvtSettingsStore settings;
  rnxScriptName = kvtSetting::rnxScript.read(settings);
  expandEnvVar(rnxScriptName);
  pgmName = fixedWidth20(QString::fromLatin1(kvtProgramVersion));
  QString user = QStringLiteral("${USER}");
  expandEnvVar(user);
  runBy = fixedWidth20(user);
  rinexVersion = kvtSetting::rnxV3.isOn(settings) ? 3 : 2;
}

kvtRinex::~kvtRinex() {
  // The end of the run waits for no download: one still running is stopped
  // (its stop takes a moment), and a file opened below, when the last epoch
  // begins a new interval, gets the skeleton that is there or the default
  // header; the file it ends reaches no script.
  closing = true;
  endSkeletonFetch();
  // The last epoch waits for the next one to begin; at the end of a run no
  // next one comes, so it is written here rather than lost.
  dumpEpoch(std::numeric_limits<long>::max());
  if (out.isOpen()) {
    kvtSettingsStore settings;
    if (rinexVersion == 3 && !kvtSetting::rnxAppend.isOn(settings)) {
      out.write(endOfFile);
    }
    out.close();
  }
}

void kvtRinex::setReconnectFlag(bool flag) { reconnectFlag = flag; }

void kvtRinex::setFlushEachEpoch(bool flush) { flushEachEpoch = flush; }

void kvtRinex::setStreamEntries(const QStringList& entries) {
  streamEntries = entries;
  streamEntriesSet = true;
}

kvtRinex::t_fileNames kvtRinex::fileNamesFor(const QDateTime& datTim) const {
  kvtSettingsStore settings;
  QString path = kvtSetting::rnxPath.read(settings);
  expandEnvVar(path);
  if (!path.isEmpty() && !path.endsWith(QDir::separator())) {
    path += QDir::separator();
  }
  t_fileNames names;
  const QString code = nextEpochStr(datTim, kvtSetting::rnxIntr.read(settings), &names.closeEpoch);

  // Streams sharing their first four characters are told apart by the rest of their id.
  const QString id = QString::fromLatin1(statID);
  const QString id4 = id.left(4);
  int sharing = 0;
  const QStringList entries =
      streamEntriesSet ? streamEntries : kvtSetting::mountPoints.read(settings);
  for (const QString& entry : entries) {
    if (entry.contains(id4)) {
      ++sharing;
    }
  }
  const QString distinguishing = sharing > 1 ? QLatin1Char('_') + id.mid(4) : QString();

  // The id comes from the caster's mount point: it must never leave the directory.
  const QString name = safeFileComponent(id4);
  const QString part = safeFileComponent(distinguishing);

  const QString sklExt = kvtSetting::rnxSkel.read(settings);
  names.skeleton = sklExt.isEmpty() ? QString() : path + name + part + QLatin1Char('.') + sklExt;

  const QDate date = datTim.date();
  names.file = path + name + QStringLiteral("%1").arg(date.dayOfYear(), 3, 10, QLatin1Char('0')) +
               code + part + QStringLiteral(".%1O").arg(date.year() % 100, 2, 10, QLatin1Char('0'));
  return names;
}

void kvtRinex::resolveFileName(const QDateTime& datTim) {
  const t_fileNames names = fileNamesFor(datTim);
  fileName = names.file;
  sklName = names.skeleton;
  nextCloseEpoch = names.closeEpoch;
}

bool kvtRinex::continuesExistingFile(const QString& name) const {
  // An empty file has no header to continue: it is started like a new one.
  return QFileInfo(name).size() > 0 &&
         (reconnectFlag || kvtSetting::rnxAppend.isOn(kvtSettingsStore()));
}

void kvtRinex::writeHeader(const QDateTime& firstObsTime, const QDateTime& nominalTime) {
  if (out.isOpen()) {
    out.close();
  }
  resolveFileName(nominalTime);
  out.setFileName(fileName);

  if (continuesExistingFile(fileName)) {
    // The file's own header says which columns its epochs have.
    if (multiSignalFile) {
      multiSignalFile = rnxReadMultiSignalTypes(fileName, fileTypes);
    }
    openFile(QIODevice::Append);
    headerWritten = true;
    reconnectFlag = false;
    return;
  }
  openFile(QIODevice::Truncate);

  readSkeleton();

  t_rnxHeaderInfo info;
  info.rinexVersion = rinexVersion;
  info.pgmName = pgmName;
  info.runBy = runBy;
  info.creationUtc = kvtClock::currentDateTimeUtc();
  info.firstObsTime = firstObsTime;
  // Mount point texts come from the entry (and so from a caster's table): a
  // control character in them would split a header record.
  info.statID = withoutControlCharacters(statID);
  info.format = withoutControlCharacters(format);
  info.mountHost = mountPoint.host();
  info.mountPath = QString::fromLatin1(withoutControlCharacters(mountPoint.path().toLatin1()));
  info.latitude = withoutControlCharacters(latitude);
  info.longitude = withoutControlCharacters(longitude);
  info.nmea = nmea;
  info.multiSignal = multiSignalFile;
  info.types = fileTypes;
  info.glonassChannels = glonassChannels;
  writeLines(headerLines.isEmpty() ? rnxDefaultHeader(info) : rnxSkeletonHeader(headerLines, info));
  headerWritten = true;
}

void kvtRinex::openFile(QIODevice::OpenModeFlag mode) {
  // Epochs of a file that cannot be opened are lost; saying so once is enough.
  if (!out.open(QIODevice::WriteOnly | mode)) {
    emit newMessage(statID + ": cannot open RINEX file " + QFile::encodeName(fileName) + ": " +
                    out.errorString().toLocal8Bit());
  }
}

void kvtRinex::writeLines(const QStringList& lines) {
  if (!out.isOpen()) {
    return;
  }
  QByteArray text;
  for (const QString& line : lines) {
    text += line.toLatin1();
    text += '\n';
  }
  out.write(text);
  out.flush();
}

bool kvtRinex::readPersonalSkeleton(const QString& name, QStringList& lines) {
  if (name.isEmpty()) {
    return false;
  }
  QFile skeleton(name);
  if (!skeleton.open(QIODevice::ReadOnly)) {
    return false;
  }
  lines.clear();
  while (!skeleton.atEnd()) {
    const QString line = withoutLineEnd(skeleton.readLine());
    lines << line;
    if (line.contains(QLatin1String(rnxLabelEndOfHeader))) {
      break;
    }
  }
  return true;
}

void kvtRinex::readSkeleton() {
  if (readPersonalSkeleton(sklName, headerLines)) {
    return;
  }
  // The last public skeleton that came, also while the next one is on its way.
  headerLines = publicLines;
}

bool kvtRinex::publicSkeletonWanted(const QDateTime& nominalTime) const {
  if (!skeletonSource) {
    return false;
  }
  const t_fileNames names = fileNamesFor(nominalTime);
  QStringList personal;
  if (continuesExistingFile(names.file) || readPersonalSkeleton(names.skeleton, personal)) {
    return false;
  }
  return !skeletonDate.isValid() || skeletonDate != kvtClock::currentDateTimeUtc().date();
}

void kvtRinex::readPublicSkeleton() {
  const QDate today = kvtClock::currentDateTimeUtc().date();
  if (downloadSkeleton() == 0) {
    skeletonDate = today;
    freshTableTried = false;
  } else if (!freshTableTried && !kvtWait::stopRequested()) {
    // The cached source-table may be out of date: one more try with a fresh one.
    forceTableRead = true;
    if (downloadSkeleton() == 0) {
      skeletonDate = today;
    }
    forceTableRead = false;
    freshTableTried = true;
  }
}

int kvtRinex::downloadSkeleton() {
  if (!skeletonSource) {
    return -1;
  }
  const std::optional<kvtSkeletonReader> answer =
      skeletonSource(mountPoint, rinexVersion, forceTableRead);
  if (!answer || kvtWait::stopRequested()) {
    return -1;  // nobody could be asked: the skeleton of an earlier download stays
  }
  // A skeleton cut short would give a header without its end: not used.
  fetchedLines = answer->isComplete() ? answer->lines() : QStringList();
  return answer->isComplete() && answer->hasMarkerName() ? 0 : -1;
}

bool kvtRinex::headerReadyFor(const t_obsValues& first) {
  if (skeletonFetch && skeletonFetch->finished()) {
    endSkeletonFetch();
    if (waitingForSkeleton) {
      return true;  // the file that waited for it starts with what it brought
    }
  }
  const QDateTime nominalTime = gpsCalendar(first.GPSWeek, nearestSecond(first.GPSWeeks));
  const bool newFile =
      !headerWritten || (nextCloseEpoch.isValid() && nominalTime >= nextCloseEpoch);
  if (!newFile || closing) {
    return true;
  }
  if (!skeletonFetch) {
    if (!publicSkeletonWanted(nominalTime)) {
      return true;
    }
    skeletonFetch = std::make_unique<kvtStoppableJob>([this]() { readPublicSkeleton(); });
  }
  if (!waitingForSkeleton) {
    waitingForSkeleton = true;
    skeletonWait = QDeadlineTimer(skeletonWaitMs);
  }
  // Too late: the file starts with what is there, the download goes on for the next one.
  return skeletonWait.hasExpired();
}

void kvtRinex::endSkeletonFetch() {
  skeletonFetch.reset();
  publicLines = fetchedLines;
}

void kvtRinex::setSkeletonSource(kvtSkeletonSource source) { skeletonSource = std::move(source); }

void kvtRinex::setSkeletonWait(int ms) { skeletonWaitMs = ms; }

void kvtRinex::deepCopy(p_obs obs) {
  if (obs.isNull() || !hasEpochTime(*obs)) {
    return;
  }
  obsBuffer.push_back(*obs);
  oldestKey = std::min(oldestKey, epochKey(obs->GPSWeek, obs->GPSWeeks));
}

void kvtRinex::takeObservation(p_obs obs, int sampling) {
  const long iSec = long(nearestSecond(obs->GPSWeeks));
  if (sampling == 0 || iSec % sampling == 0) {
    deepCopy(obs);
  }
  dumpEpoch(epochKey(obs->GPSWeek, obs->GPSWeeks));
}

void kvtRinex::dumpEpoch(long maxTime) {
  // An observation is older than maxTime when its own nominal second is: a
  // record at 12:44:59.6 (nominally 12:45:00) waits for the next epoch.
  if (oldestKey >= maxTime) {
    return;  // what every record but the last of an epoch finds
  }
  const auto older = [maxTime](const t_obsValues& obs) {
    return epochKey(obs.GPSWeek, obs.GPSWeeks) < maxTime;
  };
  // The older ones to dump, the others stay in their order.
  dump.clear();
  size_t kept = 0;
  oldestKey = std::numeric_limits<long>::max();
  for (size_t i = 0; i < obsBuffer.size(); ++i) {
    if (older(obsBuffer[i])) {
      dump.push_back(std::move(obsBuffer[i]));
    } else {
      if (kept != i) {
        obsBuffer[kept] = std::move(obsBuffer[i]);
      }
      oldestKey = std::min(oldestKey, epochKey(obsBuffer[kept].GPSWeek, obsBuffer[kept].GPSWeeks));
      ++kept;
    }
  }
  obsBuffer.resize(kept);

  // Each epoch gets a record of its own and its own time, in time order, also
  // when a late record of an epoch already written shares the dump.
  const auto earlier = [](const t_obsValues& a, const t_obsValues& b) {
    return a.GPSWeek != b.GPSWeek ? a.GPSWeek < b.GPSWeek : a.GPSWeeks < b.GPSWeeks;
  };
  if (!std::is_sorted(dump.begin(), dump.end(), earlier)) {
    std::stable_sort(dump.begin(), dump.end(), earlier);
  }
  for (auto first = dump.begin(); first != dump.end();) {
    auto last = std::find_if(first, dump.end(), [&](const t_obsValues& obs) {
      return obs.GPSWeek != first->GPSWeek || obs.GPSWeeks != first->GPSWeeks;
    });
    if (!headerReadyFor(*first)) {
      // A new file waits for its skeleton: its epochs stay buffered meanwhile.
      oldestKey = std::min(oldestKey, epochKey(first->GPSWeek, first->GPSWeeks));
      obsBuffer.insert(obsBuffer.begin(), std::make_move_iterator(first),
                       std::make_move_iterator(dump.end()));
      return;
    }
    epoch.clear();
    for (auto it = first; it != last; ++it) {
      epoch.push_back(&*it);
    }
    writeEpoch(epoch);
    first = last;
  }
  dump.clear();
}

void kvtRinex::writeEpoch(const std::vector<const t_obsValues*>& epoch) {
  const t_obsValues& first = *epoch.front();
  const QDateTime datTim = gpsCalendar(first.GPSWeek, first.GPSWeeks);
  const QDateTime nominalTime = gpsCalendar(first.GPSWeek, nearestSecond(first.GPSWeeks));

  if (rinexVersion == 3) {
    for (const t_obsValues* obs : epoch) {
      seenTypes.add(*obs);
      if (obs->satSys == 'R' && obs->glonassChannel != glonassChannelUnknown) {
        glonassChannels[obs->satNum] = obs->glonassChannel;
      }
    }
  }
  if (nextCloseEpoch.isValid() && nominalTime >= nextCloseEpoch) {
    closeFile();
    headerWritten = false;
  }
  if (!headerWritten) {
    multiSignalFile = rinexVersion == 3 &&
                      std::any_of(epoch.begin(), epoch.end(),
                                  [](const t_obsValues* obs) { return !obs->signalObs.empty(); });
    fileTypes = seenTypes;
    writeHeader(datTim, nominalTime);
    waitingForSkeleton = false;
  }
  if (!out.isOpen()) {
    return;
  }

  const double seconds = datTim.time().second() + (first.GPSWeeks - std::floor(first.GPSWeeks));
  text.resize(0);
  if (multiSignalFile) {
    appendRinexEpochMultiSignal(text, datTim, seconds, epoch, fileTypes);
  } else {
    appendRinexEpoch(text, rinexVersion, datTim, seconds, epoch);
  }
  out.write(text);
  if (flushEachEpoch) {
    out.flush();
  }
}

void kvtRinex::closeFile() {
  QMutexLocker locker(&mutex);
  if (!out.isOpen()) {
    return;
  }
  if (rinexVersion == 3) {
    out.write(endOfFile);
  }
  out.close();
  // A file closed at the end of the run is not handed to the script, also
  // when the last epochs begin a new interval there.
  if (rnxScriptName.isEmpty() || closing) {
    return;
  }
  QThread::msleep(1);
  // No shell: script and file name reach the script as two arguments, whatever they contain.
  QProcess script;
  script.setProgram(QStringLiteral("nohup"));
  script.setArguments({rnxScriptName, fileName});
  script.setStandardInputFile(QProcess::nullDevice());
  script.setStandardOutputFile(QProcess::nullDevice());
  script.setStandardErrorFile(QProcess::nullDevice());
  script.startDetached();
}
