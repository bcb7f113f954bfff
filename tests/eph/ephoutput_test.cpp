// The ephemeris output: newest ephemeris per satellite, navigation files and the port.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "kvtephoutput.h"
#include "kvtnavrecord.h"
#include "kvtutils.h"
#include "rawclient.h"
#include "testsupport.h"

namespace {

// Both names are padded to the 20 columns that the program and run-by fields take in a RINEX
// header. The output and navHeaderText() get the same padded strings, so expected headers can be
// compared byte for byte.
const QString pgmName = QStringLiteral("KVT 1.5").leftJustified(20);
const QString runBy = QStringLiteral("tester").leftJustified(20);

// Builds a GPS ephemeris whose unset fields are zero through the empty braces. The week is fixed,
// so a test that needs another week overwrites gpsWeek afterwards.
gpsephemeris gpsEph(int satellite, int toc) {
  gpsephemeris ep{};
  ep.satellite = satellite;
  ep.gpsWeek = 1562;
  ep.toc = toc;
  ep.toe = toc;
  // Ties the issue number to the time and keeps it within 8 bits: toc 518400 gives 32400 % 256 =
  // 144, toc 525600 gives 32850 % 256 = 82.
  ep.iode = toc / 16 % 256;
  ep.sqrtA = 5153.6;
  // Makes the clock term depend on the satellite, so the records of two satellites differ in more
  // than their number.
  ep.af0 = 1.0e-4 * satellite;
  return ep;
}

// Builds a GLONASS ephemeris. The slot goes into almanacNumber, and only tb varies between
// ephemerides of one slot, since gpsWeek and gpsTow stay fixed.
glonassephemeris glonassEph(int slot, int tb) {
  glonassephemeris ep{};
  ep.gpsWeek = 1562;
  // 515220 is five days plus 83220 seconds, which is Friday 23:07:00 of GPS week 1562, half a
  // minute before the clock time set in SetUp().
  ep.gpsTow = 515220;
  ep.almanacNumber = slot;
  ep.tb = tb;
  ep.tk = tb - 900;
  ep.xPos = 1000.0 * slot;
  return ep;
}

// Builds a Galileo ephemeris. The source goes into flags unchanged and tells I/NAV from F/NAV for
// the same satellite and time.
galileoephemeris galileoEph(int satellite, int toc, unsigned source) {
  galileoephemeris ep{};
  ep.flags = source;
  ep.satellite = satellite;
  ep.gpsWeek = 1562;
  ep.toc = toc;
  ep.toe = toc;
  ep.sqrtA = 5440.6;
  // Gives the two message types different clock terms, so that a record written from the wrong one
  // shows up in the text comparison.
  ep.af0 = source == galEphINav ? 1.0e-4 : 2.0e-4;
  return ep;
}

beidouephemeris beidouEph(int satellite, int toc) {
  beidouephemeris ep{};
  ep.satellite = satellite;
  // BeiDou weeks count from the start of 2006, which is GPS week 1356, so 1562 - 1356 = 206 names
  // the same week as the other builders.
  ep.bdtWeek = 206;
  ep.toc = toc;
  ep.toe = toc;
  ep.sqrtA = 5282.6;
  return ep;
}

qzssephemeris qzssEph(int satellite, int toc) {
  qzssephemeris ep{};
  ep.satellite = satellite;
  ep.gpsWeek = 1562;
  ep.toc = toc;
  ep.toe = toc;
  ep.sqrtA = 6493.3;
  return ep;
}

int countOf(const QByteArray& text, const QByteArray& part) { return int(text.count(part)); }

// Gives each test an empty directory, known settings and a stopped clock. A test sets its options,
// creates an output, feeds ephemerides into its slots, then compares the files in the directory
// and the bytes on the port with texts built by the record and header functions. Log lines collect
// in messages, so a test can also check that nothing was reported.
class EphOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes GoogleTest skip the test body, so no test runs without its
    // directory.
    ASSERT_TRUE(dir.isValid());
    kvttest::resetSettings({{QStringLiteral("ephPath"), dir.path()},
                            {QStringLiteral("ephIntr"), QStringLiteral("1 day")}});
    // December 18 is day 352 of 2009, hence the daily name BRDC3520.09N; in hourly mode 23 h is
    // the 24th letter, giving BRDC352X.09N. The stopped clock also makes header times
    // reproducible.
    kvtClock::setFixed(QDateTime(QDate(2009, 12, 18), QTime(23, 7, 30), Qt::UTC));
  }
  // The fixed time is set through static functions and would otherwise outlive the test.
  void TearDown() override { kvtClock::reset(); }

  std::unique_ptr<kvtEphOutput> makeOutput() {
    // The output shares the fixture's mutex instead of having its own, which lets the handler
    // below test whether it is held.
    auto output = std::make_unique<kvtEphOutput>(mutex, pgmName, runBy);
    // With a functor and no receiver object the connection is direct, so the handler runs inside
    // the emit. QMutex is not recursive: tryLock() fails if the output still holds the mutex at
    // that moment, even in the same thread.
    QObject::connect(output.get(), &kvtEphOutput::newMessage, [this](QByteArray msg) {
      // Log lines must leave with the mutex free: the log takes it.
      EXPECT_TRUE(mutex.tryLock()) << msg.constData();
      mutex.unlock();
      messages << msg;
    });
    return output;
  }

  QString path(const QString& name) const { return dir.filePath(name); }
  QByteArray file(const QString& name) const { return kvttest::readFile(path(name)); }

  // Lets the output accept pending connections until it has the given number of clients.
  static bool waitForClients(const kvtEphOutput& output, int count) {
    // A client's waitForConnected() can succeed as soon as the system has completed the
    // connection, before the output has accepted it. Records sent in between would miss that
    // client, so tests wait for the count before sending.
    return kvttest::waitUntil([&]() { return output.clientCount() == count; }, 5000);
  }

  // An output serving a free port, with one client connected to it.
  void serveOneClient() {
    // The options must be in place before this is called, as the output is created here. The
    // ASSERT macros only leave this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop the test as well.
    const int port = kvttest::freePort();
    served = makeOutput();
    served->setPort(port);
    client.connectToHost(QHostAddress::LocalHost, quint16(port));
    ASSERT_TRUE(client.waitForConnected(5000));
    ASSERT_TRUE(waitForClients(*served, 1));
  }

  // Collects bytes until size are available or nothing arrives for 5 seconds. After a timeout it
  // returns the shorter text, so the caller's comparison fails instead of hanging. Bytes beyond
  // size stay in the socket and are not noticed.
  static QByteArray readExactly(QTcpSocket& socket, qint64 size) {
    while (socket.bytesAvailable() < size && socket.waitForReadyRead(5000)) {
    }
    return socket.read(size);
  }

  QTemporaryDir dir;
  QMutex mutex;
  QByteArrayList messages;
  // Declared after mutex and messages, and so destroyed before them: the output refers to the
  // mutex, and its message handler uses both.
  std::unique_ptr<kvtEphOutput> served;
  QTcpSocket client;
};

TEST_F(EphOutputTest, SameEphemerisTwiceGivesOneRecordInFileAndTwoOnPort) {
  ASSERT_NO_FATAL_FAILURE(serveOneClient());
  kvtEphOutput* output = served.get();

  // 518400 is 6 * 86400, midnight at the start of December 19, while the clock still shows
  // December 18. The file is nevertheless expected under day 352.
  const gpsephemeris ep = gpsEph(3, 518400);
  // The slot gets a heap copy that the test never deletes; ep stays behind as the source of the
  // expected text.
  output->slotNewGPSEph(new gpsephemeris(ep));
  output->slotNewGPSEph(new gpsephemeris(ep));

  const QByteArray record = gpsRecordText(ep, 2);
  // The file is read while the output still exists, so a record has to be visible on disk when the
  // slot returns.
  const QByteArray navFile = file(QStringLiteral("BRDC3520.09N"));
  EXPECT_EQ(
      navFile,
      navHeaderText(t_navFileKind::gps2, pgmName, runBy, kvtClock::currentDateTimeUtc()) + record);
  // Only record texts go to the port, never header lines.
  EXPECT_EQ(readExactly(client, 2 * record.size()), record + record);
  EXPECT_TRUE(messages.isEmpty());
}

TEST_F(EphOutputTest, OnlyNewerEphemeridesReachTheFile) {
  auto output = makeOutput();
  const gpsephemeris first = gpsEph(3, 518400);
  gpsephemeris olderToc = gpsEph(3, 511200);
  gpsephemeris newerToc = gpsEph(3, 525600);
  // The time within the week starts again at zero: 7200 in week 1563 is later than 525600 in week
  // 1562, so a comparison of toc alone would reject it.
  gpsephemeris nextWeek = gpsEph(3, 7200);
  nextWeek.gpsWeek = 1563;
  // The opposite case: 590000 is the largest toc here, but week 1561 makes it the oldest
  // ephemeris.
  gpsephemeris lastWeek = gpsEph(3, 590000);
  lastWeek.gpsWeek = 1561;
  // The order matters, since an ephemeris is measured against the newest one kept so far. olderToc
  // arrives after first, and lastWeek after nextWeek, so both must be left out.
  for (const gpsephemeris& ep : {first, olderToc, newerToc, nextWeek, lastWeek}) {
    output->slotNewGPSEph(new gpsephemeris(ep));
  }
  const QByteArray header =
      navHeaderText(t_navFileKind::gps2, pgmName, runBy, kvtClock::currentDateTimeUtc());
  EXPECT_EQ(
      file(QStringLiteral("BRDC3520.09N")),
      header + gpsRecordText(first, 2) + gpsRecordText(newerToc, 2) + gpsRecordText(nextWeek, 2));

  // GLONASS: by reference time; the same tb again and an older one are not written.
  const glonassephemeris glo = glonassEph(8, 8100);
  output->slotNewGlonassEph(new glonassephemeris(glo));
  output->slotNewGlonassEph(new glonassephemeris(glo));
  // 7200 is 900 below the tb already written, so this one counts as older; the 9900 that follows
  // is newer and is written.
  output->slotNewGlonassEph(new glonassephemeris(glonassEph(8, 7200)));
  const glonassephemeris later = glonassEph(8, 9900);
  output->slotNewGlonassEph(new glonassephemeris(later));
  EXPECT_EQ(file(QStringLiteral("BRDC3520.09G")),
            navHeaderText(t_navFileKind::glonass2, pgmName, runBy, kvtClock::currentDateTimeUtc()) +
                glonassRecordText(glo, 2) + glonassRecordText(later, 2));
}

TEST_F(EphOutputTest, HourlyFilesRotateWithTheHostClockAndGetEverySatelliteAgain) {
  kvttest::resetSettings({{QStringLiteral("ephPath"), dir.path()},
                          {QStringLiteral("ephIntr"), QStringLiteral("1 hour")}});
  // One second before the hour: 12 h is the 13th letter, M, and the next hour gives N. December 19
  // is day 353.
  kvtClock::setFixed(QDateTime(QDate(2009, 12, 19), QTime(12, 59, 59), Qt::UTC));
  auto output = makeOutput();
  const gpsephemeris prn3 = gpsEph(3, 518400);
  const gpsephemeris prn6 = gpsEph(6, 518400);
  const glonassephemeris slot8 = glonassEph(8, 8100);
  output->slotNewGPSEph(new gpsephemeris(prn3));
  output->slotNewGPSEph(new gpsephemeris(prn6));
  output->slotNewGlonassEph(new glonassephemeris(slot8));
  // The header carries the time at which its file was begun, so this must be taken before the
  // clock moves on.
  const QDateTime before = kvtClock::currentDateTimeUtc();

  // The ephemerides are from midnight: only the host clock names the file.
  kvtClock::setFixed(QDateTime(QDate(2009, 12, 19), QTime(13, 0, 0), Qt::UTC));
  // prn3 was already written at the same toc. It appears in the new file only because the rotation
  // forgets what the old file holds.
  output->slotNewGPSEph(new gpsephemeris(prn3));
  const QDateTime after = kvtClock::currentDateTimeUtc();

  EXPECT_EQ(file(QStringLiteral("BRDC353M.09N")),
            navHeaderText(t_navFileKind::gps2, pgmName, runBy, before) + gpsRecordText(prn3, 2) +
                gpsRecordText(prn6, 2));
  EXPECT_EQ(
      file(QStringLiteral("BRDC353M.09G")),
      navHeaderText(t_navFileKind::glonass2, pgmName, runBy, before) + glonassRecordText(slot8, 2));
  EXPECT_EQ(file(QStringLiteral("BRDC353N.09N")),
            navHeaderText(t_navFileKind::gps2, pgmName, runBy, after) + gpsRecordText(prn3, 2));
  // A GPS ephemeris alone caused the rotation, yet the GLONASS file has been started too, with a
  // header and no records.
  EXPECT_EQ(file(QStringLiteral("BRDC353N.09G")),
            navHeaderText(t_navFileKind::glonass2, pgmName, runBy, after));

  // The new file set starts with empty tables: GLONASS slot 8 is written again.
  output->slotNewGlonassEph(new glonassephemeris(slot8));
  EXPECT_EQ(
      file(QStringLiteral("BRDC353N.09G")),
      navHeaderText(t_navFileKind::glonass2, pgmName, runBy, after) + glonassRecordText(slot8, 2));
}

// The interval is read for every ephemeris: one saved meanwhile (as the
// window's "Save Options" does) names the next file.
TEST_F(EphOutputTest, IntervalSavedMeanwhileNamesTheNextFile) {
  auto output = makeOutput();
  output->slotNewGPSEph(new gpsephemeris(gpsEph(3, 518400)));
  kvttest::resetSettings({{QStringLiteral("ephPath"), dir.path()},
                          {QStringLiteral("ephIntr"), QStringLiteral("1 hour")}});
  // The clock has not moved, so the change of name from 3520 to 352X comes from the interval
  // alone. It needs no new output object.
  output->slotNewGPSEph(new gpsephemeris(gpsEph(6, 518400)));
  EXPECT_EQ(countOf(file(QStringLiteral("BRDC3520.09N")), "END OF HEADER"), 1);
  EXPECT_EQ(countOf(file(QStringLiteral("BRDC352X.09N")), "END OF HEADER"), 1);
}

TEST_F(EphOutputTest, VersionThreeWritesOneMixedFileVersionTwoTwoFiles) {
  for (int version : {2, 3}) {
    QTemporaryDir versionDir;
    // The path ends in a slash here and has none in the other tests; both forms must lead to the
    // same file names.
    kvttest::resetSettings({{QStringLiteral("ephPath"), versionDir.path() + QLatin1Char('/')},
                            {QStringLiteral("ephIntr"), QStringLiteral("1 day")},
                            {QStringLiteral("ephV3"), version == 3 ? 2 : 0}});
    const gpsephemeris gps = gpsEph(7, 518400);
    const glonassephemeris glo = glonassEph(13, 8100);
    {
      // The inner block ends the output before the directory is listed, so the check sees what a
      // finished run leaves behind, and the output is gone before versionDir removes its files.
      auto output = makeOutput();
      output->slotNewGPSEph(new gpsephemeris(gps));
      output->slotNewGlonassEph(new glonassephemeris(glo));
    }
    const QDateTime now = kvtClock::currentDateTimeUtc();
    const QStringList files = QDir(versionDir.path()).entryList(QDir::Files, QDir::Name);
    if (version == 3) {
      EXPECT_EQ(files, QStringList{QStringLiteral("BRDC3520.09P")});
      EXPECT_EQ(kvttest::readFile(versionDir.filePath(QStringLiteral("BRDC3520.09P"))),
                navHeaderText(t_navFileKind::mixed3, pgmName, runBy, now) + gpsRecordText(gps, 3) +
                    glonassRecordText(glo, 3));
    } else {
      // Sorted by name, G comes before N. The extra parentheses keep the macro from splitting its
      // arguments at the comma inside the braces.
      EXPECT_EQ(files,
                (QStringList{QStringLiteral("BRDC3520.09G"), QStringLiteral("BRDC3520.09N")}));
      EXPECT_EQ(kvttest::readFile(versionDir.filePath(QStringLiteral("BRDC3520.09N"))),
                navHeaderText(t_navFileKind::gps2, pgmName, runBy, now) + gpsRecordText(gps, 2));
      EXPECT_EQ(
          kvttest::readFile(versionDir.filePath(QStringLiteral("BRDC3520.09G"))),
          navHeaderText(t_navFileKind::glonass2, pgmName, runBy, now) + glonassRecordText(glo, 2));
    }
  }
}

TEST_F(EphOutputTest, GalileoBeidouAndQzssMakeTheMixedFileRinex304) {
  kvttest::resetSettings({{QStringLiteral("ephPath"), dir.path()},
                          {QStringLiteral("ephIntr"), QStringLiteral("1 day")},
                          {QStringLiteral("ephV3"), 2}});
  ASSERT_NO_FATAL_FAILURE(serveOneClient());
  kvtEphOutput* output = served.get();
  const gpsephemeris gps = gpsEph(7, 518400);
  const galileoephemeris iNav = galileoEph(11, 518400, galEphINav);
  const galileoephemeris fNav = galileoEph(11, 518400, galEphFNav);
  const beidouephemeris beidou = beidouEph(19, 518400);
  const qzssephemeris qzss = qzssEph(2, 518400);
  // GPS goes first so that the file already has a header and a record when the first Galileo
  // ephemeris arrives; the version then has to change in a file in use.
  output->slotNewGPSEph(new gpsephemeris(gps));
  const QByteArray header =
      navHeaderText(t_navFileKind::mixed3, pgmName, runBy, kvtClock::currentDateTimeUtc());
  EXPECT_EQ(file(QStringLiteral("BRDC3520.09P")), header + gpsRecordText(gps, 3));
  output->slotNewGalileoEph(new galileoephemeris(iNav));
  output->slotNewGalileoEph(new galileoephemeris(iNav));  // again: the port only
  // Same satellite and same toc as the I/NAV ephemeris, so a table kept by satellite alone would
  // take it for a repeat and leave it out.
  output->slotNewGalileoEph(new galileoephemeris(fNav));  // the other message is kept too
  output->slotNewGalileoEph(new galileoephemeris(galileoEph(11, 511200, galEphFNav)));  // older
  output->slotNewBeidouEph(new beidouephemeris(beidou));
  output->slotNewQzssEph(new qzssephemeris(qzss));
  output->slotNewGalileoEph(new galileoephemeris(galileoEph(64, 518400, galEphINav)));  // no such

  // The version line becomes 3.04, of the same length, before the first of them.
  QByteArray expectedHeader = header;
  // Overwrites just the first line, as the time in the rest of the header must stay as it was. A
  // longer or shorter line would shift the record that follows.
  expectedHeader.replace(0, navMixedVersionLine(3.04).size(), navMixedVersionLine(3.04));
  EXPECT_EQ(file(QStringLiteral("BRDC3520.09P")),
            expectedHeader + gpsRecordText(gps, 3) + galileoRecordText(iNav) +
                galileoRecordText(fNav) + beidouRecordText(beidou) + qzssRecordText(qzss));
  // The port gets seven records where the file holds five: the repeated I/NAV and the older F/NAV
  // are passed on in order of arrival.
  const QByteArray port = gpsRecordText(gps, 3) + galileoRecordText(iNav) +
                          galileoRecordText(iNav) + galileoRecordText(fNav) +
                          galileoRecordText(galileoEph(11, 511200, galEphFNav)) +
                          beidouRecordText(beidou) + qzssRecordText(qzss);
  EXPECT_EQ(readExactly(client, port.size()), port);
  EXPECT_TRUE(messages.isEmpty());
}

TEST_F(EphOutputTest, Rinex211FilesKeepGpsAndGlonassTheOthersGoToThePortAlone) {
  ASSERT_NO_FATAL_FAILURE(serveOneClient());
  kvtEphOutput* output = served.get();
  const galileoephemeris iNav = galileoEph(11, 518400, galEphINav);
  output->slotNewGalileoEph(new galileoephemeris(iNav));
  output->slotNewBeidouEph(new beidouephemeris(beidouEph(19, 518400)));
  const QDateTime now = kvtClock::currentDateTimeUtc();
  // The settings from SetUp() do not ask for version 3. The Galileo and BeiDou ephemerides still
  // start both files, but leave nothing below the headers.
  EXPECT_EQ(file(QStringLiteral("BRDC3520.09N")),
            navHeaderText(t_navFileKind::gps2, pgmName, runBy, now));
  EXPECT_EQ(file(QStringLiteral("BRDC3520.09G")),
            navHeaderText(t_navFileKind::glonass2, pgmName, runBy, now));
  const QByteArray port = galileoRecordText(iNav) + beidouRecordText(beidouEph(19, 518400));
  EXPECT_EQ(readExactly(client, port.size()), port);
}

TEST_F(EphOutputTest, AppendingToARinex304MixedFileKeepsItsHeader) {
  kvttest::resetSettings({{QStringLiteral("ephPath"), dir.path()},
                          {QStringLiteral("ephV3"), 2},
                          {QStringLiteral("rnxAppend"), 2}});
  // The temporary output dies at the end of the statement, so the next line acts like a restarted
  // program with empty tables that finds an existing file.
  makeOutput()->slotNewGalileoEph(new galileoephemeris(galileoEph(11, 518400, galEphINav)));
  makeOutput()->slotNewGalileoEph(new galileoephemeris(galileoEph(12, 518400, galEphINav)));
  const QByteArray navFile = file(QStringLiteral("BRDC3520.09P"));
  // Satellite 12 comes from an output that did not write this header itself. The 3.04 line must be
  // left in place, neither repeated nor set back.
  EXPECT_TRUE(navFile.startsWith(navMixedVersionLine(3.04)));
  EXPECT_EQ(countOf(navFile, "RINEX VERSION / TYPE"), 1);
  // Matches the lines that start with E11 and E12, one from each run; the line break keeps other
  // text containing E1 out of the count.
  EXPECT_EQ(countOf(navFile, "\nE1"), 2);
}

TEST_F(EphOutputTest, RestartOnTheSameDayAppendsOnlyWithRnxAppend) {
  for (int rnxAppend : {0, 2}) {
    QTemporaryDir runDir;
    kvttest::resetSettings({{QStringLiteral("ephPath"), runDir.path()},
                            {QStringLiteral("ephIntr"), QStringLiteral("1 day")},
                            {QStringLiteral("rnxAppend"), rnxAppend}});
    const gpsephemeris prn3 = gpsEph(3, 518400);
    const gpsephemeris prn6 = gpsEph(6, 518400);
    makeOutput()->slotNewGPSEph(new gpsephemeris(prn3));
    // Still the same day, so the second output arrives at the same file name, but a header written
    // now would carry a different time.
    kvtClock::setFixed(QDateTime(QDate(2009, 12, 18), QTime(23, 30, 0), Qt::UTC));
    makeOutput()->slotNewGPSEph(new gpsephemeris(prn6));
    // Puts the clock back to the SetUp() time for the next pass of the loop.
    kvtClock::setFixed(QDateTime(QDate(2009, 12, 18), QTime(23, 7, 30), Qt::UTC));

    const QByteArray navFile = kvttest::readFile(runDir.filePath(QStringLiteral("BRDC3520.09N")));
    // One header either way: appended to, or started afresh.
    EXPECT_EQ(countOf(navFile, "END OF HEADER"), 1);
    // The first run's record survives only when appending is on; with 0 the second run starts the
    // file again and prn3 is lost.
    EXPECT_EQ(navFile.contains(gpsRecordText(prn3, 2)), rnxAppend == 2);
    EXPECT_TRUE(navFile.endsWith(gpsRecordText(prn6, 2)));
    // No GLONASS ephemeris was sent in either run, but the companion file also goes through the
    // restart and must end up with one header.
    EXPECT_EQ(countOf(kvttest::readFile(runDir.filePath(QStringLiteral("BRDC3520.09G"))),
                      "END OF HEADER"),
              1);
  }
}

TEST_F(EphOutputTest, AppendingToAnEmptyFileWritesTheHeader) {
  kvttest::resetSettings(
      {{QStringLiteral("ephPath"), dir.path()}, {QStringLiteral("rnxAppend"), 2}});
  // Leaves a file that exists with size zero. Appending must go by the content, not by the
  // existence of the file, or the records would follow no header.
  QFile empty(path(QStringLiteral("BRDC3520.09N")));
  ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
  empty.close();
  makeOutput()->slotNewGPSEph(new gpsephemeris(gpsEph(3, 518400)));
  EXPECT_TRUE(file(QStringLiteral("BRDC3520.09N"))
                  .startsWith(navHeaderText(t_navFileKind::gps2, pgmName, runBy,
                                            kvtClock::currentDateTimeUtc())));
}

TEST_F(EphOutputTest, SatellitesOutsideTheTablesAreDropped) {
  ASSERT_NO_FATAL_FAILURE(serveOneClient());
  kvtEphOutput* output = served.get();

  // The GPS table takes 1 to 32. The values lie just outside both ends and far beyond them, where
  // an unchecked table index would reach foreign memory.
  for (int satellite : {-1, 0, 33, 120, 1 << 30}) {
    output->slotNewGPSEph(new gpsephemeris(gpsEph(satellite, 518400)));
  }
  // GLONASS slots run from 1 to 24, so 0 and 25 are the nearest values outside.
  for (int slot : {-5, 0, 25, 64}) {
    output->slotNewGlonassEph(new glonassephemeris(glonassEph(slot, 8100)));
  }
  output->slotNewGPSEph(nullptr);
  output->slotNewGlonassEph(nullptr);
  // Not even headers exist: an ephemeris is rejected before it can cause a file to be opened.
  EXPECT_TRUE(QDir(dir.path()).isEmpty());

  // The edges of the tables are kept.
  const gpsephemeris prn1 = gpsEph(1, 518400);
  const gpsephemeris prn32 = gpsEph(32, 518400);
  const glonassephemeris slot1 = glonassEph(1, 8100);
  const glonassephemeris slot24 = glonassEph(24, 8100);
  output->slotNewGPSEph(new gpsephemeris(prn1));
  output->slotNewGPSEph(new gpsephemeris(prn32));
  output->slotNewGlonassEph(new glonassephemeris(slot1));
  output->slotNewGlonassEph(new glonassephemeris(slot24));
  const QByteArray expected = gpsRecordText(prn1, 2) + gpsRecordText(prn32, 2) +
                              glonassRecordText(slot1, 2) + glonassRecordText(slot24, 2);
  // The dropped ephemerides were sent first, so if one had reached the port, its record would
  // stand at the front and the comparison would fail.
  EXPECT_EQ(readExactly(client, expected.size()), expected);
  EXPECT_TRUE(file(QStringLiteral("BRDC3520.09N"))
                  .endsWith(gpsRecordText(prn1, 2) + gpsRecordText(prn32, 2)));
}

TEST_F(EphOutputTest, NoEphemerisPathStillServesThePort) {
  kvttest::resetSettings({{QStringLiteral("ephPath"), QString()}});
  ASSERT_NO_FATAL_FAILURE(serveOneClient());
  kvtEphOutput* output = served.get();
  const glonassephemeris glo = glonassEph(13, 8100);
  output->slotNewGlonassEph(new glonassephemeris(glo));
  EXPECT_EQ(readExactly(client, glonassRecordText(glo, 2).size()), glonassRecordText(glo, 2));
  // The directory from SetUp() is no longer named in the settings and must stay untouched.
  EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST_F(EphOutputTest, MissingDirectoryIsReportedOncePerFileAndThePortStillWorks) {
  // Names a subdirectory that is never created, so opening either file fails.
  kvttest::resetSettings({{QStringLiteral("ephPath"), path(QStringLiteral("missing"))}});
  ASSERT_NO_FATAL_FAILURE(serveOneClient());
  kvtEphOutput* output = served.get();

  const gpsephemeris ep = gpsEph(3, 518400);
  output->slotNewGPSEph(new gpsephemeris(ep));
  output->slotNewGPSEph(new gpsephemeris(gpsEph(6, 518400)));
  // Two ephemerides and two files give two messages, not four: a failed file is not reported again
  // by the next ephemeris. ASSERT is needed because the lines below index into the list.
  ASSERT_EQ(messages.size(), 2);  // the N and the G file, once each
  EXPECT_TRUE(messages[0].startsWith("Cannot open navigation file ")) << messages[0].constData();
  EXPECT_TRUE(messages[0].contains("BRDC3520.09N"));
  EXPECT_TRUE(messages[1].contains("BRDC3520.09G"));
  EXPECT_EQ(readExactly(client, gpsRecordText(ep, 2).size()), gpsRecordText(ep, 2));
}

TEST_F(EphOutputTest, ClientThatNeverReadsIsDroppedWithoutHoldingUpTheOthers) {
  kvttest::resetSettings({{QStringLiteral("ephPath"), QString()}});
  const int port = kvttest::freePort();
  auto output = makeOutput();
  output->setPort(port);
  // This client never reads, so what is sent to it piles up until no more can be accepted.
  kvttest::RawClient sleeper(port, 4096);
  kvttest::RawClient reader(port);
  ASSERT_TRUE(sleeper.connected());
  ASSERT_TRUE(reader.connected());
  ASSERT_TRUE(waitForClients(*output, 2));

  const gpsephemeris ep = gpsEph(3, 518400);
  const QByteArray record = gpsRecordText(ep, 2);
  QByteArray received;
  int sent = 0;
  // Each call returns at once (the port never waits for a client); the sleeper's
  // buffers are full after some megabytes at most.
  while (output->clientCount() == 2 && sent < 100000) {
    // The same ephemeris serves for the whole flood, because the port also passes on repeats. The
    // limit of 100000 ends the loop if the sleeper is never dropped, and the check after it then
    // fails.
    output->slotNewGPSEph(new gpsephemeris(ep));
    ++sent;
    // Emptied in every round, so that the reader does not fall behind and get dropped like the
    // sleeper.
    received += reader.drain();
  }
  EXPECT_EQ(output->clientCount(), 1);
  // Three more records after the drop show that the remaining client is still served.
  for (int i = 0; i < 3; ++i) {
    output->slotNewGPSEph(new gpsephemeris(ep));
    ++sent;
  }
  EXPECT_EQ(output->clientCount(), 1);
  // Asks only for what is still outstanding: with 1000 records sent and the bytes of 990 already
  // received, it waits for the last 10.
  received += reader.drainUntil(qsizetype(sent) * record.size() - received.size());
  EXPECT_EQ(received.size(), qsizetype(sent) * record.size());
  // The right number of bytes could still hide a damaged record; counting complete copies shows
  // that none was cut or mixed with another.
  EXPECT_EQ(countOf(received, record), sent);
}

TEST_F(EphOutputTest, ClosedClientIsDropped) {
  kvttest::resetSettings({{QStringLiteral("ephPath"), QString()}});
  const int port = kvttest::freePort();
  auto output = makeOutput();
  output->setPort(port);
  {
    // Lives only in this block, whose end closes the connection while the output still counts the
    // client.
    kvttest::RawClient gone(port);
    ASSERT_TRUE(waitForClients(*output, 1));
  }
  // The first write after the close may still be accepted by the kernel; the
  // peer's reset fails a later one.
  for (int i = 0; i < 100 && output->clientCount() == 1; ++i) {
    output->slotNewGPSEph(new gpsephemeris(gpsEph(3, 518400)));
    // Gives the output a chance to handle the disconnect between two writes. The loop ends at the
    // first drop and gives up after 100 rounds.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  EXPECT_EQ(output->clientCount(), 0);
}

// A client that shuts down its sending side ("I will send nothing") keeps
// receiving every ephemeris.
TEST_F(EphOutputTest, ClientThatEndsItsSendingKeepsReceiving) {
  kvttest::resetSettings({{QStringLiteral("ephPath"), QString()}});
  const int port = kvttest::freePort();
  auto output = makeOutput();
  output->setPort(port);
  kvttest::RawClient quiet(port);
  ASSERT_TRUE(waitForClients(*output, 1));
  quiet.sendBytes("hello, and nothing more");
  // Closes one direction only. The output then reads an end of stream, which looks like a closed
  // connection although the client still receives.
  quiet.shutdownSending();
  const gpsephemeris ep = gpsEph(3, 518400);
  for (int i = 0; i < 5; ++i) {
    // Runs before each write, so the output has had time to notice the end of stream; a client
    // dropped because of it would miss the records.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    output->slotNewGPSEph(new gpsephemeris(ep));
  }
  EXPECT_EQ(output->clientCount(), 1);
  const QByteArray record = gpsRecordText(ep, 2);
  EXPECT_EQ(quiet.readExactly(5 * record.size()).size(), 5 * record.size());
}

TEST_F(EphOutputTest, SetPortAgainKeepsOneServerAndItsClients) {
  kvttest::resetSettings({{QStringLiteral("ephPath"), QString()}});
  const int port = kvttest::freePort();
  auto output = makeOutput();
  output->setPort(port);
  QTcpSocket first;
  first.connectToHost(QHostAddress::LocalHost, quint16(port));
  ASSERT_TRUE(first.waitForConnected(5000));
  ASSERT_TRUE(waitForClients(*output, 1));

  // A second start with the same port: no second server, no failed listen.
  output->setPort(port);
  QTcpSocket second;
  second.connectToHost(QHostAddress::LocalHost, quint16(port));
  ASSERT_TRUE(second.waitForConnected(5000));
  // A count of 2 shows that the first client outlived the repeated call and that the same server
  // accepted the second.
  ASSERT_TRUE(waitForClients(*output, 2));
  EXPECT_TRUE(messages.isEmpty());

  const gpsephemeris ep = gpsEph(3, 518400);
  output->slotNewGPSEph(new gpsephemeris(ep));
  const QByteArray record = gpsRecordText(ep, 2);
  EXPECT_EQ(readExactly(first, record.size()), record);
  EXPECT_EQ(readExactly(second, record.size()), record);

  // Another port replaces the server: the old clients are closed.
  const int otherPort = kvttest::freePort();
  output->setPort(otherPort);
  // Checked without waiting: the old clients no longer count once setPort() returns.
  EXPECT_EQ(output->clientCount(), 0);
  // The state is looked at first because waitForDisconnected() returns false for a socket that is
  // already disconnected.
  EXPECT_TRUE(first.state() == QAbstractSocket::UnconnectedState ||
              first.waitForDisconnected(5000));
  QTcpSocket third;
  third.connectToHost(QHostAddress::LocalHost, quint16(otherPort));
  ASSERT_TRUE(third.waitForConnected(5000));
  ASSERT_TRUE(waitForClients(*output, 1));
  // This ephemeris already went out on the old port; the new client gets it all the same, since
  // the port does not filter repeats.
  output->slotNewGPSEph(new gpsephemeris(ep));
  EXPECT_EQ(readExactly(third, record.size()), record);

  // Port 0: no server any more.
  output->setPort(0);
  EXPECT_EQ(output->clientCount(), 0);
  QTcpSocket refused;
  refused.connectToHost(QHostAddress::LocalHost, quint16(otherPort));
  // With no listener left, the attempt has to fail, which also shows that the previous server was
  // really closed.
  EXPECT_FALSE(refused.waitForConnected(5000));
  EXPECT_TRUE(messages.isEmpty());
}

TEST_F(EphOutputTest, PortThatCannotBeBoundIsReportedOnce) {
  QTcpServer occupant;
  // Port 0 lets the system choose a free one, which then stays occupied for the output's first
  // attempt.
  ASSERT_TRUE(occupant.listen(QHostAddress::LocalHost, 0));
  const int port = occupant.serverPort();
  auto output = makeOutput();
  output->setPort(port);
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(
      messages[0].startsWith("Ephemeris port " + QByteArray::number(port) + ": cannot listen"))
      << messages[0].constData();

  // Once the port is free, the next start gets it.
  occupant.close();
  // The same number as before, but the failed attempt left no server, so this call has to try
  // again, unlike a repeated call with a running server.
  output->setPort(port);
  EXPECT_EQ(messages.size(), 1);
  QTcpSocket client;
  client.connectToHost(QHostAddress::LocalHost, quint16(port));
  ASSERT_TRUE(client.waitForConnected(5000));
  EXPECT_TRUE(waitForClients(*output, 1));

  // Above the 16-bit limit of 65535. Cut down to quint16 it would become 4464 and open an
  // unrelated port, so the range must be checked on the int.
  output->setPort(70000);
  ASSERT_EQ(messages.size(), 2);
  EXPECT_EQ(messages[1], QByteArray("Ephemeris port 70000: invalid port number"));
}

}  // namespace
