// The settings store: its identity, first-start defaults and private file mode.
#ifndef KVTSETTINGS_H
#define KVTSETTINGS_H

#include <QSettings>
#include <QString>
#include <QStringList>
#include <memory>

// Names the native store ("FZA" / "FZA_NTRIP_Client"); call before any QSettings.
void setSettingsIdentity();

// The settings file of this run instead of the native store (the option
// --conf); empty for the native store. Set once, before the first reader.
void setSettingsFile(const QString& fileName);

// The settings store of this run, opened by one reader for as long as it
// lives: the native store of the identity above, or the file set by
// setSettingsFile. It stands wherever a QSettings is asked for.
class kvtSettingsStore {
 public:
  kvtSettingsStore();
  kvtSettingsStore(const kvtSettingsStore&) = delete;
  kvtSettingsStore& operator=(const kvtSettingsStore&) = delete;

  operator QSettings&() { return *store; }
  operator const QSettings&() const { return *store; }
  QSettings* operator->() { return store.get(); }
  const QSettings* operator->() const { return store.get(); }

 private:
  std::unique_ptr<QSettings> store;
};

// The keys of the store that no setting of the program has, sorted.
QStringList unknownSettingKeys(const QSettings& settings);

// Writes the eleven first-start keys when the store holds no key at all.
// Returns whether it wrote them.
bool writeFirstStartDefaults(QSettings& settings);

// Writes pending changes and keeps the file readable by its owner only: it
// holds stream and caster credentials.
void saveSettings(QSettings& settings);

#endif
