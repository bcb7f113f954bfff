// Monitoring inside the retrieval thread, end to end: a real caster that is
// stopped and started again (outage, advisory script, RINEX continuation), a
// stream that turns to garbage (corruption), and latency report lines.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <memory>

#include "fakeserver.h"
#include "kvtgetthread.h"
#include "kvtutils.h"
#include "ntripcaster.h"
#include "streamrecorder.h"
#include "testsupport.h"

namespace {

using kvttest::FakeScript;
using kvttest::FakeServer;
using kvttest::FakeStep;
using kvttest::waitUntil;
using Kind = kvtStreamState::Kind;

// Limit handed to every wait. It is generous because the tests run in real time with reconnect
// delays, and a wait that runs out fails its test.
constexpr int patienceMs = 30000;
// GPS 2009-12-18 23:07:00, the first epoch of both recordings, is UTC 23:06:45.
const QDateTime recordingStartUtc(QDate(2009, 12, 18), QTime(23, 6, 45), Qt::UTC);
// Has no capture group of its own, so a test that needs the time stamp puts parentheses around it
// and can rely on the group numbers.
const QString dateTime = QStringLiteral("\\d\\d-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d");

// Gives each test a temporary directory, a logging advisory script and a shifted clock. A test
// starts its server first, then calls startThread(), waits on what the recorder or the script log
// shows, and ends the thread before checking the final results.
class MonitoredStream : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // A script whose path holds a blank writes its arguments, one call per line.
    scriptPath = dir.filePath(QStringLiteral("advise script.sh"));
    // This path holds a blank too, which is why the script text below puts it in single quotes.
    callsPath = dir.filePath(QStringLiteral("script calls.txt"));
    QFile script(scriptPath);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // Writes the argument count first, so a call reads "2|TEST|Begin_Outage ...". An event text
    // split at its blanks would show a count above 2.
    script.write("#!/bin/sh\nprintf '%s|%s|%s\\n' \"$#\" \"$1\" \"$2\" >> '" +
                 callsPath.toLocal8Bit() + "'\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The offset is the distance in milliseconds from now back to 2009, so it is negative. It
    // brings the clock to the start of the recordings, whose epochs would otherwise look years
    // old.
    kvtClock::setOffset(QDateTime::currentDateTimeUtc().msecsTo(recordingStartUtc));
  }
  void TearDown() override {
    // The thread goes before the clock is reset, so it never sees the time jump while running.
    // After a test that already ended it, this does nothing.
    thread.reset();
    kvtClock::reset();
  }

  // Passes the same URL, format and position both as a mountPoints entry and to the constructor,
  // so the two must be kept in step. The keys inserted here replace any of the same name in the
  // caller's settings.
  void startThread(const QString& url, const char* format, QVariantMap settings) {
    const QString entry =
        url + QLatin1Char(' ') + QLatin1String(format) + QStringLiteral(" 50.09 8.66 no");
    settings.insert(QStringLiteral("mountPoints"), QStringList{entry});
    settings.insert(QStringLiteral("adviseScript"), scriptPath);
    kvttest::resetSettings(settings);
    thread = std::make_unique<kvtGetThread>(QUrl(url), format, "50.09", "8.66", "no", 0);
    // Must come before start(): the tests compare state lists from the first "connecting" on,
    // which a later watch could miss.
    recorder.watch(thread.get());
    thread->start();
  }

  QStringList scriptCalls() const {
    // Each call ends in a newline, so splitting leaves an empty last part. Skipping it makes the
    // list size equal to the number of calls.
    return QString::fromLocal8Bit(kvttest::readFile(callsPath)).split('\n', Qt::SkipEmptyParts);
  }

  bool hasLineMatching(const QString& pattern) const {
    // The anchors make the pattern cover the entire message, stricter than hasMessageContaining().
    // Text put into the pattern is taken as a regular expression, not literally.
    const QRegularExpression expression(QStringLiteral("^") + pattern + QStringLiteral("$"));
    for (const QByteArray& message : recorder.messages) {
      if (expression.match(QString::fromLatin1(message)).hasMatch()) {
        return true;
      }
    }
    return false;
  }

  QTemporaryDir dir;
  QString scriptPath;
  QString callsPath;
  kvttest::StreamRecorder recorder;
  // Declared last and therefore destroyed first, while the recorder that watches it still exists.
  std::unique_ptr<kvtGetThread> thread;
};

// Seconds of the RINEX 2 epoch lines of minute 23:07 of 2009-12-18.
QList<double> epochSeconds(const QByteArray& rinex) {
  // Matches epoch flag 0 only; the multiline option lets ^ match at every line start. A line " 09
  // 12 18 23  7 20.0000000  0" yields 20.0, and trimming removes the blank in front of one-digit
  // seconds.
  static const QRegularExpression epochLine(
      QStringLiteral("^ 09 12 18 23 [ 0]7 ([ \\d]\\d\\.\\d{7})  0"),
      QRegularExpression::MultilineOption);
  QList<double> seconds;
  auto matches = epochLine.globalMatch(QString::fromLatin1(rinex));
  while (matches.hasNext()) {
    seconds.append(matches.next().captured(1).trimmed().toDouble());
  }
  return seconds;
}

TEST_F(MonitoredStream, CasterOutageIsReportedAndTheRinexFileContinues) {
  const QString recording = kvttest::dataPath(QStringLiteral("streams/oemv-1004.rtcm3"));
  kvttest::NtripCaster caster;
  kvttest::NtripCaster::Options options{
      recording, QStringLiteral("TEST"), QStringLiteral("user"), QStringLiteral("pass"), 1, 0};
  ASSERT_TRUE(caster.start(options)) << caster.error().toStdString();
  // The zero thresholds let the outage and its end be reported within the wait limit. With 15
  // minute files, all epochs of minute 23:07 belong to the same file, which the single-file check
  // below depends on.
  startThread(caster.entryUrl(QStringLiteral("user"), QStringLiteral("pass")), "RTCM_3.0",
              {{QStringLiteral("obsRate"), QStringLiteral("1 Hz")},
               {QStringLiteral("adviseFail"), 0},
               {QStringLiteral("adviseReco"), 0},
               {QStringLiteral("rnxPath"), dir.path()},
               {QStringLiteral("rnxIntr"), QStringLiteral("15 min")}});

  // A few epochs, then the caster goes away.
  ASSERT_TRUE(waitUntil([&]() { return recorder.records >= 4 * 9; }, patienceMs));
  caster.stop();
  // Baseline for the wait after the restart: only records beyond this count prove that data flow
  // again.
  const int beforeOutage = recorder.records;
  ASSERT_TRUE(
      waitUntil([&]() { return recorder.hasMessageContaining("outage since"); }, patienceMs));
  EXPECT_TRUE(recorder.hasMessage("TEST: Data Timeout, reconnecting"));
  EXPECT_FALSE(recorder.hasMessageContaining("Socket not connected"));
  EXPECT_TRUE(hasLineMatching(QStringLiteral("TEST: Failure threshold exceeded, outage since ") +
                              dateTime));
  // The window saw the stream arrive, break, wait to reconnect and fall into
  // the reported outage, with the delay of each next attempt.
  ASSERT_TRUE(waitUntil([&]() { return recorder.hasState(Kind::outage); }, patienceMs));
  const QList<Kind> beforeReturn = recorder.stateKinds();
  EXPECT_EQ(beforeReturn.mid(0, 5),
            QList<Kind>({Kind::connecting, Kind::receiving, Kind::reconnecting, Kind::connecting,
                         Kind::outage}));
  // The indexes follow the list above: states[2] is the reconnecting entry and states[4] the
  // outage.
  EXPECT_EQ(recorder.states[2].delayMs, 1000);
  EXPECT_GE(recorder.states[4].delayMs, 2000);
  EXPECT_LE(recorder.states[4].delayMs, 7000);

  // Back, 20 s further into the recording.
  options.startOffset = 20;
  // Restarts on the same port, because the thread keeps retrying the URL it was given at the
  // start.
  ASSERT_TRUE(caster.start(options, caster.port())) << caster.error().toStdString();
  ASSERT_TRUE(
      waitUntil([&]() { return recorder.hasMessageContaining("outage ended"); }, patienceMs));
  EXPECT_TRUE(hasLineMatching(QStringLiteral("TEST: Recovery threshold exceeded, outage ended ") +
                              dateTime));
  ASSERT_TRUE(waitUntil([&]() { return recorder.records >= beforeOutage + 4 * 9; }, patienceMs));
  // The script's output reaches the file on its own schedule, so the end message does not prove
  // that its second line has been written.
  ASSERT_TRUE(waitUntil([&]() { return scriptCalls().size() >= 2; }, patienceMs));
  EXPECT_EQ(recorder.stateKinds().last(), Kind::receiving);
  // Ends the thread before the script log and the RINEX file are read, so that neither changes
  // during the checks.
  thread.reset();

  // The script got the stream id and the event text as two arguments.
  const QStringList calls = scriptCalls();
  ASSERT_EQ(calls.size(), 2);
  const QRegularExpression begin(QStringLiteral("^2\\|TEST\\|Begin_Outage (") + dateTime +
                                 QStringLiteral(")$"));
  // Only the time after "Begin was" is captured, so group 1 is the begin time in both expressions
  // and the two can be compared directly.
  const QRegularExpression end(QStringLiteral("^2\\|TEST\\|End_Outage ") + dateTime +
                               QStringLiteral(" Begin was (") + dateTime + QStringLiteral(")$"));
  const auto beginMatch = begin.match(calls[0]);
  const auto endMatch = end.match(calls[1]);
  ASSERT_TRUE(beginMatch.hasMatch()) << calls[0].toStdString();
  ASSERT_TRUE(endMatch.hasMatch()) << calls[1].toStdString();
  EXPECT_EQ(beginMatch.captured(1), endMatch.captured(1));
  EXPECT_TRUE(recorder.hasMessageContaining("outage since " + beginMatch.captured(1).toLatin1()));

  // One RINEX file, one header, epochs from before and after the outage.
  const QStringList files = QDir(dir.path()).entryList({QStringLiteral("*.09O")}, QDir::Files);
  ASSERT_EQ(files.size(), 1);
  const QByteArray rinex = kvttest::readFile(dir.filePath(files[0]));
  EXPECT_EQ(rinex.count("END OF HEADER"), 1);
  const QList<double> seconds = epochSeconds(rinex);
  ASSERT_FALSE(seconds.isEmpty());
  // Epochs below 10 s come from before the outage and those from 20 s on only from the restarted
  // caster, so together they show that the file was continued and not overwritten.
  EXPECT_LT(*std::min_element(seconds.begin(), seconds.end()), 10.0);
  EXPECT_GE(*std::max_element(seconds.begin(), seconds.end()), 20.0);
}

TEST_F(MonitoredStream, GarbageInTheStreamIsACorruptionUntilGoodDataReturn) {
  const QByteArray good =
      kvttest::readFile(kvttest::dataPath(QStringLiteral("streams/oemv-1004.rtcm3")));
  FakeScript script = {FakeStep::readRequest(), FakeStep::send("ICY 200 OK\r\n")};
  // Sends 300 bytes every 100 ms, about 3000 bytes per second, so good and bad data arrive as
  // stretches of time and not as one block.
  auto paced = [&script](const QByteArray& bytes) {
    for (qsizetype i = 0; i < bytes.size(); i += 300) {
      script.append(FakeStep::send(bytes.mid(i, 300)));
      script.append(FakeStep::pause(100));
    }
  };
  paced(good);
  QByteArray garbage;
  // Stops at 1334 repeats of 9 bytes, 12006 in all. paced() makes 41 pieces of that, about 4.1 s
  // of garbage.
  while (garbage.size() < 12000) {
    garbage += "garbage! ";
  }
  paced(garbage);
  paced(good);
  // Holds after the last good data instead of running out of steps, as the test also demands that
  // no outage is reported.
  script.append(FakeStep::hold());
  FakeServer server({script});

  startThread(QStringLiteral("//user:pass@127.0.0.1:%1/TEST").arg(server.port()), "RTCM_3.0",
              {{QStringLiteral("obsRate"), QStringLiteral("5 Hz")},
               {QStringLiteral("adviseFail"), 0},
               {QStringLiteral("adviseReco"), 0}});
  ASSERT_TRUE(
      waitUntil([&]() { return recorder.hasMessageContaining("corruption ended"); }, patienceMs));
  ASSERT_TRUE(waitUntil([&]() { return scriptCalls().size() >= 2; }, patienceMs));
  // The server is local to this test and would be gone before TearDown() runs. Ending the thread
  // here keeps the loss of the connection from being recorded as an outage.
  thread.reset();

  EXPECT_TRUE(hasLineMatching(QStringLiteral("TEST: Failure threshold exceeded, corrupted since ") +
                              dateTime));
  EXPECT_TRUE(hasLineMatching(
      QStringLiteral("TEST: Recovery threshold exceeded, corruption ended ") + dateTime));
  const QStringList calls = scriptCalls();
  ASSERT_EQ(calls.size(), 2);
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^2\\|TEST\\|Begin_Corrupted ") + dateTime + "$")
                  .match(calls[0])
                  .hasMatch())
      << calls[0].toStdString();
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^2\\|TEST\\|End_Corrupted ") + dateTime +
                                 " Begin was " + dateTime + "$")
                  .match(calls[1])
                  .hasMatch())
      << calls[1].toStdString();
  EXPECT_FALSE(recorder.hasMessageContaining("outage"));
  // Corrupted from the begin report on, receiving again after its end.
  QList<Kind> kinds = recorder.stateKinds();
  // Merges neighbouring equal states, so receiving, receiving, corrupted counts as receiving,
  // corrupted. The test checks the order of changes, not how often a state is repeated.
  kinds.erase(std::unique(kinds.begin(), kinds.end()), kinds.end());
  EXPECT_EQ(kinds,
            QList<Kind>({Kind::connecting, Kind::receiving, Kind::corrupted, Kind::receiving}));
}

TEST_F(MonitoredStream, CorruptedStreamWithPausesShowsThePause) {
  FakeScript script = {FakeStep::readRequest(), FakeStep::send("ICY 200 OK\r\n")};
  // 200 pieces at 50 ms make about 10 s of garbage, well beyond the 2 s segment that triggers the
  // report. No good data ever arrive.
  for (int i = 0; i < 200; ++i) {
    script.append(FakeStep::send("garbage! garbage! garbage!"));
    script.append(FakeStep::pause(50));
  }
  script.append(FakeStep::hold());
  FakeServer server({script});
  startThread(QStringLiteral("//user:pass@127.0.0.1:%1/TEST").arg(server.port()), "RTCM_3.0",
              {{QStringLiteral("obsRate"), QStringLiteral("5 Hz")},
               {QStringLiteral("adviseFail"), 0},
               {QStringLiteral("makePause"), 2}});
  // The first bad segment (2 s) reports the corruption and starts a pause.
  ASSERT_TRUE(waitUntil([&]() { return recorder.hasState(Kind::paused); }, patienceMs));
  // Ends the thread during the pause. The list below is compared whole, so a new connection
  // attempt after the pause would add a state and fail the test.
  thread.reset();
  EXPECT_EQ(recorder.stateKinds(),
            QList<Kind>({Kind::connecting, Kind::receiving, Kind::corrupted, Kind::paused}));
  EXPECT_TRUE(recorder.hasMessageContaining("corrupted since"));
}

TEST_F(MonitoredStream, LatencyLinePerGpsMinute) {
  const QString recording = kvttest::dataPath(QStringLiteral("streams/testglo.rtcm3"));
  kvttest::NtripCaster caster;
  // A lead before the first epoch: the thread has joined before it, and every minute counts 60.
  ASSERT_TRUE(caster.start({recording, QStringLiteral("TEST"), QStringLiteral("user"),
                            QStringLiteral("pass"), 10, 0, 2000}))
      << caster.error().toStdString();
  startThread(caster.entryUrl(QStringLiteral("user"), QStringLiteral("pass")), "RTCM_3.0",
              {{QStringLiteral("perfIntr"), QStringLiteral("1 min")}});
  // 186 epochs from 23:07:00 to 23:10:05 GPS: reports at 23:08, 23:09 and 23:10.
  ASSERT_TRUE(waitUntil(
      [&]() {
        return std::count_if(recorder.messages.begin(), recorder.messages.end(),
                             [](const QByteArray& m) { return m.contains("Mean latency"); }) >= 3;
      },
      patienceMs));
  thread.reset();
  QList<QByteArray> reports;
  for (const QByteArray& message : recorder.messages) {
    if (message.contains("Mean latency")) {
      reports.append(message);
    }
  }
  // Exactly three: the recording ends at 23:10:05, so the boundary at 23:11 that would close a
  // fourth interval is never reached.
  ASSERT_EQ(reports.size(), 3);
  // The window gets the figures of each line.
  ASSERT_EQ(recorder.latencies.size(), 3);
  EXPECT_EQ(recorder.latencies[0].epochs, 60);
  // -1 means that no gaps were counted, matching the first line, which has no gap part; 0 in the
  // next report means counted and none found.
  EXPECT_EQ(recorder.latencies[0].gaps, -1);
  EXPECT_EQ(recorder.latencies[1].gaps, 0);
  EXPECT_LE(recorder.latencies[2].min, recorder.latencies[2].mean);
  EXPECT_LE(recorder.latencies[2].mean, recorder.latencies[2].max);
  // The line truncates toward zero, a millionth of a hundredth away from zero
  // first, so that a mean of whole hundredths stays what it is.
  const double mean = recorder.latencies[2].mean;
  // Example: 1.15 * 100 is 114.99999999999999 in floating point and would be cut to 114; the small
  // addition brings it to 115. For negative means it is subtracted, so they too are cut toward
  // zero.
  const double hundredths = std::trunc(mean * 100 + (mean < 0 ? -1e-6 : 1e-6));
  // Format 'g' drops trailing zeros, so 150 hundredths give "1.5" and 100 give "1", as in the
  // report line.
  EXPECT_TRUE(reports[2].startsWith("TEST: Mean latency " +
                                    QByteArray::number(hundredths / 100, 'g', 6) + " sec"))
      << reports[2].constData();
  // The sign is optional because three minutes of epochs have to arrive within the 30 s wait, so
  // they can run ahead of the host clock and give negative latencies.
  const QString number = QStringLiteral("-?\\d+(\\.\\d\\d?)?");
  const QString head = QStringLiteral("^TEST: Mean latency ") + number + " sec, min " + number +
                       ", max " + number + ", 60 epochs";
  // The $ directly after "60 epochs" makes the match fail if the first line carries a gap count.
  EXPECT_TRUE(QRegularExpression(head + "$").match(QString::fromLatin1(reports[0])).hasMatch())
      << reports[0].constData();
  EXPECT_TRUE(
      QRegularExpression(head + ", 0 gaps$").match(QString::fromLatin1(reports[1])).hasMatch())
      << reports[1].constData();
  EXPECT_TRUE(
      QRegularExpression(head + ", 0 gaps$").match(QString::fromLatin1(reports[2])).hasMatch())
      << reports[2].constData();
}

}  // namespace
