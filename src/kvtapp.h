// The application object: log, quit and the ephemeris outputs of the program.
#ifndef KVTAPP_H
#define KVTAPP_H

#include <QApplication>
#include <QByteArray>
#include <QMutex>
#include <QPointer>
#include <QString>
#include <memory>

#include "RTCM3/ephemeris.h"
#include "kvtcommandline.h"
#include "kvtlog.h"

class kvtCaster;
class kvtEphOutput;
class kvtMqttLink;

class kvtApp : public QApplication {
  Q_OBJECT
 public:
  // Without window support the platform is "offscreen": no display needed.
  kvtApp(int& argc, char** argv, bool GUIenabled);
  ~kvtApp() override;

  void setCaster(kvtCaster* caster);
  // The ephemerides of the decoders are also published there, and those it
  // receives go to the navigation files and the ephemeris port.
  void setMqtt(kvtMqttLink* link);
  // Before the retrieval threads are added: the broker link of the settings
  // (null when they neither publish nor merge), a child of caster, which
  // publishes its streams there. Its log lines go to the log.
  kvtMqttLink* startMqtt(kvtCaster* caster);
  // The broker settings of the command line, in place of the store's at every start.
  void setCommandLineSettings(const kvtSettingOverrides& settings);
  QString kvtVersion() const { return version; }
  // Serves every ephemeris on this TCP port (0 = none); called again at every Start.
  void setPort(int port);
  // Without window: log lines go to standard error when there is no log file.
  void logToStandardErrorWithoutFile() { log.useStandardErrorWithoutFile(true); }

 public slots:
  void slotMessage(QByteArray msg);
  void slotNewGPSEph(gpsephemeris* ep);
  void slotNewGlonassEph(glonassephemeris* ep);
  void slotNewGalileoEph(galileoephemeris* ep);
  void slotNewBeidouEph(beidouephemeris* ep);
  void slotNewQzssEph(qzssephemeris* ep);
  void slotQuit();

 private:
  const QString version;
  QMutex mutex;  // guards the log and the ephemeris outputs
  kvtCaster* caster = nullptr;
  QPointer<kvtMqttLink> mqtt;  // a child of the synchroniser, gone with it
  kvtSettingOverrides commandLineSettings;
  QString pgmName;
  QString runBy;
  kvtLogFile log;
  std::unique_ptr<kvtEphOutput> ephOutput;  // uses mutex: declared after it
};

#endif
