// The one reader of a caster's source-table, with a per-host cache.
#include "kvtsourcetable.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QTcpSocket>
#include <QUrl>
#include <QWaitCondition>
#include <atomic>
#include <memory>

#include "kvtntrip2request.h"
#include "kvtntrip2response.h"
#include "kvtrequestanswer.h"
#include "kvtrequestresponse.h"
#include "kvtrequestsocket.h"
#include "kvtrequestwait.h"

namespace {

std::atomic<int> tableTimeOut{defaultTableWaitMs};
std::atomic<int> tableTotal{defaultTableTotalMs};

// Waiting for a download of the same caster is cut into slices so that a
// retrieval thread asked to stop does not wait for it to finish.
constexpr int lockSliceMs = 100;

// Guards the cache and the set of casters being read; held only briefly,
// never over a network wait.
QMutex& tableMutex() {
  static QMutex mutex;
  return mutex;
}

QWaitCondition& casterFreed() {
  static QWaitCondition freed;
  return freed;
}

// Casters ("host:port") with a download running.
QSet<QString>& busyCasters() {
  static QSet<QString> busy;
  return busy;
}

// The last table of every host, within a memory budget: one table may fill
// it, and older ones of other hosts give way to a new one.
constexpr qsizetype maxCacheCost = 2 * kvtSourceTableReader::maxKeptCost;

struct t_cachedTable {
  QStringList lines;
  qsizetype cost = 0;
  quint64 age = 0;  // order of storing
};

QHash<QString, t_cachedTable>& allTables() {
  static QHash<QString, t_cachedTable> tables;
  return tables;
}

// With tableMutex held.
void storeTable(const QString& casterHost, const QStringList& lines) {
  static quint64 stored = 0;
  QHash<QString, t_cachedTable>& tables = allTables();
  t_cachedTable& entry = tables[casterHost];
  entry.lines = lines;
  entry.cost = 0;
  for (const QString& line : lines) {
    entry.cost += kvtSourceTableReader::lineCost(line);
  }
  entry.age = ++stored;
  for (;;) {
    qsizetype total = 0;
    auto oldest = tables.end();
    for (auto it = tables.begin(); it != tables.end(); ++it) {
      total += it->cost;
      if (it.key() != casterHost && (oldest == tables.end() || it->age < oldest->age)) {
        oldest = it;
      }
    }
    if (total <= maxCacheCost || oldest == tables.end()) {
      return;
    }
    tables.erase(oldest);
  }
}

// One download at a time per caster: a caller waits for another one's
// download of the same caster (and then finds its table in the cache), never
// for a download of another caster. False when the calling thread is asked
// to stop first.
class t_casterClaim {
 public:
  explicit t_casterClaim(const QString& caster) : caster(caster) {
    QMutexLocker locker(&tableMutex());
    while (busyCasters().contains(caster)) {
      casterFreed().wait(&tableMutex(), lockSliceMs);
      if (kvtWait::stopRequested()) {
        return;
      }
    }
    busyCasters().insert(caster);
    claimed = true;
  }
  ~t_casterClaim() {
    if (claimed) {
      QMutexLocker locker(&tableMutex());
      busyCasters().remove(caster);
      casterFreed().wakeAll();
    }
  }
  t_casterClaim(const t_casterClaim&) = delete;
  t_casterClaim& operator=(const t_casterClaim&) = delete;

  bool claimed = false;

 private:
  const QString caster;
};

// The first line of a source-table: its status line or, behind an HTTP
// header, one of its records.
bool looksLikeTable(const QString& firstLine) {
  for (const char* start : {"SOURCETABLE 200 OK", "STR;", "CAS;", "NET;", "ENDSOURCETABLE"}) {
    if (firstLine.startsWith(QLatin1String(start))) {
      return true;
    }
  }
  return false;
}

// Each wait for more of a table and the whole download.
kvtAnswerLimits tableLimits() {
  return {tableTimeOut.load(), kvtAnswerLimits::Restart::onArrival, tableTotal.load()};
}

QStringList fields(const QString& line) { return line.trimmed().split(QLatin1Char(';')); }

// The lines of an answer to an Ntrip 2.0 request: the table, or the status
// line of another answer; an answer in Ntrip 1.0 form as Ntrip 1.0 reads it.
QStringList readNtrip2Table(QTcpSocket& socket, bool& stopped, bool& silent) {
  kvtSourceTableReader body(kvtSourceTableReader::Start::body);
  kvtSourceTableReader ntrip1;
  kvtNtrip2Body answer(body, ntrip1);
  stopped = !readAnswer(socket, answer, tableLimits());
  silent = answer.endedSilent();
  const kvtAnswerHead& head = answer.answerHead();
  if (answer.ntrip1()) {
    silent = ntrip1.endedSilent();
    return ntrip1.lines();
  }
  if (head.phase == kvtAnswerHead::Phase::done && head.status == 200) {
    return body.lines();
  }
  if (head.statusLine.empty()) {
    return QStringList();
  }
  return QStringList{QString::fromStdString(head.statusLine) + QStringLiteral("\r\n")};
}

// The table of caster, cached under key.
int readTable(const QUrl& caster, const QString& key, QStringList& lines, bool alwaysRead,
              kvtTableFailure& why) {
  why = kvtTableFailure();
  const t_casterClaim claim(caster.scheme() + QLatin1Char('|') + caster.host() + QLatin1Char(':') +
                            QString::number(caster.port()));
  if (!claim.claimed) {
    why.reason = kvtTableFailure::Reason::stopped;
    return -1;
  }

  if (!alwaysRead) {
    QMutexLocker locker(&tableMutex());
    const auto cached = allTables().constFind(key);
    if (cached != allTables().constEnd()) {
      lines = cached->lines;
      return 0;
    }
  }

  lines.clear();
  QUrl url;
  url.setScheme(caster.scheme());
  url.setHost(caster.host());
  url.setPort(caster.port());
  // No position and no NMEA: the request for the caster's root.
  QString unusedMessage;
  std::unique_ptr<QTcpSocket> socket(
      connectAndRequest(url, {}, {}, {}, 10000, unusedMessage, &why.connection, &why.detail));
  if (!socket) {
    why.reason = why.connection == kvtConnectFailure::stopped
                     ? kvtTableFailure::Reason::stopped
                     : kvtTableFailure::Reason::noConnection;
    return -1;
  }
  // Reads until the table is complete, the connection closes, falls silent or
  // the whole download has taken too long: a caster that trickles its table
  // holds nobody for ever.
  bool silent = false;
  if (ntripWay(caster) == kvtNtripWay::ntrip1) {
    kvtSourceTableReader reader;
    if (!readAnswer(*socket, reader, tableLimits())) {
      why.reason = kvtTableFailure::Reason::stopped;
      return -1;
    }
    lines = reader.lines();
    silent = reader.endedSilent();
  } else {
    bool stopped = false;
    lines = readNtrip2Table(*socket, stopped, silent);
    if (stopped) {
      lines.clear();
      why.reason = kvtTableFailure::Reason::stopped;
      return -1;
    }
  }
  if (lines.isEmpty()) {
    why.reason = silent ? kvtTableFailure::Reason::silent : kvtTableFailure::Reason::closed;
  } else if (!looksLikeTable(lines.first())) {
    why.reason = kvtTableFailure::Reason::notATable;
    why.answer = lines.first().trimmed();
  }
  QMutexLocker locker(&tableMutex());
  storeTable(key, lines);
  return 0;
}

}  // namespace

int getFullTable(const QString& casterHost, int casterPort, QStringList& lines, bool alwaysRead) {
  kvtTableFailure unused;
  return getFullTable(casterHost, casterPort, lines, alwaysRead, unused);
}

int getFullTable(const QString& casterHost, int casterPort, QStringList& lines, bool alwaysRead,
                 kvtTableFailure& why) {
  QUrl url;
  url.setHost(casterHost);
  url.setPort(casterPort);
  // Under the host's name exactly as given, as ever.
  return readTable(url, casterHost, lines, alwaysRead, why);
}

int getFullTable(const QUrl& caster, QStringList& lines, bool alwaysRead) {
  kvtTableFailure unused;
  return getFullTable(caster, lines, alwaysRead, unused);
}

int getFullTable(const QUrl& caster, QStringList& lines, bool alwaysRead, kvtTableFailure& why) {
  // Ntrip 1.0 tables under the host's name, the others under their way too.
  const QString key = ntripWay(caster) == kvtNtripWay::ntrip1
                          ? caster.host()
                          : caster.scheme() + QStringLiteral("://") + caster.host();
  return readTable(caster, key, lines, alwaysRead, why);
}

int getStreamCasterTable(const QUrl& stream, QStringList& lines, bool alwaysRead) {
  if (ntripWay(stream) == kvtNtripWay::ntrip1) {
    return getFullTable(stream.host(), stream.port(), lines, alwaysRead);
  }
  QUrl caster;
  caster.setScheme(stream.scheme());
  caster.setHost(stream.host());
  caster.setPort(stream.port());
  return getFullTable(caster, lines, alwaysRead);
}

QString registrationPage(const QStringList& lines, const QByteArray& mountPoint) {
  constexpr int nameField = 1;
  constexpr int networkField = 7;
  constexpr int pageField = 7;
  QString network;
  bool networkFound = false;
  for (const QString& line : lines) {
    const QStringList record = fields(line);
    if (line.startsWith(QLatin1String("STR")) && record.size() > networkField &&
        record[nameField].toLatin1() == mountPoint) {
      network = record[networkField];
      networkFound = true;
      break;
    }
  }
  if (!networkFound) {
    return QString();
  }
  for (const QString& line : lines) {
    const QStringList record = fields(line);
    if (line.startsWith(QLatin1String("NET")) && record.size() > pageField &&
        record[nameField] == network) {
      return record[pageField];
    }
  }
  return QString();
}

void setSourceTableLimits(int waitMs, int totalMs) {
  tableTimeOut.store(waitMs);
  tableTotal.store(totalMs);
}
