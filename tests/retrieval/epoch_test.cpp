// The plausibility check of observation epochs against the host clock.
#include <gtest/gtest.h>

#include "kvtmonitorlatency.h"

namespace {

struct EpochCase {
  int hostWeek;
  double hostSec;
  int obsWeek;
  double obsSec;
  bool plausible;
  double adjustedHostSec;
};

TEST(EpochCheck, WithinSixHundredSecondsAcrossTheWeekBoundary) {
  const EpochCase cases[] = {
      {1562, 515220.0, 1562, 515220.0, true, 515220.0},
      {1562, 515820.0, 1562, 515220.0, true, 515820.0},       // exactly 600 s behind
      {1562, 514620.0, 1562, 515220.0, true, 514620.0},       // exactly 600 s ahead
      {1562, 515820.001, 1562, 515220.0, false, 515820.001},  // just over
      {1562, 514619.999, 1562, 515220.0, false, 514619.999},
      {1563, 5.0, 1562, 604790.0, true, 604805.0},  // host already in the next week
      {1562, 604790.0, 1563, 5.0, true, -10.0},     // record already in the next week
      {1563, 700.0, 1562, 604790.0, false, 605500.0},
      {1564, 5.0, 1562, 604790.0, false, 604805.0},  // two weeks apart
      {1562, 100.0, 1563, 100.0, false, -604700.0},
  };
  for (const EpochCase& c : cases) {
    double hostSec = c.hostSec;
    EXPECT_EQ(epochPlausible(c.hostWeek, hostSec, c.obsWeek, c.obsSec), c.plausible)
        << c.hostWeek << " " << c.hostSec << " / " << c.obsWeek << " " << c.obsSec;
    EXPECT_DOUBLE_EQ(hostSec, c.adjustedHostSec);
  }
}

// One line per run of rejected records, none for accepted ones.
TEST(EpochCheck, LogsTheFirstRejectionOfEachRun) {
  kvtEpochCheck check("TEST");
  const bool accepted[] = {true, false, false, true, false};
  const bool logged[] = {false, true, false, false, true};
  for (size_t i = 0; i < std::size(accepted); ++i) {
    double hostSec = 515220.0;
    QByteArray line;
    EXPECT_EQ(check.accept(1562, hostSec, 1562, accepted[i] ? 515225.0 : 516000.0, line),
              accepted[i])
        << i;
    EXPECT_EQ(line, logged[i] ? QByteArray("TEST: Wrong observation epoch(s)") : QByteArray()) << i;
  }
}

}  // namespace
