// The help window.
#include "kvthlpdlg.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "kvthtml.h"

// Closing deletes the dialog, so it must be created with new.
kvtHlpDlg::kvtHlpDlg(QWidget* parent, const QUrl& url) : QDialog(parent) {
  setAttribute(Qt::WA_DeleteOnClose);
  // Sizes below are multiples of the width of "w", so they grow with the font: at 8 pixels the
  // window opens 480 pixels square.
  const int W = QFontMetrics(font()).horizontalAdvance(QLatin1Char('w'));

  browser = new kvtHtml;
  setWindowTitle(tr("Help Contents"));
  browser->setSource(url);
  browser->setReadOnly(true);
  // Connected after setSource: the slots use the buttons, which do not exist yet, so the signals
  // of the first page must not reach them.
  connect(browser, &QTextBrowser::backwardAvailable, this, &kvtHlpDlg::backwardAvailable);
  connect(browser, &QTextBrowser::forwardAvailable, this, &kvtHlpDlg::forwardAvailable);

  buttonBackward = new QPushButton(tr("Backward"));
  buttonForward = new QPushButton(tr("Forward"));
  buttonClose = new QPushButton(tr("Close"));
  for (QPushButton* button : {buttonBackward, buttonForward, buttonClose}) {
    button->setMaximumWidth(10 * W);
  }
  // The first page has no history; from here on the browser's signals switch both buttons.
  buttonBackward->setEnabled(false);
  buttonForward->setEnabled(false);
  connect(buttonBackward, &QPushButton::clicked, browser, &QTextBrowser::backward);
  connect(buttonForward, &QPushButton::clicked, browser, &QTextBrowser::forward);
  connect(buttonClose, &QPushButton::clicked, this, &QWidget::close);

  // The browser and buttons were made without a parent; the layout hands them to the dialog, which
  // deletes them with itself.
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(browser);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(buttonBackward);
  buttons->addWidget(buttonForward);
  buttons->addWidget(buttonClose);
  layout->addLayout(buttons);

  resize(60 * W, 60 * W);
  show();
}

void kvtHlpDlg::backwardAvailable(bool available) { buttonBackward->setEnabled(available); }

void kvtHlpDlg::forwardAvailable(bool available) { buttonForward->setEnabled(available); }
