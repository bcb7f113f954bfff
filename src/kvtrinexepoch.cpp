// Text of RINEX observation epochs, versions 2.11, 3.00 and 3.04, from observation records.
#include "kvtrinexepoch.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>

#include "kvtfixed.h"

namespace {
constexpr int valueWidth = 14;  // F14.3 of every observation value
constexpr int valueDecimals = 3;
constexpr int secondsWidth = 10;  // the F11.7 seconds field after its leading blank
constexpr int secondsDecimals = 7;
constexpr int satellitesPerLineV2 = 12;  // RINEX 2.11 epoch record: 12 satellites per line
constexpr char epochFlagOk = '0';
const char blanks[] = "                                ";  // 32 blanks
const char zeroF14_3[] = "         0.000";

// Right-aligned fixed notation into the width characters at field; blanks
// when the value does not fit the width.
void putFixed(char* field, double value, int width, int decimals) {
  if (!std::isfinite(value) || !formatFixedRight(field, width, value, decimals)) {
    std::memset(field, ' ', size_t(width));
  }
}

void appendFixed(QByteArray& out, double value, int width, int decimals) {
  char field[32];
  putFixed(field, value, width, decimals);
  out.append(field, width);
}

void appendTwoDigits(QByteArray& out, int value) {
  out.append(char('0' + (value / 10) % 10));
  out.append(char('0' + value % 10));
}

void appendInt(QByteArray& out, int value, int width) {
  char text[16];
  const std::to_chars_result result = std::to_chars(text, text + sizeof(text), value);
  const int length = int(result.ptr - text);
  out.append(std::max(0, width - length), ' ');
  out.append(text, length);
}

// One record line built in place and appended at once: a line holds at most
// ten 16-column fields behind the satellite.
class t_recordLine {
 public:
  void put(char c) { *pos++ = c; }
  void putBlanks(int count) {
    std::memcpy(pos, blanks, size_t(count));
    pos += count;
  }
  void putTwoDigits(int value) {
    put(char('0' + (value / 10) % 10));
    put(char('0' + value % 10));
  }
  // "%2d" of a satellite number (0..99).
  void putRight2(int value) {
    put(value < 10 ? ' ' : char('0' + value / 10));
    put(char('0' + value % 10));
  }
  void putF14_3(double value) {
    // A missing observable is 0, a good part of the fields of a record.
    if (value == 0.0 && !std::signbit(value)) {
      std::memcpy(pos, zeroF14_3, valueWidth);
    } else {
      putFixed(pos, value, valueWidth, valueDecimals);
    }
    pos += valueWidth;
  }
  // F14.3 and blank loss-of-lock and signal-strength columns.
  void putPlain(double value) {
    putF14_3(value);
    put(' ');
    put(' ');
  }
  // F14.3, blank loss-of-lock indicator and the signal-strength digit.
  void putWithStrength(double value, int snr) {
    putF14_3(value);
    put(' ');
    put(rinexSignalDigit(snr));
  }
  void endLine(QByteArray& out) {
    put('\n');
    out.append(text, pos - text);
    pos = text;
  }

 private:
  char text[3 + 10 * 16 + 16];
  char* pos = text;
};

void appendEpochLineStart(QByteArray& out, int rinexVersion, const QDateTime& epoch, double seconds,
                          int count) {
  const QDate date = epoch.date();
  const QTime time = epoch.time();
  if (rinexVersion == 3) {
    out.append("> ", 2);
    appendInt(out, date.year(), 4);
  } else {
    out.append(' ');
    appendTwoDigits(out, date.year() % 100);
  }
  for (const int field : {date.month(), date.day(), time.hour(), time.minute()}) {
    out.append(' ');
    appendTwoDigits(out, field);
  }
  out.append(' ');
  appendFixed(out, seconds, secondsWidth, secondsDecimals);
  out.append("  ", 2);
  out.append(epochFlagOk);
  appendInt(out, count, 3);
}

void appendEpochV2(QByteArray& out, const QDateTime& epoch, double seconds,
                   const std::vector<const t_obsValues*>& observations) {
  appendEpochLineStart(out, 2, epoch, seconds, int(observations.size()));
  t_recordLine line;
  int onLine = 0;
  for (const t_obsValues* obs : observations) {
    if (onLine == satellitesPerLineV2) {
      line.endLine(out);
      line.putBlanks(32);
      onLine = 0;
    }
    line.put(obs->satSys);
    line.putRight2(obs->satNum);
    ++onLine;
  }
  line.endLine(out);

  // Types C1 C2 P1 P2 L1 / L2 S1 S2, five per line (header "# / TYPES OF OBSERV").
  for (const t_obsValues* obs : observations) {
    line.putPlain(obs->C1);
    line.putPlain(obs->C2);
    line.putPlain(obs->P1);
    line.putPlain(obs->P2);
    line.putWithStrength(obs->L1, obs->SNR1);
    line.endLine(out);
    line.putWithStrength(obs->L2, obs->SNR2);
    line.putPlain(obs->S1);
    line.putF14_3(obs->S2);
    line.endLine(out);
  }
}

void appendEpochV3(QByteArray& out, const QDateTime& epoch, double seconds,
                   const std::vector<const t_obsValues*>& observations) {
  appendEpochLineStart(out, 3, epoch, seconds, int(observations.size()));
  out.append('\n');

  t_recordLine line;
  for (const t_obsValues* obs : observations) {
    line.put(obs->satSys);
    line.putTwoDigits(obs->satNum);
    if (obs->satSys == 'S') {
      // SBAS types C1C L1C S1C.
      line.putPlain(obs->C1);
      line.putWithStrength(obs->L1, obs->SNR1);
      line.putF14_3(obs->S1);
      line.endLine(out);
      continue;
    }
    // GPS and GLONASS types C1C C1P L1C S1C C2x C2P L2x S2x L2P S2P: the L2
    // phase goes with the C code when only the C2 code is present.
    line.putPlain(obs->C1);
    line.putPlain(obs->P1);
    line.putWithStrength(obs->L1, obs->SNR1);
    line.putPlain(obs->S1);
    line.putPlain(obs->C2);
    line.putPlain(obs->P2);
    if (obs->C2 != 0.0 && obs->P2 == 0.0) {
      line.putWithStrength(obs->L2, obs->SNR2);
      line.putF14_3(obs->S2);
      line.putBlanks(32);
    } else {
      line.putBlanks(32);
      line.putWithStrength(obs->L2, obs->SNR2);
      line.putF14_3(obs->S2);
    }
    line.endLine(out);
  }
}
// One observation field of a RINEX 3.04 record.
struct t_field {
  bool present = false;
  double value = 0.0;
  char lli = ' ';
  char ssi = ' ';
};

using t_typeCode = std::array<char, 3>;

// The record of one satellite into fields of its system's types; false when
// none of them holds a value.
bool fillFields(const t_obsValues& obs, const std::vector<t_typeCode>& types,
                std::vector<t_field>& fields) {
  fields.assign(types.size(), t_field());
  bool any = false;
  for (const t_signalObs& s : rnxSignalsOf(obs)) {
    for (int kind = 0; kind < obsKindCount; ++kind) {
      const unsigned char bit = (unsigned char)(1u << kind);
      if (!(s.valid & bit)) {
        continue;
      }
      const t_typeCode code = {obsKindLetters[kind], s.band, s.attribute};
      const auto found = std::find(types.begin(), types.end(), code);
      if (found == types.end()) {
        continue;  // a type the open file lacks: it waits for the next file
      }
      t_field& field = fields[size_t(found - types.begin())];
      field.present = true;
      const double values[obsKindCount] = {s.code, s.phase, s.doppler, s.cnr};
      field.value = values[kind];
      if (bit == obsKindPhase) {
        if (s.lli != 0) {
          field.lli = char('0' + (s.lli & 7));
        }
        if (s.valid & obsKindCnr) {
          field.ssi = char('0' + rnxStrengthIndicator(s.cnr));
        }
      }
      any = true;
    }
  }
  return any;
}

void appendEpochMultiSignal(QByteArray& out, const QDateTime& epoch, double seconds,
                            const std::vector<const t_obsValues*>& observations,
                            const std::map<char, std::vector<t_typeCode>>& types) {
  appendEpochLineStart(out, 3, epoch, seconds, int(observations.size()));
  out.append('\n');
  std::vector<t_field> fields;
  for (const t_obsValues* obs : observations) {
    fillFields(*obs, types.at(obs->satSys), fields);
    out.append(obs->satSys);
    appendTwoDigits(out, obs->satNum);
    const int lineStart = int(out.size());
    int lastValue = lineStart;
    for (const t_field& field : fields) {
      if (field.present) {
        appendRinexF14_3(out, field.value);
        out.append(field.lli);
        out.append(field.ssi);
        lastValue = int(out.size());
      } else {
        out.append(valueWidth + 2, ' ');
      }
    }
    out.truncate(lastValue);  // no trailing blanks
    while (out.endsWith(' ')) {
      out.chop(1);
    }
    out.append('\n');
  }
}

}  // namespace

void appendRinexF14_3(QByteArray& out, double value) {
  appendFixed(out, value, valueWidth, valueDecimals);
}

char rinexSignalDigit(int snr) { return char('0' + std::clamp(snr, 0, 9)); }

bool rinexWritable(const t_obsBlock& obs) {
  const bool knownSystem = obs.satSys == 'G' || obs.satSys == 'R' || obs.satSys == 'S';
  return knownSystem && obs.satNum >= 0 && obs.satNum <= 99;
}

void appendRinexEpoch(QByteArray& out, int rinexVersion, const QDateTime& epoch, double seconds,
                      const std::vector<const t_obsValues*>& observations) {
  std::vector<const t_obsValues*> chunk;
  chunk.reserve(std::min<size_t>(observations.size(), rinexMaxSatellitesPerEpoch));
  auto flush = [&]() {
    if (rinexVersion == 3) {
      appendEpochV3(out, epoch, seconds, chunk);
    } else {
      appendEpochV2(out, epoch, seconds, chunk);
    }
    chunk.clear();
  };
  for (const t_obsValues* obs : observations) {
    if (!rinexWritable(*obs)) {
      continue;
    }
    chunk.push_back(obs);
    if (int(chunk.size()) == rinexMaxSatellitesPerEpoch) {
      flush();
    }
  }
  if (!chunk.empty()) {
    flush();
  }
}

void appendRinexEpochMultiSignal(QByteArray& out, const QDateTime& epoch, double seconds,
                                 const std::vector<const t_obsValues*>& observations,
                                 const t_rnxObsTypes& types) {
  std::map<char, std::vector<t_typeCode>> codes;
  for (const QChar system : types.systems()) {
    std::vector<t_typeCode>& list = codes[system.toLatin1()];
    for (const QString& type : types.types(system.toLatin1())) {
      list.push_back({type.at(0).toLatin1(), type.at(1).toLatin1(), type.at(2).toLatin1()});
    }
  }
  std::vector<const t_obsValues*> chunk;
  std::vector<t_field> fields;
  for (const t_obsValues* obs : observations) {
    const auto found = codes.find(obs->satSys);
    if (found == codes.end() || obs->satNum < 0 || obs->satNum > 99 ||
        !fillFields(*obs, found->second, fields)) {
      continue;
    }
    chunk.push_back(obs);
    if (int(chunk.size()) == rinexMaxSatellitesPerEpoch) {
      appendEpochMultiSignal(out, epoch, seconds, chunk, codes);
      chunk.clear();
    }
  }
  if (!chunk.empty()) {
    appendEpochMultiSignal(out, epoch, seconds, chunk, codes);
  }
}
