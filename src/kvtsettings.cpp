// The settings store: its identity, first-start defaults and private file mode.
#include "kvtsettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include "kvtsettingkeys.h"

// Decides which store holds the settings, fills an empty one with starting values and restricts
// its file to the owner. The names set here are what a default-constructed QSettings uses to find
// the native store. A file set through setSettingsFile is looked up when a kvtSettingsStore is
// constructed, so stores already open keep the one they have.
void setSettingsIdentity() {
  QCoreApplication::setOrganizationName(QStringLiteral("FZA"));
  QCoreApplication::setOrganizationDomain(QStringLiteral("fza.example"));
  QCoreApplication::setApplicationName(QStringLiteral("FZA_NTRIP_Client"));
}

namespace {
// Written once at start-up, before any thread reads it.
QString& explicitSettingsFile() {
  static QString fileName;
  return fileName;
}
}  // namespace

void setSettingsFile(const QString& fileName) { explicitSettingsFile() = fileName; }

kvtSettingsStore::kvtSettingsStore()
    : store(explicitSettingsFile().isEmpty()
                ? std::make_unique<QSettings>()
                : std::make_unique<QSettings>(explicitSettingsFile(), QSettings::NativeFormat)) {}

QStringList unknownSettingKeys(const QSettings& settings) {
  QStringList unknown;
  for (const QString& key : settings.allKeys()) {
    bool known = false;
    // The comparison is with allKeys alone, so a key object missing from that array would have its
    // stored key listed as unknown.
    for (const kvtSettingKey* setting : kvtSetting::allKeys) {
      known = known || key == setting->key();
    }
    if (!known) {
      unknown << key;
    }
  }
  unknown.sort();
  return unknown;
}

namespace {
// Creating the file with mode 0600 before the store writes it means it is
// never readable by others; the store's atomic rewrite keeps the mode.
void makePrivate(const QString& fileName) {
  if (fileName.isEmpty()) {
    return;
  }
  // The open call below creates the file but not its directories, which may not exist on a first
  // start.
  QDir().mkpath(QFileInfo(fileName).absolutePath());
  const QByteArray path = QFile::encodeName(fileName);
  // Without O_TRUNC the contents of an existing file survive. The mode given here applies only to
  // a newly created file, hence the chmod afterwards for one that already exists.
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT, S_IRUSR | S_IWUSR);
  if (fd >= 0) {
    ::close(fd);
  }
  ::chmod(path.constData(), S_IRUSR | S_IWUSR);
}
}  // namespace

bool writeFirstStartDefaults(QSettings& settings) {
  // A single stored key, even an unknown one, is enough to leave the store untouched.
  if (!settings.allKeys().isEmpty()) {
    return false;
  }
  using namespace kvtSetting;
  casterHost.write(settings, QStringLiteral("www.euref-ip.net"));
  casterPort.write(settings, QStringLiteral("2101"));
  rnxIntr.write(settings, QStringLiteral("15 min"));
  ephIntr.write(settings, QStringLiteral("1 day"));
  rnxSkel.write(settings, QStringLiteral("SKL"));
  waitTime.write(settings, 5);
  makePause.write(settings, Qt::Unchecked);
  obsRate.write(settings, QString());
  adviseFail.write(settings, 15);
  adviseReco.write(settings, 5);
  perfIntr.write(settings, QString());
  saveSettings(settings);
  return true;
}

void saveSettings(QSettings& settings) {
  // This has to precede the sync, which may write passwords; the second call covers a file that
  // the sync created or replaced.
  makePrivate(settings.fileName());
  settings.sync();
  makePrivate(settings.fileName());
}
