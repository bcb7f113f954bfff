// The browser of the help window.
#include "kvthtml.h"

namespace {
// Documents compiled into the program: ":name" or "qrc:/name".
bool isResource(const QUrl& url) {
  return url.scheme() == QLatin1String("qrc") || url.toString().startsWith(QLatin1Char(':'));
}
}  // namespace

kvtHtml::kvtHtml() {
  // Addresses on the web go to the desktop's browser instead of blanking this one.
  setOpenExternalLinks(true);
  connect(this, &QTextBrowser::anchorClicked, this, &kvtHtml::slotAnchorClicked);
}

void kvtHtml::slotAnchorClicked(const QUrl& url) {
  if (!isResource(url)) {
    setSource(url);
  }
}
