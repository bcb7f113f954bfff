// RTIGSDecoder: record search in a byte stream, t_obs and gpsephemeris
// output, and the ephemeris sender.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <memory>

#include "RTIGS/RTIGSDecoder.h"
#include "kvtgpstime.h"
#include "rtigs_decoded.h"
#include "rtigs_encoder.h"

using namespace rtigstest;

namespace {

// Builds records with the test encoder, passes them to RTIGSDecoder whole, cut or surrounded by
// other bytes, and checks the return value, obsList, the emitted ephemerides and the number of
// bytes still buffered. Expected values are worked out from the raw field values, not read from a
// reference file. The later tests use ephSenderRTIGS directly to check who owns an ephemeris with
// a receiver, without one and across threads. Whoever receives the signal owns the pointer and
// must delete it.
constexpr uint32_t recordTime = uint32_t(1562 * secondsPerWeek + 515220);

// The C/A range depends on the PRN, so blocks can be told apart: PRN 6 gives 20000000.006 m. The
// differences and residuals have mixed signs (D2 = +1.234 m, D1 = -0.321 m, residuals +7 and -9
// units), so a lost or swapped sign changes the result.
SocFields block(uint8_t prn, uint8_t caSnr = 50, uint8_t p2Snr = 40) {
  SocFields f;
  f.prn = prn;
  f.caMillimetres = 20000000000ull + prn;
  f.d2Millimetres = 1234;
  f.d1Negative = true;
  f.d1Millimetres = 321;
  f.r1Units = 7;
  f.r2Negative = true;
  f.r2Units = 9;
  f.caSnr = caSnr;
  f.p2Snr = p2Snr;
  f.p1Snr = 33;
  return f;
}

QByteArray obsRecord(std::vector<uint8_t> prns, uint32_t time = recordTime) {
  std::vector<SocFields> blocks;
  for (uint8_t prn : prns) {
    blocks.push_back(block(prn));
  }
  return observationRecord(time, blocks);
}

// The chunk is taken by value because Decode wants a writable pointer; data() then gives this
// copy's own bytes and the caller's record stays unchanged.
int decode(RTIGSDecoder& decoder, QByteArray chunk) {
  return decoder.Decode(chunk.data(), int(chunk.size()));
}

std::vector<int> prnsOf(const RTIGSDecoder& decoder) {
  std::vector<int> prns;
  for (const p_obs& obs : decoder.obsList) {
    prns.push_back(obs->satNum);
  }
  return prns;
}

}  // namespace

TEST(RTIGSDecoder, ObservationRecordToTObs) {
  RTIGSDecoder decoder;
  EXPECT_EQ(decode(decoder, obsRecord({6, 22})), 0);
  ASSERT_EQ(decoder.obsList.size(), 2);
  const t_obs& obs = *decoder.obsList[0];
  EXPECT_EQ(obs.satSys, 'G');
  EXPECT_EQ(obs.satNum, 6);
  EXPECT_EQ(obs.GPSWeek, 1562);
  EXPECT_EQ(obs.GPSWeeks, 515220.0);
  EXPECT_DOUBLE_EQ(obs.C1, 20000000.006);
  EXPECT_DOUBLE_EQ(obs.P1, 20000000.006 - 0.321);
  EXPECT_DOUBLE_EQ(obs.P2, 20000000.006 + 1.234);
  // Both phases are predicted from the C/A range and the P2 difference of 1.234 m, each with its
  // own factor; the residual is added in metres before the division by the wavelength gives
  // cycles.
  EXPECT_DOUBLE_EQ(obs.L1,
                   (20000000.006 - 1.234 * l1PhasePrediction + 7 * residualUnit) / l1Wavelength);
  EXPECT_DOUBLE_EQ(obs.L2,
                   (20000000.006 - 1.234 * l2PhasePrediction - 9 * residualUnit) / l2Wavelength);
  EXPECT_EQ(obs.S1, 50.0);
  EXPECT_EQ(obs.S2, 40.0);
  EXPECT_EQ(obs.SNR1, 8);
  EXPECT_EQ(obs.SNR2, 6);
  // The record has no C2, slot or station name, so these must come out as zero or empty and not as
  // leftover memory.
  EXPECT_EQ(obs.C2, 0.0);
  EXPECT_EQ(obs.slot, 0);
  EXPECT_EQ(obs.flags, 0);
  EXPECT_STREQ(obs.StatID, "");
  EXPECT_EQ(obs.status, int(t_obs::created));
  EXPECT_EQ(decoder.obsList[1]->satNum, 22);
}

TEST(RTIGSDecoder, SignalStrengthDigits) {
  const struct {
    uint8_t snr;
    // The expected digits agree with snr / 6.5 rounded to nearest: 45 gives 6.92 and so 7, 60
    // gives 9.23 and so 9, 255 gives 39.2 and so 39. A strength of 1 would round to 0 but must
    // give 1, which keeps 0 for a strength of zero. There is no cap at 9.
    int digit;
  } cases[] = {{45, 7}, {70, 11}, {0, 0}, {1, 1}, {60, 9}, {20, 3}, {255, 39}};
  for (const auto& c : cases) {
    RTIGSDecoder decoder;
    SocFields f = block(1, c.snr, c.snr);
    ASSERT_EQ(decode(decoder, observationRecord(recordTime, {f})), 0);
    ASSERT_EQ(decoder.obsList.size(), 1);
    EXPECT_EQ(decoder.obsList[0]->S1, double(c.snr));
    EXPECT_EQ(decoder.obsList[0]->SNR1, c.digit) << int(c.snr);
    EXPECT_EQ(decoder.obsList[0]->SNR2, c.digit) << int(c.snr);
  }
}

TEST(RTIGSDecoder, HalfARecordWaitsForTheRest) {
  RTIGSDecoder decoder;
  const QByteArray record = obsRecord({3, 7, 11});
  // The 30 bytes are the 12-byte header and 18 of the first block's 21 bytes. The result is 0
  // although no record is complete: a recognised start that waits for its rest does not count as a
  // failure.
  EXPECT_EQ(decode(decoder, record.left(30)), 0);
  EXPECT_TRUE(decoder.obsList.isEmpty());
  EXPECT_EQ(decoder.bufferedBytes(), 30);
  EXPECT_EQ(decode(decoder, record.mid(30)), 0);
  EXPECT_EQ(prnsOf(decoder), (std::vector<int>{3, 7, 11}));
  EXPECT_EQ(decoder.bufferedBytes(), 0);
}

TEST(RTIGSDecoder, GarbageBeforeARecordIsDropped) {
  RTIGSDecoder decoder;
  // The garbage ends in 0xC8, the low byte of type 200, but with 0x02 before it. Only the pair 00
  // C8 that follows starts a record.
  EXPECT_EQ(decode(decoder, QByteArray("\x55\xAA garbage \x02\xC8", 13) + obsRecord({9})), 0);
  EXPECT_EQ(prnsOf(decoder), (std::vector<int>{9}));
  EXPECT_EQ(decoder.bufferedBytes(), 0);
}

TEST(RTIGSDecoder, NoRecordStartEmptiesTheBuffer) {
  RTIGSDecoder decoder;
  // The bytes of types 200 (00 C8) and 300 (01 2C) occur here singly but never as a pair, and the
  // last byte cannot begin one, so nothing is kept. The length is passed explicitly because the
  // text contains a zero byte.
  EXPECT_EQ(decode(decoder, QByteArray("\xC8\x01\x02\x2C no record here \x00\x12 x", 24)), -1);
  EXPECT_EQ(decoder.bufferedBytes(), 0);
  EXPECT_TRUE(decoder.obsList.isEmpty());
  EXPECT_EQ(decode(decoder, QByteArray()), -1);
}

TEST(RTIGSDecoder, RecordStartSplitAfterItsFirstByte) {
  const QByteArray record = obsRecord({4});
  for (const QByteArray& before : {QByteArray("xyz"), QByteArray()}) {
    RTIGSDecoder decoder;
    // The single byte 00 may be the first half of a type, so it stays buffered, yet one byte is no
    // recognised start and the call returns -1.
    EXPECT_EQ(decode(decoder, before + record.left(1)), -1);
    EXPECT_EQ(decoder.bufferedBytes(), 1);
    EXPECT_EQ(decode(decoder, record.mid(1)), 0);
    EXPECT_EQ(prnsOf(decoder), (std::vector<int>{4}));
  }
}

TEST(RTIGSDecoder, EveryCompleteRecordOfAChunkInOneCall) {
  RTIGSDecoder decoder;
  std::vector<std::unique_ptr<gpsephemeris>> ephs;
  QObject::connect(decoder.ephSender(), &ephSenderRTIGS::newGPSEph,
                   [&ephs](gpsephemeris* eph) { ephs.emplace_back(eph); });
  NavFields nav;
  nav.week10 = 538;
  // toe is sent in units of 16 s, so 518400 s becomes 32400. Week 538 is 1562 modulo 1024.
  nav.toe = 518400 / 16;
  const QByteArray eph = ephemerisRecord(recordTime + 18, 13, subframes(nav));
  const QByteArray stream = obsRecord({1, 2}) + eph + obsRecord({3}, recordTime + 1) +
                            obsRecord({4, 5}, recordTime + 2).left(20);
  EXPECT_EQ(decode(decoder, stream), 0);
  EXPECT_EQ(prnsOf(decoder), (std::vector<int>{1, 2, 3}));
  ASSERT_EQ(ephs.size(), 1u);
  EXPECT_EQ(ephs[0]->satellite, 13);
  // The last record would be 12 + 2 * 21 = 54 bytes long; its first 20 must survive the call.
  EXPECT_EQ(decoder.bufferedBytes(), 20);
}

TEST(RTIGSDecoder, ImpossibleByteCountsAreSkipped) {
  // A byte count includes the 12-byte header, so 0, 1 and 11 are too small. 265 is one more than a
  // record with twelve blocks needs (12 + 12 * 21 = 264). With 65535 the decoder must not wait for
  // the announced bytes, but go on to the record behind.
  for (uint16_t count : {0, 1, 11, 265, 65535}) {
    RTIGSDecoder decoder;
    const QByteArray bad = recordHeader(200, 1, recordTime, count, 0, 1);
    EXPECT_EQ(decode(decoder, bad + obsRecord({8})), 0) << count;
    EXPECT_EQ(prnsOf(decoder), (std::vector<int>{8})) << count;
  }
}

TEST(RTIGSDecoder, RejectedRecordIsDiscarded) {
  std::vector<SocFields> thirteen;
  for (uint8_t prn = 1; prn <= 13; ++prn) {
    thirteen.push_back(block(prn));
  }
  // Thirteen blocks are cut to the length of twelve and the byte count is patched to 264, while
  // the last header byte still announces 13. The length is then plausible and only the satellite
  // count contradicts it. None of the twelve blocks present may reach obsList.
  const QByteArray tooMany = observationRecord(recordTime, thirteen).left(12 + 12 * 21);
  QByteArray fixedCount = tooMany;
  fixedCount[8] = char((12 + 12 * 21) >> 8);
  fixedCount[9] = char((12 + 12 * 21) & 0xFF);
  RTIGSDecoder decoder;
  EXPECT_EQ(decode(decoder, fixedCount + obsRecord({30})), 0);
  EXPECT_EQ(prnsOf(decoder), (std::vector<int>{30}));
}

TEST(RTIGSDecoder, StationAndMeteorologicalRecordsArePassedOver) {
  RTIGSDecoder decoder;
  // The byte counts match the bodies (12 + 20 = 32 and 12 + 12 = 24), so the decoder can step over
  // both records by length alone.
  const QByteArray station = recordHeader(100, 1, recordTime, 32, 0, 1) + QByteArray(20, 'S');
  const QByteArray mets = recordHeader(400, 1, recordTime, 24, 0, 3) + QByteArray(12, 'M');
  EXPECT_EQ(decode(decoder, station + mets + obsRecord({17})), 0);
  EXPECT_EQ(prnsOf(decoder), (std::vector<int>{17}));
}

TEST(RTIGSDecoder, EphemerisRecordToGpsEphemeris) {
  NavFields nav;
  // Most fields get different small numbers so that an exchange of two shows up, and the negative
  // ones test sign extension. iode repeats the low eight bits of iodc, 0x155.
  nav.week10 = 538;
  nav.l2Codes = 1;
  nav.uraIndex = 3;
  nav.health = 0x3F;
  nav.iodc = 0x155;
  nav.l2PData = 1;
  nav.tgd = -11;
  nav.toc = 1;
  nav.af0 = -5;
  nav.af1 = 6;
  nav.af2 = -7;
  nav.iode = 0x55;
  nav.crs = 8;
  nav.deltaN = 9;
  nav.m0 = -10;
  nav.cuc = 11;
  nav.e = 12;
  nav.cus = 13;
  nav.sqrtA = 14;
  nav.toe = 2;
  nav.cic = 15;
  nav.omega0 = 16;
  nav.cis = 17;
  nav.i0 = 18;
  nav.crc = 19;
  nav.omega = 20;
  nav.omegaDot = 21;
  nav.idot = -22;
  // Transmitted at the end of week 1562; toe 32 s lies in week 1563.
  const int64_t transmit = 1562 * secondsPerWeek + 604790;
  RTIGSDecoder decoder;
  std::vector<std::unique_ptr<gpsephemeris>> ephs;
  QObject::connect(decoder.ephSender(), &ephSenderRTIGS::newGPSEph,
                   [&ephs](gpsephemeris* eph) { ephs.emplace_back(eph); });
  // The header time is 18 s later than the transmission time: the decoder has to take these
  // seconds off again to arrive at the tow of 604790 checked below.
  EXPECT_EQ(decode(decoder, ephemerisRecord(uint32_t(transmit + 18), 24, subframes(nav))), 0);
  ASSERT_EQ(ephs.size(), 1u);
  const gpsephemeris& e = *ephs[0];
  const double pi = 3.1415926535898;      // IS-GPS-200 20.3.3.4.3
  EXPECT_EQ(e.flags, gpsEphL2PCodeData);  // codes on L2 are not handed on
  EXPECT_EQ(e.satellite, 24);
  EXPECT_EQ(e.iode, 0x55);
  EXPECT_EQ(e.uraIndex, 3);
  EXPECT_EQ(e.svHealth, 1);  // the summary bit of health 0x3F
  EXPECT_EQ(e.gpsWeek, 1563);
  EXPECT_EQ(e.iodc, 0x155);
  EXPECT_EQ(e.tow, 604790);
  EXPECT_EQ(e.toc, 16);
  EXPECT_EQ(e.toe, 32);
  EXPECT_DOUBLE_EQ(e.af0, std::ldexp(-5, -31));
  EXPECT_DOUBLE_EQ(e.af1, std::ldexp(6, -43));
  EXPECT_DOUBLE_EQ(e.af2, std::ldexp(-7, -55));
  EXPECT_DOUBLE_EQ(e.crs, std::ldexp(8, -5));
  // Angles are sent in semicircles, so the expected value is the scaled integer times pi; the
  // plain scaled fields have no such factor.
  EXPECT_DOUBLE_EQ(e.deltaN, std::ldexp(9, -43) * pi);
  EXPECT_DOUBLE_EQ(e.m0, std::ldexp(-10, -31) * pi);
  EXPECT_DOUBLE_EQ(e.cuc, std::ldexp(11, -29));
  EXPECT_DOUBLE_EQ(e.e, std::ldexp(12, -33));
  EXPECT_DOUBLE_EQ(e.cus, std::ldexp(13, -29));
  EXPECT_DOUBLE_EQ(e.sqrtA, std::ldexp(14, -19));
  EXPECT_DOUBLE_EQ(e.cic, std::ldexp(15, -29));
  EXPECT_DOUBLE_EQ(e.omega0, std::ldexp(16, -31) * pi);
  EXPECT_DOUBLE_EQ(e.cis, std::ldexp(17, -29));
  EXPECT_DOUBLE_EQ(e.i0, std::ldexp(18, -31) * pi);
  EXPECT_DOUBLE_EQ(e.crc, std::ldexp(19, -5));
  EXPECT_DOUBLE_EQ(e.omega, std::ldexp(20, -31) * pi);
  EXPECT_DOUBLE_EQ(e.omegaDot, std::ldexp(21, -43) * pi);
  EXPECT_DOUBLE_EQ(e.iDot, std::ldexp(-22, -43) * pi);
  EXPECT_DOUBLE_EQ(e.tgd, std::ldexp(-11, -31));
}

TEST(RTIGSDecoder, RejectedEphemerisEmitsNothing) {
  RTIGSDecoder decoder;
  int received = 0;
  QObject::connect(decoder.ephSender(), &ephSenderRTIGS::newGPSEph, [&received](gpsephemeris* eph) {
    ++received;
    delete eph;
  });
  // 0 and 33 lie just outside the GPS PRN range of 1 to 32. The observation record behind them
  // shows that a rejection does not stop the search.
  const QByteArray prn0 = ephemerisRecord(recordTime, 0, subframes(NavFields{}));
  const QByteArray prn33 = ephemerisRecord(recordTime, 33, subframes(NavFields{}));
  EXPECT_EQ(decode(decoder, prn0 + prn33 + obsRecord({2})), 0);
  EXPECT_EQ(received, 0);
  EXPECT_EQ(prnsOf(decoder), (std::vector<int>{2}));
}

namespace {

// Stands in for an application object with the slot that the sender connects to by itself; the
// other tests connect to the signal by hand. The slot takes ownership of the record.
class EphReceiver : public QObject {
  Q_OBJECT
 public:
  std::vector<std::unique_ptr<gpsephemeris>> received;
 public slots:
  void slotNewGPSEph(gpsephemeris* eph) { received.emplace_back(eph); }
};

}  // namespace

TEST(RTIGSEphSender, ConnectsToAReceiverWithTheSlot) {
  EphReceiver receiver;
  ephSenderRTIGS sender(&receiver);
  auto* eph = new gpsephemeris{};
  eph->satellite = 5;
  sender.send(eph);
  ASSERT_EQ(receiver.received.size(), 1u);
  // The same pointer must arrive: the record is handed over, not copied.
  EXPECT_EQ(receiver.received[0].get(), eph);
}

TEST(RTIGSEphSender, WithoutReceiverTheRecordIsDeleted) {
  // Leak checkers flag the record if send() neither hands it on nor deletes it.
  QObject noSlot;
  ephSenderRTIGS unconnected(&noSlot);
  unconnected.send(new gpsephemeris{});
  ephSenderRTIGS nobody(nullptr);
  nobody.send(new gpsephemeris{});
  // The test application has no slotNewGPSEph either.
  RTIGSDecoder decoder;
  NavFields nav;
  nav.week10 = 538;
  // Decoding still succeeds when nobody takes the ephemeris.
  EXPECT_EQ(decode(decoder, ephemerisRecord(recordTime, 1, subframes(nav))), 0);
}

TEST(RTIGSEphSender, DeliversQueuedAcrossThreads) {
  EphReceiver receiver;
  // The sender is created in the worker thread while the receiver belongs to the main thread, so
  // Qt queues the call. The sender is gone before the call is delivered, so the record must not
  // depend on it.
  QThread* worker = QThread::create([&receiver] {
    ephSenderRTIGS sender(&receiver);
    auto* eph = new gpsephemeris{};
    eph->satellite = 31;
    eph->toe = 7200;
    sender.send(eph);
  });
  worker->start();
  ASSERT_TRUE(worker->wait(10000));
  delete worker;
  EXPECT_TRUE(receiver.received.empty());  // not delivered in the worker thread
  // Queued calls run only when the receiver's thread handles its events, which this line does once
  // the worker has ended.
  QCoreApplication::processEvents();
  ASSERT_EQ(receiver.received.size(), 1u);
  EXPECT_EQ(receiver.received[0]->satellite, 31);
  EXPECT_EQ(receiver.received[0]->toe, 7200);
}

#include "rtigs_decoder_test.moc"
