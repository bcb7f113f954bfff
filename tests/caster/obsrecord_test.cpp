// The binary record and the ASCII line of one synchronised observation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "castersupport.h"
#include "kvtobsrecord.h"

namespace {

// Nearly every field gets its own value, so two fields swapped in the record cannot compare equal.
// The id has the full 20 characters, satNum has four different bytes so that a wrong byte order
// shows, and S2 is a negative zero, which differs from zero only in its sign bit.
void fill(t_obs& obs) {
  obs.flags = -2;
  std::strcpy(obs.StatID, "ABCDEFGHIJKLMNOPQRST");
  obs.satSys = 'R';
  obs.satNum = 0x01020304;
  obs.slot = -7;
  obs.GPSWeek = 1562;
  obs.GPSWeeks = 515220.123456789;
  obs.C1 = 21000000.123;
  obs.C2 = -1.5;
  obs.P1 = 22123456.789;
  obs.P2 = 1e-300;
  obs.L1 = -123400000.987;
  obs.L2 = 9.87654321e7;
  obs.S1 = 45.25;
  obs.S2 = -0.0;
  obs.SNR1 = 7;
  obs.SNR2 = 2147483647;
}

t_obsRecord serialized(const t_obs& obs) {
  t_obsRecord record;
  record.fill('\x5a');  // the serialiser must set every byte, padding included
  serializeObservation(obs, record);
  return record;
}

TEST(ObservationRecord, FieldsAtThePublishedOffsets) {
  t_obs obs;
  fill(obs);
  const t_obsRecord record = serialized(obs);
  const castertest::t_record read = castertest::readRecord(record.data());

  EXPECT_EQ(read.flags, obs.flags);
  EXPECT_EQ(read.statID, "ABCDEFGHIJKLMNOPQRST");
  // The length is given because the bytes include the closing NUL: 20 characters and the NUL make
  // 21.
  EXPECT_EQ(read.statIDRaw, QByteArray("ABCDEFGHIJKLMNOPQRST\0", 21));
  EXPECT_EQ(read.satSys, 'R');
  // The id takes offsets 4 to 24 and satSys offset 25, so two zero bytes bring satNum to offset
  // 28.
  EXPECT_EQ(read.padding, QByteArray(2, '\0'));
  EXPECT_EQ(read.satNum, obs.satNum);
  EXPECT_EQ(read.slot, obs.slot);
  EXPECT_EQ(read.GPSWeek, obs.GPSWeek);
  const std::pair<double, double> doubles[] = {{read.GPSWeeks, obs.GPSWeeks},
                                               {read.C1, obs.C1},
                                               {read.C2, obs.C2},
                                               {read.P1, obs.P1},
                                               {read.P2, obs.P2},
                                               {read.L1, obs.L1},
                                               {read.L2, obs.L2},
                                               {read.S1, obs.S1},
                                               {read.S2, obs.S2}};
  // The bytes are compared because == takes -0.0 and 0.0 as equal and would miss a lost sign in
  // S2.
  for (const auto& [got, want] : doubles) {
    EXPECT_EQ(std::memcmp(&got, &want, sizeof(double)), 0) << got << " != " << want;
  }
  EXPECT_EQ(read.SNR1, obs.SNR1);
  EXPECT_EQ(read.SNR2, obs.SNR2);
}

// Hand-written bytes of simple values: little-endian int32 and binary64.
TEST(ObservationRecord, KnownBytes) {
  // Fields left unset here, such as C2 and P1, must come out as zero bytes, so the test also
  // relies on the defaults of a new t_obs.
  t_obs obs;
  obs.flags = 1;
  std::strcpy(obs.StatID, "STA10");
  obs.satSys = 'G';
  obs.satNum = 5;
  obs.slot = -1;
  obs.GPSWeek = 1473;  // 0x05c1
  obs.GPSWeeks = 1.0;  // 0x3ff0000000000000
  obs.C1 = -2.0;       // 0xc000000000000000
  obs.L2 = 0.5;        // 0x3fe0000000000000
  obs.SNR1 = 9;
  obs.SNR2 = 0x01020304;
  QByteArray expected(castertest::recordBytes, '\0');
  // Replacing as many bytes as are put in keeps the array at its length, so later offsets stay
  // valid.
  auto put = [&expected](int offset, const QByteArray& bytes) {
    expected.replace(offset, bytes.size(), bytes);
  };
  put(0, QByteArray::fromHex("01000000"));
  put(4, "STA10");
  put(25, "G");
  put(28, QByteArray::fromHex("05000000"));
  put(32, QByteArray::fromHex("ffffffff"));
  // The low byte goes first: 1473 is 0x05c1 and becomes c1 05 00 00.
  put(36, QByteArray::fromHex("c1050000"));
  put(40, QByteArray::fromHex("000000000000f03f"));
  put(48, QByteArray::fromHex("00000000000000c0"));
  // The doubles follow each other from offset 40 in steps of 8: GPSWeeks, C1, C2, P1, P2, L1, L2,
  // so L2 is at 48 + 5 * 8 = 88.
  put(88, QByteArray::fromHex("000000000000e03f"));
  put(112, QByteArray::fromHex("09000000"));
  put(116, QByteArray::fromHex("04030201"));

  const t_obsRecord record = serialized(obs);
  EXPECT_EQ(QByteArray(record.data(), obsRecordSize).toHex().toStdString(),
            expected.toHex().toStdString());
}

// The id up to its NUL, then zeros, whatever the array holds behind the NUL;
// at most 20 characters even without a NUL.
TEST(ObservationRecord, StationIdIsNulPadded) {
  struct Case {
    const char* id;
    QByteArray wire;
  };
  const Case cases[] = {
      {"AB", QByteArray("AB").leftJustified(21, '\0')},
      {"", QByteArray(21, '\0')},
      {"ABCDEFGHIJKLMNOPQRSTU", QByteArray("ABCDEFGHIJKLMNOPQRST").leftJustified(21, '\0')},
  };
  for (const Case& c : cases) {
    t_obs obs;
    // The x bytes left behind the NUL would appear in the record if the serialiser copied the
    // whole array.
    std::memset(obs.StatID, 'x', sizeof(obs.StatID));
    // The copy takes the NUL along if there is room; min keeps an id that is too long inside the
    // array, which then holds no NUL.
    std::memcpy(obs.StatID, c.id, std::min(std::strlen(c.id) + 1, sizeof(obs.StatID)));
    const t_obsRecord record = serialized(obs);
    EXPECT_EQ(QByteArray(record.data() + 4, 21).toHex().toStdString(), c.wire.toHex().toStdString())
        << c.id;
  }
}

std::string line(const t_obs& obs) {
  // The buffer must also hold the widest line of these tests: with 1e300 in all nine number fields
  // it comes to 2772 characters.
  char text[maxObservationLineLength];
  // The returned length sets the end of the string, so a wrong count shows as a missing or extra
  // tail.
  return std::string(text, formatObservationLine(obs, text));
}

std::string printf14(double value, int decimals) {
  // 1e300 has 301 digits before the point, so with the space, the point and 7 decimals it needs
  // 310 characters.
  char text[400];
  std::snprintf(text, sizeof(text), " %14.*f", decimals, value);
  return text;
}

TEST(ObservationLine, LaidOutFieldByField) {
  // satSys and C2 stay at their defaults and are expected as G and 0.000. L2 has a fourth decimal,
  // so 81900000.4564 must be rounded to 81900000.456.
  t_obs obs;
  std::strcpy(obs.StatID, "STA10");
  obs.satNum = 5;
  obs.GPSWeek = 1473;
  obs.GPSWeeks = 86400.0;
  obs.C1 = 20000000.123;
  obs.P1 = 20000001.456;
  obs.P2 = -21000000.123;
  obs.L1 = 105100000.123;
  obs.L2 = 81900000.4564;
  obs.S1 = 45.0;
  obs.S2 = 38.25;
  obs.SNR1 = 7;
  obs.SNR2 = 6;
  const std::string expected = std::string("STA10 G05 1473") + "  86400.0000000" +
                               "   20000000.123" + "          0.000" + "   20000001.456" +
                               "  -21000000.123" + "  105100000.123" + "   81900000.456" +
                               "         45.000" + "         38.250" + " 7 6\n";
  EXPECT_EQ(line(obs), expected);
}

// The 148 are 4 for the satellite, 5 for the week, 9 * 15 for the numbers and 4 for the two SNR
// values, each with its leading space; the newline is the extra 1. This holds only while no value
// outgrows its column: 604799.9999999 and -123456789.123 fill their 14 characters exactly.
TEST(ObservationLine, LengthIs148PlusStationId) {
  for (const char* id : {"", "A", "STA10", "ABCDEFGHIJKLMNOPQRST"}) {
    t_obs obs;
    std::strcpy(obs.StatID, id);
    obs.satSys = 'S';
    obs.satNum = 20;
    obs.GPSWeek = 1562;
    obs.GPSWeeks = 604799.9999999;
    obs.C1 = -21000000.123;
    obs.L1 = -123456789.123;
    obs.SNR1 = 9;
    obs.SNR2 = 1;
    EXPECT_EQ(line(obs).size(), 148 + std::strlen(id) + 1) << id;
  }
}

// Every number field as printf writes it, halfway cases and widths that
// overflow included.
TEST(ObservationLine, NumbersAsPrintfWritesThem) {
  // Most decimal halves such as 0.0005 have no exact binary form, so printf rounds by the value
  // really stored, while 4503599627370495.5 is exact. -1e-9 must keep its sign as -0.000, and 1e20
  // pushes the following columns to the right.
  const double values[] = {0.0005,     2.0005,
                           -0.0005,    0.0,
                           -0.0,       123456789.9995,
                           1e15 + 0.5, 1e20,
                           -1e-9,      4503599627370495.5,
                           0.1,        -21000000.1,
                           2.675,      1.0005,
                           1e300};
  for (double value : values) {
    t_obs obs;
    obs.C1 = obs.C2 = obs.P1 = obs.P2 = obs.L1 = obs.L2 = obs.S1 = obs.S2 = value;
    obs.GPSWeeks = value;
    // With an empty id the line begins with the separating space, and week 0 is padded to four
    // characters.
    std::string expected = std::string(" G00    0") + printf14(value, 7);
    for (int i = 0; i < 8; ++i) {
      expected += printf14(value, 3);
    }
    expected += " 0 0\n";
    EXPECT_EQ(line(obs), expected) << value;
  }
}

TEST(ObservationLine, SatelliteAndWeekWidths) {
  struct Case {
    char satSys;
    int satNum, week, snr1, snr2;
    const char* start;
    const char* end;
  };
  // The satellite number has at least two digits and the week at least four characters; larger
  // values widen the line instead of being cut, as S120 and 12345 show. The minus sign counts
  // towards the width, so -3 gets no zero. The SNR values are not padded.
  const Case cases[] = {
      {'G', 5, 15, 0, 0, "X G05   15 ", " 0 0\n"},
      {'R', 12, 1562, 9, 1, "X R12 1562 ", " 9 1\n"},
      {'S', 120, 12345, -1, 10, "X S120 12345 ", " -1 10\n"},
      {'G', -3, -1, 0, 0, "X G-3   -1 ", " 0 0\n"},
  };
  for (const Case& c : cases) {
    t_obs obs;
    std::strcpy(obs.StatID, "X");
    obs.satSys = c.satSys;
    obs.satNum = c.satNum;
    obs.GPSWeek = c.week;
    obs.SNR1 = c.snr1;
    obs.SNR2 = c.snr2;
    const std::string text = line(obs);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(text.rfind(c.start, 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - std::strlen(c.end)), c.end) << text;
  }
}

}  // namespace
