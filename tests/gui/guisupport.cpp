// Helpers of the window tests.
#include "guisupport.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QWidget>

#include "testsupport.h"

namespace guitest {

namespace {
constexpr int pollIntervalMs = 10;
}

// A modal dialog's exec() blocks the test, so create this timer before opening the dialog and keep
// the returned pointer: destroying it ends the polling. The handler returns true when done, false
// to be called again.
std::unique_ptr<QTimer> onModal(std::function<bool(QWidget*)> handler) {
  auto timer = std::make_unique<QTimer>();
  timer->setInterval(pollIntervalMs);
  QTimer* raw = timer.get();
  QObject::connect(raw, &QTimer::timeout, raw, [raw, handler]() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) {
      return;
    }
    // The handler may run an event loop of its own; a timer still running would then call it again
    // from within itself.
    raw->stop();
    if (!handler(modal)) {
      raw->start();
    }
  });
  timer->start();
  return timer;
}

// Keeps answering boxes until the timer is destroyed, so asked must outlive it. It holds the last
// box's texts and the total count.
std::unique_ptr<QTimer> answerMessageBoxes(QMessageBox::StandardButton button, AskedBox* asked) {
  auto timer = std::make_unique<QTimer>();
  timer->setInterval(pollIntervalMs);
  QObject::connect(timer.get(), &QTimer::timeout, timer.get(), [button, asked]() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) {
      return;
    }
    asked->title = box->windowTitle();
    asked->text = box->text();
    asked->informativeText = box->informativeText();
    asked->buttons = box->standardButtons();
    ++asked->count;
    if (QAbstractButton* answer = box->button(button)) {
      answer->click();
    } else {
      // Closes a box that lacks the wanted button, so the blocked caller can return.
      box->reject();
    }
  });
  timer->start();
  return timer;
}

QAction* action(QWidget* widget, const QString& text) {
  for (QAction* candidate : widget->findChildren<QAction*>()) {
    if (candidate->text() == text) {
      return candidate;
    }
  }
  return nullptr;
}

QPushButton* button(QWidget* window, const QString& text) {
  for (QPushButton* candidate : window->findChildren<QPushButton*>()) {
    if (candidate->text() == text) {
      return candidate;
    }
  }
  return nullptr;
}

// True means the button was found; Qt ignores a click on a disabled one.
bool clickButton(QWidget* window, const QString& text) {
  QPushButton* found = button(window, text);
  if (found != nullptr) {
    found->click();
  }
  return found != nullptr;
}

// The end of the download is read from the stop button becoming disabled.
bool getTable(QWidget* dialog, int timeoutMs) {
  QPushButton* stop = button(dialog, QStringLiteral("Stop download"));
  if (stop == nullptr || !clickButton(dialog, QStringLiteral("Get table"))) {
    return false;
  }
  return kvttest::waitUntil([stop]() { return !stop->isEnabled(); }, timeoutMs);
}

}  // namespace guitest
