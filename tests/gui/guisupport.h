// Helpers of the window tests: answering modal windows, finding actions by
// their text, downloading in the source-table dialog.
#ifndef GUISUPPORT_H
#define GUISUPPORT_H

#include <QList>
#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

class QAction;
class QPushButton;
class QWidget;

namespace guitest {

// Polls for a modal window and hands it to handler until the handler returns
// true. Create it before the code that opens the window; the poll stops when
// the returned timer is destroyed. The handler may wait for events itself: it
// is not called again while it runs.
std::unique_ptr<QTimer> onModal(std::function<bool(QWidget*)> handler);

// What a message box asked, kept by answerMessageBox.
struct AskedBox {
  QString title;
  QString text;
  QString informativeText;
  QMessageBox::StandardButtons buttons;
  int count = 0;
};

// Answers every message box that opens with button and records it in asked.
std::unique_ptr<QTimer> answerMessageBoxes(QMessageBox::StandardButton button, AskedBox* asked);

// The action of widget whose text is exactly text, or null.
QAction* action(QWidget* widget, const QString& text);

// The push button of window whose text is exactly text, or null.
QPushButton* button(QWidget* window, const QString& text);

// Clicks the push button of window whose text is text; false when there is none.
bool clickButton(QWidget* window, const QString& text);

// Clicks "Get table" in a source-table dialog and waits until the download
// has ended ("Stop download" is disabled again); false after timeoutMs.
bool getTable(QWidget* dialog, int timeoutMs = 30000);

}  // namespace guitest

#endif
