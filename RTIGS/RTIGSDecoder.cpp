// RTIGS decoder: record search, observations to t_obs, ephemerides out
// through ephSenderRTIGS.
#include "RTIGSDecoder.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <cmath>

#include "kvtgpstime.h"

namespace {

// Signal-to-noise values to the RINEX signal strength digit: 60 maps to 9.
constexpr double snrFullScale = 60.0;
constexpr double snrDigitMax = 9.0;

// Rounds up: 45 gives 6.75 and so 7, 0 stays 0, and the smallest positive value already gives 1.
int snrDigit(double snr) { return int(std::ceil(snr * snrDigitMax / snrFullScale)); }

gpsephemeris* newGpsEphemeris(const broadcast& eph) {
  auto* gps = new gpsephemeris{};
  if (eph.L2PData != 0.0) {
    gps->flags |= gpsEphL2PCodeData;
  }
  // The codes-on-L2 bits stay 0: this path does not hand them on.
  gps->satellite = int(eph.prn);
  gps->iode = int(eph.IODE);
  // URAIndex compares for exact equality. That works because TNAV_To_BEPH took this value from the
  // same table; its -1 entry leads back to index 15.
  gps->uraIndex = URAIndex(eph.URA);
  gps->svHealth = int(eph.health);
  gps->gpsWeek = int(eph.GPSWeek);
  gps->iodc = int(eph.IODC);
  // TransmitTime counts from 1980, so the remainder is the second of the week. gpsWeek follows toe
  // instead and can differ from the transmission week near a week boundary.
  gps->tow = int(std::fmod(eph.TransmitTime, secondsPerWeek));
  gps->toc = int(eph.toc);
  gps->toe = int(eph.toe);
  gps->af0 = eph.af0;
  gps->af1 = eph.af1;
  gps->af2 = eph.af2;
  gps->crs = eph.Crs;
  gps->deltaN = eph.deltaN;
  gps->m0 = eph.M0;
  gps->cuc = eph.Cuc;
  gps->e = eph.e;
  gps->cus = eph.Cus;
  gps->sqrtA = eph.sqrtA;
  gps->cic = eph.Cic;
  gps->omega0 = eph.OMEGA0;
  gps->cis = eph.Cis;
  gps->i0 = eph.i0;
  gps->crc = eph.Crc;
  gps->omega = eph.omega;
  gps->omegaDot = eph.OMEGADOT;
  gps->iDot = eph.IDOT;
  gps->tgd = eph.TGD;
  return gps;
}

}  // namespace

// Finds the slot by its signature at run time, so the receiver's class need not be known here. The
// lookup happens once, at construction.
ephSenderRTIGS::ephSenderRTIGS(QObject* receiver) {
  qRegisterMetaType<gpsephemeris*>("gpsephemeris*");
  if (receiver == nullptr) {
    return;
  }
  const QMetaObject* meta = receiver->metaObject();
  const int slot = meta->indexOfSlot("slotNewGPSEph(gpsephemeris*)");
  if (slot >= 0) {
    connect(this, QMetaMethod::fromSignal(&ephSenderRTIGS::newGPSEph), receiver,
            meta->method(slot));
  }
}

// Gives up ownership of eph on both paths, so the caller must not touch it afterwards.
void ephSenderRTIGS::send(gpsephemeris* eph) {
  if (isSignalConnected(QMetaMethod::fromSignal(&ephSenderRTIGS::newGPSEph))) {
    emit newGPSEph(eph);
  } else {
    delete eph;
  }
}

// instance() is null until the application object exists, so a decoder built earlier gets no
// connection here.
RTIGSDecoder::RTIGSDecoder() : m_ephSender(QCoreApplication::instance()) {}

RTIGSDecoder::~RTIGSDecoder() = default;

int RTIGSDecoder::Decode(char* buffer, int bufLen) {
  // Both callbacks run inside feed(), so the header and measurements have to last only for that
  // call. A negative bufLen counts as 0 bytes.
  const bool foundRecord = m_feed.feed(
      reinterpret_cast<const unsigned char*>(buffer), bufLen > 0 ? std::size_t(bufLen) : 0,
      [this](const rtigs_obs& header, const CMEAS* measurements, int count) {
        appendObservations(header, measurements, count);
      },
      [this](short, const broadcast& eph) { m_ephSender.send(newGpsEphemeris(eph)); });
  return foundRecord ? 0 : -1;
}

void RTIGSDecoder::appendObservations(const rtigs_obs& header, const CMEAS* measurements,
                                      int count) {
  for (int i = 0; i < count; ++i) {
    const CMEAS& meas = measurements[i];
    auto* obs = new t_obs();
    obs->satSys = 'G';
    obs->satNum = meas.prn;
    // With weeks of 604800 s, a header time of 1209605 becomes week 2 and second 5.
    obs->GPSWeek = int(header.GPSTime / secondsPerWeek);
    obs->GPSWeeks = double(header.GPSTime % secondsPerWeek);
    obs->C1 = meas.CA_Range;
    obs->P1 = meas.P1_Range;
    obs->P2 = meas.P2_Range;
    obs->L1 = meas.L1_Phase;
    obs->L2 = meas.L2_Phase;
    obs->S1 = meas.CA_SNR;
    obs->S2 = meas.P2_SNR;
    obs->SNR1 = snrDigit(obs->S1);
    obs->SNR2 = snrDigit(obs->S2);
    obsList.append(p_obs(obs));
  }
}
