// Every key of the settings store, named once with the form of its value.
// Code reads and writes a key only through its object here, so that a
// misspelt key does not compile. An absent key reads as the store gives it:
// empty text, 0, an empty list; the first-start values are written once, by
// writeFirstStartDefaults, and never stand in for an absent key.
#ifndef KVTSETTINGKEYS_H
#define KVTSETTINGKEYS_H

#include <QLatin1String>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <Qt>

// The part every key has: its name in the store and the form of its value,
// as the README's table of keys names it.
class kvtSettingKey {
 public:
  QLatin1String key() const { return QLatin1String(name); }

  const char* const name;
  const char* const form;

 protected:
  constexpr kvtSettingKey(const char* name, const char* form) : name(name), form(form) {}
};

// A text: a path, a file name, a choice of a combo box, a font.
class kvtTextKey : public kvtSettingKey {
 public:
  constexpr explicit kvtTextKey(const char* name) : kvtSettingKey(name, "text") {}
  QString read(const QSettings& settings) const { return settings.value(key()).toString(); }
  void write(QSettings& settings, const QString& text) const { settings.setValue(key(), text); }

 protected:
  constexpr kvtTextKey(const char* name, const char* form) : kvtSettingKey(name, form) {}
};

// A port: stored as the text of its field, used as a number.
class kvtPortKey : public kvtTextKey {
 public:
  constexpr explicit kvtPortKey(const char* name) : kvtTextKey(name, "port") {}
  int number(const QSettings& settings) const { return settings.value(key()).toInt(); }
};

// A number of a spin box.
class kvtNumberKey : public kvtSettingKey {
 public:
  constexpr explicit kvtNumberKey(const char* name) : kvtSettingKey(name, "number") {}
  int read(const QSettings& settings) const { return settings.value(key()).toInt(); }
  void write(QSettings& settings, int value) const { settings.setValue(key(), value); }
};

// A check box: its check state, 0 unchecked and 2 checked; on only when 2.
class kvtCheckKey : public kvtSettingKey {
 public:
  constexpr explicit kvtCheckKey(const char* name) : kvtSettingKey(name, "check") {}
  int state(const QSettings& settings) const { return settings.value(key()).toInt(); }
  bool isOn(const QSettings& settings) const { return state(settings) == Qt::Checked; }
  void write(QSettings& settings, Qt::CheckState state) const {
    settings.setValue(key(), int(state));
  }
};

// A list of texts.
class kvtListKey : public kvtSettingKey {
 public:
  constexpr explicit kvtListKey(const char* name) : kvtSettingKey(name, "list") {}
  QStringList read(const QSettings& settings) const { return settings.value(key()).toStringList(); }
  void write(QSettings& settings, const QStringList& list) const { settings.setValue(key(), list); }
};

namespace kvtSetting {
inline constexpr kvtListKey mountPoints{"mountPoints"};
inline constexpr kvtTextKey proxyHost{"proxyHost"};
inline constexpr kvtPortKey proxyPort{"proxyPort"};
inline constexpr kvtTextKey tlsCaFile{"tlsCaFile"};
inline constexpr kvtTextKey rnxPath{"rnxPath"};
inline constexpr kvtTextKey rnxIntr{"rnxIntr"};
inline constexpr kvtNumberKey rnxSampl{"rnxSampl"};
inline constexpr kvtTextKey rnxSkel{"rnxSkel"};
inline constexpr kvtTextKey rnxScript{"rnxScript"};
inline constexpr kvtCheckKey rnxV3{"rnxV3"};
inline constexpr kvtCheckKey rnxAppend{"rnxAppend"};
inline constexpr kvtTextKey ephPath{"ephPath"};
inline constexpr kvtTextKey ephIntr{"ephIntr"};
inline constexpr kvtCheckKey ephV3{"ephV3"};
inline constexpr kvtPortKey outEphPort{"outEphPort"};
inline constexpr kvtTextKey outFile{"outFile"};
inline constexpr kvtPortKey outPort{"outPort"};
inline constexpr kvtNumberKey waitTime{"waitTime"};
inline constexpr kvtNumberKey binSampl{"binSampl"};
inline constexpr kvtTextKey obsRate{"obsRate"};
inline constexpr kvtNumberKey adviseFail{"adviseFail"};
inline constexpr kvtNumberKey adviseReco{"adviseReco"};
inline constexpr kvtTextKey adviseScript{"adviseScript"};
inline constexpr kvtCheckKey makePause{"makePause"};
inline constexpr kvtTextKey perfIntr{"perfIntr"};
inline constexpr kvtTextKey logFile{"logFile"};
inline constexpr kvtTextKey casterHost{"casterHost"};
inline constexpr kvtPortKey casterPort{"casterPort"};
inline constexpr kvtTextKey casterUser{"casterUser"};
inline constexpr kvtTextKey casterPassword{"casterPassword"};
inline constexpr kvtTextKey casterVersion{"casterVersion"};
inline constexpr kvtCheckKey casterTls{"casterTls"};
inline constexpr kvtTextKey font{"font"};
inline constexpr kvtListKey windowSize{"windowSize"};
inline constexpr kvtListKey splitterSizes{"splitterSizes"};

inline constexpr kvtTextKey mqttHost{"mqttHost"};
inline constexpr kvtPortKey mqttPort{"mqttPort"};
inline constexpr kvtTextKey mqttUser{"mqttUser"};
inline constexpr kvtTextKey mqttPassword{"mqttPassword"};
inline constexpr kvtCheckKey mqttTls{"mqttTls"};
inline constexpr kvtTextKey mqttCaFile{"mqttCaFile"};
inline constexpr kvtTextKey mqttPrefix{"mqttPrefix"};
inline constexpr kvtNumberKey mqttQos{"mqttQos"};
inline constexpr kvtCheckKey mqttPublish{"mqttPublish"};
inline constexpr kvtTextKey mqttSubscribe{"mqttSubscribe"};
inline constexpr kvtCheckKey mqttRinex{"mqttRinex"};
inline constexpr kvtNumberKey mqttQueue{"mqttQueue"};

// Every key above, in the same order (the order of the README's table).
inline constexpr const kvtSettingKey* allKeys[] = {
    &mountPoints,   &proxyHost,   &proxyPort,     &tlsCaFile,  &rnxPath,       &rnxIntr,
    &rnxSampl,      &rnxSkel,     &rnxScript,     &rnxV3,      &rnxAppend,     &ephPath,
    &ephIntr,       &ephV3,       &outEphPort,    &outFile,    &outPort,       &waitTime,
    &binSampl,      &obsRate,     &adviseFail,    &adviseReco, &adviseScript,  &makePause,
    &perfIntr,      &logFile,     &casterHost,    &casterPort, &casterUser,    &casterPassword,
    &casterVersion, &casterTls,   &font,          &windowSize, &splitterSizes, &mqttHost,
    &mqttPort,      &mqttUser,    &mqttPassword,  &mqttTls,    &mqttCaFile,    &mqttPrefix,
    &mqttQos,       &mqttPublish, &mqttSubscribe, &mqttRinex,  &mqttQueue};
}  // namespace kvtSetting

#endif
