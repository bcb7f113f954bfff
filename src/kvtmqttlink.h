// The program's side of the broker: publishes the epochs and ephemerides of
// the local streams, and merges those of other instances into the
// synchroniser as if they came from local streams.
#ifndef KVTMQTTLINK_H
#define KVTMQTTLINK_H

#include <QByteArray>
#include <QObject>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "RTCM3/ephemeris.h"
#include "kvtmqttsettings.h"
#include "kvtpayload.h"

class kvtCaster;
class kvtMqttClient;
class kvtMqttPublisher;
class kvtPublisher;
class kvtRinex;

// Topic of the epochs of one stream and of the ephemeris of one satellite.
std::string mqttObservationTopic(const QString& prefix, const QByteArray& staID);
std::string mqttEphemerisTopic(const QString& prefix, char system, int satellite);

// Lives in the main thread, as a child of the synchroniser it feeds.
class kvtMqttLink : public QObject {
  Q_OBJECT
 public:
  // Null when the settings neither publish nor merge. Otherwise the link
  // connects at once; merged epochs go to caster.
  static kvtMqttLink* create(const kvtMqttSettings& settings, kvtCaster* caster);
  ~kvtMqttLink() override;

  // Whether it merges the epochs of other instances.
  bool merging() const { return settings.merging(); }
  // Where the retrieval threads publish; null when not publishing.
  std::shared_ptr<kvtPublisher> publisher() const;
  // The ephemerides the local decoders delivered.
  void publishGpsEphemeris(const gpsephemeris& eph);
  void publishGlonassEphemeris(const glonassephemeris& eph);
  void publishGalileoEphemeris(const galileoephemeris& eph);
  void publishBeidouEphemeris(const beidouephemeris& eph);
  void publishQzssEphemeris(const qzssephemeris& eph);

 signals:
  void newMessage(QByteArray msg);
  // Received from other instances; the receiver owns the record.
  void newGPSEph(gpsephemeris* eph);
  void newGlonassEph(glonassephemeris* eph);
  void newGalileoEph(galileoephemeris* eph);
  void newBeidouEph(beidouephemeris* eph);
  void newQzssEph(qzssephemeris* eph);

 private slots:
  void slotEvents();

 private:
  kvtMqttLink(const kvtMqttSettings& settings, kvtCaster* caster);
  void merge(const std::string& topic, const std::string& payload);
  void mergeObservations(kvtPayload::t_message& message);
  // False for a message already merged (the broker delivers at least once).
  bool firstDelivery(const kvtPayload::t_message& message);
  void writeRinex(const QByteArray& staID, const kvtPayload::t_message& message);
  void reportIgnored(const std::string& topic, kvtPayload::t_result result, int version);

  const kvtMqttSettings settings;
  kvtCaster* const caster;
  const std::uint64_t origin;
  std::shared_ptr<kvtMqttClient> client;
  std::shared_ptr<kvtMqttPublisher> mqttPublisher;

  struct t_seen {
    std::set<std::uint64_t> sequences;  // the latest ones of one origin and stream
    std::uint64_t lastUse = 0;
  };
  std::map<std::string, t_seen> seen;
  std::uint64_t merged = 0;
  std::set<int> ignoredReported;

  bool rinex = false;  // "mqttRinex" with a RINEX directory
  int rnxSampl = 0;
  std::map<QByteArray, std::unique_ptr<kvtRinex>> remoteRinex;
};

#endif
