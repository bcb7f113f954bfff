// The program started as a user would: command line, first start, log line,
// Ctrl-C.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <csignal>

#include "kvtversion.h"
#include "testsupport.h"

namespace {

// Runs the real program with a temporary home directory, so a test sees just the settings it wrote
// and never those of the user. A test writes the settings, starts the program, waits for it to end
// or signals it, and then reads its output and files.
class ProgramTest : public ::testing::Test {
 protected:
  QString configFile() const { return home.path() + "/.config/FZA/FZA_NTRIP_Client.conf"; }

  // The rest of the environment is kept. XDG_CONFIG_HOME has to go because it would take
  // precedence over HOME and lead the program away from configFile(). The display variables and
  // the platform choice go so that each run has to manage without a display.
  QProcessEnvironment environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.remove("XDG_CONFIG_HOME");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    return env;
  }

  // Sets the given keys and leaves others in the file as they are, so a test that needs a file
  // with nothing else has to remove it first. The file is written when the object goes out of
  // scope.
  void writeConfig(const QVariantMap& values) {
    QSettings settings(configFile(), QSettings::IniFormat);
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
      settings.setValue(it.key(), it.value());
    }
  }

  // The one process object is used again for each start, so the run before must have ended.
  // Starting is only waited for, up to five seconds; the caller has to wait for the end.
  QProcess* start(const QStringList& args) {
    process.setProcessEnvironment(environment());
    process.start(KVT_PROGRAM, args);
    EXPECT_TRUE(process.waitForStarted(5000));
    return &process;
  }

  // Declared before the process, so it is destroyed after it: the directory outlives a program
  // that is still running when a test fails, and that QProcess ends in its destructor.
  QTemporaryDir home;
  QProcess process;
};

TEST_F(ProgramTest, FirstStartWritesDefaultsAndExitsWithoutStreams) {
  start({"-nw"});
  ASSERT_TRUE(process.waitForFinished(10000));
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 0);
  // The bytes are kept so that the second start can be shown to leave the file exactly as it was,
  // not merely with equal values.
  const QByteArray first = kvttest::readFile(configFile());
  QSettings settings(configFile(), QSettings::IniFormat);
  EXPECT_EQ(settings.allKeys().size(), 11);
  EXPECT_EQ(settings.value("rnxIntr").toString(), "15 min");

  start({"-nw"});
  ASSERT_TRUE(process.waitForFinished(10000));
  EXPECT_EQ(process.exitCode(), 0);
  EXPECT_EQ(kvttest::readFile(configFile()), first);
}

// Help, version and errors need no display and write nothing, not even a
// settings file.
TEST_F(ProgramTest, CommandLineIsAnsweredWithoutDisplayOrSettingsFile) {
  struct Case {
    QStringList args;
    int exitCode;
    QByteArray out;  // start of standard output
    QByteArray err;  // start of standard error
  };
  // Answers asked for go to standard output with exit code 0. Errors go to standard error with
  // exit code 2, the message first and the usage text behind it, and standard output stays empty.
  const Case cases[] = {
      {{"--help"}, 0, "Usage: kvt ", ""},
      {{"-h", "-nw"}, 0, "Usage: kvt ", ""},
      {{"--version"}, 0, QByteArray(kvtProgramVersion) + "\n", ""},
      {{"-V"}, 0, QByteArray(kvtProgramVersion) + "\n", ""},
      {{"--bogus"}, 2, "", "kvt: unknown option --bogus\nUsage: kvt "},
      // Only "-nw" itself is the switch: another case or a second dash is not.
      {{"--nw"}, 2, "", "kvt: unknown option --nw\nUsage: kvt "},
      {{"-NW", "-nw"}, 2, "", "kvt: unknown option -NW\nUsage: kvt "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    start(c.args);
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), c.exitCode);
    const QByteArray out = process.readAllStandardOutput();
    const QByteArray err = process.readAllStandardError();
    // An empty expectation means that nothing at all may be printed. It needs its own branch,
    // since any output starts with an empty text.
    EXPECT_TRUE(c.out.isEmpty() ? out.isEmpty() : out.startsWith(c.out)) << out.toStdString();
    EXPECT_TRUE(c.err.isEmpty() ? err.isEmpty() : err.startsWith(c.err)) << err.toStdString();
    // Hidden entries are listed too, because the settings would lie in ".config", which a plain
    // listing leaves out.
    EXPECT_EQ(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList());
  }
}

TEST_F(ProgramTest, NoWindowSwitchIsRecognisedAfterOtherArguments) {
  const QString log = home.filePath("kvt.log");
  writeConfig({{"logFile", log}});
  // "fusion" belongs to the toolkit's "-style". The switch behind it must still be found, as
  // without it the program would need a display.
  start({"-style", "fusion", "-nw"});
  ASSERT_TRUE(process.waitForFinished(10000));
  EXPECT_EQ(process.exitCode(), 0);
  const QByteArray content = kvttest::readFile(log);
  EXPECT_TRUE(content.endsWith(" ============ Start KVT ============\n")) << content.toStdString();
  EXPECT_EQ(content.count('\n'), 1);
  // The stamp varies but its length does not, so the size proves that nothing else stands before
  // the text. sizeof counts the closing NUL of the literal, hence the 1 taken off.
  EXPECT_EQ(content.size(),
            int(sizeof("26-12-20 10:00:00 ============ Start KVT ============\n") - 1));
}

// --conf names the file of the run: read, and given the first-start keys
// when empty, while the native store is never created.
TEST_F(ProgramTest, ConfOptionNamesTheSettingsFile) {
  const QString conf = home.filePath("etc/kvt.conf");
  ASSERT_TRUE(QDir().mkpath(home.filePath("etc")));
  const QString log = home.filePath("from-conf.log");
  {
    QSettings settings(conf, QSettings::IniFormat);
    settings.setValue("logFile", log);
  }
  start({"-nw", "--conf", conf});
  ASSERT_TRUE(process.waitForFinished(10000));
  EXPECT_EQ(process.exitCode(), 0);
  EXPECT_TRUE(kvttest::readFile(log).endsWith(" ============ Start KVT ============\n"));
  EXPECT_FALSE(QFile::exists(configFile()));
  // The file already had a key, so the first-start defaults were not added to it.
  EXPECT_EQ(QSettings(conf, QSettings::IniFormat).allKeys(), QStringList{"logFile"});

  // This file does not exist yet, which counts as an empty store: the program creates it with the
  // eleven default keys. The "=" form and the switch at the end are tried along the way.
  const QString empty = home.filePath("etc/empty.conf");
  start({"--conf=" + empty, "-nw"});
  ASSERT_TRUE(process.waitForFinished(10000));
  EXPECT_EQ(process.exitCode(), 0);
  EXPECT_EQ(QSettings(empty, QSettings::IniFormat).allKeys().size(), 11);
  EXPECT_FALSE(QFile::exists(configFile()));
}

// Standard error without the lines of the toolkit, which only a developer needs.
QByteArray programLines(const QByteArray& err) {
  QByteArray lines;
  // The text behind the last line break is an empty piece, dropped like blank lines are. Lines
  // that are kept get their line break back, so the result is either empty or ends with one.
  for (const QByteArray& line : err.split('\n')) {
    if (!line.isEmpty() && !line.startsWith("QStandardPaths:")) {
      lines += line + '\n';
    }
  }
  return lines;
}

// Without "logFile" nobody would see the log: its lines go to standard error,
// with their time stamps; with a log file they go there only.
TEST_F(ProgramTest, LogLinesGoToStandardErrorWithoutLogFile) {
  // Nobody listens on this port, so the stream's first attempt fails and gives a log line whose
  // text is known.
  const int port = kvttest::freePort();
  const QVariantMap settings = {
      {"mountPoints", QStringList{QString("//u:p@127.0.0.1:%1/NOWHERE ZERO 50 8 no").arg(port)}}};
  const QString stamp = QStringLiteral("\\d\\d-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d ");
  // The stamp pattern is put in at both places of %1. Anchored at both ends, the expression allows
  // these two lines, in this order, and nothing else.
  const QRegularExpression expected(QStringLiteral("^%1============ Start KVT ============\\n"
                                                   "%1NOWHERE: initRun failed, reconnecting\\n$")
                                        .arg(stamp));
  const QString log = home.filePath("kvt.log");
  // The round without a log file has to come first: kvt.log stays after the other round, and the
  // check that no file was written would then fail.
  for (const bool withLogFile : {false, true}) {
    SCOPED_TRACE(withLogFile ? "with log file" : "without log file");
    QVariantMap values = settings;
    // The key is set in both rounds, because writeConfig does not remove what an earlier round
    // left in the file. An empty value counts as no log file.
    values["logFile"] = withLogFile ? log : QString();
    writeConfig(values);
    start({"-nw"});
    // Waiting is expected to time out: the program keeps reconnecting, and the time lets the first
    // attempt fail and be logged before the signal.
    EXPECT_FALSE(process.waitForFinished(1500));
    ::kill(process.processId(), SIGINT);
    ASSERT_TRUE(process.waitForFinished(5000));
    const QString err = QString::fromLocal8Bit(programLines(process.readAllStandardError()));
    const QString file = QString::fromLocal8Bit(kvttest::readFile(log));
    EXPECT_TRUE(expected.match(withLogFile ? file : err).hasMatch()) << err.toStdString();
    // The lines must not appear in both places, so the one not expected has to be empty.
    EXPECT_TRUE((withLogFile ? err : file).isEmpty()) << err.toStdString();
  }
}

// Each problem of the configuration that would leave a run without window
// silent gives one line on standard error.
TEST_F(ProgramTest, ConfigurationProblemsAreNamedOnStandardError) {
  const QString noDirectory = home.filePath("missing");
  const QString plainFile = home.filePath("plain");
  // Creates an empty file; the temporary QFile closes it at the end of the statement.
  ASSERT_TRUE(QFile(plainFile).open(QIODevice::WriteOnly));
  struct Case {
    const char* what;
    QVariantMap settings;
    QString line;  // the line expected; the time stamp of a log line is left out
  };
  // %1 stands for the path of the settings file, filled in below; lines without it keep their
  // text. Entries are counted from 0, and the fields are what blanks separate, so "//u:p@h:1/B"
  // has one. The last two lines begin with a blank because they are log lines, where the stamp
  // stands in front.
  const Case cases[] = {
      {"no entry",
       {{"rnxIntr", "1 day"}},
       "kvt: no usable mount point in %1: \"mountPoints\" has no entry"},
      {"short entries",
       {{"mountPoints", QStringList{"//u:p@h:1/A RTCM_3.0 50 8", "//u:p@h:1/B"}}},
       "kvt: no usable mount point in %1: entry 0 has 4 of the five fields; entry 1 has 1 of the "
       "five fields"},
      {"unknown keys",
       {{"rnxpath", "/tmp"}, {"outfile", "x"}},
       "kvt: unknown keys in %1: outfile, rnxpath"},
      {"log file",
       {{"logFile", noDirectory + "/kvt.log"}},
       "kvt: cannot open log file " + noDirectory + "/kvt.log: No such file or directory"},
      {"missing ephPath",
       {{"ephPath", noDirectory}},
       " Navigation files: directory " + noDirectory + " does not exist"},
      {"ephPath not a directory",
       {{"ephPath", plainFile}},
       " Navigation files: directory " + plainFile + " is not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // writeConfig only adds keys, so the settings of the case before, and the defaults written by
    // its run, have to go first.
    QFile::remove(configFile());
    writeConfig(c.settings);
    start({"-nw"});
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitCode(), 0);
    const QByteArray err = programLines(process.readAllStandardError());
    const QByteArray line = c.line.arg(configFile()).toLocal8Bit() + '\n';
    // Searched for within the output, as other lines may be there, but it has to occur exactly
    // once: a problem is neither passed over nor repeated.
    EXPECT_EQ(err.count(line), 1) << err.toStdString();
  }
}

// A stream whose caster is not there keeps the program reconnecting until Ctrl-C.
TEST_F(ProgramTest, SigintEndsTheRunWithinOneSecond) {
  const int port = kvttest::freePort();
  writeConfig(
      {{"mountPoints", QStringList{QString("//u:p@127.0.0.1:%1/NOWHERE ZERO 50 8 no").arg(port),
                                   QString("//u:p@127.0.0.1:%1/NOWHERE2 ZERO 50 8 no").arg(port)}},
       {"rnxPath", home.path()}});
  start({"-nw"});
  // Let both threads start and fail their first attempt.
  EXPECT_FALSE(process.waitForFinished(1500));
  // Started after the wait, so it measures only the end of the run. Two signals follow each other
  // at once, and the second must not cut short the orderly end that the first began.
  QElapsedTimer timer;
  timer.start();
  ::kill(process.processId(), SIGINT);
  ::kill(process.processId(), SIGINT);
  // The limit is longer than the second allowed, so a slow end is reported with its time below and
  // not as a run that never ended.
  ASSERT_TRUE(process.waitForFinished(5000));
  const qint64 elapsed = timer.elapsed();
  EXPECT_LT(elapsed, 1000);
  // A process that a signal kills is reported as a crash exit. A normal exit with code 0 shows
  // that the program caught the signal and left by itself.
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 0);
  const QByteArray out = process.readAllStandardOutput();
  EXPECT_TRUE(out.contains("Program Interrupted by Ctrl-C\n")) << out.toStdString();
  EXPECT_TRUE(out.contains("kvtApp::slotQuit\n")) << out.toStdString();
}

// Streams start 100 ms apart; meanwhile the program serves its port and
// honours Ctrl-C. Each stream whose caster is not there logs one line when it
// starts and fails.
TEST_F(ProgramTest, DuringAStartOfManyStreamsThePortServesAndSigintEndsIt) {
  // At 100 ms from one stream to the next, 100 streams keep the program starting for longer than
  // the steps below need.
  constexpr int streams = 100;  // ten seconds of start
  const int nowhere = kvttest::freePort();
  const int outPort = kvttest::freePort();
  QStringList entries;
  // The number is padded to three digits, which gives the mount points M000 to M099, each with a
  // name of its own.
  for (int i = 0; i < streams; ++i) {
    entries << QString("//u:p@127.0.0.1:%1/M%2 RTCM_3.0 50 8 no")
                   .arg(nowhere)
                   .arg(i, 3, 10, QChar('0'));
  }
  const QString log = home.path() + "/kvt.log";
  writeConfig({{"mountPoints", entries}, {"outPort", QString::number(outPort)}, {"logFile", log}});
  start({"-nw"});
  // Counts the streams started so far by the line each one logs when its first attempt fails. The
  // log is read afresh on each call.
  const auto started = [&]() {
    return int(kvttest::readFile(log).count(": initRun failed, reconnecting"));
  };

  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(client, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(quint16(outPort));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The program needs a moment before it listens, so refused attempts are repeated for up to five
  // seconds.
  ASSERT_TRUE(kvttest::waitUntil(
      [&]() { return ::connect(client, (sockaddr*)&address, sizeof(address)) == 0; }, 5000));
  // A connection can succeed as soon as the port listens, before the program has taken it up. Only
  // the log line shows that the program really served it.
  ASSERT_TRUE(kvttest::waitUntil(
      [&]() { return kvttest::readFile(log).contains("New Connection # 1"); }, 5000))
      << kvttest::readFile(log).toStdString();
  const int startedWhenAccepted = started();
  // Fewer than 50 of the 100 streams may have started by now. Were connections taken up only after
  // the start, all of them would have.
  EXPECT_LT(startedWhenAccepted, streams / 2) << "accepted while the streams start";

  ::kill(process.processId(), SIGINT);
  ASSERT_TRUE(process.waitForFinished(5000));
  EXPECT_EQ(process.exitCode(), 0);
  EXPECT_TRUE(process.readAllStandardOutput().contains("kvtApp::slotQuit\n"));
  // Counted again after the program has ended, so the log is final. Had the start run on to its
  // end first, the count would be near 100.
  EXPECT_LT(started(), streams / 2) << "no stream started after Ctrl-C";
  // The port closed with the program: the client reads its end.
  char byte;
  // A result of 0 means that the other side closed in good order. Data would give 1 and a broken
  // connection -1.
  EXPECT_EQ(::recv(client, &byte, 1, 0), 0);
  ::close(client);
}

// Services are stopped with SIGTERM; a closing terminal sends SIGHUP.
TEST_F(ProgramTest, SigtermAndSighupEndTheRunLikeSigint) {
  const int port = kvttest::freePort();
  // One run for each signal, as the program ends with it. The trace names the signal by its
  // number.
  for (const int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    writeConfig({{"mountPoints",
                  QStringList{QString("//u:p@127.0.0.1:%1/NOWHERE ZERO 50 8 no").arg(port)}}});
    start({"-nw"});
    // Gives the program time to set up its handling of signals, and shows that it does not end
    // without one.
    EXPECT_FALSE(process.waitForFinished(1000));
    ::kill(process.processId(), signal);
    ASSERT_TRUE(process.waitForFinished(5000));
    // Left to their default action, both signals would kill the process and this would be a crash
    // exit. The line from slotQuit shows that they take the same way out as Ctrl-C.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(process.readAllStandardOutput().contains("kvtApp::slotQuit\n"));
  }
}

}  // namespace
