// The byte counter of a mount point row: its text forms and accumulation.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <thread>

#include "kvttableitem.h"
#include "testsupport.h"

namespace {

// The count is a double, so a case can also hold a fraction of a byte.
struct CountCase {
  double bytes;
  const char* text;
};

class ByteCountText : public ::testing::TestWithParam<CountCase> {};

TEST_P(ByteCountText, ShowsUnitAndWidth) {
  EXPECT_EQ(byteCountText(GetParam().bytes), QString::fromLatin1(GetParam().text));
}

// Below 1000 a fraction is cut off, not rounded: 999.9 still reads "999 byte(s)". From 1000 on the
// count is divided by 1000 or 1000000, kept to six significant digits and padded on the left to
// five characters, so 1500 gives "  1.5 kb" and 123456789 gives "123.457 Mb".
INSTANTIATE_TEST_SUITE_P(
    Counts, ByteCountText,
    ::testing::Values(CountCase{0, "0 byte(s)"}, CountCase{1, "1 byte(s)"},
                      CountCase{999, "999 byte(s)"}, CountCase{999.9, "999 byte(s)"},
                      CountCase{1000, "    1 kb"}, CountCase{1234, "1.234 kb"},
                      CountCase{1500, "  1.5 kb"}, CountCase{999999, "999.999 kb"},
                      CountCase{1000000, "    1 Mb"}, CountCase{1500000, "  1.5 Mb"},
                      CountCase{123456789, "123.457 Mb"}, CountCase{5e9, " 5000 Mb"}));

TEST(TableItem, StartsAtZeroAndAccumulates) {
  kvtTableItem item;
  EXPECT_EQ(item.text(), QStringLiteral("0 byte(s)"));
  item.slotNewBytes("MOUN0", 600);
  EXPECT_EQ(item.text(), QStringLiteral("600 byte(s)"));
  // The id plays no part in the sum: 600 + 600 gives 1200, shown as "  1.2 kb".
  item.slotNewBytes("other id", 600);
  EXPECT_EQ(item.text(), QStringLiteral("  1.2 kb"));
}

TEST(TableItem, CountsReportsQueuedFromAnotherThread) {
  kvtTableItem item;
  constexpr int reports = 200;
  std::thread sender([&item]() {
    for (int i = 0; i < reports; ++i) {
      // A queued call runs in the thread that owns the item, once that thread handles its events,
      // so the counter needs no lock.
      QMetaObject::invokeMethod(&item, "slotNewBytes", Qt::QueuedConnection,
                                Q_ARG(QByteArray, "MOUN0"), Q_ARG(double, 10.0));
    }
  });
  // After the join 200 reports of 10 bytes are posted, 2000 in total.
  sender.join();
  ASSERT_TRUE(
      kvttest::waitUntil([&item]() { return item.text() == QStringLiteral("    2 kb"); }, 10000))
      << item.text().toStdString();
}

}  // namespace
