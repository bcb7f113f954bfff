// The help window: the built-in manual with its own browsing history.
#ifndef KVTHLPDLG_H
#define KVTHLPDLG_H

#include <QDialog>
#include <QUrl>

class QPushButton;
class kvtHtml;

class kvtHlpDlg : public QDialog {
  Q_OBJECT
 public:
  // Shows itself and is deleted when closed.
  kvtHlpDlg(QWidget* parent, const QUrl& url);

 public slots:
  void backwardAvailable(bool available);
  void forwardAvailable(bool available);

 private:
  kvtHtml* browser;
  QPushButton* buttonBackward;
  QPushButton* buttonForward;
  QPushButton* buttonClose;
};

#endif
