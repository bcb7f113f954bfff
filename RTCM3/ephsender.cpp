// Hands decoded RTCM 3 ephemerides to their receivers by signal.
#include "RTCM3/ephsender.h"

#include <QCoreApplication>
#include <QMetaMethod>

namespace {

// Connects signal to the application object's slot of that signature, if it has one.
void connectToApplication(QObject* sender, const QMetaMethod& signal, const char* slotSignature) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) {
    return;
  }
  const QMetaObject* meta = app->metaObject();
  const int slot = meta->indexOfSlot(QMetaObject::normalizedSignature(slotSignature).constData());
  if (slot >= 0) {
    QObject::connect(sender, signal, app, meta->method(slot));
  }
}

}  // namespace

ephSender::ephSender() {
  // The records cross from the retrieval thread to the main thread queued.
  qRegisterMetaType<gpsephemeris*>("gpsephemeris*");
  qRegisterMetaType<glonassephemeris*>("glonassephemeris*");
  connectToApplication(this, QMetaMethod::fromSignal(&ephSender::newGPSEph),
                       "slotNewGPSEph(gpsephemeris*)");
  connectToApplication(this, QMetaMethod::fromSignal(&ephSender::newGlonassEph),
                       "slotNewGlonassEph(glonassephemeris*)");
}

void ephSender::sendGPSEph(gpsephemeris* eph) {
  if (isSignalConnected(QMetaMethod::fromSignal(&ephSender::newGPSEph))) {
    emit newGPSEph(eph);
  } else {
    delete eph;
  }
}

void ephSender::sendGlonassEph(glonassephemeris* eph) {
  if (isSignalConnected(QMetaMethod::fromSignal(&ephSender::newGlonassEph))) {
    emit newGlonassEph(eph);
  } else {
    delete eph;
  }
}
