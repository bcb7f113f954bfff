// The one reader of a caster's source-table, with a per-host cache.
#ifndef KVTSOURCETABLE_H
#define KVTSOURCETABLE_H

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "kvtrequestsocket.h"

// Why a download brought no source-table; the lines got (if any) are still
// returned and cached.
struct kvtTableFailure {
  enum class Reason {
    none,
    noConnection,  // see connection
    silent,        // connected, but nothing came within the wait
    closed,        // connected, but the caster closed without an answer
    notATable,     // the caster answered with something else, see answer
    stopped,       // the calling thread was asked to stop
  };
  Reason reason = Reason::none;
  kvtConnectFailure connection = kvtConnectFailure::none;
  QString answer;  // the answer's first line, line end removed
  // What a failure of TLS or of a proxy's tunnel says (connection tls or tunnel).
  QString detail;
};

// kvtTableDlg::getFullTable forwards here. Returns 0 when lines come from the
// cache or from a download that got a connection, -1 when no connection could
// be made. One download at a time per caster (way, host and port): a call waits
// for another thread's download of the same caster, never for one of another
// caster. A download ends after defaultTableWaitMs of silence or
// defaultTableTotalMs in all. Called from a retrieval thread, the call ends
// early (with -1, cache unchanged) when the thread is asked to stop, also
// while it waits for another thread's download.
int getFullTable(const QString& casterHost, int casterPort, QStringList& lines, bool alwaysRead);
// The same, and what went wrong in why (none for a table from the cache).
int getFullTable(const QString& casterHost, int casterPort, QStringList& lines, bool alwaysRead,
                 kvtTableFailure& why);
// The same for the caster of a URL (its scheme, host and port): no scheme
// is the Ntrip 1.0 request above, "http" asks in Ntrip 2.0 over TCP and
// "https" over TLS, and the lines are then the table alone (or the status
// line of an answer that is none). The cache keeps the tables of the three
// ways of a host apart.
int getFullTable(const QUrl& caster, QStringList& lines, bool alwaysRead);
int getFullTable(const QUrl& caster, QStringList& lines, bool alwaysRead, kvtTableFailure& why);

// The table of the caster of a stream, asked the stream's way: an Ntrip 1.0
// stream's by its host and port, the others by the URL.
int getStreamCasterTable(const QUrl& stream, QStringList& lines, bool alwaysRead);

constexpr int defaultTableWaitMs = 10000;
constexpr int defaultTableTotalMs = 60000;

// The registration page of the network that carries stream mountPoint: field
// 7 of the NET record named by field 7 of the stream's STR record; empty when
// either record is missing.
QString registrationPage(const QStringList& lines, const QByteArray& mountPoint);

// Limits of each wait for more of the table and of the whole download; the
// defaults unless a test shortens them.
void setSourceTableLimits(int waitMs, int totalMs);

#endif
