// Raw pass-through files: bytes unchanged, one file per UTC day.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "kvtutils.h"
#include "kvtzerodecoder.h"
#include "testsupport.h"

namespace {

// Feeds bytes to kvtZeroDecoder under a fixed clock and compares the files it leaves in a
// temporary directory. Each test calls configure before it builds a decoder, then calls Decode and
// reads the file named from the stream id and the UTC date as yymmdd. Moving the clock between
// calls stands for a new day, and building a second decoder stands for a restart. The clock and
// the settings are shared beyond the test, so SetUp fixes the clock and TearDown resets it.
class ZeroDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kvtClock::setFixed(QDateTime(QDate(2008, 4, 15), QTime(23, 59, 59, 900), Qt::UTC));
  }
  void TearDown() override { kvtClock::reset(); }
  // The default is a null QVariant, so a test that omits rnxAppend runs without a value for it.
  void configure(const QString& rnxPath, const QVariant& rnxAppend = QVariant()) {
    kvttest::resetSettings(
        {{QStringLiteral("rnxPath"), rnxPath}, {QStringLiteral("rnxAppend"), rnxAppend}});
  }
  QTemporaryDir dir;
};

TEST_F(ZeroDecoderTest, BytesLandUnchangedAndFileChangesAtUtcMidnight) {
  configure(dir.path());
  // All 256 byte values, so a stop at zero or a translation of line ends would show.
  QByteArray all;
  for (int i = 0; i < 256; ++i) {
    all += char(i);
  }
  kvtZeroDecoder decoder(QStringLiteral("MOUN0"));
  EXPECT_EQ(decoder.Decode(all.data(), all.size()), 0);
  EXPECT_TRUE(decoder.obsList.isEmpty());
  // 200 ms later but on the next UTC day; the same decoder has to notice the change during Decode.
  kvtClock::setFixed(QDateTime(QDate(2008, 4, 16), QTime(0, 0, 0, 100), Qt::UTC));
  QByteArray next("after midnight");
  EXPECT_EQ(decoder.Decode(next.data(), next.size()), 0);

  // The decoder is still alive here, so its bytes must have reached the file without waiting for
  // its destructor.
  EXPECT_EQ(kvttest::readFile(dir.filePath(QStringLiteral("MOUN0_080415"))), all);
  EXPECT_EQ(kvttest::readFile(dir.filePath(QStringLiteral("MOUN0_080416"))), next);
}

TEST_F(ZeroDecoderTest, TrailingSeparatorAndRestartTruncates) {
  configure(dir.path() + QLatin1Char('/'));
  {
    kvtZeroDecoder decoder(QStringLiteral("MOUN0"));
    // The name is known before the first Decode, and the trailing slash is not doubled.
    EXPECT_EQ(decoder.currentFileName(), dir.path() + QStringLiteral("/MOUN0_080415"));
    QByteArray first("first run");
    decoder.Decode(first.data(), first.size());
  }
  kvtZeroDecoder again(QStringLiteral("MOUN0"));
  QByteArray second("second");
  again.Decode(second.data(), second.size());
  // Overwriting without truncation would leave "secondrun", the tail of the longer first text.
  EXPECT_EQ(kvttest::readFile(dir.filePath(QStringLiteral("MOUN0_080415"))), second);
}

TEST_F(ZeroDecoderTest, RestartAppendsWhenRnxAppendIsChecked) {
  // 2 is the value of Qt::Checked.
  configure(dir.path(), 2);
  for (const char* text : {"one", "two"}) {
    kvtZeroDecoder decoder(QStringLiteral("MOUN0"));
    QByteArray bytes(text);
    decoder.Decode(bytes.data(), bytes.size());
  }
  EXPECT_EQ(kvttest::readFile(dir.filePath(QStringLiteral("MOUN0_080415"))), QByteArray("onetwo"));
}

TEST_F(ZeroDecoderTest, StreamIdCannotLeaveTheDirectory) {
  // The output directory lies one level down, so a file written through "../" would land in dir,
  // where the test can look for it.
  const QString inner = dir.filePath(QStringLiteral("raw"));
  QDir().mkpath(inner);
  configure(inner);
  kvtZeroDecoder decoder(QStringLiteral("../escape"));
  QByteArray bytes("x");
  decoder.Decode(bytes.data(), bytes.size());
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("escape_080415"))));
  // Two dots and the slash each become an underscore.
  EXPECT_EQ(QDir(inner).entryList(QDir::Files), QStringList{QStringLiteral("___escape_080415")});
}

// The bytes are lost, but each file that cannot be opened is said once.
TEST_F(ZeroDecoderTest, FileThatCannotBeOpenedIsReportedOncePerDay) {
  const QString missing = dir.filePath(QStringLiteral("missing"));
  configure(missing);
  // Declared before the decoder, whose callback refers to it, so it is destroyed after the
  // decoder.
  QList<QByteArray> lines;
  kvtZeroDecoder decoder(QStringLiteral("MOUN0"),
                         [&lines](const QByteArray& msg) { lines << msg; });
  QByteArray bytes("lost");
  EXPECT_EQ(decoder.Decode(bytes.data(), bytes.size()), 0);
  EXPECT_EQ(decoder.Decode(bytes.data(), bytes.size()), 0);
  // A new day means a new file name, and so a second report.
  kvtClock::setFixed(QDateTime(QDate(2008, 4, 16), QTime(0, 0, 1), Qt::UTC));
  EXPECT_EQ(decoder.Decode(bytes.data(), bytes.size()), 0);
  EXPECT_EQ(lines, QList<QByteArray>({"MOUN0: cannot open raw file " + QFile::encodeName(missing) +
                                          "/MOUN0_080415: No such file or directory",
                                      "MOUN0: cannot open raw file " + QFile::encodeName(missing) +
                                          "/MOUN0_080416: No such file or directory"}));
  EXPECT_FALSE(QFileInfo::exists(missing));
}

}  // namespace
