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

void setSettingsIdentity() {
  QCoreApplication::setOrganizationName(QStringLiteral("FZA"));
  QCoreApplication::setOrganizationDomain(QStringLiteral("fza.example"));
  QCoreApplication::setApplicationName(QStringLiteral("FZA_NTRIP_Client"));
}

namespace {
// Creating the file with mode 0600 before the store writes it means it is
// never readable by others; the store's atomic rewrite keeps the mode.
void makePrivate(const QString& fileName) {
  if (fileName.isEmpty()) {
    return;
  }
  QDir().mkpath(QFileInfo(fileName).absolutePath());
  const QByteArray path = QFile::encodeName(fileName);
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT, S_IRUSR | S_IWUSR);
  if (fd >= 0) {
    ::close(fd);
  }
  ::chmod(path.constData(), S_IRUSR | S_IWUSR);
}
}  // namespace

bool writeFirstStartDefaults(QSettings& settings) {
  if (!settings.allKeys().isEmpty()) {
    return false;
  }
  settings.setValue(QStringLiteral("casterHost"), QStringLiteral("www.euref-ip.net"));
  settings.setValue(QStringLiteral("casterPort"), 2101);
  settings.setValue(QStringLiteral("rnxIntr"), QStringLiteral("15 min"));
  settings.setValue(QStringLiteral("ephIntr"), QStringLiteral("1 day"));
  settings.setValue(QStringLiteral("rnxSkel"), QStringLiteral("SKL"));
  settings.setValue(QStringLiteral("waitTime"), 5);
  settings.setValue(QStringLiteral("makePause"), 0);
  settings.setValue(QStringLiteral("obsRate"), QString());
  settings.setValue(QStringLiteral("adviseFail"), QStringLiteral("15"));
  settings.setValue(QStringLiteral("adviseReco"), QStringLiteral("5"));
  settings.setValue(QStringLiteral("perfIntr"), QString());
  saveSettings(settings);
  return true;
}

void saveSettings(QSettings& settings) {
  makePrivate(settings.fileName());
  settings.sync();
  makePrivate(settings.fileName());
}
