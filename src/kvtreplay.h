// Offline replay of recorded streams: the decoder, RINEX observation writer,
// navigation files and synchroniser of a live stream, fed from files at full
// speed, with the time of the data as the clock.
#ifndef KVTREPLAY_H
#define KVTREPLAY_H

#include <QByteArray>
#include <QByteArrayList>
#include <QDate>
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

#include "kvtcommandline.h"

class kvtCaster;

class kvtReplay : public QObject {
  Q_OBJECT
 public:
  // The recordings of requests, replayed into caster; the caller deletes the
  // caster after the replay object, as a live run deletes it after its threads.
  kvtReplay(const std::vector<kvtReplayRequest>& requests, kvtCaster& caster);
  ~kvtReplay() override;

  // Opens every file and makes its decoder; false with the reason of the
  // first failure in error. The clock then stands at the reference time of
  // the first stream.
  bool open(QString& error);

  // Replays every stream to its end, the epochs of all streams in the order
  // of their time. Meanwhile kvtClock stands at the time of the data of the
  // stream being decoded: the reference time until its first observation,
  // then the UTC time of its latest accepted observation; data that resume
  // after a gap longer than the epoch check's reach, confirmed by the epoch
  // after them, move it on as the host clock of a live run would have gone on.
  void run();

  // The stream name of a recording: its file name up to the first ".",
  // without the suffix "_yyMMdd" of a raw daily file, whose date goes to date.
  static QString streamName(const QString& fileName, QDate* date = nullptr);

 signals:
  void newMessage(QByteArray msg);
  // "replay of FILE: 10% (5.8 of 57.9 MB)" for every tenth of a file over a
  // few megabytes.
  void progress(QByteArray line);

 private:
  class t_stream;

  bool handOverNextEpoch();

  std::vector<std::unique_ptr<t_stream>> streams;
  QByteArrayList decoderLines;  // "Get Data: ..." of each stream, logged by run()
  kvtCaster& caster;
  // Whether the synchroniser has anything to write or say: an output
  // configured (its late-data line names the same condition). Without, the
  // records go no further than the RINEX writers.
  bool synchronised = false;
};

#endif
