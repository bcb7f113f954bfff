// One run of the program without window against a real Ntrip caster.
#include "programrun.h"

#include <sys/prctl.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QtEndian>
#include <csignal>

#include "testsupport.h"

namespace e2etest {

namespace {

// Runs the program in a temporary home directory that holds its settings, its output and the files
// the caster replays. startCaster() comes before entry(), since the entry carries the caster's
// port, and the entry then goes into the settings for startProgram(). After that the test polls
// with waitUntil() and ends the run with interrupt(). Methods that fail mostly leave the reason in
// error, and describe() collects what the program wrote.
constexpr int startWaitMs = 10000;
constexpr int stopWaitMs = 10000;
constexpr int pollMs = 100;
constexpr int tagHeaderBytes = 64;  // "TIMETAG RTKLIB 2.4.3", zero-filled
// Lies below the XDG_CONFIG_HOME that startProgram() sets, so both have to change together.
const QString settingsFile = QStringLiteral(".config/FZA/FZA_NTRIP_Client.conf");
const QString logFile = QStringLiteral("kvt.log");

void appendLittleEndian(QByteArray& bytes, quint32 value) {
  char field[4];
  qToLittleEndian(value, field);
  bytes.append(field, sizeof(field));
}

bool writeFile(const QString& name, const QByteArray& bytes) {
  QFile file(name);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
         file.write(bytes) == bytes.size() && file.flush();
}

}  // namespace

// With leadMs 3000, intervalMs 1000 and epoch ends 100 and 250, the steps are (3000, 0), (3000,
// 100) and (4000, 250). They start at byte 76, behind 64 bytes of header and 12 of start time,
// where the caster's delayed copy expects them too.
QByteArray replayTimeTag(const QDateTime& startUtc, const std::vector<uint32_t>& epochEnds,
                         int leadMs, int intervalMs) {
  // RTKLIB 2.4.3 layout: header, start time (seconds, then 8 bytes of
  // fraction), then tick in ms and file offset released up to it, per step.
  QByteArray tag = QByteArray("TIMETAG RTKLIB 2.4.3").leftJustified(tagHeaderBytes, '\0');
  appendLittleEndian(tag, quint32(startUtc.toSecsSinceEpoch()));
  // Two zero words make up the 8-byte fraction; leaving one out would shift every step behind it.
  appendLittleEndian(tag, 0);
  appendLittleEndian(tag, 0);
  appendLittleEndian(tag, quint32(leadMs));
  appendLittleEndian(tag, 0);
  for (std::size_t k = 0; k < epochEnds.size(); ++k) {
    appendLittleEndian(tag, quint32(leadMs + int(k) * intervalMs));
    appendLittleEndian(tag, epochEnds[k]);
  }
  return tag;
}

t_programRun::t_programRun() = default;

// The program goes before its caster, and by SIGKILL, since no result is wanted any more. The home
// directory is the first member and so is removed last, after both processes have ended.
t_programRun::~t_programRun() {
  if (process.state() != QProcess::NotRunning) {
    process.kill();
    process.waitForFinished(stopWaitMs);
  }
  caster.stop();
}

bool t_programRun::startCaster(const QByteArray& stream, const QByteArray& timeTag,
                               const QString& mountPoint) {
  // The caster looks for the time tags under the stream's name plus ".tag", and both files must be
  // complete before it starts.
  const QString file = path(QStringLiteral("stream.rtigs"));
  if (!home.isValid() || !writeFile(file, stream) ||
      !writeFile(file + QStringLiteral(".tag"), timeTag)) {
    error = QStringLiteral("cannot write the stream files");
    return false;
  }
  kvttest::NtripCaster::Options options;
  options.file = file;
  options.mountPoint = mountPoint;
  if (!caster.start(options)) {
    error = caster.error();
    return false;
  }
  return true;
}

// Gives "//user:pass@host:port/MOUNT FORMAT 50.09 8.66 no". The credentials have to equal the
// defaults of NtripCaster::Options, which startCaster() leaves unchanged.
QString t_programRun::entry(const QString& format) const {
  return caster.entryUrl(QStringLiteral("user"), QStringLiteral("pass")) + QLatin1Char(' ') +
         format + QStringLiteral(" 50.09 8.66 no");
}

bool t_programRun::startProgram(const QVariantMap& settings, qint64 clockShiftSeconds,
                                const QStringList& arguments) {
  {
    // The inner block destroys the store before the program starts, so that no later write from
    // here can meet the program's own.
    QSettings store(path(settingsFile), QSettings::IniFormat);
    for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
      store.setValue(it.key(), it.value());
    }
    // Set after the caller's settings, so it replaces a "logFile" among them; describe() reads the
    // log from this place.
    store.setValue(QStringLiteral("logFile"), path(logFile));
    store.sync();
    if (store.status() != QSettings::NoError) {
      error = QStringLiteral("cannot write the settings file");
      return false;
    }
  }
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("HOME"), home.path());
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral(".config")));
  environment.remove(QStringLiteral("DISPLAY"));
  environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
  if (clockShiftSeconds != 0) {
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(KVT_CLOCKSHIFT_LIB));
    environment.insert(QStringLiteral("KVT_CLOCK_SHIFT_SECONDS"),
                       QString::number(clockShiftSeconds));
    // Under AddressSanitizer the preloaded library comes before the runtime.
    const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
    // Options already set are kept: "detect_leaks=0" becomes
    // "detect_leaks=0:verify_asan_link_order=0".
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) +
                           QStringLiteral("verify_asan_link_order=0"));
  }
  process.setProcessEnvironment(environment);
  process.setWorkingDirectory(home.path());
  // Files rather than pipes: the program can write any amount while the test is not reading, and
  // describe() finds the text afterwards.
  process.setStandardOutputFile(path(QStringLiteral("stdout.txt")));
  process.setStandardErrorFile(path(QStringLiteral("stderr.txt")));
  // A test that crashes must not leave the program running.
  process.setChildProcessModifier([]() { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
  process.start(QStringLiteral(KVT_PROGRAM), QStringList{QStringLiteral("-nw")} + arguments);
  if (!process.waitForStarted(startWaitMs)) {
    error = QStringLiteral("the program did not start");
    return false;
  }
  return true;
}

// done() is asked before the process state, so files that are already complete count even when the
// program has ended. The patience counts polls, not time spent in done(): 250 ms gives three waits
// of 100 ms and then a last check.
bool t_programRun::waitUntil(const std::function<bool()>& done, int patienceMs) {
  for (int waited = 0; waited < patienceMs; waited += pollMs) {
    if (done()) {
      return true;
    }
    // waitForFinished returns at once, and false, for a program that has already ended.
    if (process.state() == QProcess::NotRunning || process.waitForFinished(pollMs)) {
      error = QStringLiteral("the program ended by itself");
      return false;
    }
  }
  // Set before the last check decides, so error means something only when the result is false.
  error = QStringLiteral("the program's files were not complete in time");
  return done();
}

bool t_programRun::interrupt(int signal) {
  if (process.state() != QProcess::Running) {
    return false;
  }
  ::kill(pid_t(process.processId()), signal);
  if (!process.waitForFinished(stopWaitMs)) {
    error = QStringLiteral("the program did not end after signal %1").arg(signal);
    process.kill();
    process.waitForFinished(stopWaitMs);
    return false;
  }
  // A program killed by the signal itself reports a crash exit, so true requires that it handled
  // the signal and returned 0.
  return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QString t_programRun::path(const QString& name) const { return home.filePath(name); }

// Full paths sorted by name; a directory that does not exist gives an empty list.
QStringList t_programRun::files(const QString& directory, const QString& pattern) const {
  const QDir dir(path(directory));
  QStringList result;
  for (const QString& name : dir.entryList({pattern}, QDir::Files, QDir::Name)) {
    result << dir.filePath(name);
  }
  return result;
}

std::string t_programRun::describe() const {
  return "log:\n" + kvttest::readFile(path(logFile)).toStdString() + "\nstdout:\n" +
         kvttest::readFile(path(QStringLiteral("stdout.txt"))).toStdString() + "\nstderr:\n" +
         kvttest::readFile(path(QStringLiteral("stderr.txt"))).toStdString();
}

}  // namespace e2etest
