// The main window's log view: every message as one UTC-stamped line, the
// newest 10000 characters kept.
#ifndef KVTLOGVIEW_H
#define KVTLOGVIEW_H

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTextBrowser>

// Longest text the view holds; older characters are dropped, even mid-line.
constexpr int logViewCharacters = 10000;

// One message as the view appends it: "\n" + "yy-MM-dd hh:mm:ss " (UTC) + msg
// (Latin-1, up to its first NUL byte).
QString logViewLine(const QDateTime& utc, const QByteArray& msg);

// The view's next text: current and the message's line, cut to the last
// logViewCharacters.
QString logViewText(const QString& current, const QDateTime& utc, const QByteArray& msg);

class kvtLogView : public QTextBrowser {
  Q_OBJECT
 public:
  kvtLogView();

  // Messages are shown as plain text: they carry what casters send. At the
  // end the view follows new lines; scrolled up, it stays where it is.
  void appendMessage(const QByteArray& msg);

 private:
  // Kept beside the document, which would turn some characters into others.
  QString text;
};

#endif
