// The program without window ("kvt -nw") against two real Ntrip casters
// (str2str) serving the RTCM 3 recordings of two stations: its synchronised
// ASCII file and a client of its binary port receive the same epochs in the
// same order, each released second with the observations of both streams and
// the values that an independent decoder (convbin) read from the same bytes.
#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "castersupport.h"
#include "ntripcaster.h"
#include "programrun.h"
#include "rinexreader.h"
#include "testsupport.h"

namespace {

// Both recordings begin at GPS 2009-12-18 23:07:00 (UTC 23:06:45, GPS-UTC 15 s).
const QDateTime recordingStartUtc(QDate(2009, 12, 18), QTime(23, 6, 45), Qt::UTC);
constexpr int recordingWeek = 1562;
constexpr qint64 firstSecond = 515220;

struct t_stream {
  const char* recording;  // below tests/data/streams, beside its ".tag" file
  const char* reference;  // below tests/data/ref
  const char* mountPoint;
  qint64 lastSecond;
};
const t_stream streams[] = {{"oemv-1004.rtcm3", "oemv-1004.211o", "OEMV", 515265},  // 46 epochs
                            {"testglo.rtcm3", "testglo.211o", "TGLO", 515405}};     // 186 epochs
constexpr qint64 lastSecondOfAll = 515405;

// At 10x the two casters, started one after the other, and the two retrieval
// threads drift apart by some tenths of a second; 30 s of recording (the
// longest wait there is) leave 3 s of real time to spare.
constexpr int replaySpeed = 10;
constexpr int waitTime = 30;
// A second is released when an observation waitTime seconds newer arrives.
constexpr qint64 lastReleasedSecond = lastSecondOfAll - waitTime;
constexpr size_t releasedSeconds = size_t(lastReleasedSecond - firstSecond + 1);

// The copies served begin 50 s of recording (5 s of real time) later than the
// originals, so that the program has joined both casters, and the client the
// program, before the first epoch leaves a caster.
constexpr quint32 replayLeadMs = 50000;
constexpr qint64 replayLeadRealMs = replayLeadMs / replaySpeed;

constexpr int patienceMs = 60000;

// The reference prints 3 decimals.
constexpr double referenceTolerance = 0.0005 + 1e-6;
constexpr size_t problemsShown = 20;

// RTCM 10403 DF015/DF020: carrier-to-noise ratio in units of 0.25 dB-Hz; the
// record's 1..9 strength is that raw value divided by 16, limited to 1..9.
constexpr double cnrUnit = 0.25;
constexpr int cnrPerStrengthStep = 16;
constexpr int strongestRaw = 159;

const std::pair<const char*, double castertest::t_record::*> observables[] = {
    {"C1", &castertest::t_record::C1}, {"C2", &castertest::t_record::C2},
    {"P1", &castertest::t_record::P1}, {"P2", &castertest::t_record::P2},
    {"L1", &castertest::t_record::L1}, {"L2", &castertest::t_record::L2},
    {"S1", &castertest::t_record::S1}, {"S2", &castertest::t_record::S2}};

// One run of the program, its wall clock shifted to the time of the recordings.
struct t_syncRun {
  bool start(const QStringList& entries, int outPort) {
    // The replay at 10x runs ahead of this clock by less than three minutes
    // at its end, well within the ten minutes the retrieval accepts.
    const qint64 shift = recordingStartUtc.toSecsSinceEpoch() - QDateTime::currentSecsSinceEpoch();
    return program.startProgram(
        {{QStringLiteral("mountPoints"), entries},
         {QStringLiteral("outFile"), program.path(QStringLiteral("sync.txt"))},
         // As the window stores it: the text of its field.
         {QStringLiteral("outPort"), QString::number(outPort)},
         {QStringLiteral("waitTime"), waitTime}},
        shift);
  }

  // False when the patience is used up or the program ended by itself.
  bool waitUntil(const std::function<bool()>& done) { return program.waitUntil(done, patienceMs); }

  QByteArray file(const QString& name) const { return kvttest::readFile(program.path(name)); }
  QByteArray log() const { return file(QStringLiteral("kvt.log")); }
  QByteArray asciiOutput() const { return file(QStringLiteral("sync.txt")); }
  std::string describe() const { return program.error.toStdString() + "\n" + program.describe(); }

  e2etest::t_programRun program;
  bool endedByCtrlC = false;  // with exit code 0
};

// A listening socket on 0.0.0.0 at the port in the kernel's IPv4 table
// ("local_address" in hex, state 0A = LISTEN).
bool listensOnAllInterfaces(int port) {
  const QByteArray wanted =
      "00000000:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
  const QList<QByteArray> lines = kvttest::readFile(QStringLiteral("/proc/net/tcp")).split('\n');
  for (const QByteArray& line : lines) {
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() > 3 && fields[1] == wanted && fields[3] == "0A") {
      return true;
    }
  }
  return false;
}

// Second of week -> satellite ("G03") -> observation type ("C1") -> value;
// blank fields are absent.
using t_reference = std::map<qint64, std::map<std::string, std::map<std::string, double>>>;

t_reference readReference(const QString& name) {
  rinexreader::File file;
  QString error;
  EXPECT_TRUE(rinexreader::read(kvttest::readFile(kvttest::dataPath(QStringLiteral("ref/") + name)),
                                file, error))
      << name.toStdString() << ": " << error.toStdString();
  t_reference reference;
  for (const rinexreader::Epoch& epoch : file.epochs) {
    EXPECT_EQ(epoch.week(), recordingWeek);
    auto& satellites = reference[std::llround(epoch.secondsOfWeek())];
    for (const rinexreader::Satellite& sat : epoch.satellites) {
      auto& values = satellites[sat.id.toStdString()];
      for (auto it = sat.values.cbegin(); it != sat.values.cend(); ++it) {
        if (it.value().present) {
          values[it.key().toStdString()] = it.value().value;
        }
      }
    }
  }
  return reference;
}

std::string satelliteName(char system, int number) {
  char name[8];
  std::snprintf(name, sizeof(name), "%c%02d", system, number);
  return name;
}

double printed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof(text), "%.*f", decimals, value);
  return std::stod(text);
}

// The record's 1..9 strength of a signal strength in dB-Hz.
int mappedStrength(double dbHz) {
  const long raw = std::lround(dbHz / cnrUnit);
  if (raw > strongestRaw) {
    return 9;
  }
  return raw < cnrPerStrengthStep ? 1 : int(raw / cnrPerStrengthStep);
}

// Differences collected over all observations, the first few of them shown.
class t_problems {
 public:
  template <typename... Parts>
  void add(const Parts&... parts) {
    if (shown.size() < problemsShown) {
      std::ostringstream text;
      text.precision(15);
      ((text << parts), ...);
      shown.push_back(text.str());
    }
    ++count;
  }
  void expectNone(const std::string& what) const {
    std::string text;
    for (const std::string& line : shown) {
      text += line + "\n";
    }
    EXPECT_EQ(count, 0) << what << ":\n" << text;
  }

 private:
  std::vector<std::string> shown;
  int count = 0;
};

void expectCleanRun(const t_syncRun& run) {
  EXPECT_TRUE(run.endedByCtrlC) << run.describe();
  EXPECT_TRUE(run.file(QStringLiteral("stdout.txt")).contains("Program Interrupted by Ctrl-C\n"));
  const QByteArray errors = run.file(QStringLiteral("stderr.txt"));
  EXPECT_FALSE(errors.contains("Sanitizer") || errors.contains("runtime error")) << run.describe();
  const QByteArray log = run.log();
  EXPECT_EQ(log.count(" New Connection # "), 1) << run.describe();
  for (const char* unwanted : {"old epoch", "Wrong observation epoch", "reconnecting", "Timeout",
                               "could not be opened", "cannot open"}) {
    EXPECT_FALSE(log.contains(unwanted)) << unwanted << "\n" << run.describe();
  }
}

// Every line of the file is "A", "C" or an observation line of the fixed
// width: the stream id and 148 characters with one-digit strengths.
void expectFixedLines(const QByteArray& text) {
  t_problems problems;
  const QList<QByteArray> lines = text.split('\n');
  for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
    const QByteArray& line = lines[i];
    if (line == "A" || line == "C") {
      continue;
    }
    const qsizetype idLength = line.indexOf(' ');
    if (idLength <= 0 || line.size() != idLength + 148) {
      problems.add("line ", i + 1, " (", line.size(), " characters): ", line.toStdString());
    }
  }
  problems.expectNone("ASCII file");
}

// File and port: the same observations in the same order, the file with the
// port's values printed to 3 decimals (7 for the seconds).
void expectFileAsPort(const std::vector<std::vector<castertest::t_line>>& file,
                      const std::vector<std::vector<castertest::t_record>>& port) {
  ASSERT_EQ(file.size(), port.size());
  t_problems problems;
  for (size_t e = 0; e < port.size(); ++e) {
    if (file[e].size() != port[e].size()) {
      problems.add("epoch ", e, ": ", file[e].size(), " lines, ", port[e].size(), " records");
      continue;
    }
    for (size_t i = 0; i < port[e].size(); ++i) {
      const castertest::t_record& r = port[e][i];
      const castertest::t_line& l = file[e][i];
      const std::string where = "epoch " + std::to_string(e) + " observation " + std::to_string(i);
      if (l.statID != r.statID || l.sat != satelliteName(r.satSys, r.satNum) ||
          l.week != r.GPSWeek || l.seconds != printed(r.GPSWeeks, 7) || l.snr1 != r.SNR1 ||
          l.snr2 != r.SNR2) {
        problems.add(where, ": file ", l.statID, " ", l.sat, " ", l.week, " ", l.seconds, " port ",
                     r.statID, " ", satelliteName(r.satSys, r.satNum), " ", r.GPSWeek, " ",
                     r.GPSWeeks);
      }
      for (size_t v = 0; v < std::size(observables); ++v) {
        const double value = r.*(observables[v].second);
        if (l.values[v] != printed(value, 3)) {
          problems.add(where, " ", observables[v].first, ": file ", l.values[v], " port ", value);
        }
      }
    }
  }
  problems.expectNone("file against port");
}

// The port's epochs: one per second from the first of the recordings to the
// last one released, each record in its layout and with the values of the
// independent decoder, each stream with all its satellites while it sends.
void expectReferenceEpochs(const std::vector<std::vector<castertest::t_record>>& port,
                           const std::string& context) {
  std::map<std::string, t_reference> references;
  std::map<std::string, qint64> lastSeconds;
  for (const t_stream& stream : streams) {
    references[stream.mountPoint] = readReference(QString::fromLatin1(stream.reference));
    lastSeconds[stream.mountPoint] = stream.lastSecond;
  }
  ASSERT_EQ(port.size(), releasedSeconds) << context;

  t_problems layout;
  t_problems values;
  t_problems satellites;
  for (size_t e = 0; e < port.size(); ++e) {
    const qint64 second = firstSecond + qint64(e);
    std::map<std::string, std::set<std::string>> seen;
    for (const castertest::t_record& r : port[e]) {
      const std::string sat = satelliteName(r.satSys, r.satNum);
      const std::string where = r.statID + " " + sat + " at " + std::to_string(second);
      if (r.GPSWeek != recordingWeek || r.GPSWeeks != double(second)) {
        ADD_FAILURE() << "epoch " << e << " holds " << where << " of week " << r.GPSWeek
                      << " second " << r.GPSWeeks << "; " << context;
        return;
      }
      if (r.padding != QByteArray(2, '\0') ||
          r.statIDRaw != QByteArray::fromStdString(r.statID).leftJustified(21, '\0')) {
        layout.add(where, ": id bytes ", r.statIDRaw.toHex().toStdString(), " padding ",
                   r.padding.toHex().toStdString());
      }
      const auto reference = references.find(r.statID);
      if (reference == references.end()) {
        layout.add(where, ": unknown stream id");
        continue;
      }
      if (!seen[r.statID].insert(sat).second) {
        satellites.add(where, ": twice");
      }
      const auto epoch = reference->second.find(second);
      if (epoch == reference->second.end()) {
        satellites.add(where, ": the stream has no such epoch");
        continue;
      }
      const auto refSat = epoch->second.find(sat);
      if (refSat == epoch->second.end()) {
        satellites.add(where, ": not in the reference");
        continue;
      }
      const std::map<std::string, double>& expected = refSat->second;
      for (const auto& [type, member] : observables) {
        const auto found = expected.find(type);
        const double actual = r.*member;
        if (found == expected.end() ? actual != 0.0
                                    : std::fabs(actual - found->second) > referenceTolerance) {
          values.add(where, " ", type, ": ", actual, " instead of ",
                     found == expected.end() ? 0.0 : found->second);
        }
      }
      if (r.L1 != 0.0 && r.S1 != 0.0 && r.SNR1 != mappedStrength(r.S1)) {
        values.add(where, " SNR1: ", r.SNR1, " for ", r.S1, " dB-Hz");
      }
      if (r.L2 != 0.0 && r.S2 != 0.0 && r.SNR2 != mappedStrength(r.S2)) {
        values.add(where, " SNR2: ", r.SNR2, " for ", r.S2, " dB-Hz");
      }
    }
    for (const auto& [station, reference] : references) {
      if (second <= lastSeconds.at(station) &&
          seen[station].size() != reference.at(second).size()) {
        satellites.add(station, " at ", second, ": ", seen[station].size(), " of ",
                       reference.at(second).size(), " satellites");
      }
    }
  }
  layout.expectNone("record layout");
  satellites.expectNone("satellites of the released seconds");
  values.expectNone("values against the independent decoder");
}

TEST(SynchronisedOutputsNoWindow, FileAndPortCarryBothStreamsAsTheIndependentDecoder) {
  kvttest::NtripCaster casters[std::size(streams)];
  QStringList entries;
  QElapsedTimer sinceCasterStart;
  sinceCasterStart.start();
  for (size_t i = 0; i < std::size(streams); ++i) {
    const QString recording =
        kvttest::dataPath(QStringLiteral("streams/") + QString::fromLatin1(streams[i].recording));
    ASSERT_TRUE(casters[i].start({recording, QString::fromLatin1(streams[i].mountPoint),
                                  QStringLiteral("user"), QStringLiteral("pass"), replaySpeed, 0,
                                  int(replayLeadRealMs)}))
        << casters[i].error().toStdString();
    entries << casters[i].entryUrl(QStringLiteral("user"), QStringLiteral("pass")) +
                   QStringLiteral(" RTCM_3.0 35.68 139.77 no");
  }

  const int port = kvttest::freePort();
  t_syncRun run;
  ASSERT_TRUE(run.start(entries, port)) << run.describe();

  // The client joins as soon as the program listens, on the loopback address.
  std::unique_ptr<castertest::t_streamReader> client;
  ASSERT_TRUE(run.waitUntil([&]() {
    client = std::make_unique<castertest::t_streamReader>(port);
    return client->connected();
  })) << run.describe();
  const QByteArray joined[] = {" New Connection # 1\n", " Get Data: OEMV in RTCM 3.x format\n",
                               " Get Data: TGLO in RTCM 3.x format\n"};
  ASSERT_TRUE(run.waitUntil([&]() {
    const QByteArray log = run.log();
    return std::all_of(std::begin(joined), std::end(joined),
                       [&log](const QByteArray& line) { return log.contains(line); });
  })) << run.describe();
  const qint64 joinedAfterMs = sinceCasterStart.elapsed();
  EXPECT_TRUE(listensOnAllInterfaces(port)) << "port " << port << " is not open on 0.0.0.0";
  ASSERT_TRUE(run.asciiOutput().isEmpty())
      << "an epoch was released before the program had joined the casters and accepted the "
         "client ("
      << joinedAfterMs << " ms after the casters started, " << replayLeadRealMs << " ms of lead)\n"
      << run.describe();

  const QByteArray lastReleased = " " + QByteArray::number(recordingWeek) + " " +
                                  QByteArray::number(double(lastReleasedSecond), 'f', 7) + " ";
  const bool finished = run.waitUntil([&]() { return run.asciiOutput().contains(lastReleased); });
  run.endedByCtrlC = run.program.interrupt();
  ASSERT_TRUE(finished) << run.describe();
  expectCleanRun(run);

  const QByteArray text = run.asciiOutput();
  const auto fileEpochs = castertest::splitFile(text);
  const auto portEpochs = castertest::splitStream(client->received());
  expectFixedLines(text);
  expectFileAsPort(fileEpochs, portEpochs);
  expectReferenceEpochs(portEpochs, "the program joined the casters " +
                                        std::to_string(joinedAfterMs) + " ms after they started, " +
                                        std::to_string(replayLeadRealMs) + " ms of lead");
}

}  // namespace
