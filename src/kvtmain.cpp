// Program entry: command line, settings, first-start defaults, window or
// no-window start-up.
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QFont>
#include <QIcon>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>

#include "kvtapp.h"
#include "kvtcaster.h"
#include "kvtcommandline.h"
#include "kvtephoutput.h"
#include "kvtgetthread.h"
#include "kvtmountpoints.h"
#include "kvtmqttlink.h"
#include "kvtreplay.h"
#include "kvtsettingkeys.h"
#include "kvtsettings.h"
#include "kvtstreamid.h"
#include "kvtutils.h"
#include "kvtversion.h"
#include "kvtwindow.h"

namespace {
// Self-pipe: the signal handler only writes to it; the event loop reads it
// and quits in the main thread.
int quitPipe[2] = {-1, -1};

// Every stream holds a few descriptors (socket, files, wake-up pipe): hundreds
// of streams need more than the usual soft limit of 1024.
void raiseOpenFileLimit() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

// A thread per stream: with more threads than the allocator has arenas (eight
// per core), threads share an arena and contend for its lock with every
// record they decode. An arena each costs about 12 kB a stream. A limit the
// user set in the environment stays.
void giveEveryThreadAnArena() {
  constexpr int arenasAtMost = 1 << 16;
  if (!std::getenv("MALLOC_ARENA_MAX")) {
    ::mallopt(M_ARENA_MAX, arenasAtMost);
  }
}

void installQuitPipe(kvtApp& app) {
  if (::pipe(quitPipe) != 0) {
    return;
  }
  ::fcntl(quitPipe[0], F_SETFL, O_NONBLOCK);
  ::fcntl(quitPipe[1], F_SETFL, O_NONBLOCK);
  auto* notifier = new QSocketNotifier(quitPipe[0], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app]() {
    char drained[16];
    while (::read(quitPipe[0], drained, sizeof(drained)) > 0) {
    }
    app.slotQuit();
  });
}

// A font text the toolkit cannot parse is ignored.
void applyStoredFont(kvtApp& app) {
  const QString description = kvtSetting::font.read(kvtSettingsStore());
  QFont font;
  if (!description.isEmpty() && font.fromString(description)) {
    app.setFont(font);
  }
}

// An entry of "mountPoints" whose thread is still to be made.
struct t_pendingStream {
  kvtMountPointEntry entry;
  int iMount;
  QByteArray staID;
};

// Starts a thread for every usable entry of "mountPoints", the first at once
// and the others by a clock, startSpacingMs apart: the event loop serves the
// ports, the quit pipe and the records of the running streams throughout a
// start of hundreds. The clock belongs to the synchroniser, so that a quit
// ends the start with it. Returns why the other entries were skipped.
QStringList startRetrieval(kvtApp& app, kvtCaster* caster) {
  const kvtSettingsStore settings;
  const QStringList entries = kvtSetting::mountPoints.read(settings);
  const QList<QByteArray> ids = uniqueStreamIds(entries);
  QStringList skipped;
  if (entries.isEmpty()) {
    skipped << QStringLiteral("\"mountPoints\" has no entry");
  }
  auto pending = std::make_shared<std::deque<t_pendingStream>>();
  for (int iMount = 0; iMount < entries.size(); ++iMount) {
    kvtMountPointEntry entry;
    if (!parseMountPointEntry(entries[iMount], entry)) {
      // The entry itself is not shown: it may hold a password.
      skipped << QStringLiteral("entry %1 has %2 of the five fields")
                     .arg(iMount)
                     .arg(entries[iMount].split(QLatin1Char(' ')).size());
      continue;
    }
    pending->push_back({entry, iMount, ids[iMount]});
  }
  if (pending->empty()) {
    return skipped;
  }

  const auto startNext = [&app, caster, pending]() {
    const t_pendingStream next = pending->front();
    pending->pop_front();
    auto* thread = new kvtGetThread(next.entry.url, next.entry.format, next.entry.latitude,
                                    next.entry.longitude, next.entry.nmea, next.iMount,
                                    kvtGetThread::CreatorPause::none, next.staID);
    QObject::connect(thread, &kvtGetThread::newMessage, &app, &kvtApp::slotMessage);
    caster->addGetThread(thread);
    thread->start();
  };
  startNext();
  if (!pending->empty()) {
    auto* clock = new QTimer(caster);
    clock->setInterval(kvtGetThread::startSpacingMs);
    QObject::connect(clock, &QTimer::timeout, caster, [startNext, pending, clock]() {
      startNext();
      if (pending->empty()) {
        clock->stop();
        clock->deleteLater();
      }
    });
    clock->start();
  }
  return skipped;
}

// A line on standard error, where an operator of a run without window looks.
void warn(const QString& text) {
  std::fprintf(stderr, "kvt: %s\n", text.toLocal8Bit().constData());
}

// Keys that no setting has are mostly misspelt ones, which would read as empty.
void warnOfUnknownKeys(const kvtSettingsStore& settings) {
  const QStringList unknown = unknownSettingKeys(settings);
  if (!unknown.isEmpty()) {
    warn(QStringLiteral("unknown keys in %1: %2")
             .arg(settings->fileName(), unknown.join(QStringLiteral(", "))));
  }
}
}  // namespace

// SIGINT (and SIGTERM, as services are stopped, and SIGHUP, as a closing
// terminal sends it) in no-window mode. Only async-signal-safe calls here:
// the quit itself runs in the main thread.
void catch_signal(int) {
  static const char text[] = "Program Interrupted by Ctrl-C\n";
  ssize_t ignored = ::write(STDOUT_FILENO, text, sizeof(text) - 1);
  ignored = ::write(quitPipe[1], "q", 1);
  (void)ignored;
}

namespace {
// Help, version and a wrong command line: answered before anything else exists.
int answerCommandLine(const kvtCommandLine& commandLine) {
  const QByteArray usage = usageText();
  switch (commandLine.action) {
    case kvtCommandLine::Action::help:
      std::fwrite(usage.constData(), 1, size_t(usage.size()), stdout);
      return 0;
    case kvtCommandLine::Action::version:
      std::printf("%s\n", kvtProgramVersion);
      return 0;
    case kvtCommandLine::Action::error:
      std::fprintf(stderr, "kvt: %s\n", commandLine.error.toLocal8Bit().constData());
      std::fwrite(usage.constData(), 1, size_t(usage.size()), stderr);
      return 2;
    case kvtCommandLine::Action::run:
      break;
  }
  return -1;
}

// The first log line of a run without window, then what is wrong with its directories.
void logStart(kvtApp& app) {
  app.slotMessage("============ Start KVT ============");
  if (const QByteArray problem = navigationDirectoryProblem(); !problem.isEmpty()) {
    app.slotMessage(problem);
  }
}

int runWindow(kvtApp& app) {
  applyStoredFont(app);
  app.setWindowIcon(QIcon(QStringLiteral(":ntrip-logo.png")));
  kvtWindow window;
  window.show();
  return app.exec();
}

int runWithoutWindow(kvtApp& app) {
  const kvtSettingsStore settings;
  warnOfUnknownKeys(settings);
  app.logToStandardErrorWithoutFile();
  auto* caster =
      new kvtCaster(kvtSetting::outFile.read(settings), kvtSetting::outPort.number(settings));
  app.setCaster(caster);
  installQuitPipe(app);
  std::signal(SIGINT, catch_signal);
  std::signal(SIGTERM, catch_signal);
  std::signal(SIGHUP, catch_signal);
  app.setPort(kvtSetting::outEphPort.number(settings));
  QObject::connect(caster, &kvtCaster::newMessage, &app, &kvtApp::slotMessage);
  logStart(app);

  const kvtMqttLink* mqtt = app.startMqtt(caster);
  const QStringList skipped = startRetrieval(app, caster);
  // An instance that merges other instances' streams has work without streams of its own.
  if (caster->numStations() == 0 && !(mqtt && mqtt->merging())) {
    warn(QStringLiteral("no usable mount point in %1: %2")
             .arg(settings->fileName(), skipped.join(QStringLiteral("; "))));
    app.setCaster(nullptr);
    delete caster;
    return 0;
  }
  return app.exec();
}

// The recordings through the parts of a live run, then the end of a run.
int runReplay(kvtApp& app, const std::vector<kvtReplayRequest>& requests) {
  const kvtSettingsStore settings;
  warnOfUnknownKeys(settings);
  app.logToStandardErrorWithoutFile();
  // No ports: the replay is over before a client could join.
  auto caster = std::make_unique<kvtCaster>(kvtSetting::outFile.read(settings), 0);
  QObject::connect(caster.get(), &kvtCaster::newMessage, &app, &kvtApp::slotMessage);
  auto replay = std::make_unique<kvtReplay>(requests, *caster);
  QObject::connect(replay.get(), &kvtReplay::newMessage, &app, &kvtApp::slotMessage);
  QObject::connect(replay.get(), &kvtReplay::progress,
                   [](const QByteArray& line) { warn(QString::fromLocal8Bit(line)); });
  QString error;
  if (!replay->open(error)) {
    warn(error);
    return 1;
  }
  logStart(app);
  replay->run();
  replay.reset();
  caster.reset();
  kvtClock::reset();
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  const kvtCommandLine commandLine = parseCommandLine(argc, argv);
  if (const int status = answerCommandLine(commandLine); status >= 0) {
    return status;
  }

  // A client that went away must give a write error, never end the program.
  std::signal(SIGPIPE, SIG_IGN);
  raiseOpenFileLimit();
  giveEveryThreadAnArena();

  setSettingsIdentity();
  setSettingsFile(commandLine.settingsFile);
  {
    kvtSettingsStore settings;
    writeFirstStartDefaults(settings);
  }

  const bool replay = !commandLine.replays.empty();
  kvtApp app(argc, argv, !commandLine.noWindow && !replay);
  if (replay) {
    return runReplay(app, commandLine.replays);
  }
  app.setCommandLineSettings(commandLine.settings);
  return commandLine.noWindow ? runWithoutWindow(app) : runWindow(app);
}
