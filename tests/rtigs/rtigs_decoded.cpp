// Chunked decoding of RTIGS streams for the tests.
#include "rtigs_decoded.h"

#include <QObject>
#include <algorithm>

#include "RTIGS/RTIGSDecoder.h"

namespace rtigstest {

namespace {
// Runs one RTIGSDecoder over a whole byte stream in chunks whose sizes the caller picks, and
// gathers what comes out. Ephemerides arrive through the sender's signal during a Decode call,
// observations are taken from obsList after it, and both are kept as a text line and as an owned
// record. The decoder lives across chunks, so a record cut by a chunk border is completed by a
// later one. Doubles are printed with 17 significant digits, enough for different values to give
// different text.
QString exact(double value) { return QString::number(value, 'g', 17); }
}  // namespace

QString obsLine(const t_obs& o) {
  return QStringList{QString(QChar(o.satSys)) + QString::number(o.satNum),
                     QString::number(o.GPSWeek),
                     exact(o.GPSWeeks),
                     exact(o.C1),
                     exact(o.C2),
                     exact(o.P1),
                     exact(o.P2),
                     exact(o.L1),
                     exact(o.L2),
                     exact(o.S1),
                     exact(o.S2),
                     QString::number(o.SNR1),
                     QString::number(o.SNR2)}
      .join(' ');
}

QString ephLine(const gpsephemeris& e) {
  QStringList fields{QString::number(e.flags),    QString::number(e.satellite),
                     QString::number(e.iode),     QString::number(e.uraIndex),
                     QString::number(e.svHealth), QString::number(e.gpsWeek),
                     QString::number(e.iodc),     QString::number(e.tow),
                     QString::number(e.toc),      QString::number(e.toe)};
  for (double v : {e.af0, e.af1, e.af2, e.crs, e.deltaN, e.m0, e.cuc, e.e, e.cus, e.sqrtA, e.cic,
                   e.omega0, e.cis, e.i0, e.crc, e.omega, e.omegaDot, e.iDot, e.tgd}) {
    fields << exact(v);
  }
  return fields.join(' ');
}

Decoded decodeStream(const QByteArray& stream, const std::function<int()>& nextChunk) {
  Decoded result;
  RTIGSDecoder decoder;
  QObject::connect(decoder.ephSender(), &ephSenderRTIGS::newGPSEph, [&result](gpsephemeris* eph) {
    result.ephs << ephLine(*eph);
    result.ephRecords.emplace_back(eph);
  });
  QByteArray bytes = stream;
  for (int offset = 0; offset < bytes.size();) {
    // A size below 1 is raised to 1 so that the loop advances, and the last chunk is cut to what
    // is left: a request for 256 with 10 bytes remaining gives 10.
    const int size = std::min(std::max(nextChunk(), 1), int(bytes.size()) - offset);
    if (decoder.Decode(bytes.data() + offset, size) == 0) {
      ++result.callsWithRecords;
    }
    offset += size;
    result.maxBuffered = std::max(result.maxBuffered, decoder.bufferedBytes());
    for (const p_obs& obs : decoder.obsList) {
      result.obs << obsLine(*obs);
      result.obsRecords.emplace_back(obs.data());
    }
    // obsRecords now owns these pointers, so they must not be met again on the next pass.
    decoder.obsList.clear();
  }
  return result;
}

}  // namespace rtigstest
