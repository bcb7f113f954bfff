// Stream ids: unique among the configured entries.
#include <gtest/gtest.h>

#include <QSet>

#include "kvtgetthread.h"
#include "kvtstreamid.h"
#include "testsupport.h"

namespace {

// Checks how stream ids are derived from mount point entries. Each test builds a list of entries,
// and idsOf asks uniqueStreamId for them one by one, then requires uniqueStreamIds to give the
// same list in one call. The position in the list matters, since an id depends on the entries
// before it. The last test builds a thread to see that it arrives at the same id.
QString entry(const char* url) { return QString::fromLatin1(url) + " RTCM_3.0 50.09 8.66 no"; }

// The ids entry by entry, checked against those of all entries at once.
QList<QByteArray> idsOf(const QStringList& mountPoints) {
  QList<QByteArray> ids;
  for (int i = 0; i < mountPoints.size(); ++i) {
    // The first field is the URL; path() decodes percent sequences, so %0A is already a line feed
    // when uniqueStreamId sees it.
    const QByteArray path = QUrl(mountPoints[i].section(QLatin1Char(' '), 0, 0)).path().toLatin1();
    ids.append(uniqueStreamId(path, i, mountPoints));
  }
  EXPECT_EQ(uniqueStreamIds(mountPoints), ids);
  return ids;
}

TEST(StreamId, SameMountPointOnSeveralCasters) {
  const QStringList mountPoints = {entry("//u:p@a.example:2101/MOUN0"),
                                   entry("//u:p@b.example:2101/MOUN0"),
                                   entry("//c.example:80/MOUN0")};
  EXPECT_EQ(idsOf(mountPoints), (QList<QByteArray>{"MOUN0", "MOUN1", "MOUN2"}));
}

TEST(StreamId, TenAndMoreEarlierEntries) {
  QStringList mountPoints;
  for (int i = 0; i < 12; ++i) {
    mountPoints.append(entry("//a.example:2101/ABCD"));
  }
  const QList<QByteArray> ids = idsOf(mountPoints);
  EXPECT_EQ(ids[0], "ABCD");
  EXPECT_EQ(ids[1], "ABC1");
  EXPECT_EQ(ids[9], "ABC9");
  // The count replaces only the last character, so ten earlier entries turn ABCD into ABC plus 10,
  // one character longer.
  EXPECT_EQ(ids[10], "ABC10");
  EXPECT_EQ(ids[11], "ABC11");
}

TEST(StreamId, IdsThatStillCollideAreKeptApart) {
  // The third entry would become MOUN1 like the second.
  const QStringList mountPoints = {entry("//a.example:2101/MOUN0"), entry("//a.example:2101/MOUN1"),
                                   entry("//b.example:2101/MOUN0")};
  // One earlier MOUN0 turns the third entry into MOUN1, which is taken, so a suffix is added.
  EXPECT_EQ(idsOf(mountPoints), (QList<QByteArray>{"MOUN0", "MOUN1", "MOUN1_2"}));
}

// A line end or escape in a mount point name, raw or percent-encoded, never
// reaches the id that names the stream everywhere.
TEST(StreamId, ControlCharactersOfTheNameBecomeUnderscores) {
  const QStringList mountPoints = {entry("//a.example:2101/MO%0AUN%1B%5B2J"),
                                   entry("//b.example:2101/MO%0AUN%1B%5B2J"),
                                   entry("//c.example:2101/MO%0D%0AX")};
  // %5B is a printable bracket and stays. The second entry repeats the first, so its final J gives
  // way to 1.
  EXPECT_EQ(idsOf(mountPoints), (QList<QByteArray>{"MO_UN_[2J", "MO_UN_[21", "MO__X"}));
  EXPECT_EQ(uniqueStreamId(QByteArray("/A\tB\x9b", 5), 0, {}), "A_B_");
}

TEST(StreamId, ShortEntriesAreNotCompared) {
  const QStringList mountPoints = {QStringLiteral("//a.example:2101/MOUN0"),
                                   entry("//b.example:2101/MOUN0")};
  EXPECT_EQ(uniqueStreamId("/MOUN0", 1, mountPoints), "MOUN0");
  const QList<QByteArray> ids = uniqueStreamIds(mountPoints);
  ASSERT_EQ(ids.size(), 2);
  // QByteArray compares null and empty as equal, so only isNull can tell a missing id from an
  // empty one.
  EXPECT_TRUE(ids[0].isNull()) << "an entry of one field has no id";
  EXPECT_EQ(ids[1], "MOUN0");
}

TEST(StreamId, ManyEntriesOfFewNames) {
  QStringList mountPoints;
  for (int i = 0; i < 300; ++i) {
    // Each name occurs 100 times, and two differ only in the last digit: entry 3, the second
    // MOUN0, would become MOUN1, which entry 1 already has.
    mountPoints.append(entry(i % 3 == 0   ? "//a.example:2101/MOUN0"
                             : i % 3 == 1 ? "//b.example:2101/MOUN1"
                                          : "//c.example:2101/ABCD0"));
  }
  const QList<QByteArray> ids = idsOf(mountPoints);
  EXPECT_EQ(QSet<QByteArray>(ids.begin(), ids.end()).size(), ids.size()) << "all different";
}

TEST(StreamId, EntriesSkippedForTooFewFieldsStillCount) {
  // Four fields: start-up skips it, but it is compared all the same.
  const QStringList mountPoints = {QStringLiteral("//a.example:2101/MOUN0 RTCM_3.0 50.09 8.66"),
                                   entry("//b.example:2101/MOUN0")};
  EXPECT_EQ(uniqueStreamId("/MOUN0", 1, mountPoints), "MOUN1");
}

TEST(StreamId, EmptyPath) {
  const QStringList mountPoints = {entry("//a.example:2101"), entry("//b.example:2101")};
  // An empty name has no last character to replace.
  EXPECT_EQ(idsOf(mountPoints), (QList<QByteArray>{"", "_1"}));
}

TEST(StreamId, TheThreadTakesItsIdFromTheSettings) {
  const QStringList mountPoints = {entry("//u:p@a.example:2101/MOUN0"),
                                   entry("//u:p@b.example:2101/MOUN0")};
  // Set before the thread is constructed, which is given only its own URL and index.
  kvttest::resetSettings({{QStringLiteral("mountPoints"), mountPoints}});
  kvtGetThread second(QUrl(QStringLiteral("//u:p@b.example:2101/MOUN0")), "RTCM_3.0", "50.09",
                      "8.66", "no", 1);
  EXPECT_EQ(second.staID(), "MOUN1");
  EXPECT_FALSE(second.isRunning());
}

}  // namespace
