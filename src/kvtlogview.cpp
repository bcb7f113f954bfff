// The main window's log view.
#include "kvtlogview.h"

#include <QScrollBar>
#include <QTextCursor>

#include "kvtutils.h"

QString logViewLine(const QDateTime& utc, const QByteArray& msg) {
  const qsizetype nul = msg.indexOf('\0');
  const QByteArray text = nul < 0 ? msg : msg.left(nul);
  return QLatin1Char('\n') + utc.toUTC().toString(QStringLiteral("yy-MM-dd hh:mm:ss ")) +
         QString::fromLatin1(text);
}

QString logViewText(const QString& current, const QDateTime& utc, const QByteArray& msg) {
  return (current + logViewLine(utc, msg)).right(logViewCharacters);
}

kvtLogView::kvtLogView() { setReadOnly(true); }

void kvtLogView::appendMessage(const QByteArray& msg) {
  QScrollBar* bar = verticalScrollBar();
  const bool following = bar->value() >= bar->maximum();
  // The character at the view's top edge, and how far its line reaches above the edge.
  const QTextCursor top = cursorForPosition(QPoint(0, 0));
  const int topPosition = top.position();
  const int topOffset = cursorRect(top).top();

  const QString all = text + logViewLine(kvtClock::currentDateTimeUtc(), msg);
  text = all.right(logViewCharacters);
  setPlainText(text);
  if (following) {
    bar->setValue(bar->maximum());
    return;
  }
  // The user scrolled up to read: the same text stays at the top, also when
  // the oldest characters were dropped in front of it. When it was dropped
  // itself, the oldest text kept is at the top.
  const qsizetype dropped = all.size() - text.size();
  if (topPosition < dropped) {
    bar->setValue(0);
    return;
  }
  QTextCursor kept(document());
  kept.setPosition(int(topPosition - dropped));
  bar->setValue(bar->value() + cursorRect(kept).top() - topOffset);
}
