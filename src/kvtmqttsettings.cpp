// The settings of the broker connection: the settings store's, with the
// command line's in place of them.
#include "kvtmqttsettings.h"

#include <QSettings>

#include "kvtsettingkeys.h"
#include "kvtutils.h"

namespace {
constexpr int maxQos = 2;

// "a/#  b/#" gives two filters despite the double blank; blanks alone give an empty list, which
// turns merging off.
QStringList filters(const QString& text) {
  return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}
}  // namespace

kvtMqttSettings kvtMqttSettings::fromSettings(const QSettings& settings,
                                              const kvtSettingOverrides& given) {
  using namespace kvtSetting;
  // A key found in neither place yields an invalid value, read as 0 or an empty string; for port,
  // queue and prefix that selects the default.
  const auto value = [&](const kvtSettingKey& key) {
    const auto it = given.constFind(key.key());
    return it != given.cend() ? *it : settings.value(key.key());
  };
  // Qt::Checked is 2, so a stored 1 counts as off.
  const auto isOn = [&](const kvtCheckKey& key) { return value(key).toInt() == Qt::Checked; };
  kvtMqttSettings result;
  result.host = value(mqttHost).toString().trimmed();
  result.port = value(mqttPort).toInt();
  result.user = value(mqttUser).toString();
  // Read from the store alone; given is not consulted.
  result.password = mqttPassword.read(settings);
  result.tls = isOn(mqttTls);
  result.caFile = value(mqttCaFile).toString();
  expandEnvVar(result.caFile);
  result.prefix = value(mqttPrefix).toString();
  // MQTT knows the levels 0 to 2: 5 becomes 2 and -1 becomes 0.
  result.qos = qBound(0, value(mqttQos).toInt(), maxQos);
  result.publish = isOn(mqttPublish);
  result.subscriptions = filters(value(mqttSubscribe).toString());
  result.rinex = isOn(mqttRinex);
  result.queue = value(mqttQueue).toInt();
  return result;
}
