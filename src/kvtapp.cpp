// The application object: log, quit and the ephemeris outputs of the program.
#include "kvtapp.h"

#include <QMutexLocker>
#include <cstdio>

#include "kvtcaster.h"
#include "kvtephoutput.h"
#include "kvtmqttlink.h"
#include "kvtmqttsettings.h"
#include "kvtsettings.h"
#include "kvtutils.h"
#include "kvtversion.h"

namespace {
// Connects the log, the ephemeris outputs and the broker link, and prepares the environment before
// QApplication is constructed, since Qt reads it there. Ephemerides arriving at the slots are
// published through the link, if there is one, and then handed to ephOutput. Those received by the
// link go directly to ephOutput, so they are not published a second time. The log and ephOutput
// share one mutex.
int& choosePlatform(int& argc, bool GUIenabled) {
  if (!GUIenabled) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Without windows nothing needs the GLib main loop; Qt's own dispatcher
    // wakes the main thread far less often for the records that hundreds of
    // retrieval threads post to it.
    if (qEnvironmentVariableIsEmpty("QT_NO_GLIB")) {
      qputenv("QT_NO_GLIB", "1");
    }
  }
  return argc;
}
}  // namespace

kvtApp::kvtApp(int& argc, char** argv, bool GUIenabled)
    : QApplication(choosePlatform(argc, GUIenabled), argv),
      version(QString::fromLatin1(kvtProgramVersion)) {
  pgmName = fixedWidth20(version);
  QString user = QStringLiteral("${USER}");
  expandEnvVar(user);
  runBy = fixedWidth20(user);
  ephOutput = std::make_unique<kvtEphOutput>(mutex, pgmName, runBy);
  connect(ephOutput.get(), &kvtEphOutput::newMessage, this, &kvtApp::slotMessage);
}

// Defined here because the unique_ptr needs the complete kvtEphOutput, which the header only
// declares.
kvtApp::~kvtApp() = default;

// A previously set caster is not deleted here; slotQuit deletes the one set last.
void kvtApp::setCaster(kvtCaster* newCaster) { caster = newCaster; }

// Call this once per link: connecting the same link again would deliver its ephemerides twice.
// Null just ends publishing.
void kvtApp::setMqtt(kvtMqttLink* link) {
  mqtt = link;
  if (link) {
    connect(link, &kvtMqttLink::newGPSEph, ephOutput.get(), &kvtEphOutput::slotNewGPSEph);
    connect(link, &kvtMqttLink::newGlonassEph, ephOutput.get(), &kvtEphOutput::slotNewGlonassEph);
    connect(link, &kvtMqttLink::newGalileoEph, ephOutput.get(), &kvtEphOutput::slotNewGalileoEph);
    connect(link, &kvtMqttLink::newBeidouEph, ephOutput.get(), &kvtEphOutput::slotNewBeidouEph);
    connect(link, &kvtMqttLink::newQzssEph, ephOutput.get(), &kvtEphOutput::slotNewQzssEph);
  }
}

void kvtApp::setCommandLineSettings(const kvtSettingOverrides& settings) {
  commandLineSettings = settings;
}

// setCommandLineSettings must come first, as its values are read here. When create gives null, the
// caster gets no publisher and setMqtt clears the previous link.
kvtMqttLink* kvtApp::startMqtt(kvtCaster* newCaster) {
  kvtMqttLink* link = kvtMqttLink::create(
      kvtMqttSettings::fromSettings(kvtSettingsStore(), commandLineSettings), newCaster);
  if (link) {
    connect(link, &kvtMqttLink::newMessage, this, &kvtApp::slotMessage);
    newCaster->setPublisher(link->publisher());
  }
  setMqtt(link);
  return link;
}

// The mutex is not recursive, so a thread already holding it must not call this directly.
void kvtApp::slotMessage(QByteArray msg) {
  QMutexLocker locker(&mutex);
  log.write(msg);
}

void kvtApp::setPort(int port) { ephOutput->setPort(port); }

// The ephemeris output takes the mutex itself.
void kvtApp::slotNewGPSEph(gpsephemeris* ep) {
  // The QPointer turns null when the link is destroyed, so no slot reaches a dead link.
  if (mqtt && ep) {
    mqtt->publishGpsEphemeris(*ep);
  }
  ephOutput->slotNewGPSEph(ep);
}

void kvtApp::slotNewGlonassEph(glonassephemeris* ep) {
  if (mqtt && ep) {
    mqtt->publishGlonassEphemeris(*ep);
  }
  ephOutput->slotNewGlonassEph(ep);
}

void kvtApp::slotNewGalileoEph(galileoephemeris* ep) {
  if (mqtt && ep) {
    mqtt->publishGalileoEphemeris(*ep);
  }
  ephOutput->slotNewGalileoEph(ep);
}

void kvtApp::slotNewBeidouEph(beidouephemeris* ep) {
  if (mqtt && ep) {
    mqtt->publishBeidouEphemeris(*ep);
  }
  ephOutput->slotNewBeidouEph(ep);
}

void kvtApp::slotNewQzssEph(qzssephemeris* ep) {
  if (mqtt && ep) {
    mqtt->publishQzssEphemeris(*ep);
  }
  ephOutput->slotNewQzssEph(ep);
}

void kvtApp::slotQuit() {
  std::printf("kvtApp::slotQuit\n");
  std::fflush(stdout);
  // The member is cleared first, so a second call deletes null, which does nothing. The caster's
  // destructor waits for its retrieval threads, and quit follows only after that.
  kvtCaster* toDelete = caster;
  caster = nullptr;
  delete toDelete;
  QCoreApplication::quit();
}
