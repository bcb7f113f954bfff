// The program's side of the broker: publishing and merging.
#include "kvtmqttlink.h"

#include <QRandomGenerator>
#include <QUrl>
#include <atomic>
#include <cstdio>
#include <optional>

#include "kvtcaster.h"
#include "kvtmqttclient.h"
#include "kvtpublisher.h"
#include "kvtrinex.h"
#include "kvtsettingkeys.h"
#include "kvtsettings.h"

namespace {

// Recent sequence numbers kept per origin and stream: far more than a
// reconnection can deliver twice.
constexpr std::size_t sequencesKept = 64;
// An origin and stream silent for this many merged messages is forgotten.
constexpr std::uint64_t forgetAfterMessages = 100000;

// Wildcards cannot stand in a topic name.
std::string topicLevel(const QByteArray& text) {
  // Each character is replaced one for one, so "A+B" becomes "A_B". Only the topic changes: the
  // payload carries the stream ID as it stands, and merging goes by that one.
  std::string level = text.toStdString();
  for (char& c : level) {
    if (c == '+' || c == '#' || c == '\0') {
      c = '_';
    }
  }
  return level;
}

}  // namespace

// Prefix "kvt" and stream "ABCD0" give "kvt/obs/ABCD0"; the prefix itself is not checked for
// wildcards.
std::string mqttObservationTopic(const QString& prefix, const QByteArray& staID) {
  return prefix.toStdString() + "/obs/" + topicLevel(staID);
}

// System 'G' and satellite 5 give "kvt/eph/G05". Two digits are a minimum, and 16 characters hold
// even the longest int.
std::string mqttEphemerisTopic(const QString& prefix, char system, int satellite) {
  char level[16];
  std::snprintf(level, sizeof(level), "%c%02d", system, satellite);
  return prefix.toStdString() + "/eph/" + level;
}

// Encodes in the calling thread and hands the message to the client's queue.
class kvtMqttPublisher : public kvtPublisher {
 public:
  // Shares ownership of the client, so a thread still holding the publisher keeps the client
  // object alive after the link is gone.
  kvtMqttPublisher(std::shared_ptr<kvtMqttClient> client, const QString& prefix,
                   std::uint64_t origin)
      : client(std::move(client)), prefix(prefix), origin(origin) {}

  void publishEpoch(const QByteArray& staID, const std::vector<const t_obs*>& epoch) override {
    client->publish(mqttObservationTopic(prefix, staID),
                    kvtPayload::encodeObservations(next(), staID.toStdString(), epoch));
  }
  void publishGpsEphemeris(const gpsephemeris& eph) override {
    client->publish(mqttEphemerisTopic(prefix, 'G', eph.satellite),
                    kvtPayload::encodeGpsEphemeris(next(), eph));
  }
  void publishGlonassEphemeris(const glonassephemeris& eph) override {
    client->publish(mqttEphemerisTopic(prefix, 'R', eph.almanacNumber),
                    kvtPayload::encodeGlonassEphemeris(next(), eph));
  }
  void publishGalileoEphemeris(const galileoephemeris& eph) override {
    client->publish(mqttEphemerisTopic(prefix, 'E', eph.satellite),
                    kvtPayload::encodeGalileoEphemeris(next(), eph));
  }
  void publishBeidouEphemeris(const beidouephemeris& eph) override {
    client->publish(mqttEphemerisTopic(prefix, 'C', eph.satellite),
                    kvtPayload::encodeBeidouEphemeris(next(), eph));
  }
  void publishQzssEphemeris(const qzssephemeris& eph) override {
    client->publish(mqttEphemerisTopic(prefix, 'J', eph.satellite),
                    kvtPayload::encodeQzssEphemeris(next(), eph));
  }

 private:
  // Atomic because all threads that publish share this counter. It starts at 0 and runs across all
  // streams and message kinds, so the numbers of one stream have gaps; firstDelivery() relies only
  // on their order and uniqueness.
  kvtPayload::t_header next() { return {origin, sequence.fetch_add(1)}; }

  const std::shared_ptr<kvtMqttClient> client;
  const QString prefix;
  const std::uint64_t origin;
  std::atomic<std::uint64_t> sequence{0};
};

kvtMqttLink* kvtMqttLink::create(const kvtMqttSettings& settings, kvtCaster* caster) {
  if (!settings.publishing() && !settings.merging()) {
    return nullptr;
  }
  return new kvtMqttLink(settings, caster);
}

// The origin is drawn anew for each link. After a restart the sequence begins at 0 again, and
// under the old origin receivers could take those numbers for repetitions.
kvtMqttLink::kvtMqttLink(const kvtMqttSettings& settings, kvtCaster* caster)
    : QObject(caster),
      settings(settings),
      caster(caster),
      origin(QRandomGenerator::system()->generate64()) {
  kvtMqttConnection connection;
  connection.host = settings.host.toStdString();
  connection.port = settings.brokerPort();
  connection.user = settings.user.toStdString();
  connection.password = settings.password.toStdString();
  connection.tls = settings.tls;
  connection.caFile = settings.caFile.toStdString();
  connection.qos = settings.qos;
  connection.queueLimit = std::size_t(settings.queueLimit());
  // "kvt-" and 16 hex digits make 20 characters. The ID must differ between instances, as an MQTT
  // broker drops an existing connection when another client arrives with the same ID.
  char clientId[32];
  std::snprintf(clientId, sizeof(clientId), "kvt-%016llx", static_cast<unsigned long long>(origin));
  connection.clientId = clientId;
  if (settings.merging()) {
    for (const QString& filter : settings.subscriptions) {
      connection.subscriptions.push_back(filter.toStdString());
    }
  }
  // The client's thread only posts the wake-up; the events are taken here.
  client = std::make_shared<kvtMqttClient>(connection, [this]() {
    // Queued, so that slotEvents() runs in the thread of this object; Qt discards calls still
    // pending when the object is destroyed.
    QMetaObject::invokeMethod(this, &kvtMqttLink::slotEvents, Qt::QueuedConnection);
  });
  // The publisher gets the link's own origin, by which merge() recognises messages that come back
  // from the broker.
  if (settings.publishing()) {
    mqttPublisher = std::make_shared<kvtMqttPublisher>(client, settings.topicPrefix(), origin);
  }
  const kvtSettingsStore store;
  // Read once: later changes in the settings store do not reach an existing link.
  rinex = settings.rinex && !kvtSetting::rnxPath.read(store).isEmpty();
  rnxSampl = kvtSetting::rnxSampl.read(store);
  // Started last, when the publisher and the RINEX options are in place. Events wait for the event
  // loop, so the caller can still connect the signals after create().
  client->start();
}

// The client's thread announces its events to this object: it ends first,
// whoever else still holds the client.
kvtMqttLink::~kvtMqttLink() { client->stop(); }

std::shared_ptr<kvtPublisher> kvtMqttLink::publisher() const { return mqttPublisher; }

// As in the four methods below, an ephemeris is dropped silently when the link only merges.
void kvtMqttLink::publishGpsEphemeris(const gpsephemeris& eph) {
  if (mqttPublisher) {
    mqttPublisher->publishGpsEphemeris(eph);
  }
}

void kvtMqttLink::publishGlonassEphemeris(const glonassephemeris& eph) {
  if (mqttPublisher) {
    mqttPublisher->publishGlonassEphemeris(eph);
  }
}

void kvtMqttLink::publishGalileoEphemeris(const galileoephemeris& eph) {
  if (mqttPublisher) {
    mqttPublisher->publishGalileoEphemeris(eph);
  }
}

void kvtMqttLink::publishBeidouEphemeris(const beidouephemeris& eph) {
  if (mqttPublisher) {
    mqttPublisher->publishBeidouEphemeris(eph);
  }
}

void kvtMqttLink::publishQzssEphemeris(const qzssephemeris& eph) {
  if (mqttPublisher) {
    mqttPublisher->publishQzssEphemeris(eph);
  }
}

// Takes whatever has gathered since the last wake-up: received messages go to merge(), the other
// events are texts passed on as messages.
void kvtMqttLink::slotEvents() {
  for (kvtMqttEvent& event : client->takeEvents()) {
    if (event.received) {
      merge(event.text, event.payload);
    } else {
      emit newMessage(QByteArray::fromStdString(event.text));
    }
  }
}

void kvtMqttLink::merge(const std::string& topic, const std::string& payload) {
  kvtPayload::t_message message;
  const kvtPayload::t_result result = kvtPayload::decode(payload.data(), payload.size(), message);
  if (result != kvtPayload::t_result::ok) {
    // The first byte is reported as the version, -1 standing for an empty payload. The cast keeps
    // a byte such as 200 from turning negative where char is signed.
    reportIgnored(topic, result, payload.empty() ? -1 : int(std::uint8_t(payload[0])));
    return;
  }
  if (message.header.origin == origin) {
    return;  // our own, back from a subscription that covers it
  }
  // Only observations pass through firstDelivery(); an ephemeris delivered twice is emitted twice.
  // Each is copied to the heap, because message ends with this call while the receiver keeps the
  // record.
  switch (message.kind) {
    case kvtPayload::t_kind::observations:
      mergeObservations(message);
      break;
    case kvtPayload::t_kind::gpsEphemeris:
      emit newGPSEph(new gpsephemeris(message.gps));
      break;
    case kvtPayload::t_kind::glonassEphemeris:
      emit newGlonassEph(new glonassephemeris(message.glonass));
      break;
    case kvtPayload::t_kind::galileoEphemeris:
      emit newGalileoEph(new galileoephemeris(message.galileo));
      break;
    case kvtPayload::t_kind::beidouEphemeris:
      emit newBeidouEph(new beidouephemeris(message.beidou));
      break;
    case kvtPayload::t_kind::qzssEphemeris:
      emit newQzssEph(new qzssephemeris(message.qzss));
      break;
  }
}

void kvtMqttLink::mergeObservations(kvtPayload::t_message& message) {
  // The test for an empty batch comes first, so that such a message neither counts as merged nor
  // leaves an entry in seen.
  if (message.observations.empty() || !firstDelivery(message)) {
    return;
  }
  const QByteArray staID = QByteArray::fromStdString(message.streamId);
  // Must precede the loop below, which releases the records and leaves null pointers in the
  // message.
  if (rinex) {
    writeRinex(staID, message);
  }
  // As a retrieval thread hands over one decoded batch.
  bool firstObs = true;
  for (std::unique_ptr<t_obs>& obs : message.observations) {
    // Set before release(), after which obs is null. Of three records, only the first is handed
    // over with firstObs true.
    obs->status = t_obs::handedOut;
    caster->newObs(staID, firstObs, p_obs(obs.release()));
    firstObs = false;
  }
}

bool kvtMqttLink::firstDelivery(const kvtPayload::t_message& message) {
  ++merged;
  // The sweep runs only at every 100000th message. At 200000, a stream last used at 99999 is
  // erased and one last used at 100000 stays.
  if (merged % forgetAfterMessages == 0) {
    for (auto it = seen.begin(); it != seen.end();) {
      it = merged - it->second.lastUse > forgetAfterMessages ? seen.erase(it) : std::next(it);
    }
  }
  // The origin's raw bytes have a fixed length, so origin and stream ID cannot run into each
  // other. The key never leaves the process, so byte order does not matter.
  std::string key(reinterpret_cast<const char*>(&message.header.origin),
                  sizeof(message.header.origin));
  key += message.streamId;
  t_seen& stream = seen[key];
  stream.lastUse = merged;
  std::set<std::uint64_t>& sequences = stream.sequences;
  const std::uint64_t sequence = message.header.sequence;
  // With 100 to 163 kept, 99 is refused here. Otherwise it would be inserted, erased again at once
  // as the smallest, and reported as new at each repetition. While fewer than 64 are kept, a lower
  // number is accepted as a late first delivery.
  if (sequences.size() >= sequencesKept && sequence < *sequences.begin()) {
    return false;  // older than anything kept: at best a very late repetition
  }
  if (!sequences.insert(sequence).second) {
    return false;
  }
  // Adding 164 to 100 to 163 drops 100, so the set never stays above 64.
  if (sequences.size() > sequencesKept) {
    sequences.erase(sequences.begin());
  }
  return true;
}

void kvtMqttLink::writeRinex(const QByteArray& staID, const kvtPayload::t_message& message) {
  // The writer is made at the first message of a stream and reused after that. The key is the
  // stream ID alone, without the origin.
  std::unique_ptr<kvtRinex>& rnx = remoteRinex[staID];
  if (!rnx) {
    QUrl mountPoint;
    mountPoint.setPath(QLatin1Char('/') + QString::fromLatin1(staID));
    rnx = std::make_unique<kvtRinex>(staID, mountPoint, "MQTT", QByteArray(), QByteArray(), "no");
    // A merged stream has no caster to ask for a public skeleton.
    rnx->setSkeletonSource([](const QUrl&, int, bool) { return std::nullopt; });
  }
  // As the retrieval thread does with the records it accepts.
  for (const std::unique_ptr<t_obs>& obs : message.observations) {
    // Only lends the record: the message still owns it, and mergeObservations() hands it to the
    // caster afterwards.
    rnx->takeObservation(p_obs(obs.get()), rnxSampl);
  }
}

void kvtMqttLink::reportIgnored(const std::string& topic, kvtPayload::t_result result,
                                int version) {
  // Once per kind of fault and run: a foreign publisher on the same topics
  // must not flood the log.
  const int reason =
      int(result) * 256 + (result == kvtPayload::t_result::unknownVersion ? version : 0);
  if (!ignoredReported.insert(reason).second) {
    return;
  }
  QByteArray why;
  switch (result) {
    case kvtPayload::t_result::unknownVersion:
      why = "payload version " + QByteArray::number(version) + " unknown";
      break;
    case kvtPayload::t_result::unknownKind:
      why = "message kind unknown";
      break;
    default:
      why = "not a valid message";
      break;
  }
  emit newMessage("MQTT broker " + QByteArray::fromStdString(client->brokerName()) +
                  ": message on " + QByteArray::fromStdString(topic) + " ignored, " + why);
}
