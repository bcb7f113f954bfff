// A real Ntrip caster (RTKLIB's str2str) serving an RTCM 3 recording that
// scripts/rtcm3replay.py plays into it, looped and re-dated to the present or
// with its recorded dates. The first frame waits for go(), so that a client
// that has joined the caster receives every epoch.
#ifndef REPLAYCASTER_H
#define REPLAYCASTER_H

#include <QProcess>
#include <QString>

namespace e2ertcm3 {

class t_replayCaster {
 public:
  struct Options {
    QString recording;        // path of the RTCM 3 file
    double speed = 1.0;       // recorded seconds per wall-clock second
    int loops = 1;            // passes, each dated after the one before
    int durationSeconds = 0;  // 0: every pass whole; else data time of the whole replay
    bool keepDates = false;   // recorded epoch times instead of the present
    int sourceGpsUtc = 15;    // GPS - UTC of the recording's date, seconds
  };

  t_replayCaster() = default;
  ~t_replayCaster();
  t_replayCaster(const t_replayCaster&) = delete;
  t_replayCaster& operator=(const t_replayCaster&) = delete;

  // Starts the replay on a free port and the caster reading it, and waits
  // until the caster accepts connections. On failure says why in error.
  bool start(const Options& options);

  // Releases the first frame.
  void go();

  // Waits until the replay has sent its last frame and ended; true when it
  // ended normally.
  bool waitForReplayEnd(int patienceMs);

  // The program's wall clock shift that puts it at the recording's first
  // epoch, for replays with the recorded dates.
  static qint64 clockShiftToRecording();

  // The stream entry of the mount point for the setting "mountPoints".
  QString entry() const;
  int port() const { return casterPort; }

  void stop();

  QString error;

 private:
  QProcess replay;
  QProcess caster;
  int casterPort = 0;
};

// The recording's epochs: 186 at 1 Hz, GPS week 1562 from 515220 s
// (2009-12-18 23:07:00 GPS, 23:06:45 UTC); 1019 and 1020 nineteen times each.
QString recordingPath();
constexpr int recordingWeek = 1562;
constexpr double recordingFirstSecond = 515220.0;
constexpr int recordingEpochs = 186;
constexpr int recordingGpsMinusUtc = 15;
constexpr int recordingGpsEphemerides = 19;
constexpr int recordingGlonassEphemerides = 19;
qint64 recordingStartUtcSecs();  // UTC of the first epoch, seconds since 1970

// The host clock's present in GPS seconds since 1980-01-06, with today's GPS-UTC,
// where a replay re-dated to the present begins.
qint64 gpsSecondNow();

}  // namespace e2ertcm3

#endif
