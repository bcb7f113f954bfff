// The program without window with a healthy stream from a real Ntrip caster
// (str2str) beside a stream whose caster, a scripted server, trickles or
// withholds its source-table when the RINEX writer asks for it (for the
// public skeleton): the healthy stream keeps every epoch in its RINEX file
// and in the synchronised output, and in time; the other one's file starts
// with the default header; the run ends at once on Ctrl-C.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "castersupport.h"
#include "fakeserver.h"
#include "ntripcaster.h"
#include "programrun.h"
#include "rinexreader.h"
#include "testsupport.h"

namespace {

using kvttest::FakeScript;
using kvttest::FakeStep;

// The recording: 46 epochs of GPS week 1562 from 515220 s (GPS 2009-12-18
// 23:07:00, UTC 23:06:45).
const QDateTime recordingStartUtc(QDate(2009, 12, 18), QTime(23, 6, 45), Qt::UTC);
constexpr qint64 firstSecond = 515220;
constexpr qint64 lastSecond = 515265;
constexpr int recordingEpochs = int(lastSecond - firstSecond + 1);
constexpr int replaySpeed = 10;
constexpr int replayLeadMs = 3000;  // the program joins the caster before the first epoch
constexpr int waitTime = 10;
constexpr qint64 lastReleasedSecond = lastSecond - waitTime;

// The replay lasts 4.6 s of real time after its lead. A stream held up by
// the other caster's download would wait for it: 10 s of silence twice for
// a caster that withholds its table, without end for one that trickles it.
constexpr int patienceMs = replayLeadMs + recordingEpochs * 1000 / replaySpeed + 8000;

// The other caster's stream: its first epochs (all at once, older than the
// healthy stream's releases), then nothing.
constexpr qsizetype slowStreamBytes = 1000;

// The ASCII file's seconds that hold observations of a stream.
std::set<qint64> secondsOf(const QByteArray& text, const std::string& statID) {
  std::set<qint64> seconds;
  for (const auto& epoch : castertest::splitFile(text)) {
    for (const castertest::t_line& line : epoch) {
      if (line.statID == statID) {
        seconds.insert(qint64(line.seconds));
      }
    }
  }
  return seconds;
}

struct t_case {
  const char* name;
  FakeScript table;  // the answer to every source-table request
};

// One byte every 9 s, each within the 10 s a reader waits for more.
FakeScript trickling() {
  FakeScript script = {FakeStep::readRequest(), FakeStep::send("SOURCETABLE 200 OK\r\n")};
  for (int i = 0; i < 100; ++i) {
    script << FakeStep::pause(9000) << FakeStep::send("S");
  }
  return script;
}

const t_case cases[] = {
    {"trickles", trickling()},
    {"withholds", {FakeStep::readRequest(), FakeStep::hold()}},
};

struct t_run {
  explicit t_run(const t_case& c)
      : slow({{FakeStep::readRequest(),
               FakeStep::send("ICY 200 OK\r\n" + kvttest::readFile(kvttest::dataPath(QStringLiteral(
                                                                       "streams/oemv-1004.rtcm3")))
                                                     .left(slowStreamBytes)),
               FakeStep::hold()},
              c.table}) {}

  void start() {
    ASSERT_TRUE(healthy.start({kvttest::dataPath(QStringLiteral("streams/oemv-1004.rtcm3")),
                               QStringLiteral("TEST"), QStringLiteral("user"),
                               QStringLiteral("pass"), replaySpeed, 0, replayLeadMs}))
        << healthy.error().toStdString();
    const QStringList entries = {
        QStringLiteral("//127.0.0.1:%1/SLOW RTCM_3.0 50.09 8.66 no").arg(slow.port()),
        healthy.entryUrl(QStringLiteral("user"), QStringLiteral("pass")) +
            QStringLiteral(" RTCM_3.0 50.09 8.66 no")};
    const qint64 shift = recordingStartUtc.toSecsSinceEpoch() - QDateTime::currentSecsSinceEpoch();
    ASSERT_TRUE(
        program.startProgram({{QStringLiteral("mountPoints"), entries},
                              {QStringLiteral("rnxPath"), program.path(QString())},
                              {QStringLiteral("rnxIntr"), QStringLiteral("1 day")},
                              {QStringLiteral("outFile"), program.path(QStringLiteral("sync.txt"))},
                              {QStringLiteral("waitTime"), waitTime}},
                             shift))
        << program.error.toStdString();
    started.start();
  }

  QByteArray file(const QString& name) const { return kvttest::readFile(program.path(name)); }

  // The healthy stream's epochs in its RINEX file so far.
  int healthyEpochs() const {
    return int(file(QStringLiteral("TEST3520.09O")).count("\n 09 12 18 23 "));
  }

  bool healthyReleased() const {
    const std::set<qint64> seconds = secondsOf(file(QStringLiteral("sync.txt")), "TEST");
    return !seconds.empty() && *seconds.rbegin() >= lastReleasedSecond;
  }

  kvttest::FakeServer slow;
  kvttest::NtripCaster healthy;
  e2etest::t_programRun program;
  QElapsedTimer started;
  bool inTime = false;
  bool endedByCtrlC = false;
  qint64 stopMs = 0;
};

TEST(SlowSourceTableNoWindow, TheHealthyStreamKeepsEveryEpochInTime) {
  std::vector<std::unique_ptr<t_run>> runs;
  for (const t_case& c : cases) {
    runs.push_back(std::make_unique<t_run>(c));
    runs.back()->start();
    ASSERT_FALSE(HasFatalFailure());
  }
  for (auto& run : runs) {
    // All but the last epoch are written while the other caster's table is
    // still on its way; the last one waits for the end of the run.
    run->inTime = run->program.waitUntil(
        [&]() { return run->healthyEpochs() >= recordingEpochs - 1 && run->healthyReleased(); },
        patienceMs - int(run->started.elapsed()));
    EXPECT_GE(run->slow.connectionCount(), 2) << "the other writer asked for its source-table";
    QElapsedTimer stop;
    stop.start();
    run->endedByCtrlC = run->program.interrupt();
    run->stopMs = stop.elapsed();
  }

  for (size_t i = 0; i < runs.size(); ++i) {
    const t_run& run = *runs[i];
    SCOPED_TRACE(std::string("the other caster ") + cases[i].name + " its source-table");
    EXPECT_TRUE(run.inTime) << run.healthyEpochs() << " epochs\n" << run.program.describe();
    EXPECT_TRUE(run.endedByCtrlC) << run.program.describe();
    EXPECT_LT(run.stopMs, 2000) << "Ctrl-C waited for a download";

    rinexreader::File healthy;
    QString error;
    ASSERT_TRUE(rinexreader::read(run.file(QStringLiteral("TEST3520.09O")), healthy, error))
        << error.toStdString();
    ASSERT_EQ(healthy.epochs.size(), size_t(recordingEpochs));
    for (int e = 0; e < recordingEpochs; ++e) {
      EXPECT_EQ(qint64(healthy.epochs[size_t(e)].secondsOfWeek()), firstSecond + e);
    }

    std::set<qint64> expected;
    for (qint64 second = firstSecond; second <= lastReleasedSecond; ++second) {
      expected.insert(second);
    }
    EXPECT_EQ(secondsOf(run.file(QStringLiteral("sync.txt")), "TEST"), expected);

    // The other stream's file did not get a skeleton in time: the default header.
    rinexreader::File slow;
    ASSERT_TRUE(rinexreader::read(run.file(QStringLiteral("SLOW3520.09O")), slow, error))
        << error.toStdString();
    EXPECT_FALSE(slow.epochs.empty());
    EXPECT_EQ(slow.header.filter(QStringLiteral("OBSERVER / AGENCY")).value(0).left(27),
              QStringLiteral("unknown             unknown"));

    const QByteArray log = run.file(QStringLiteral("kvt.log"));
    for (const char* unwanted : {"old epoch", "Wrong observation epoch", "TEST: "}) {
      EXPECT_FALSE(log.contains(unwanted)) << unwanted << "\n" << run.program.describe();
    }
  }
}

}  // namespace
