// The program started as a user would: command line, first start, log line,
// Ctrl-C.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <csignal>

#include "kvtversion.h"
#include "testsupport.h"

namespace {

class ProgramTest : public ::testing::Test {
 protected:
  QString configFile() const { return home.path() + "/.config/FZA/FZA_NTRIP_Client.conf"; }

  QProcessEnvironment environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.remove("XDG_CONFIG_HOME");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    return env;
  }

  void writeConfig(const QVariantMap& values) {
    QSettings settings(configFile(), QSettings::IniFormat);
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
      settings.setValue(it.key(), it.value());
    }
  }

  QProcess* start(const QStringList& args) {
    process.setProcessEnvironment(environment());
    process.start(KVT_PROGRAM, args);
    EXPECT_TRUE(process.waitForStarted(5000));
    return &process;
  }

  QTemporaryDir home;
  QProcess process;
};

TEST_F(ProgramTest, FirstStartWritesDefaultsAndExitsWithoutStreams) {
  start({"-nw"});
  ASSERT_TRUE(process.waitForFinished(10000));
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 0);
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
    EXPECT_TRUE(c.out.isEmpty() ? out.isEmpty() : out.startsWith(c.out)) << out.toStdString();
    EXPECT_TRUE(c.err.isEmpty() ? err.isEmpty() : err.startsWith(c.err)) << err.toStdString();
    EXPECT_EQ(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList());
  }
}

TEST_F(ProgramTest, NoWindowSwitchIsRecognisedAfterOtherArguments) {
  const QString log = home.filePath("kvt.log");
  writeConfig({{"logFile", log}});
  start({"-style", "fusion", "-nw"});
  ASSERT_TRUE(process.waitForFinished(10000));
  EXPECT_EQ(process.exitCode(), 0);
  const QByteArray content = kvttest::readFile(log);
  EXPECT_TRUE(content.endsWith(" ============ Start KVT ============\n")) << content.toStdString();
  EXPECT_EQ(content.count('\n'), 1);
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
  EXPECT_EQ(QSettings(conf, QSettings::IniFormat).allKeys(), QStringList{"logFile"});

  const QString empty = home.filePath("etc/empty.conf");
  start({"--conf=" + empty, "-nw"});
  ASSERT_TRUE(process.waitForFinished(10000));
  EXPECT_EQ(process.exitCode(), 0);
  EXPECT_EQ(QSettings(empty, QSettings::IniFormat).allKeys().size(), 11);
  EXPECT_FALSE(QFile::exists(configFile()));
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
  QElapsedTimer timer;
  timer.start();
  ::kill(process.processId(), SIGINT);
  ::kill(process.processId(), SIGINT);
  ASSERT_TRUE(process.waitForFinished(5000));
  const qint64 elapsed = timer.elapsed();
  EXPECT_LT(elapsed, 1000);
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 0);
  const QByteArray out = process.readAllStandardOutput();
  EXPECT_TRUE(out.contains("Program Interrupted by Ctrl-C\n")) << out.toStdString();
  EXPECT_TRUE(out.contains("kvtApp::slotQuit\n")) << out.toStdString();
}

TEST_F(ProgramTest, SigtermEndsTheRunLikeSigint) {
  const int port = kvttest::freePort();
  writeConfig(
      {{"mountPoints", QStringList{QString("//u:p@127.0.0.1:%1/NOWHERE ZERO 50 8 no").arg(port)}}});
  start({"-nw"});
  EXPECT_FALSE(process.waitForFinished(1000));
  ::kill(process.processId(), SIGTERM);
  ASSERT_TRUE(process.waitForFinished(5000));
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 0);
  EXPECT_TRUE(process.readAllStandardOutput().contains("kvtApp::slotQuit\n"));
}

}  // namespace
