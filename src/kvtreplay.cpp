// Offline replay of recorded streams through the parts of a live stream.
#include "kvtreplay.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <deque>
#include <limits>

#include "RTCM3/rtcm3parser.h"
#include "kvtcaster.h"
#include "kvtdecoderfactory.h"
#include "kvtgpstime.h"
#include "kvtmonitorlatency.h"
#include "kvtmountpoints.h"
#include "kvtrinex.h"
#include "kvtsettingkeys.h"
#include "kvtsettings.h"
#include "kvtstreamid.h"
#include "kvtutils.h"

namespace {

// About what a socket read of a live stream brings: the clock, which names
// navigation files, follows the data closely enough.
constexpr int chunkBytes = 2048;
// Files from this size on report their progress in tenths.
constexpr qint64 progressFromBytes = 4 * 1024 * 1024;
constexpr int progressSteps = 10;
constexpr double bytesPerMegabyte = 1e6;
// As the epoch check of every stream: records further off are rejected.
constexpr long maxEpochOffset = 600;

// GPS - UTC of the day of a GPS time, looked up once a day.
class t_leapSeconds {
 public:
  long of(long gpsSeconds) {
    const long day = gpsSeconds / secondsPerDay;
    if (day != cachedDay) {
      const QDate date = QDate(1980, 1, 6).addDays(day);
      cached = gnumleap(date.year(), date.month(), date.day());
      cachedDay = day;
    }
    return cached;
  }

 private:
  long cachedDay = -1;
  long cached = 0;
};

// A record whose time makes an epoch key of a day after the start of GPS time.
bool isTimed(const t_obs& obs) { return obs.GPSWeek >= 0 && hasEpochKey(obs.GPSWeeks); }

}  // namespace

// One recording: its file, the decoder and RINEX writer a live stream of it
// has, its clock and the records decoded but not yet handed over.
class kvtReplay::t_stream {
 public:
  kvtReplayRequest request;
  QByteArray staID;
  kvtMountPointEntry entry;
  QFile file;
  qint64 size = 0;
  qint64 bytesRead = 0;
  int progressReported = 0;
  bool ended = false;

  std::unique_ptr<GPSDecoder> decoder;
  std::unique_ptr<kvtRinex> rnx;
  int rnxSampl = 0;
  std::unique_ptr<kvtEpochCheck> epochCheck;

  // The stream's clock in whole seconds of UTC since 1980-01-06 (the scale of
  // currentGPSWeeks): the reference, from the first observation on the
  // latest accepted one.
  long clockUtc = 0;
  bool clockSet = false;
  t_leapSeconds leapSeconds;
  std::deque<p_obs> pending;

  long utcOf(long gpsSeconds) { return gpsSeconds - leapSeconds.of(gpsSeconds); }

  void setProgramClock() const {
    kvtClock::setFixed(QDateTime::fromSecsSinceEpoch(clockUtc + unixToGpsEpoch, Qt::UTC));
  }

  static long keyOf(const t_obs& obs) {
    return isTimed(obs) ? epochKey(obs.GPSWeek, obs.GPSWeeks) : std::numeric_limits<long>::min();
  }

  // Whether the records waiting hold the first epoch whole: a record of
  // another time follows it.
  bool hasWholeEpoch() const {
    return !pending.empty() && keyOf(*pending.back()) != keyOf(*pending.front());
  }

  // The first epoch lies beyond the reach of the epoch check ahead of the
  // clock, and the epoch after it confirms its time: the data resume after a
  // gap, over which the clock of a live run would have gone on.
  bool resumesAfterGap() const {
    const long key = keyOf(*pending.front());
    if (!clockSet || key == std::numeric_limits<long>::min() || key - clockUtc <= maxEpochOffset) {
      return false;
    }
    for (const p_obs& obs : pending) {
      const long next = keyOf(*obs);
      if (next != key) {
        return next > key && next - key <= maxEpochOffset;
      }
    }
    return false;
  }

  // The epoch key by which the first epoch takes its turn among the
  // streams: its own, unless it lies so far from the stream's clock that
  // its check rejects it at once.
  long nextKey() const {
    const long key = keyOf(*pending.front());
    if (!clockSet || (key >= clockUtc - maxEpochOffset && key <= clockUtc + maxEpochOffset) ||
        resumesAfterGap()) {
      return key;
    }
    return clockUtc;
  }

  ~t_stream() {
    for (const p_obs& obs : pending) {
      delete obs.data();
    }
  }
};

kvtReplay::kvtReplay(const std::vector<kvtReplayRequest>& requests, kvtCaster& caster)
    : caster(caster) {
  for (const kvtReplayRequest& request : requests) {
    streams.push_back(std::make_unique<t_stream>());
    streams.back()->request = request;
  }
}

kvtReplay::~kvtReplay() {
  // A stream ends as a live one: its decoder goes first, then its RINEX
  // writer, which writes the last epoch and closes the file.
  for (auto& stream : streams) {
    stream->decoder.reset();
    stream->rnx.reset();
  }
}

QString kvtReplay::streamName(const QString& fileName, QDate* date) {
  QString name = QFileInfo(fileName).fileName();
  name.truncate(name.indexOf(QLatin1Char('.')) < 0 ? name.size() : name.indexOf(QLatin1Char('.')));
  static const QRegularExpression rawDay(QStringLiteral("^(.+)_(\\d{6})$"));
  const QRegularExpressionMatch match = rawDay.match(name);
  if (match.hasMatch()) {
    const QDate day = QDate::fromString(match.captured(2), QStringLiteral("yyMMdd"));
    if (day.isValid()) {
      if (date) {
        *date = day.addYears(day.year() < 2000 ? 100 : 0);
      }
      return match.captured(1);
    }
  }
  return name;
}

bool kvtReplay::open(QString& error) {
  const kvtSettingsStore settings;
  synchronised = !kvtSetting::outFile.read(settings).isEmpty() ||
                 !kvtSetting::outPort.read(settings).isEmpty();
  const QStringList mountPoints = kvtSetting::mountPoints.read(settings);
  QStringList replayEntries;
  for (const auto& stream : streams) {
    replayEntries << QStringLiteral("//replay/") + streamName(stream->request.file) +
                         QStringLiteral(" ") + QString::fromLatin1(stream->request.format);
  }
  // Entries deciding the distinguishing part of RINEX file names: those of
  // the settings, and the replayed streams that none of them names.
  QStringList fileNameEntries = mountPoints;

  for (size_t i = 0; i < streams.size(); ++i) {
    t_stream& stream = *streams[i];
    QDate nameDate;
    const QString name = streamName(stream.request.file, &nameDate);

    // A recording named like a configured mount point is that stream: its
    // id, caster, position and NMEA flag as a live run gives them.
    bool configured = false;
    for (int k = 0; k < mountPoints.size() && !configured; ++k) {
      kvtMountPointEntry entry;
      if (parseMountPointEntry(mountPoints[k], entry) &&
          entry.url.path() == QLatin1Char('/') + name) {
        stream.entry = entry;
        stream.staID = uniqueStreamId(entry.url.path().toLatin1(), k, mountPoints);
        configured = true;
      }
    }
    if (!configured) {
      stream.entry.url = QUrl::fromLocalFile(QFileInfo(stream.request.file).absoluteFilePath());
      stream.entry.latitude = "0.00";
      stream.entry.longitude = "0.00";
      stream.entry.nmea = "no";
      stream.staID = uniqueStreamId(("/" + name).toLatin1(), int(i), replayEntries);
      fileNameEntries << QString::fromLatin1(stream.staID);
    }
    stream.entry.format = stream.request.format;

    stream.file.setFileName(stream.request.file);
    if (!stream.file.open(QIODevice::ReadOnly)) {
      error =
          QStringLiteral("cannot read %1: %2").arg(stream.request.file, stream.file.errorString());
      return false;
    }
    stream.size = stream.file.size();

    // The reference resolves the week (RTCM 3) or the hour (RTCM 2) of the
    // first messages; the decoders read it from the clock.
    QDateTime reference = stream.request.date;
    if (!reference.isValid() && nameDate.isValid()) {
      reference = QDateTime(nameDate, QTime(0, 0), Qt::UTC);
    }
    if (!reference.isValid()) {
      reference = QFileInfo(stream.file).lastModified().toUTC();
    }
    stream.clockUtc = long(reference.toSecsSinceEpoch() - unixToGpsEpoch);
    stream.setProgramClock();
    // The decoders of a replay (none of them raw) report only here, when made.
    stream.decoder = createDecoder(stream.request.format, stream.staID,
                                   [this](const QByteArray& line) { decoderLines << line; });
    if (!stream.decoder) {
      error = QStringLiteral("unknown format %1").arg(QString::fromLatin1(stream.request.format));
      return false;
    }
    stream.epochCheck = std::make_unique<kvtEpochCheck>(stream.staID);
    stream.rnxSampl = kvtSetting::rnxSampl.read(settings);
    if (!kvtSetting::rnxPath.read(settings).isEmpty()) {
      stream.rnx = std::make_unique<kvtRinex>(stream.staID, stream.entry.url, stream.entry.format,
                                              stream.entry.latitude, stream.entry.longitude,
                                              stream.entry.nmea);
      // A public skeleton would come from the network, today's instead of the
      // recording's: a replay takes personal skeletons only.
      stream.rnx->setSkeletonSource({});
      connect(stream.rnx.get(), &kvtRinex::newMessage, this, &kvtReplay::newMessage);
      // Nobody reads the files of a replay while it runs.
      stream.rnx->setFlushEachEpoch(false);
    }
  }
  for (auto& stream : streams) {
    if (stream->rnx) {
      stream->rnx->setStreamEntries(fileNameEntries);
    }
  }
  streams.front()->setProgramClock();
  return true;
}

void kvtReplay::run() {
  for (const QByteArray& line : decoderLines) {
    emit newMessage(line);
  }
  while (handOverNextEpoch()) {
  }
  for (const auto& stream : streams) {
    emit newMessage(stream->staID + ": end of replay of " + stream->request.file.toLocal8Bit() +
                    ", " + QByteArray::number(stream->bytesRead) + " bytes");
  }
}

// Decodes until some stream has records waiting, then hands over the next
// epoch of the stream whose turn it is. False when every stream has ended.
bool kvtReplay::handOverNextEpoch() {
  t_stream* next = nullptr;
  long nextKey = 0;
  char chunk[chunkBytes];
  for (const auto& owned : streams) {
    t_stream& stream = *owned;
    while (!stream.hasWholeEpoch() && !stream.ended) {
      stream.setProgramClock();
      const qint64 length = stream.file.read(chunk, chunkBytes);
      if (length <= 0) {
        stream.ended = true;
        break;
      }
      stream.bytesRead += length;
      stream.decoder->Decode(chunk, int(length));
      for (const p_obs& obs : stream.decoder->obsList) {
        if (obs) {
          stream.pending.push_back(obs);
        }
      }
      stream.decoder->obsList.clear();
      if (stream.size >= progressFromBytes) {
        const int step = int(stream.bytesRead * progressSteps / stream.size);
        if (step > stream.progressReported) {
          stream.progressReported = step;
          emit progress("replay of " + stream.request.file.toLocal8Bit() + ": " +
                        QByteArray::number(step * 100 / progressSteps) + "% (" +
                        QByteArray::number(stream.bytesRead / bytesPerMegabyte, 'f', 1) + " of " +
                        QByteArray::number(stream.size / bytesPerMegabyte, 'f', 1) + " MB)");
        }
      }
    }
    if (!stream.pending.empty() && (!next || stream.nextKey() < nextKey)) {
      next = &stream;
      nextKey = stream.nextKey();
    }
  }
  if (!next) {
    return false;
  }

  // One epoch: the records at the front that share its time, checked
  // against one reading of the clock, as a live batch is.
  t_stream& stream = *next;
  const t_obs& front = *stream.pending.front();
  const bool timed = isTimed(front);
  const long key = timed ? epochKey(front.GPSWeek, front.GPSWeeks) : 0;
  if ((!stream.clockSet && timed) || stream.resumesAfterGap()) {
    stream.clockUtc = stream.utcOf(key);
  }
  stream.clockSet = true;
  stream.setProgramClock();
  const int hostWeek = int(stream.clockUtc / secondsPerWeek);
  const double hostSec = double(stream.clockUtc % secondsPerWeek);
  long latestUtc = stream.clockUtc;
  bool firstObs = true;
  while (!stream.pending.empty()) {
    t_obs* obs = stream.pending.front().data();
    // A record without a usable time is an epoch of its own, which the check rejects.
    const bool sameEpoch = timed && isTimed(*obs) && epochKey(obs->GPSWeek, obs->GPSWeeks) == key;
    if (!firstObs && !sameEpoch) {
      break;
    }
    p_obs record = stream.pending.front();
    stream.pending.pop_front();
    double sec = hostSec;
    QByteArray rejection;
    if (!stream.epochCheck->accept(hostWeek, sec, obs->GPSWeek, obs->GPSWeeks, rejection)) {
      if (!rejection.isEmpty()) {
        emit newMessage(rejection);
      }
      delete obs;
      firstObs = false;
      continue;
    }
    latestUtc = std::max(latestUtc, stream.utcOf(key));
    if (stream.rnx) {
      stream.rnx->takeObservation(record, stream.rnxSampl);
    }
    if (synchronised) {
      obs->status = t_obs::handedOut;
      caster.newObs(stream.staID, firstObs, record);
    } else {
      delete obs;
    }
    firstObs = false;
  }
  stream.clockUtc = latestUtc;
  return true;
}
