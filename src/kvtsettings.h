// The settings store: its identity, first-start defaults and private file mode.
#ifndef KVTSETTINGS_H
#define KVTSETTINGS_H

class QSettings;

// Names the native store ("FZA" / "FZA_NTRIP_Client"); call before any QSettings.
void setSettingsIdentity();

// Writes the eleven first-start keys when the store holds no key at all.
// Returns whether it wrote them.
bool writeFirstStartDefaults(QSettings& settings);

// Writes pending changes and keeps the file readable by its owner only: it
// holds stream and caster credentials.
void saveSettings(QSettings& settings);

#endif
