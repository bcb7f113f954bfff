// The main window's log view.
#include "kvtlogview.h"

#include <QScrollBar>

#include "kvtutils.h"

QString logViewText(const QString& current, const QDateTime& utc, const QByteArray& msg) {
  const qsizetype nul = msg.indexOf('\0');
  const QByteArray text = nul < 0 ? msg : msg.left(nul);
  const QString all = current + QLatin1Char('\n') +
                      utc.toUTC().toString(QStringLiteral("yy-MM-dd hh:mm:ss ")) +
                      QString::fromLatin1(text);
  return all.right(logViewCharacters);
}

kvtLogView::kvtLogView() { setReadOnly(true); }

void kvtLogView::appendMessage(const QByteArray& msg) {
  text = logViewText(text, kvtClock::currentDateTimeUtc(), msg);
  setPlainText(text);
  verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}
