// The about window: title, logo and the credits page.
#ifndef KVTABOUTDLG_H
#define KVTABOUTDLG_H

#include <QDialog>

class kvtAboutDlg : public QDialog {
 public:
  // Shows itself and is deleted when closed.
  explicit kvtAboutDlg(QWidget* parent);
};

#endif
