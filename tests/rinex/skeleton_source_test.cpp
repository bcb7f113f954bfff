// The writer's rules for the public skeleton, with a skeleton source in place
// of the network: the header made from it, one download per UTC day, one more
// try with a fresh source-table, what a failed attempt leaves, and a download
// that takes its time.
#include <atomic>
#include <optional>

#include "golden.h"
#include "kvtpublicskeleton.h"
#include "kvtrequestwait.h"
#include "skeletonfixture.h"

namespace {

// What kvtSkeletonReader takes from a server's answer.
kvtSkeletonReader readerOf(int rinexVersion, const QByteArray& text) {
  kvtSkeletonReader reader(rinexVersion);
  qsizetype from = 0;
  while (from < text.size()) {
    const qsizetype end = text.indexOf('\n', from);
    const qsizetype next = end < 0 ? text.size() : end + 1;
    if (!reader.addLine(text.mid(from, next - from))) {
      break;
    }
    from = next;
  }
  return reader;
}

// Answers like a skeleton server, without network, and records every call.
class ScriptedSource {
 public:
  // A server's answer (HTTP status and header included) or no answer at all,
  // once with the cached and once with a fresh source-table.
  std::optional<QByteArray> withCachedTable;
  std::optional<QByteArray> withFreshTable;

  void answer(const std::optional<QByteArray>& text) { withCachedTable = withFreshTable = text; }

  QList<bool> freshTables;  // freshTable of every call, in order
  QList<QUrl> mountPoints;
  QList<int> versions;

  kvtSkeletonSource source() {
    return [this](const QUrl& mountPoint, int rinexVersion, bool freshTable) {
      freshTables << freshTable;
      mountPoints << mountPoint;
      versions << rinexVersion;
      const std::optional<QByteArray>& text = freshTable ? withFreshTable : withCachedTable;
      if (!text) {
        return std::optional<kvtSkeletonReader>();
      }
      return std::optional<kvtSkeletonReader>(readerOf(rinexVersion, *text));
    };
  }

  // The calls since the last look, as "c" (cached table) and "f" (fresh table).
  QString takeCalls() {
    QString calls;
    for (const bool fresh : freshTables) {
      calls += fresh ? QLatin1Char('f') : QLatin1Char('c');
    }
    freshTables.clear();
    return calls;
  }
};

QByteArray served(const QByteArray& body) {
  return "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + body;
}

QByteArray publicSkeleton() {
  return served(kvttest::readFile(kvttest::dataPath(QStringLiteral("rinex/moun.skl"))));
}

// A download that goes on until it is released or stopped, like one from a
// caster that trickles its source-table.
class HeldSource {
 public:
  std::atomic<bool> released{false};
  std::atomic<int> started{0};
  std::atomic<int> running{0};

  kvtSkeletonSource source() {
    return [this](const QUrl&, int rinexVersion, bool) {
      ++started;
      ++running;
      while (!released.load() && kvtWait::sleep(5)) {
      }
      std::optional<kvtSkeletonReader> answer;
      if (released.load()) {
        answer = readerOf(rinexVersion, publicSkeleton());
      }
      --running;
      return answer;
    };
  }
};

const QByteArray notFound = "HTTP/1.0 404 File not found\r\n\r\n<html>Nothing</html>\n";

class SkeletonSourceTest : public PublicSkeletonTest {
 protected:
  std::unique_ptr<kvtRinex> scriptedWriter(const QString& host = QStringLiteral("127.0.0.1")) {
    auto rinex = writer(host, 2101, "MOUN0");
    rinex->setSkeletonSource(scripted.source());
    return rinex;
  }

  static bool hasDefaultHeader(const QByteArray& file) {
    return file.contains("unknown             unknown") && !hasSkeleton(file);
  }

  ScriptedSource scripted;
};

TEST_F(SkeletonSourceTest, HeaderFromTheSkeletonOfTheSource) {
  for (const int version : {2, 3}) {
    configure(version == 3 ? 2 : 0);
    scripted.answer(publicSkeleton());
    // The version 3 reference was written for a writer of host localhost.
    auto rinex =
        scriptedWriter(version == 3 ? QStringLiteral("localhost") : QStringLiteral("127.0.0.1"));
    const QByteArray file = writeFileAt(*rinex, utc(2008, 4, 15, 12, 37, 5));
    expectGolden(file, version == 3 ? "file_public_300.txt" : "file_public_211.txt");
    expectReadable(file);
    EXPECT_EQ(scripted.takeCalls().toStdString(), "c");
    ASSERT_EQ(scripted.versions.size(), 1);
    EXPECT_EQ(scripted.versions.takeFirst(), version);
    EXPECT_EQ(scripted.mountPoints.takeFirst().toString().toStdString(),
              (version == 3 ? "http://localhost:2101/MOUN0" : "http://127.0.0.1:2101/MOUN0"));
  }
}

TEST_F(SkeletonSourceTest, OneDownloadPerUtcDay) {
  configure(0);
  scripted.answer(publicSkeleton());
  auto rinex = scriptedWriter();
  kvtClock::setFixed(utc(2008, 4, 16, 0, 0, 0));
  EXPECT_TRUE(hasSkeleton(writeFileAt(*rinex, utc(2008, 4, 15, 12, 37))));
  EXPECT_EQ(scripted.takeCalls().toStdString(), "c");

  // Later files of the same UTC day keep the skeleton without asking.
  scripted.answer(notFound);
  kvtClock::setFixed(utc(2008, 4, 16, 23, 59, 59));
  EXPECT_TRUE(hasSkeleton(writeFileAt(*rinex, utc(2008, 4, 15, 12, 45))));
  EXPECT_TRUE(hasSkeleton(writeFileAt(*rinex, utc(2008, 4, 15, 13, 0))));
  EXPECT_EQ(scripted.takeCalls().toStdString(), "");

  // The next UTC day asks again: not found with the cached table nor with a
  // fresh one, so the default header is used.
  kvtClock::setFixed(utc(2008, 4, 17, 0, 0, 0));
  const QByteArray failed = writeFileAt(*rinex, utc(2008, 4, 15, 13, 15));
  EXPECT_TRUE(hasDefaultHeader(failed));
  expectReadable(failed);
  EXPECT_EQ(scripted.takeCalls().toStdString(), "cf");

  // Every later file asks again, with the cached table only, until one succeeds.
  EXPECT_TRUE(hasDefaultHeader(writeFileAt(*rinex, utc(2008, 4, 15, 13, 30))));
  EXPECT_EQ(scripted.takeCalls().toStdString(), "c");
  scripted.answer(publicSkeleton());
  EXPECT_TRUE(hasSkeleton(writeFileAt(*rinex, utc(2008, 4, 15, 13, 45))));
  EXPECT_TRUE(hasSkeleton(writeFileAt(*rinex, utc(2008, 4, 15, 14, 0))));
  EXPECT_EQ(scripted.takeCalls().toStdString(), "c");

  // That success with the cached table allows a fresh one again on the next failure.
  scripted.answer(notFound);
  kvtClock::setFixed(utc(2008, 4, 18, 6, 0, 0));
  EXPECT_TRUE(hasDefaultHeader(writeFileAt(*rinex, utc(2008, 4, 15, 14, 15))));
  EXPECT_EQ(scripted.takeCalls().toStdString(), "cf");
}

TEST_F(SkeletonSourceTest, FreshTableFindsWhatTheCachedOneMissed) {
  configure(0);
  // The cached table knows no skeleton directory; the fresh one does.
  scripted.withCachedTable = std::nullopt;
  scripted.withFreshTable = publicSkeleton();
  auto rinex = scriptedWriter();
  EXPECT_TRUE(hasSkeleton(writeFileAt(*rinex, utc(2008, 4, 15, 12, 37))));
  EXPECT_EQ(scripted.takeCalls().toStdString(), "cf");
  EXPECT_TRUE(hasSkeleton(writeFileAt(*rinex, utc(2008, 4, 15, 12, 45))));
  EXPECT_EQ(scripted.takeCalls().toStdString(), "");

  // The fresh table was tried once: the next day's failure keeps to the cache.
  scripted.answer(notFound);
  kvtClock::setFixed(utc(2008, 4, 17, 0, 0, 5));
  EXPECT_TRUE(hasDefaultHeader(writeFileAt(*rinex, utc(2008, 4, 15, 13, 0))));
  EXPECT_EQ(scripted.takeCalls().toStdString(), "c");
}

TEST_F(SkeletonSourceTest, WhatAFailedAttemptLeaves) {
  configure(0);
  scripted.answer(publicSkeleton());
  auto rinex = scriptedWriter();
  EXPECT_TRUE(hasSkeleton(writeFileAt(*rinex, utc(2008, 4, 15, 12, 37))));
  EXPECT_EQ(scripted.takeCalls().toStdString(), "c");

  // Nobody could be asked: the skeleton of the last download is used again.
  scripted.answer(std::nullopt);
  kvtClock::setFixed(utc(2008, 4, 17, 0, 0, 5));
  EXPECT_TRUE(hasSkeleton(writeFileAt(*rinex, utc(2008, 4, 15, 12, 45))));
  EXPECT_EQ(scripted.takeCalls().toStdString(), "cf");

  // An answer cut short before END OF HEADER: the default header.
  QByteArray skeleton = publicSkeleton();
  scripted.answer(skeleton.left(skeleton.indexOf("END OF HEADER")));
  EXPECT_TRUE(hasDefaultHeader(writeFileAt(*rinex, utc(2008, 4, 15, 13, 0))));
  EXPECT_EQ(scripted.takeCalls().toStdString(), "c");

  // A whole header without MARKER NAME is used, but counts as a failure.
  scripted.answer(skeleton.replace("MARKER NAME", "MARKER NUMBER"));
  const QByteArray unnamed = writeFileAt(*rinex, utc(2008, 4, 15, 13, 15));
  EXPECT_TRUE(unnamed.contains("Skeleton of the network centre"));
  EXPECT_FALSE(unnamed.contains("MARKER NAME"));
  EXPECT_TRUE(hasSkeleton(writeFileAt(*rinex, utc(2008, 4, 15, 13, 30))));
  EXPECT_EQ(scripted.takeCalls().toStdString(), "cc");
}

TEST_F(SkeletonSourceTest, PersonalSkeletonComesFirst) {
  configure(0);
  QFile personal(QDir(rnxDir.path()).filePath(QStringLiteral("MOUN.skl")));
  ASSERT_TRUE(personal.open(QIODevice::WriteOnly));
  personal.write(
      "     2.11           OBSERVATION DATA    M (MIXED)           RINEX VERSION / TYPE\n"
      "PERS                                                        MARKER NAME\n"
      "                                                            END OF HEADER\n");
  personal.close();
  scripted.answer(publicSkeleton());
  auto rinex = scriptedWriter();
  const QByteArray file = writeFileAt(*rinex, utc(2008, 4, 15, 12, 37));
  EXPECT_TRUE(file.contains("PERS        "));
  EXPECT_FALSE(hasSkeleton(file));
  EXPECT_EQ(scripted.takeCalls().toStdString(), "");
}

TEST_F(SkeletonSourceTest, ADownloadHoldsNeitherTheStreamNorTheEndOfTheRun) {
  configure(0);
  HeldSource held;
  auto rinex = writer(QStringLiteral("127.0.0.1"), 2101, "MOUN0");
  rinex->setSkeletonSource(held.source());
  rinex->setSkeletonWait(200);

  // The file starts without the skeleton that is still on its way ...
  EXPECT_TRUE(hasDefaultHeader(writeFileAt(*rinex, utc(2008, 4, 15, 12, 37, 5))));
  EXPECT_EQ(held.running.load(), 1);
  // ... which serves the next file once it has come, without a second download.
  held.released = true;
  ASSERT_TRUE(kvttest::waitUntil([&]() { return held.running.load() == 0; }, 5000));
  EXPECT_TRUE(hasSkeleton(writeFileAt(*rinex, utc(2008, 4, 15, 12, 45))));
  EXPECT_EQ(held.started.load(), 1);

  // The next UTC day's download is held up: meanwhile the last skeleton serves.
  held.released = false;
  kvtClock::setFixed(utc(2008, 4, 17, 0, 0, 5));
  EXPECT_TRUE(hasSkeleton(writeFileAt(*rinex, utc(2008, 4, 15, 13, 0))));
  EXPECT_EQ(held.started.load(), 2);
  EXPECT_EQ(held.running.load(), 1);

  // The end of the run stops the download and still writes the held epoch.
  const QString last = rinex->currentFileName();
  rinex.reset();
  EXPECT_EQ(held.running.load(), 0);
  EXPECT_EQ(kvttest::readFile(last).count("\n 08 04 15 13 00 "), 2);
}

}  // namespace
