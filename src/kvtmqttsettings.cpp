// The settings of the broker connection, as read from the settings store.
#include "kvtmqttsettings.h"

#include <QSettings>

#include "kvtsettingkeys.h"
#include "kvtutils.h"

namespace {
constexpr int maxQos = 2;

QStringList filters(const QString& text) {
  return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}
}  // namespace

kvtMqttSettings kvtMqttSettings::fromSettings(const QSettings& settings) {
  using namespace kvtSetting;
  kvtMqttSettings result;
  result.host = mqttHost.read(settings).trimmed();
  result.port = mqttPort.number(settings);
  result.user = mqttUser.read(settings);
  result.password = mqttPassword.read(settings);
  result.tls = mqttTls.isOn(settings);
  result.caFile = mqttCaFile.read(settings);
  expandEnvVar(result.caFile);
  result.prefix = mqttPrefix.read(settings);
  result.qos = qBound(0, mqttQos.read(settings), maxQos);
  result.publish = mqttPublish.isOn(settings);
  result.subscriptions = filters(mqttSubscribe.read(settings));
  result.rinex = mqttRinex.isOn(settings);
  result.queue = mqttQueue.read(settings);
  return result;
}
