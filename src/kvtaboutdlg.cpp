// The about window.
#include "kvtaboutdlg.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>

#include "kvtversion.h"

// Lays out a grid with the logo and version text on top, the credits page across both columns and
// the button below, then shows the window without blocking the caller.
kvtAboutDlg::kvtAboutDlg(QWidget* parent) : QDialog(parent) {
  // Closing deletes the object, so it must be created with new, and a pointer kept elsewhere
  // dangles afterwards.
  setAttribute(Qt::WA_DeleteOnClose);
  // Sizes follow the font: with a 10 pixel letter the window opens at 600 by 600.
  const int W = QFontMetrics(font()).horizontalAdvance(QLatin1Char('w'));

  auto* browser = new QTextBrowser;
  browser->setSource(QUrl(QStringLiteral("qrc:/kvtabout.html")));
  browser->setReadOnly(true);
  browser->setOpenExternalLinks(true);

  auto* buttonClose = new QPushButton(QDialog::tr("Close"));
  buttonClose->setMaximumWidth(10 * W);
  connect(buttonClose, &QPushButton::clicked, this, &QWidget::close);

  auto* logo = new QLabel;
  logo->setPixmap(QPixmap(QStringLiteral(":ntrip-logo.png")));

  auto* layout = new QGridLayout(this);
  layout->addWidget(logo, 0, 0);
  layout->addWidget(
      new QLabel(
          QStringLiteral("FZA NTRIP Client (KVT) Version %1").arg(QLatin1String(kvtVersion))),
      0, 1);
  layout->addWidget(browser, 1, 0, 1, 2);
  layout->addWidget(buttonClose, 2, 1, Qt::AlignRight);

  resize(60 * W, 60 * W);
  show();
}
