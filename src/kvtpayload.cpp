// The binary payload of the messages that instances exchange through a broker.
#include "kvtpayload.h"

#include <algorithm>
#include <cstring>

namespace kvtPayload {

namespace {

// Turns observations and satellite ephemerides into byte strings and back. The encode functions
// put a header in front, then a body whose fields follow one another without tags or padding, so
// writer and reader must handle the same fields in the same order and width. Writing goes through
// t_writer, which appends to a string; decode goes through one t_reader, whose failure flag
// sticks, so a whole body can be read first and checked once at the end. Observations go out in
// the legacy version unless one of them carries signal data, and a Galileo, BeiDou or QZSS record
// needs the signals version.
static_assert(sizeof(double) == 8, "IEEE 754 binary64");

// Appends to a string owned by the caller, which must outlive the writer. Numbers go out least
// significant byte first whatever the byte order of the host.
class t_writer {
 public:
  explicit t_writer(std::string& out) : out(out) {}

  void u8(std::uint8_t value) { out.push_back(char(value)); }
  void i8(int value) { out.push_back(char(std::int8_t(value))); }
  void u16(std::uint16_t value) { little(value, 2); }
  void u32(std::uint32_t value) { little(value, 4); }
  // The conversion to unsigned keeps the two's complement pattern, so -2 becomes fe ff ff ff and
  // i32() of the reader gets -2 back.
  void i32(int value) { little(std::uint32_t(value), 4); }
  void u64(std::uint64_t value) { little(value, 8); }
  void f64(double value) {
    std::uint64_t bits;
    // Copying the bit pattern keeps the exact value, NaN and signed zero included, and avoids
    // reading a double through a pointer of another type.
    std::memcpy(&bits, &value, sizeof(bits));
    little(bits, 8);
  }
  void bytes(const char* data, std::size_t size) { out.append(data, size); }

 private:
  // Emits the low size bytes of value, lowest first: 0x0102 with size 2 gives 02 01.
  void little(std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) {
      out.push_back(char((value >> (8 * i)) & 0xff));
    }
  }
  std::string& out;
};

// Every read checks what is left; after a failed one ok() is false and all
// further reads give zero.
class t_reader {
 public:
  t_reader(const char* data, std::size_t size) : data(data), size(size) {}

  bool ok() const { return good; }
  // Cannot wrap around, because take() moves pos only after checking that the bytes are there.
  std::size_t left() const { return size - pos; }

  std::uint8_t u8() { return std::uint8_t(little(1)); }
  // The step through int8_t restores the sign: byte 0xf9 gives -7, not 249.
  int i8() { return int(std::int8_t(std::uint8_t(little(1)))); }
  std::uint16_t u16() { return std::uint16_t(little(2)); }
  std::uint32_t u32() { return std::uint32_t(little(4)); }
  int i32() { return int(std::int32_t(std::uint32_t(little(4)))); }
  std::uint64_t u64() { return little(8); }
  double f64() {
    const std::uint64_t bits = little(8);
    double value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
  }
  // n bytes, or null when fewer are left.
  const char* take(std::size_t n) {
    if (!good || n > left()) {
      // A failed take leaves pos where it was, and the flag is never set back, so a later, smaller
      // read cannot succeed at the wrong offset. Comparing n with what is left, instead of adding
      // it to pos, rules out overflow for a huge n.
      good = false;
      return nullptr;
    }
    const char* at = data + pos;
    pos += n;
    return at;
  }

 private:
  std::uint64_t little(std::size_t n) {
    const char* at = take(n);
    if (!at) {
      return 0;
    }
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < n; ++i) {
      // Without the cast to uint8_t, a byte of 0x80 or more would be sign-extended where char is
      // signed, and the OR would set all higher bits of the result.
      value |= std::uint64_t(std::uint8_t(at[i])) << (8 * i);
    }
    return value;
  }

  const char* data;
  std::size_t size;
  std::size_t pos = 0;
  bool good = true;
};

// Takes 18 bytes: version, kind, then two 64-bit numbers. decode reads them back in this order.
void writeHeader(t_writer& out, std::uint8_t version, t_kind kind, const t_header& header) {
  out.u8(version);
  out.u8(std::uint8_t(kind));
  out.u64(header.origin);
  out.u64(header.sequence);
}

// True when the observation holds something that the legacy layout has no room for.
bool hasSignals(const t_obs& obs) {
  return !obs.signalObs.empty() || obs.glonassChannel != glonassChannelUnknown;
}

// A signal takes 37 bytes, five single bytes and four doubles. readSignal mirrors the order, and
// readObservation multiplies signalSize by the count to check the space, so a new field affects
// all three.
void writeSignal(t_writer& out, const t_signalObs& signal) {
  out.u8(std::uint8_t(signal.band));
  out.u8(std::uint8_t(signal.attribute));
  out.u8(signal.carried);
  out.u8(signal.valid);
  out.u8(signal.lli);
  for (double value : {signal.code, signal.phase, signal.doppler, signal.cnr}) {
    out.f64(value);
  }
}

void readSignal(t_reader& in, t_signalObs& signal) {
  signal.band = char(in.u8());
  signal.attribute = char(in.u8());
  signal.carried = in.u8();
  signal.valid = in.u8();
  signal.lli = in.u8();
  for (double* value : {&signal.code, &signal.phase, &signal.doppler, &signal.cnr}) {
    *value = in.f64();
  }
}

// The part common to both versions takes 85 bytes: 13 for flags, system and numbers, 64 for eight
// doubles, 8 for the two SNR values. Week and seconds are left out because encodeObservations
// writes them once for the whole message.
void writeObservation(t_writer& out, std::uint8_t version, const t_obs& obs) {
  out.i32(obs.flags);
  out.u8(std::uint8_t(obs.satSys));
  out.i32(obs.satNum);
  out.i32(obs.slot);
  for (double value : {obs.C1, obs.C2, obs.P1, obs.P2, obs.L1, obs.L2, obs.S1, obs.S2}) {
    out.f64(value);
  }
  out.i32(obs.SNR1);
  out.i32(obs.SNR2);
  if (version == legacyVersion) {
    return;
  }
  out.i8(obs.glonassChannel);
  // Signals beyond maxSignals are dropped. The same clamped count is written and used by the loop,
  // so the reader finds exactly as many signals as announced.
  const std::size_t count = std::min(obs.signalObs.size(), maxSignals);
  out.u8(std::uint8_t(count));
  for (std::size_t i = 0; i < count; ++i) {
    writeSignal(out, obs.signalObs[i]);
  }
}

bool readObservation(t_reader& in, std::uint8_t version, t_obs& obs) {
  obs.flags = in.i32();
  obs.satSys = char(in.u8());
  obs.satNum = in.i32();
  obs.slot = in.i32();
  for (double* value : {&obs.C1, &obs.C2, &obs.P1, &obs.P2, &obs.L1, &obs.L2, &obs.S1, &obs.S2}) {
    *value = in.f64();
  }
  obs.SNR1 = in.i32();
  obs.SNR2 = in.i32();
  // A legacy observation ends here; glonassChannel and signalObs keep the values t_obs was
  // constructed with.
  if (version == legacyVersion) {
    return in.ok();
  }
  obs.glonassChannel = in.i8();
  const std::uint8_t count = in.u8();
  // Checked before the resize, so that a truncated message does not allocate signals it cannot
  // fill. A count of 3, for instance, needs 111 more bytes.
  if (!in.ok() || in.left() < std::size_t(count) * signalSize) {
    return false;
  }
  obs.signalObs.resize(count);
  for (t_signalObs& signal : obs.signalObs) {
    readSignal(in, signal);
  }
  return in.ok();
}

// At most 20 characters of the id, the rest of the 21 bytes NUL-filled, as the
// synchroniser stamps it.
void fillStationId(t_obs& obs, const std::string& streamId) {
  std::memset(obs.StatID, 0, sizeof(obs.StatID));
  // strlen stops at the first NUL inside the id, where size() would not. The limit of one less
  // than the array keeps the last byte zero, so StatID stays terminated.
  const std::size_t length = std::min(std::strlen(streamId.c_str()), sizeof(obs.StatID) - 1);
  std::memcpy(obs.StatID, streamId.data(), length);
}

// Fills streamId and observations from a body holding one id, one epoch and a list of
// observations. When it returns false halfway through the list, message keeps those already read.
bool readObservations(t_reader& in, std::uint8_t version, t_message& message) {
  const std::uint8_t idLength = in.u8();
  const char* id = in.take(idLength);
  const int week = in.i32();
  const double seconds = in.f64();
  const std::uint16_t count = in.u16();
  // The fewest bytes one observation can take: in the signals version that includes the channel
  // and a signal count of zero.
  const std::size_t smallest = observationSize + (version == legacyVersion ? 0 : signalsHeadSize);
  // Nothing read above is used before this test; id may be null until it passes. Comparing the
  // announced count with the bytes left also bounds the reserve below. An empty id or a count of
  // zero is rejected.
  if (!in.ok() || idLength == 0 || count == 0 || in.left() < std::size_t(count) * smallest) {
    return false;
  }
  message.streamId.assign(id, idLength);
  message.observations.clear();
  message.observations.reserve(count);
  for (std::uint16_t i = 0; i < count; ++i) {
    auto obs = std::make_unique<t_obs>();
    fillStationId(*obs, message.streamId);
    // The epoch is sent once and copied into every observation.
    obs->GPSWeek = week;
    obs->GPSWeeks = seconds;
    if (!readObservation(in, version, *obs)) {
      return false;
    }
    message.observations.push_back(std::move(obs));
  }
  return true;
}

// Writes 192 bytes: flags, nine integers, 19 doubles. readGps repeats both lists in the same
// order, and a change to one alone would shift every later field.
void writeGps(t_writer& out, const gpsephemeris& e) {
  out.u32(e.flags);
  for (int value :
       {e.satellite, e.iode, e.uraIndex, e.svHealth, e.gpsWeek, e.iodc, e.tow, e.toc, e.toe}) {
    out.i32(value);
  }
  for (double value : {e.af0, e.af1, e.af2, e.crs, e.deltaN, e.m0, e.cuc, e.e, e.cus, e.sqrtA,
                       e.cic, e.omega0, e.cis, e.i0, e.crc, e.omega, e.omegaDot, e.iDot, e.tgd}) {
    out.f64(value);
  }
}

void readGps(t_reader& in, gpsephemeris& e) {
  e.flags = in.u32();
  for (int* value : {&e.satellite, &e.iode, &e.uraIndex, &e.svHealth, &e.gpsWeek, &e.iodc, &e.tow,
                     &e.toc, &e.toe}) {
    *value = in.i32();
  }
  for (double* value :
       {&e.af0, &e.af1, &e.af2, &e.crs, &e.deltaN, &e.m0, &e.cuc, &e.e, &e.cus, &e.sqrtA, &e.cic,
        &e.omega0, &e.cis, &e.i0, &e.crc, &e.omega, &e.omegaDot, &e.iDot, &e.tgd}) {
    *value = in.f64();
  }
}

// Writes 120 bytes: eight 32-bit numbers, then eleven doubles. The order must match readGlonass.
void writeGlonass(t_writer& out, const glonassephemeris& e) {
  out.i32(e.gpsWeek);
  out.i32(e.gpsTow);
  out.u32(e.flags);
  for (int value : {e.almanacNumber, e.frequencyNumber, e.tb, e.tk, e.age}) {
    out.i32(value);
  }
  for (double value :
       {e.tau, e.gamma, e.xPos, e.xVel, e.xAcc, e.yPos, e.yVel, e.yAcc, e.zPos, e.zVel, e.zAcc}) {
    out.f64(value);
  }
}

void readGlonass(t_reader& in, glonassephemeris& e) {
  e.gpsWeek = in.i32();
  e.gpsTow = in.i32();
  e.flags = in.u32();
  for (int* value : {&e.almanacNumber, &e.frequencyNumber, &e.tb, &e.tk, &e.age}) {
    *value = in.i32();
  }
  for (double* value : {&e.tau, &e.gamma, &e.xPos, &e.xVel, &e.xAcc, &e.yPos, &e.yVel, &e.yAcc,
                        &e.zPos, &e.zVel, &e.zAcc}) {
    *value = in.f64();
  }
}

// The elements of the Keplerian orbit and the clock of Galileo, BeiDou and
// QZSS records, in this order.
template <typename Record>
std::vector<double Record::*> keplerElements() {
  return {&Record::af0,   &Record::af1,      &Record::af2, &Record::crs, &Record::deltaN,
          &Record::m0,    &Record::cuc,      &Record::e,   &Record::cus, &Record::sqrtA,
          &Record::cic,   &Record::omega0,   &Record::cis, &Record::i0,  &Record::crc,
          &Record::omega, &Record::omegaDot, &Record::iDot};
}

// Used by both encodeGalileoEphemeris and decode, so the two cannot disagree. The integers precede
// the doubles in the message; even an entry added at the end moves all doubles by four bytes.
const std::vector<int galileoephemeris::*>& galileoIntegers() {
  static const std::vector<int galileoephemeris::*> fields = {
      &galileoephemeris::satellite, &galileoephemeris::iodNav,
      &galileoephemeris::sisaIndex, &galileoephemeris::gpsWeek,
      &galileoephemeris::toc,       &galileoephemeris::toe,
      &galileoephemeris::e5aHealth, &galileoephemeris::e5aDataInvalid,
      &galileoephemeris::e5bHealth, &galileoephemeris::e5bDataInvalid,
      &galileoephemeris::e1bHealth, &galileoephemeris::e1bDataInvalid};
  return fields;
}

// The 18 shared elements come first and the two group delays last. With flags and twelve integers,
// the record takes 212 bytes.
const std::vector<double galileoephemeris::*>& galileoReals() {
  static const std::vector<double galileoephemeris::*> fields = [] {
    auto all = keplerElements<galileoephemeris>();
    all.push_back(&galileoephemeris::bgdE5aE1);
    all.push_back(&galileoephemeris::bgdE5bE1);
    return all;
  }();
  return fields;
}

const std::vector<int beidouephemeris::*>& beidouIntegers() {
  static const std::vector<int beidouephemeris::*> fields = {
      &beidouephemeris::satellite, &beidouephemeris::bdtWeek, &beidouephemeris::uraIndex,
      &beidouephemeris::aode,      &beidouephemeris::aodc,    &beidouephemeris::svHealth,
      &beidouephemeris::toc,       &beidouephemeris::toe};
  return fields;
}

const std::vector<double beidouephemeris::*>& beidouReals() {
  static const std::vector<double beidouephemeris::*> fields = [] {
    auto all = keplerElements<beidouephemeris>();
    all.push_back(&beidouephemeris::tgd1);
    all.push_back(&beidouephemeris::tgd2);
    return all;
  }();
  return fields;
}

const std::vector<int qzssephemeris::*>& qzssIntegers() {
  static const std::vector<int qzssephemeris::*> fields = {
      &qzssephemeris::satellite, &qzssephemeris::iode,
      &qzssephemeris::iodc,      &qzssephemeris::uraIndex,
      &qzssephemeris::svHealth,  &qzssephemeris::gpsWeek,
      &qzssephemeris::codesOnL2, &qzssephemeris::fitIntervalFlag,
      &qzssephemeris::toc,       &qzssephemeris::toe};
  return fields;
}

const std::vector<double qzssephemeris::*>& qzssReals() {
  static const std::vector<double qzssephemeris::*> fields = [] {
    auto all = keplerElements<qzssephemeris>();
    all.push_back(&qzssephemeris::tgd);
    return all;
  }();
  return fields;
}

template <typename Record>
void writeFields(t_writer& out, const Record& e, const std::vector<int Record::*>& integers,
                 const std::vector<double Record::*>& reals) {
  for (int Record::*field : integers) {
    out.i32(e.*field);
  }
  for (double Record::*field : reals) {
    out.f64(e.*field);
  }
}

template <typename Record>
void readFields(t_reader& in, Record& e, const std::vector<int Record::*>& integers,
                const std::vector<double Record::*>& reals) {
  for (int Record::*field : integers) {
    e.*field = in.i32();
  }
  for (double Record::*field : reals) {
    e.*field = in.f64();
  }
}

// Sections follow the body up to the end of the message; none is known to
// this reader yet, so each is only checked to fit.
bool skipSections(t_reader& in) {
  while (in.ok() && in.left() > 0) {
    in.u8();
    const std::uint32_t length = in.u32();
    in.take(length);
  }
  return in.ok();
}

}  // namespace

// Packs observations of one epoch. Week and seconds come from the first one alone, so all must
// share them. The pointers must not be null, and decode accepts the result only if the id and the
// list are not empty. Id characters and observations beyond the limits are cut off.
std::string encodeObservations(const t_header& header, const std::string& streamId,
                               const std::vector<const t_obs*>& observations) {
  const std::size_t idLength = std::min(streamId.size(), maxStreamIdLength);
  const std::size_t count = std::min(observations.size(), maxObservations);
  // Looks only at the observations that will be sent. A single one with signal data switches the
  // whole message, since the version applies to all of them.
  const bool withSignals = std::any_of(observations.begin(), observations.begin() + count,
                                       [](const t_obs* obs) { return hasSignals(*obs); });
  const std::uint8_t messageVersion = withSignals ? signalsVersion : legacyVersion;
  std::string out;
  // The 1 is the id's length byte and the 14 are week (4), seconds (8) and count (2). Signal data
  // is not counted, so the string may still grow.
  out.reserve(headerSize + 1 + idLength + 14 + count * observationSize);
  t_writer writer(out);
  writeHeader(writer, messageVersion, t_kind::observations, header);
  writer.u8(std::uint8_t(idLength));
  writer.bytes(streamId.data(), idLength);
  const t_obs* first = observations.empty() ? nullptr : observations.front();
  writer.i32(first ? first->GPSWeek : 0);
  writer.f64(first ? first->GPSWeeks : 0.0);
  writer.u16(std::uint16_t(count));
  for (std::size_t i = 0; i < count; ++i) {
    writeObservation(writer, messageVersion, *observations[i]);
  }
  return out;
}

std::string encodeGpsEphemeris(const t_header& header, const gpsephemeris& eph) {
  std::string out;
  t_writer writer(out);
  writeHeader(writer, legacyVersion, t_kind::gpsEphemeris, header);
  writeGps(writer, eph);
  return out;
}

std::string encodeGlonassEphemeris(const t_header& header, const glonassephemeris& eph) {
  std::string out;
  t_writer writer(out);
  writeHeader(writer, legacyVersion, t_kind::glonassEphemeris, header);
  writeGlonass(writer, eph);
  return out;
}

// flags is written separately because the integer list holds members of type int, whereas flags
// travels as an unsigned number. The signals version is required, as decode refuses this kind in a
// legacy message.
std::string encodeGalileoEphemeris(const t_header& header, const galileoephemeris& eph) {
  std::string out;
  t_writer writer(out);
  writeHeader(writer, signalsVersion, t_kind::galileoEphemeris, header);
  writer.u32(eph.flags);
  writeFields(writer, eph, galileoIntegers(), galileoReals());
  return out;
}

std::string encodeBeidouEphemeris(const t_header& header, const beidouephemeris& eph) {
  std::string out;
  t_writer writer(out);
  writeHeader(writer, signalsVersion, t_kind::beidouEphemeris, header);
  writeFields(writer, eph, beidouIntegers(), beidouReals());
  return out;
}

std::string encodeQzssEphemeris(const t_header& header, const qzssephemeris& eph) {
  std::string out;
  t_writer writer(out);
  writeHeader(writer, signalsVersion, t_kind::qzssEphemeris, header);
  writeFields(writer, eph, qzssIntegers(), qzssReals());
  return out;
}

// Checks version, header, kind, body and trailing sections in that order. The contents of message
// count only when the result is ok: the header is overwritten at once, and a body that fails
// midway leaves its record partly changed.
t_result decode(const char* data, std::size_t size, t_message& message) {
  t_reader in(data, size);
  const std::uint8_t messageVersion = in.u8();
  const std::uint8_t kind = in.u8();
  message.header.origin = in.u64();
  message.header.sequence = in.u64();
  const bool knownVersion = messageVersion == legacyVersion || messageVersion == signalsVersion;
  // Tested before the length, so a short message of a foreign version is reported as
  // unknownVersion. An empty one has no version byte and falls through to malformed.
  if (size >= 1 && !knownVersion) {
    return t_result::unknownVersion;
  }
  if (!in.ok()) {
    return t_result::malformed;
  }
  // The range tests rely on the order of the t_kind values, so a new kind must not land inside
  // either range by accident.
  const bool legacyKind =
      kind >= std::uint8_t(t_kind::observations) && kind <= std::uint8_t(t_kind::glonassEphemeris);
  const bool signalsKind =
      kind >= std::uint8_t(t_kind::galileoEphemeris) && kind <= std::uint8_t(t_kind::qzssEphemeris);
  if (!legacyKind && !(signalsKind && messageVersion >= signalsVersion)) {
    return t_result::unknownKind;
  }
  bool read = false;
  switch (t_kind(kind)) {
    case t_kind::observations:
      read = readObservations(in, messageVersion, message);
      break;
    case t_kind::gpsEphemeris:
      readGps(in, message.gps);
      read = in.ok();
      break;
    case t_kind::glonassEphemeris:
      readGlonass(in, message.glonass);
      read = in.ok();
      break;
    case t_kind::galileoEphemeris:
      message.galileo.flags = in.u32();
      readFields(in, message.galileo, galileoIntegers(), galileoReals());
      read = in.ok();
      break;
    case t_kind::beidouEphemeris:
      readFields(in, message.beidou, beidouIntegers(), beidouReals());
      read = in.ok();
      break;
    case t_kind::qzssEphemeris:
      readFields(in, message.qzss, qzssIntegers(), qzssReals());
      read = in.ok();
      break;
  }
  // Sections are examined only after the body was read, since they start where it ends.
  if (!read || !skipSections(in)) {
    return t_result::malformed;
  }
  // Set last, so a failed decode leaves kind and version as the caller had them.
  message.kind = t_kind(kind);
  message.version = messageVersion;
  return t_result::ok;
}

}  // namespace kvtPayload
