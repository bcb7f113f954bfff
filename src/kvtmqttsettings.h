// The settings of the broker connection: the settings store's, with the
// command line's in place of them.
#ifndef KVTMQTTSETTINGS_H
#define KVTMQTTSETTINGS_H

#include <QString>
#include <QStringList>

#include "kvtcommandline.h"

class QSettings;

constexpr int mqttDefaultPort = 1883;
constexpr int mqttDefaultTlsPort = 8883;
constexpr int mqttDefaultQueue = 10000;
const QLatin1String mqttDefaultPrefix("kvt");

struct kvtMqttSettings {
  QString host;  // empty: no broker at all
  int port = 0;  // 0: 1883, or 8883 with TLS
  QString user;
  QString password;
  bool tls = false;
  QString caFile;  // environment variables expanded
  QString prefix;  // empty: "kvt"
  int qos = 0;
  bool publish = false;
  QStringList subscriptions;  // topic filters
  bool rinex = false;         // RINEX files of the merged streams too
  int queue = 0;              // 0: mqttDefaultQueue

  // A key of given stands for that of settings.
  static kvtMqttSettings fromSettings(const QSettings& settings,
                                      const kvtSettingOverrides& given = {});

  bool publishing() const { return !host.isEmpty() && publish; }
  bool merging() const { return !host.isEmpty() && !subscriptions.isEmpty(); }
  int brokerPort() const { return port > 0 ? port : (tls ? mqttDefaultTlsPort : mqttDefaultPort); }
  QString topicPrefix() const { return prefix.isEmpty() ? QString(mqttDefaultPrefix) : prefix; }
  int queueLimit() const { return queue > 0 ? queue : mqttDefaultQueue; }
};

#endif
