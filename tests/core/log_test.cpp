// The log file: time stamps, set-up by the first message, append rule.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "kvtlog.h"
#include "kvtutils.h"
#include "testsupport.h"

namespace {

// The 999 ms show that the stamp cuts the fraction off: the lines expected below say 10:00:00, not
// 10:00:01.
const QDateTime fixedTime(QDate(2026, 12, 20), QTime(10, 0, 0, 999), Qt::UTC);

// Holds the program's clock at fixedTime, so that whole lines can be compared, and lets it run
// again afterwards for the tests that follow. Each test gets a directory of its own, which goes
// away with the fixture.
class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override { kvtClock::setFixed(fixedTime); }
  void TearDown() override { kvtClock::reset(); }
  QTemporaryDir dir;
};

TEST(LogLine, StampsUtcAndStopsAtNul) {
  EXPECT_EQ(logLine(fixedTime, "============ Start KVT ============"),
            QByteArray("26-12-20 10:00:00 ============ Start KVT ============\n"));
  // The length is given because QByteArray would otherwise itself end at the NUL, and logLine
  // would have nothing to cut.
  EXPECT_EQ(logLine(fixedTime, QByteArray("abc\0def", 7)), QByteArray("26-12-20 10:00:00 abc\n"));
  EXPECT_EQ(logLine(fixedTime, QByteArray()), QByteArray("26-12-20 10:00:00 \n"));
  // A line break inside the message is kept, and the second line gets no stamp.
  EXPECT_EQ(logLine(fixedTime, "a\nb"), QByteArray("26-12-20 10:00:00 a\nb\n"));
}

TEST_F(LogFileTest, FirstMessageCreatesFileAndEveryLineIsFlushed) {
  const QString path = dir.filePath(QStringLiteral("log.txt"));
  kvttest::resetSettings({{QStringLiteral("logFile"), path}});
  kvtLogFile log;
  // Creating the object touches no file; the first write does.
  EXPECT_FALSE(QFile::exists(path));
  log.write("first");
  // The log is still open here, so the line can only be read if write has passed it on at once.
  EXPECT_EQ(kvttest::readFile(path), QByteArray("26-12-20 10:00:00 first\n"));
  // These two bytes are an incomplete UTF-8 character. They must arrive unchanged, so the message
  // may not pass through a text conversion.
  log.write(QByteArray("\xe4\xb5", 2));
  EXPECT_EQ(kvttest::readFile(path),
            QByteArray("26-12-20 10:00:00 first\n26-12-20 10:00:00 \xe4\xb5\n"));
}

TEST_F(LogFileTest, AppendOnlyWhenRnxAppendIsChecked) {
  const QString path = dir.filePath(QStringLiteral("log.txt"));
  struct Case {
    QVariant rnxAppend;
    bool kept;
  };
  // Only 2, the checked state, keeps the old content. The partial state 1 counts as off, just like
  // 0 and an empty text.
  for (const Case& c : {Case{2, true}, Case{0, false}, Case{QString(), false}, Case{1, false}}) {
    // Written anew in each round, as the round before has changed the file.
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
    old.write("old\n");
    old.close();
    kvttest::resetSettings(
        {{QStringLiteral("logFile"), path}, {QStringLiteral("rnxAppend"), c.rnxAppend}});
    // A new object for each case, because the set-up happens once, with an object's first message.
    kvtLogFile log;
    log.write("new");
    const QByteArray content = kvttest::readFile(path);
    EXPECT_EQ(content.startsWith("old\n"), c.kept) << c.rnxAppend.toString().toStdString();
    EXPECT_TRUE(content.endsWith("26-12-20 10:00:00 new\n"));
  }
}

TEST_F(LogFileTest, ExpandsEnvironmentAndIgnoresLaterSettingChanges) {
  qputenv("KVT_T_LOGDIR", dir.path().toLocal8Bit());
  kvttest::resetSettings({{QStringLiteral("logFile"), QStringLiteral("${KVT_T_LOGDIR}/log.txt")}});
  kvtLogFile log;
  log.write("one");
  // The path was settled by the first message, so "two" still goes to log.txt and other.txt is
  // never created.
  kvttest::resetSettings({{QStringLiteral("logFile"), dir.filePath(QStringLiteral("other.txt"))}});
  log.write("two");
  EXPECT_EQ(kvttest::readFile(dir.filePath(QStringLiteral("log.txt"))),
            QByteArray("26-12-20 10:00:00 one\n26-12-20 10:00:00 two\n"));
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("other.txt"))));
}

TEST_F(LogFileTest, EmptyLogFileDropsMessages) {
  kvttest::resetSettings();
  kvtLogFile log;
  log.write("dropped");
  EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

}  // namespace
