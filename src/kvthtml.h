// The browser of the help window: follows links, keeping those inside the
// built-in manual to the browser's own handling.
#ifndef KVTHTML_H
#define KVTHTML_H

#include <QTextBrowser>
#include <QUrl>

class kvtHtml : public QTextBrowser {
  Q_OBJECT
 public:
  kvtHtml();

 public slots:
  void slotAnchorClicked(const QUrl& url);
};

#endif
