// The program without window against a real caster: two "ZERO" streams
// whose raw files hold exactly the bytes the caster sent.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>

#include "ntripcaster.h"
#include "testsupport.h"

namespace {

// Applied separately to the program start, the poll for the two files and the program exit, so a
// failing run can take up to about three times this long.
constexpr int patienceMs = 30000;

// Returns a path only when exactly one file matches. No match and several matches both give an
// empty string, so a stray second file keeps the poll in the test waiting until its patience runs
// out.
QString onlyFile(const QDir& dir, const QString& pattern) {
  const QStringList files = dir.entryList({pattern}, QDir::Files);
  return files.size() == 1 ? dir.filePath(files[0]) : QString();
}

TEST(NoWindow, TwoZeroStreamsWriteTheCastersBytes) {
  const QString recording = kvttest::dataPath(QStringLiteral("streams/oemv-1004.rtcm3"));
  kvttest::NtripCaster caster;
  ASSERT_TRUE(caster.start({recording, QStringLiteral("TEST"), QStringLiteral("user"),
                            QStringLiteral("pass"), 10, 0, 2000}))
      << caster.error().toStdString();

  // The program's own home with its settings file.
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QDir out(home.path());
  const QString url = caster.entryUrl(QStringLiteral("user"), QStringLiteral("pass"));
  {
    // QSettings writes its file at the latest when it is destroyed, so this block has to close
    // before the program starts and reads it.
    QSettings settings(home.filePath(QStringLiteral(".config/FZA/FZA_NTRIP_Client.conf")),
                       QSettings::IniFormat);
    // The same entry twice: the second stream must get a name of its own, and the test looks for
    // TEST_* and TES1_*.
    settings.setValue(QStringLiteral("mountPoints"),
                      QStringList{url + QStringLiteral(" ZERO 50.09 8.66 no"),
                                  url + QStringLiteral(" ZERO 50.09 8.66 no")});
    settings.setValue(QStringLiteral("rnxPath"), home.path());
    settings.setValue(QStringLiteral("logFile"), home.filePath(QStringLiteral("kvt.log")));
    settings.setValue(QStringLiteral("adviseFail"), QStringLiteral("15"));
  }

  QProcess kvt;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("HOME"), home.path());
  // QSettings prefers XDG_CONFIG_HOME to HOME, so a value inherited from the tester's session
  // would lead the program away from the file written above.
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
  kvt.setProcessEnvironment(environment);
  kvt.setWorkingDirectory(home.path());
  kvt.start(QStringLiteral(KVT_PROGRAM), {QStringLiteral("-nw")});
  ASSERT_TRUE(kvt.waitForStarted(patienceMs));

  const QByteArray served = kvttest::readFile(recording);
  QString first;
  QString second;
  for (int waited = 0; waited < patienceMs; waited += 50) {
    first = onlyFile(out, QStringLiteral("TEST_*"));
    second = onlyFile(out, QStringLiteral("TES1_*"));
    // At least, not exactly, the served size: a file that grew too long also ends the poll, and
    // the comparison of contents below then reports it.
    if (!first.isEmpty() && !second.isEmpty() && QFileInfo(first).size() >= served.size() &&
        QFileInfo(second).size() >= served.size()) {
      break;
    }
    QThread::msleep(50);
  }
  ::kill(pid_t(kvt.processId()), SIGINT);
  ASSERT_TRUE(kvt.waitForFinished(patienceMs));
  // A process that SIGINT kills by its default action counts as a crash, so a normal exit shows
  // that the program handled the signal.
  EXPECT_EQ(kvt.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(kvt.exitCode(), 0);
  EXPECT_TRUE(kvt.readAllStandardOutput().contains("Program Interrupted by Ctrl-C"));

  ASSERT_FALSE(first.isEmpty());
  ASSERT_FALSE(second.isEmpty());
  EXPECT_EQ(kvttest::readFile(first), served);
  EXPECT_EQ(kvttest::readFile(second), served);
  const QByteArray log = kvttest::readFile(home.filePath(QStringLiteral("kvt.log")));
  EXPECT_TRUE(log.contains(" ============ Start KVT ============\n")) << log.constData();
  EXPECT_TRUE(log.contains(" Get Data: TEST in original format\n")) << log.constData();
  EXPECT_TRUE(log.contains(" Get Data: TES1 in original format\n")) << log.constData();
}

}  // namespace
