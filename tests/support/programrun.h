// One run of the program without window ("kvt -nw") against real Ntrip
// casters (str2str): the program's home with its settings file, its
// environment, its output files and Ctrl-C at the end. The run can start a
// caster of its own that replays a stream file, or be given the entries of
// casters the test started.
#ifndef PROGRAMRUN_H
#define PROGRAMRUN_H

#include <QByteArray>
#include <QDateTime>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>
#include <csignal>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ntripcaster.h"

namespace e2etest {

// A str2str time-tag file: the first epoch leadMs after the caster opened the
// stream file, then one epoch every intervalMs; epochEnds are the file offsets
// after each epoch. startUtc only labels the replay in the caster's log.
QByteArray replayTimeTag(const QDateTime& startUtc, const std::vector<uint32_t>& epochEnds,
                         int leadMs, int intervalMs);

class t_programRun {
 public:
  t_programRun();
  ~t_programRun();
  t_programRun(const t_programRun&) = delete;
  t_programRun& operator=(const t_programRun&) = delete;

  // Writes stream and time tag to the run's directory and has the run's own
  // caster serve them as mount point "mountPoint".
  bool startCaster(const QByteArray& stream, const QByteArray& timeTag, const QString& mountPoint);

  // The stream entry of the run's own caster for the setting "mountPoints".
  QString entry(const QString& format) const;

  // Writes the settings file (settings, and "logFile" in the run's home) and
  // starts the program with "-nw" and arguments. A non-zero clockShift moves
  // the program's wall clock by that many seconds.
  bool startProgram(const QVariantMap& settings, qint64 clockShiftSeconds,
                    const QStringList& arguments = {});

  // Waits until done() holds; false when the patience is used up or the
  // program ended by itself.
  bool waitUntil(const std::function<bool()>& done, int patienceMs);

  // Ctrl-C (or another signal that ends a run); true when the program then
  // ended normally with exit code 0.
  bool interrupt(int signal = SIGINT);

  // A file below the run's home, where the program also writes "kvt.log",
  // "stdout.txt" and "stderr.txt".
  QString path(const QString& name) const;
  // The files of a directory below the run's home that match a name pattern.
  QStringList files(const QString& directory, const QString& pattern) const;
  // Log file, standard output and error of the program, for failure messages.
  std::string describe() const;

  QString error;

 private:
  QTemporaryDir home;
  kvttest::NtripCaster caster;
  QProcess process;
};

}  // namespace e2etest

#endif
