// Navigation records against the reference, with its known differences.
#include "navreference.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace kvttest {

namespace {

constexpr double secondsPerDay = 86400.0;
// Both print 12 or 13 significant digits.
constexpr double printedPrecision = 6e-12;

// The nominal URA of an index (IS-GPS-200 20.3.3.3.1.3).
double nominalUra(int index) {
  // Index 3 gives 2^2.5, about 5.66 m, and index 7 gives 2^5 = 32 m. The division by 2.0 keeps the
  // half steps of odd indices.
  return index <= 6 ? std::pow(2.0, 1.0 + index / 2.0) : std::pow(2.0, index - 2.0);
}

// The reference rounds the nominal value to one decimal, this program rounds up.
double roundedUpUra(double referenceMetres) {
  // Finds the index behind the reference's figure, then rounds its nominal value up. For 2.8 that
  // is index 1: 2^1.5 = 2.828 m, so 2.9 is expected.
  for (int index = 0; index <= 15; ++index) {
    if (std::fabs(std::round(nominalUra(index) * 10.0) / 10.0 - referenceMetres) < 1e-9) {
      return std::ceil(nominalUra(index) * 10.0) / 10.0;
    }
  }
  // ADD_FAILURE can be used in a function that returns a value, unlike FAIL. The negative result
  // matches no real accuracy.
  ADD_FAILURE() << "no URA index gives " << referenceMetres;
  return -1.0;
}

// Equal within the last printed digits of both, and to the printed significant digits.
bool samePrinted(const rinexreader::Number& ours, const rinexreader::Number& reference) {
  // Each print may be off by half its last digit, so half the sum is allowed. For
  // -.123456789012D+03 and -1.234567890123e+02 that is 5.5e-10; they differ by 3e-10 and pass. The
  // second bound, about 7.4e-10 here, must hold as well. Two zeros pass, both bounds being
  // inclusive.
  const double difference = std::fabs(ours.value - reference.value);
  return difference <= (ours.lastDigit + reference.lastDigit) / 2.0 * (1.0 + 1e-9) &&
         difference <=
             printedPrecision * std::max(std::fabs(ours.value), std::fabs(reference.value));
}

void expectSameNavRecord(const rinexreader::NavRecord& ours,
                         const rinexreader::NavRecord& reference, int rinexVersion) {
  const bool gps = reference.system == 'G';
  // Galileo, BeiDou and QZSS records have the lines of the GPS ones.
  const bool keplerian =
      gps || reference.system == 'E' || reference.system == 'C' || reference.system == 'J';
  // Their URA index in metres, BeiDou and QZSS as GPS.
  const bool uraIndex = gps || reference.system == 'C' || reference.system == 'J';
  // The sizes are asserted, not just expected, because the loop indexes both lists by the same v.
  ASSERT_EQ(ours.values.size(),
            size_t(keplerian ? rinexreader::gpsValues : rinexreader::glonassValues));
  ASSERT_EQ(reference.values.size(), ours.values.size());
  for (size_t v = 0; v < ours.values.size(); ++v) {
    const double mine = ours.values[v].value;
    const double theirs = reference.values[v].value;
    // The order of the branches matters: the known differences come first, and what none of them
    // claims must agree as printed. The fit interval is excused for GPS alone.
    if (uraIndex && v == rinexreader::svAccuracy) {
      EXPECT_EQ(mine, roundedUpUra(theirs)) << "SV accuracy";
    } else if (gps && (v == rinexreader::transmissionTime || v == rinexreader::fitInterval)) {
      EXPECT_EQ(mine, 0.0) << "value " << v << ": message 1019 carries none";
    } else if (keplerian && v == rinexreader::transmissionTime) {
      EXPECT_EQ(mine, 0.0) << "the messages carry no transmission time";
    } else if (!keplerian && v == rinexreader::glonassFrameTime && rinexVersion == 3) {
      // 518415 s of the week is 6 * 86400 + 15, so 15 is expected.
      EXPECT_EQ(mine, std::fmod(theirs, secondsPerDay)) << "frame time of the day, not the week";
    } else {
      EXPECT_TRUE(samePrinted(ours.values[v], reference.values[v]))
          << "value " << v << ": " << mine << " vs " << theirs;
    }
  }
}

}  // namespace

t_navRecords navRecordsByKey(const std::vector<rinexreader::NavRecord>& records) {
  t_navRecords out;
  for (const rinexreader::NavRecord& r : records) {
    // emplace() keeps the first record of a key; a second one is reported and dropped.
    EXPECT_TRUE(out.emplace(r.key(), r).second) << "twice: " << r.key().toStdString();
  }
  return out;
}

// Works on its own copy, so the caller's records stay whole. erase() returns the next position, as
// the erased one can no longer be advanced.
t_navRecords gpsAndGlonassOnly(t_navRecords records) {
  for (auto it = records.begin(); it != records.end();) {
    it = it->second.system == 'G' || it->second.system == 'R' ? std::next(it) : records.erase(it);
  }
  return records;
}

void expectSameNavRecords(const t_navRecords& ours, const t_navRecords& reference,
                          int rinexVersion) {
  const auto keys = [](const t_navRecords& records) {
    QStringList list;
    for (const auto& entry : records) {
      list << entry.first;
    }
    return list.join(QLatin1Char('|')).toStdString();
  };
  // Only this comparison notices records that the reference lacks, since the loop below walks the
  // reference.
  EXPECT_EQ(keys(ours), keys(reference));
  for (const auto& [key, record] : reference) {
    // Adds the record's key to each failure reported inside expectSameNavRecord(), whose own
    // messages name only the value.
    SCOPED_TRACE(key.toStdString());
    const auto found = ours.find(key);
    // Ends the whole comparison at the first missing record, because found could not be
    // dereferenced.
    ASSERT_NE(found, ours.end()) << "record missing";
    expectSameNavRecord(found->second, record, rinexVersion);
  }
}

}  // namespace kvttest
