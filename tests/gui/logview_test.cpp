// The log view of the main window: time stamps and the 10000-character window.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QScrollBar>
#include <QTextBlock>

#include "kvtlogview.h"
#include "kvtutils.h"

namespace {

const QDateTime stamp(QDate(2008, 4, 15), QTime(13, 5, 9), Qt::UTC);

TEST(LogViewText, FirstMessageFollowsAnEmptyLine) {
  EXPECT_EQ(logViewText(QString(), stamp, "MOUN0: Response Timeout"),
            QStringLiteral("\n08-04-15 13:05:09 MOUN0: Response Timeout"));
}

TEST(LogViewText, StampIsUtcWhateverTheZoneOfTheTime) {
  const QDateTime local = stamp.toOffsetFromUtc(2 * 3600);
  EXPECT_EQ(logViewText(QStringLiteral("\nearlier"), local, "later"),
            QStringLiteral("\nearlier\n08-04-15 13:05:09 later"));
}

TEST(LogViewText, MessageIsLatin1UpToItsFirstNul) {
  const QByteArray msg("caf\xe9\0hidden", 11);
  EXPECT_EQ(logViewText(QString(), stamp, msg), QStringLiteral("\n08-04-15 13:05:09 caf\u00e9"));
}

TEST(LogViewText, EmbeddedLineEndsContinueWithoutStamp) {
  EXPECT_EQ(logViewText(QString(), stamp, "MOUN0: Wrong Caster Response:\nHTTP/1.0 404"),
            QStringLiteral("\n08-04-15 13:05:09 MOUN0: Wrong Caster Response:\nHTTP/1.0 404"));
}

TEST(LogViewText, KeepsTheNewestCharactersOnly) {
  // Each message takes 1 + 18 + 80 = 99 characters.
  const QByteArray message(80, 'x');
  QString text;
  for (int i = 0; i < 101; ++i) {
    text = logViewText(text, stamp, message);
  }
  ASSERT_EQ(text.size(), 9999);
  EXPECT_TRUE(text.startsWith(QStringLiteral("\n08-04-15 13:05:09 xxx")));

  // 31 more characters: the oldest 30 go, the first kept line starts mid-line.
  const QString last = logViewText(text, stamp, "the last one");
  EXPECT_EQ(last.size(), logViewCharacters);
  EXPECT_TRUE(last.startsWith(QString(69, QLatin1Char('x')) + QStringLiteral("\n08-04-15")));
  EXPECT_TRUE(last.endsWith(QStringLiteral("xx\n08-04-15 13:05:09 the last one")));
}

TEST(LogView, ShowsPlainTextStampedByTheProgramClock) {
  kvtClock::setFixed(stamp);
  kvtLogView view;
  EXPECT_TRUE(view.isReadOnly());
  view.appendMessage("<b>MOUN0</b>: Get Data");
  view.appendMessage("second");
  kvtClock::reset();
  EXPECT_EQ(view.toPlainText(),
            QStringLiteral("\n08-04-15 13:05:09 <b>MOUN0</b>: Get Data\n08-04-15 13:05:09 second"));
}

// What the user reads at the top edge of the view.
QString topLine(const kvtLogView& view) {
  return view.cursorForPosition(QPoint(0, 0)).block().text();
}

// Lines of 119 characters: 84 of them fill the view.
void appendNumbered(kvtLogView& view, int first, int count) {
  for (int i = first; i < first + count; ++i) {
    view.appendMessage(QByteArray::number(i).rightJustified(4, '0') + QByteArray(97, '-'));
  }
}

TEST(LogView, StaysWhereTheUserScrolledUpAndFollowsAtTheEnd) {
  kvtClock::setFixed(stamp);
  kvtLogView view;
  view.resize(400, 150);
  view.show();
  QScrollBar* bar = view.verticalScrollBar();
  appendNumbered(view, 0, 40);
  EXPECT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());

  bar->setValue(bar->maximum() * 2 / 3);
  const QString reading = topLine(view);
  ASSERT_TRUE(reading.startsWith(QStringLiteral("08-04-15 13:05:09 00")));
  appendNumbered(view, 40, 20);
  EXPECT_EQ(topLine(view).toStdString(), reading.toStdString());
  EXPECT_LT(bar->value(), bar->maximum());

  // The oldest lines are dropped; the one read stays on top.
  appendNumbered(view, 60, 30);
  ASSERT_EQ(view.toPlainText().size(), logViewCharacters);
  ASSERT_FALSE(view.toPlainText().contains(QStringLiteral("0000-")));
  ASSERT_TRUE(view.toPlainText().contains(QLatin1Char('\n') + reading + QLatin1Char('\n')));
  EXPECT_EQ(topLine(view).toStdString(), reading.toStdString());

  // Once the line read is gone, the view shows the oldest text kept.
  appendNumbered(view, 90, 90);
  ASSERT_FALSE(view.toPlainText().contains(reading));
  EXPECT_EQ(bar->value(), 0);

  // Back at the end, the view follows again.
  bar->setValue(bar->maximum());
  appendNumbered(view, 180, 3);
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_TRUE(
      view.document()->lastBlock().text().startsWith(QStringLiteral("08-04-15 13:05:09 0182-")));
  kvtClock::reset();
}

}  // namespace
