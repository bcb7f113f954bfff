// Hands decoded RTCM 3 ephemerides to their receivers by signal.
#include "RTCM3/ephsender.h"

#include <QCoreApplication>
#include <QMetaMethod>

namespace {

// Connects signal to the application object's slot of that signature, if it has one.
void connectToApplication(QObject* sender, const QMetaMethod& signal, const char* slotSignature) {
  QCoreApplication* app = QCoreApplication::instance();
  // The lookup happens once, at construction, so the application object must exist before the
  // sender does for its slots to be found.
  if (app == nullptr) {
    return;
  }
  const QMetaObject* meta = app->metaObject();
  // Slots are matched by text at run time: a renamed slot or changed parameter type still
  // compiles, but gives -1 here and stays unconnected.
  const int slot = meta->indexOfSlot(QMetaObject::normalizedSignature(slotSignature).constData());
  if (slot >= 0) {
    QObject::connect(sender, signal, app, meta->method(slot));
  }
}

}  // namespace

template <typename Record>
void ephSender::sendOrDelete(void (ephSender::*signal)(Record*), Record* eph) {
  if (isSignalConnected(QMetaMethod::fromSignal(signal))) {
    // Only the pointer travels, so with several receivers just one may delete the record. The
    // caller must not touch it afterwards, as a directly called slot may already have freed it.
    emit(this->*signal)(eph);
  } else {
    delete eph;
  }
}

ephSender::ephSender() {
  // The records cross from the retrieval thread to the main thread queued.
  qRegisterMetaType<gpsephemeris*>("gpsephemeris*");
  qRegisterMetaType<glonassephemeris*>("glonassephemeris*");
  qRegisterMetaType<galileoephemeris*>("galileoephemeris*");
  qRegisterMetaType<beidouephemeris*>("beidouephemeris*");
  qRegisterMetaType<qzssephemeris*>("qzssephemeris*");
  // Each signature string must name the same record type as its signal, since the compiler cannot
  // check the pair.
  connectToApplication(this, QMetaMethod::fromSignal(&ephSender::newGPSEph),
                       "slotNewGPSEph(gpsephemeris*)");
  connectToApplication(this, QMetaMethod::fromSignal(&ephSender::newGlonassEph),
                       "slotNewGlonassEph(glonassephemeris*)");
  connectToApplication(this, QMetaMethod::fromSignal(&ephSender::newGalileoEph),
                       "slotNewGalileoEph(galileoephemeris*)");
  connectToApplication(this, QMetaMethod::fromSignal(&ephSender::newBeidouEph),
                       "slotNewBeidouEph(beidouephemeris*)");
  connectToApplication(this, QMetaMethod::fromSignal(&ephSender::newQzssEph),
                       "slotNewQzssEph(qzssephemeris*)");
}

// The record must come from new, because this call gives up ownership and may delete it.
void ephSender::sendGPSEph(gpsephemeris* eph) { sendOrDelete(&ephSender::newGPSEph, eph); }

void ephSender::sendGlonassEph(glonassephemeris* eph) {
  sendOrDelete(&ephSender::newGlonassEph, eph);
}

void ephSender::sendGalileoEph(galileoephemeris* eph) {
  sendOrDelete(&ephSender::newGalileoEph, eph);
}

void ephSender::sendBeidouEph(beidouephemeris* eph) { sendOrDelete(&ephSender::newBeidouEph, eph); }

// Each signal is checked separately: an application without slotNewQzssEph can still receive GPS
// records while these are deleted.
void ephSender::sendQzssEph(qzssephemeris* eph) { sendOrDelete(&ephSender::newQzssEph, eph); }
