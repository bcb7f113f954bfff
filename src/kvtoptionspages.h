// The six pages of the main window's options tabs. Each page shows its
// settings as read from the store at construction and writes them back.
#ifndef KVTOPTIONSPAGES_H
#define KVTOPTIONSPAGES_H

#include <QString>
#include <QStringList>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLineEdit;
class QSettings;
class QSpinBox;

// W is the width of "w" in the window's font; every size is a multiple of it.
class kvtOptionsPage : public QWidget {
  Q_OBJECT
 public:
  virtual void save(QSettings& settings) const = 0;

  // What the page's option widgets show, one "key=value" each: equal lists
  // mean that saving would write the same.
  QStringList values() const;

 protected:
  explicit kvtOptionsPage(int W);

  // A label in column 0 of rows first..last keeps short pages as tall as the others.
  void addSpacerRows(int first, int last);
  void setWideColumns();

  const int W;
  QGridLayout* grid;
};

class kvtProxyPage : public kvtOptionsPage {
  Q_OBJECT
 public:
  kvtProxyPage(QSettings& settings, int W);
  void save(QSettings& settings) const override;

  QString proxyHost() const;
  QString proxyPort() const;

 private:
  QLineEdit* proxyHostEdit;
  QLineEdit* proxyPortEdit;
  QLineEdit* tlsCaFileEdit;
};

class kvtGeneralPage : public kvtOptionsPage {
  Q_OBJECT
 public:
  kvtGeneralPage(QSettings& settings, int W);
  void save(QSettings& settings) const override;

 private:
  QLineEdit* logFileEdit;
  QCheckBox* rnxAppendCheck;
};

class kvtRinexObsPage : public kvtOptionsPage {
  Q_OBJECT
 public:
  kvtRinexObsPage(QSettings& settings, int W);
  void save(QSettings& settings) const override;

 private:
  QLineEdit* rnxPathEdit;
  QComboBox* rnxIntrCombo;
  QSpinBox* rnxSamplSpin;
  QLineEdit* rnxSkelEdit;
  QLineEdit* rnxScriptEdit;
  QCheckBox* rnxV3Check;
};

class kvtRinexEphPage : public kvtOptionsPage {
  Q_OBJECT
 public:
  kvtRinexEphPage(QSettings& settings, int W);
  void save(QSettings& settings) const override;

  QString ephemerisPort() const;

 private:
  QLineEdit* ephPathEdit;
  QComboBox* ephIntrCombo;
  QLineEdit* outEphPortEdit;
  QCheckBox* ephV3Check;
};

class kvtSyncPage : public kvtOptionsPage {
  Q_OBJECT
 public:
  kvtSyncPage(QSettings& settings, int W);
  void save(QSettings& settings) const override;

  QString outputPort() const;
  QString outputFile() const;

 private:
  QLineEdit* outPortEdit;
  QSpinBox* waitTimeSpin;
  QLineEdit* outFileEdit;
  QSpinBox* binSamplSpin;
  QLineEdit* mqttHostEdit;
  QLineEdit* mqttPortEdit;
  QCheckBox* mqttPublishCheck;
  QLineEdit* mqttSubscribeEdit;
};

class kvtMonitorPage : public kvtOptionsPage {
  Q_OBJECT
 public:
  kvtMonitorPage(QSettings& settings, int W);
  void save(QSettings& settings) const override;

 private:
  QComboBox* obsRateCombo;
  QSpinBox* adviseFailSpin;
  QSpinBox* adviseRecoSpin;
  QCheckBox* makePauseCheck;
  QLineEdit* adviseScriptEdit;
  QComboBox* perfIntrCombo;
};

#endif
