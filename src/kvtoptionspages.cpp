// The six pages of the main window's options tabs.
#include "kvtoptionspages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QSpinBox>

#include "kvtsettingkeys.h"

namespace {
// These widths are factors: with W = 10 the label column is at least 120 pixels wide and a narrow
// field at most 90.
constexpr int labelColumnWidth = 12;  // in W
constexpr int narrowFieldWidth = 9;   // in W: ports, spin boxes, combo boxes
constexpr int skeletonFieldWidth = 5;

// The texts are also the stored values, because the pages save currentText(). After a change of
// wording, a setting saved under the old text is no longer found and the box shows "1 min". The
// list is built once and shared by the pages that offer file intervals.
const QStringList& intervalChoices() {
  static const QStringList choices = {QStringLiteral("1 min"),  QStringLiteral("2 min"),
                                      QStringLiteral("5 min"),  QStringLiteral("10 min"),
                                      QStringLiteral("15 min"), QStringLiteral("30 min"),
                                      QStringLiteral("1 hour"), QStringLiteral("1 day")};
  return choices;
}

// Shows the stored text without checking it. The object name must be the key, because values()
// finds the field by it. The page is the parent and deletes the field; maxWidth 0 means no limit.
QLineEdit* lineEdit(QWidget* page, QSettings& settings, const kvtTextKey& key, int maxWidth = 0) {
  auto* edit = new QLineEdit(key.read(settings), page);
  edit->setObjectName(key.key());
  if (maxWidth > 0) {
    edit->setMaximumWidth(maxWidth);
  }
  return edit;
}

// The box clamps the stored value into its range.
QSpinBox* spinBox(QWidget* page, QSettings& settings, const kvtNumberKey& key, int minimum,
                  int maximum, int step, const QString& suffix, int W) {
  auto* spin = new QSpinBox(page);
  spin->setObjectName(key.key());
  // The range has to be set before the value: setValue clamps against the range in force, and a
  // new QSpinBox only covers 0 to 99. In a box from 0 to 60 a stored 90 shows as 60, and the next
  // save writes 60.
  spin->setMinimum(minimum);
  spin->setMaximum(maximum);
  // The step counts for the arrows and the wheel only; a value between the steps, such as 7 with a
  // step of 5, can still be typed.
  spin->setSingleStep(step);
  // The suffix is for display: value() and the saved number come without it.
  spin->setSuffix(suffix);
  spin->setMaximumWidth(narrowFieldWidth * W);
  spin->setValue(key.read(settings));
  return spin;
}

// A stored text that is no choice leaves the first entry current.
QComboBox* comboBox(QWidget* page, QSettings& settings, const kvtTextKey& key,
                    const QStringList& choices, int W) {
  auto* combo = new QComboBox(page);
  combo->setObjectName(key.key());
  // Not editable, so that currentText() is always one of the choices when the page is saved.
  combo->setEditable(false);
  combo->setMaximumWidth(narrowFieldWidth * W);
  combo->addItems(choices);
  // The match is exact and minds the case: a stored "1 Hour" does not find "1 hour". The entries
  // must have been added before this search.
  const int stored = combo->findText(key.read(settings), Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (stored >= 0) {
    combo->setCurrentIndex(stored);
  }
  return combo;
}

// The store holds the check state itself. Values that are no check state show
// unchecked, so that saving them back can never switch a feature on.
QCheckBox* checkBox(QWidget* page, QSettings& settings, const kvtCheckKey& key) {
  auto* check = new QCheckBox(page);
  check->setObjectName(key.key());
  const int stored = key.state(settings);
  // A stored 2 shows checked and 1 partially checked; 0 and foreign numbers such as 7 leave the
  // new box unchecked. The partial state is kept so that an untouched box saves what it read.
  if (stored == Qt::PartiallyChecked || stored == Qt::Checked) {
    check->setCheckState(static_cast<Qt::CheckState>(stored));
  }
  return check;
}

// The text must be Latin-1. Labels do not pass through tr(), unlike the help texts of the pages.
QLabel* label(const char* text, QWidget* page) {
  return new QLabel(QString::fromLatin1(text), page);
}
}  // namespace

// Giving the page to the QGridLayout makes it the page's layout, and the page then owns it. The
// derived constructors fill this grid, each with rows and columns of its own.
kvtOptionsPage::kvtOptionsPage(int W) : W(W), grid(new QGridLayout(this)) {
  grid->setColumnMinimumWidth(0, labelColumnWidth * W);
}

// Goes through the keys of the whole program and looks each one up among this page's widgets by
// object name. The result therefore follows the order of allKeys, not the layout, and tells what
// is shown now, including edits not yet saved.
QStringList kvtOptionsPage::values() const {
  QStringList shown;
  for (const kvtSettingKey* key : kvtSetting::allKeys) {
    const QWidget* option = findChild<QWidget*>(key->key());
    QString value;
    // Each cast gives null for another widget type, and also when no widget of that name was
    // found. A key that belongs to another page thus falls through to the continue and adds no
    // line. A new kind of input widget needs a branch of its own here, or its value is left out
    // without notice.
    if (const auto* edit = qobject_cast<const QLineEdit*>(option)) {
      value = edit->text();
    } else if (const auto* spin = qobject_cast<const QSpinBox*>(option)) {
      value = QString::number(spin->value());
    } else if (const auto* combo = qobject_cast<const QComboBox*>(option)) {
      value = combo->currentText();
    } else if (const auto* check = qobject_cast<const QCheckBox*>(option)) {
      // The number of the check state, 0, 1 or 2, is the form in which checkBox() reads it from
      // the store.
      value = QString::number(int(check->checkState()));
    } else {
      continue;
    }
    shown.append(key->key() + QLatin1Char('=') + value);
  }
  return shown;
}

// Fills rows that have no option with blank labels, so that they still take up the height of a
// line of text. Both ends count: 3 to 5 adds three rows, 5 to 5 adds one.
void kvtOptionsPage::addSpacerRows(int first, int last) {
  for (int row = first; row <= last; ++row) {
    grid->addWidget(label("    ", this), row, 0);
  }
}

// For pages with four columns. With W = 10 the columns behind the labels get at least 80, 120 and
// 400 pixels; the wide last one gives room to paths that span columns 1 to 3.
void kvtOptionsPage::setWideColumns() {
  grid->setColumnMinimumWidth(1, 8 * W);
  grid->setColumnMinimumWidth(2, 12 * W);
  grid->setColumnMinimumWidth(3, 40 * W);
}

kvtProxyPage::kvtProxyPage(QSettings& settings, int W) : kvtOptionsPage(W) {
  // Qt's Tab key follows the order in which the widgets are created, not their place in the grid,
  // so reordering these lines changes how the keyboard moves through the page.
  proxyHostEdit = lineEdit(this, settings, kvtSetting::proxyHost);
  // A text field and not a spin box, because the port may be left blank. Nothing here checks that
  // the text is a number.
  proxyPortEdit = lineEdit(this, settings, kvtSetting::proxyPort, narrowFieldWidth * W);

  // Host and port share one text, since they are only useful together. The literals are joined
  // into one string, so each piece needs its own blank at the end. That whole string is also the
  // key for translations: after any change to it an existing translation no longer matches.
  const QString proxyHelp =
      tr("<p>You need a proxy only when your computer sits in a protected local network that "
         "reaches the Internet through a proxy server. Ask your network administrator for the "
         "proxy's host name (or IP address) and port, or look them up in the connection settings "
         "of your web browser, and enter them here. Leave both fields empty for a direct "
         "connection.</p><p>Some networks do not allow IP streaming at all, not even through a "
         "proxy. Then ask your administrator to let the Ntrip broadcasters' ports through, or run "
         "the program on a computer outside that network, for example one with a mobile Internet "
         "connection.</p>");
  proxyHostEdit->setWhatsThis(proxyHelp);
  proxyPortEdit->setWhatsThis(proxyHelp);
  tlsCaFileEdit = lineEdit(this, settings, kvtSetting::tlsCaFile);
  tlsCaFileEdit->setWhatsThis(
      tr("<p>Streams of Ntrip 2.0 casters over TLS (entries beginning with 'https:') are "
         "verified: the caster's certificate must be issued for its host name by a certificate "
         "authority (CA) of the system's certificate store. A caster certified by a CA of its "
         "own (a company's, a network's) needs that CA's certificate: enter the path of a PEM "
         "file holding it. Leave the field empty for the system's store alone.</p>"
         "<p>Verification is never switched off: a certificate that cannot be verified is "
         "refused, with the reason in the log.</p>"));

  grid->addWidget(label("Proxy host", this), 0, 0, Qt::AlignLeft);
  grid->addWidget(proxyHostEdit, 0, 1);
  grid->addWidget(label("Proxy port", this), 1, 0, Qt::AlignLeft);
  grid->addWidget(proxyPortEdit, 1, 1);
  // The hint spans both columns; in column 0 alone its length would push the fields far to the
  // right.
  grid->addWidget(
      label("Settings for the proxy in protected networks, leave the boxes blank if none.", this),
      2, 0, 1, 2, Qt::AlignLeft);
  grid->addWidget(label("TLS CA file", this), 3, 0, Qt::AlignLeft);
  grid->addWidget(tlsCaFileEdit, 3, 1);
  grid->addWidget(label("Extra CA certificates (PEM) for casters over TLS, blank if none.", this),
                  4, 0, 1, 2, Qt::AlignLeft);
  addSpacerRows(5, 5);
}

// Writes what the fields show into the given store, for this page's keys only. An option added to
// the constructor must be added here too, or its changes are lost.
void kvtProxyPage::save(QSettings& settings) const {
  kvtSetting::proxyHost.write(settings, proxyHostEdit->text());
  kvtSetting::proxyPort.write(settings, proxyPortEdit->text());
  kvtSetting::tlsCaFile.write(settings, tlsCaFileEdit->text());
}

// The text as it stands in the field, also before save() has stored it.
QString kvtProxyPage::proxyHost() const { return proxyHostEdit->text(); }

QString kvtProxyPage::proxyPort() const { return proxyPortEdit->text(); }

kvtGeneralPage::kvtGeneralPage(QSettings& settings, int W) : kvtOptionsPage(W) {
  rnxAppendCheck = checkBox(this, settings, kvtSetting::rnxAppend);
  logFileEdit = lineEdit(this, settings, kvtSetting::logFile);

  rnxAppendCheck->setWhatsThis(
      tr("<p>At start the program overwrites existing files of the same name: the log file, the "
         "synchronized observations file and the RINEX files. Tick 'Append files' to continue "
         "existing files instead.</p>"));
  // Without a paragraph tag the text is shown as plain text; those that begin with one are shown
  // as rich text, where characters such as '<' and '&' would have to be escaped.
  logFileEdit->setWhatsThis(
      tr("Records of KVT's activities are shown in the Log section on the bottom of this window. "
         "They can be saved into a file when a valid path is specified in the 'Logfile (full "
         "path)' field."));

  grid->addWidget(label("Logfile (full path)", this), 0, 0);
  grid->addWidget(logFileEdit, 0, 1);
  grid->addWidget(label("Append files", this), 1, 0);
  grid->addWidget(rnxAppendCheck, 1, 1);
  grid->addWidget(label("General settings for logfile and file handling.", this), 2, 0, 1, 2,
                  Qt::AlignLeft);
  // The page has three rows of its own, 0 to 2; the blank ones bring it to six, as on the proxy
  // page.
  addSpacerRows(3, 5);
}

void kvtGeneralPage::save(QSettings& settings) const {
  // Stores the check state and not a bool, as checkBox() expects to read it: a ticked box is
  // written as Qt::Checked, which is 2.
  kvtSetting::rnxAppend.write(settings, rnxAppendCheck->checkState());
  kvtSetting::logFile.write(settings, logFileEdit->text());
}

kvtRinexObsPage::kvtRinexObsPage(QSettings& settings, int W) : kvtOptionsPage(W) {
  rnxPathEdit = lineEdit(this, settings, kvtSetting::rnxPath);
  rnxV3Check = checkBox(this, settings, kvtSetting::rnxV3);
  rnxScriptEdit = lineEdit(this, settings, kvtSetting::rnxScript);
  // An extension is short, so the field is narrower than the port fields: at most 50 pixels with W
  // = 10.
  rnxSkelEdit = lineEdit(this, settings, kvtSetting::rnxSkel, skeletonFieldWidth * W);
  // Without a stored text among the choices the box shows "1 min", its first entry, and save()
  // then stores that.
  rnxIntrCombo = comboBox(this, settings, kvtSetting::rnxIntr, intervalChoices(), W);
  // The lower end has to be 0, the value that stands for keeping all epochs.
  rnxSamplSpin = spinBox(this, settings, kvtSetting::rnxSampl, 0, 60, 5, QStringLiteral(" sec"), W);

  rnxPathEdit->setWhatsThis(
      tr("Here you specify the path to where the RINEX Observation files will be stored. If the "
         "specified directory does not exist, KVT will not create RINEX Observation files."));
  rnxV3Check->setWhatsThis(
      tr("The default format for RINEX Observation files is RINEX Version 2.11. Select 'Version "
         "3' if you want to save the observations in RINEX Version 3 format."));
  rnxScriptEdit->setWhatsThis(
      tr("<p>Whenever a RINEX Observation file is complete, at the end of each file interval or, "
         "after an outage, at reconnection, the program can start a script of yours, for "
         "example to compress the file or to copy it to an archive. The script receives the "
         "full path of the finished file as its command-line argument.</p><p>Leave the field "
         "empty if you need no script.</p>"));
  rnxSkelEdit->setWhatsThis(
      tr("<p>The header information of the RINEX Observation files comes from public RINEX "
         "header skeleton files, which are downloaded at start and then daily at "
         "midnight.</p><p>A file of your own in the RINEX directory that is named after the "
         "stream and carries the extension given here is taken as a personal skeleton for that "
         "stream instead. Leave the field empty to use public skeletons only.</p>"));
  rnxIntrCombo->setWhatsThis(tr("<p>Select the length of the RINEX Observation file.</p>"));
  rnxSamplSpin->setWhatsThis(
      tr("<p>Select the RINEX Observation sampling interval in seconds. A value of zero '0' tells "
         "KVT to store all received epochs into RINEX.</p>"));

  setWideColumns();
  grid->addWidget(label("Directory", this), 0, 0);
  // Spans columns 1 to 3, since a path needs more room than the interval box below it; the
  // sampling label and its box use columns 2 and 3 of the next row.
  grid->addWidget(rnxPathEdit, 0, 1, 1, 3);
  grid->addWidget(label("Interval", this), 1, 0);
  grid->addWidget(rnxIntrCombo, 1, 1);
  grid->addWidget(label("Sampling", this), 1, 2, Qt::AlignRight);
  // Aligned left so that the box keeps its size instead of being placed freely in the wide last
  // column.
  grid->addWidget(rnxSamplSpin, 1, 3, Qt::AlignLeft);
  grid->addWidget(label("Skeleton extension", this), 2, 0);
  grid->addWidget(rnxSkelEdit, 2, 1);
  grid->addWidget(label("Script (full path)", this), 3, 0);
  grid->addWidget(rnxScriptEdit, 3, 1, 1, 3);
  grid->addWidget(label("Version 3", this), 4, 0);
  grid->addWidget(rnxV3Check, 4, 1);
  grid->addWidget(label("Saving RINEX observation files.", this), 5, 0, 1, 4, Qt::AlignLeft);
}

void kvtRinexObsPage::save(QSettings& settings) const {
  kvtSetting::rnxPath.write(settings, rnxPathEdit->text());
  kvtSetting::rnxScript.write(settings, rnxScriptEdit->text());
  kvtSetting::rnxIntr.write(settings, rnxIntrCombo->currentText());
  // value() is the bare number: a box showing "30 sec" is saved as 30.
  kvtSetting::rnxSampl.write(settings, rnxSamplSpin->value());
  kvtSetting::rnxSkel.write(settings, rnxSkelEdit->text());
  kvtSetting::rnxV3.write(settings, rnxV3Check->checkState());
}

// Uses two columns, so setWideColumns() is not called and the path field takes the width that is
// left.
kvtRinexEphPage::kvtRinexEphPage(QSettings& settings, int W) : kvtOptionsPage(W) {
  // May stay blank, which a spin box could not show; the help text ties the output to a port being
  // entered.
  outEphPortEdit = lineEdit(this, settings, kvtSetting::outEphPort, narrowFieldWidth * W);
  ephPathEdit = lineEdit(this, settings, kvtSetting::ephPath);
  ephV3Check = checkBox(this, settings, kvtSetting::ephV3);
  // The same choices as for the observation files but under a key of its own, so the two file
  // lengths are set independently.
  ephIntrCombo = comboBox(this, settings, kvtSetting::ephIntr, intervalChoices(), W);

  outEphPortEdit->setWhatsThis(
      tr("KVT can produce ephemeris data in RINEX ASCII format on your local host through an IP "
         "port. Specify a port number here to activate this function."));
  ephPathEdit->setWhatsThis(
      tr("Specify the path for saving Broadcast Ephemeris data as RINEX Navigation files. If the "
         "specified directory does not exist, KVT will not create RINEX Navigation files."));
  ephV3Check->setWhatsThis(
      tr("The default format for RINEX Navigation files containing Broadcast Ephemeris is RINEX "
         "Version 2.11. Select 'Version 3' if you want to save the ephemeris in RINEX Version 3 "
         "format."));
  ephIntrCombo->setWhatsThis(tr("<p>Select the length of the RINEX Navigation file.</p>"));

  grid->addWidget(label("Directory", this), 0, 0);
  grid->addWidget(ephPathEdit, 0, 1);
  grid->addWidget(label("Interval", this), 1, 0);
  grid->addWidget(ephIntrCombo, 1, 1);
  grid->addWidget(label("Port", this), 2, 0);
  grid->addWidget(outEphPortEdit, 2, 1);
  grid->addWidget(label("Version 3", this), 3, 0);
  grid->addWidget(ephV3Check, 3, 1);
  grid->addWidget(label("Saving RINEX ephemeris files and ephemeris output through IP port.", this),
                  4, 0, 1, 2, Qt::AlignLeft);
  addSpacerRows(5, 5);
}

void kvtRinexEphPage::save(QSettings& settings) const {
  kvtSetting::outEphPort.write(settings, outEphPortEdit->text());
  kvtSetting::ephPath.write(settings, ephPathEdit->text());
  kvtSetting::ephIntr.write(settings, ephIntrCombo->currentText());
  kvtSetting::ephV3.write(settings, ephV3Check->checkState());
}

// Like the getters of the other pages, this gives the text as typed: it can be blank or no number,
// and the caller has to deal with that.
QString kvtRinexEphPage::ephemerisPort() const { return outEphPortEdit->text(); }

kvtSyncPage::kvtSyncPage(QSettings& settings, int W) : kvtOptionsPage(W) {
  // Starts at 1, so a stored 0 is shown and saved as 1 second. The sampling box below does allow
  // 0, which means every epoch there.
  waitTimeSpin = spinBox(this, settings, kvtSetting::waitTime, 1, 30, 1, QStringLiteral(" sec"), W);
  outFileEdit = lineEdit(this, settings, kvtSetting::outFile);
  outPortEdit = lineEdit(this, settings, kvtSetting::outPort, narrowFieldWidth * W);
  binSamplSpin = spinBox(this, settings, kvtSetting::binSampl, 0, 60, 5, QStringLiteral(" sec"), W);

  waitTimeSpin->setWhatsThis(
      tr("<p>The synchronized output waits this many seconds for the observations of an epoch "
         "from all streams. Observations that arrive later are left out of the synchronized "
         "output. A wait of 3 to 5 seconds is recommended.</p><p>The RINEX Observation files "
         "are not affected: they still receive late observations.</p>"));
  outFileEdit->setWhatsThis(
      tr("Specify the full path to a file where synchronized observations are saved in plain "
         "ASCII format. Beware that the size of this file can rapidly increase depending on the "
         "number of incoming streams."));
  outPortEdit->setWhatsThis(
      tr("KVT can produce synchronized observations in binary format on your local host through "
         "an IP port. Specify a port number here to activate this function."));
  binSamplSpin->setWhatsThis(
      tr("<p>Select the Observation sampling interval in seconds. A value of zero '0' tells KVT "
         "to send/store all received epochs.</p>"));

  // The broker options form a second group on the same page. They are placed in columns 2 and 3,
  // beside the output options in columns 0 and 1.
  mqttHostEdit = lineEdit(this, settings, kvtSetting::mqttHost);
  mqttPortEdit = lineEdit(this, settings, kvtSetting::mqttPort, narrowFieldWidth * W);
  mqttPublishCheck = checkBox(this, settings, kvtSetting::mqttPublish);
  // All filters share this one line, separated by blanks. The text is stored as typed and is not
  // split or checked here.
  mqttSubscribeEdit = lineEdit(this, settings, kvtSetting::mqttSubscribe);
  mqttHostEdit->setWhatsThis(
      tr("<p>Several instances of KVT can share their streams through an MQTT broker. Enter the "
         "broker's host name or address to publish to it or to merge from it; leave the field "
         "empty if you need no broker.</p><p>User, password, TLS and the other broker options "
         "are kept in the configuration file, see the help.</p>"));
  // The ports named here are not filled in: an empty field stays empty and is saved as an empty
  // text.
  mqttPortEdit->setWhatsThis(tr("The broker's port. Empty means 1883, or 8883 with TLS."));
  mqttPublishCheck->setWhatsThis(
      tr("<p>Tick 'Publish' to send every epoch of every stream and every ephemeris to the "
         "broker, for other instances to merge. All other outputs stay as they are, also while "
         "the broker cannot be reached.</p>"));
  mqttSubscribeEdit->setWhatsThis(
      tr("<p>Topic filters, separated by blanks, whose epochs are merged into this instance's "
         "synchronized output as if they came from its own streams, for example 'kvt/obs/#' for "
         "the epochs of all streams and 'kvt/eph/#' for every ephemeris. Leave the field empty "
         "to merge nothing.</p>"));

  grid->addWidget(label("Port", this), 0, 0);
  grid->addWidget(outPortEdit, 0, 1);
  grid->addWidget(label("Wait for full epoch", this), 1, 0);
  grid->addWidget(waitTimeSpin, 1, 1);
  grid->addWidget(label("File (full path)", this), 2, 0);
  grid->addWidget(outFileEdit, 2, 1);
  grid->addWidget(label("Sampling", this), 3, 0, Qt::AlignLeft);
  grid->addWidget(binSamplSpin, 3, 1, Qt::AlignLeft);
  // Row 4 holds two hints side by side, each under its own group: this one spans columns 0 and 1,
  // the one for the broker columns 2 and 3. A wider span would make them overlap.
  grid->addWidget(label("Output synchronized observations epoch by epoch.", this), 4, 0, 1, 2,
                  Qt::AlignLeft);
  grid->addWidget(label("MQTT broker", this), 0, 2, Qt::AlignRight);
  grid->addWidget(mqttHostEdit, 0, 3);
  grid->addWidget(label("Broker port", this), 1, 2, Qt::AlignRight);
  grid->addWidget(mqttPortEdit, 1, 3);
  grid->addWidget(label("Publish", this), 2, 2, Qt::AlignRight);
  grid->addWidget(mqttPublishCheck, 2, 3, Qt::AlignLeft);
  grid->addWidget(label("Merge topics", this), 3, 2, Qt::AlignRight);
  grid->addWidget(mqttSubscribeEdit, 3, 3);
  grid->addWidget(label("Share streams with other instances.", this), 4, 2, 1, 2, Qt::AlignLeft);
  // Begins below the rows of both groups; an option added in row 5 would share its cell with a
  // blank label.
  addSpacerRows(5, 6);
}

void kvtSyncPage::save(QSettings& settings) const {
  kvtSetting::waitTime.write(settings, waitTimeSpin->value());
  kvtSetting::outFile.write(settings, outFileEdit->text());
  kvtSetting::outPort.write(settings, outPortEdit->text());
  kvtSetting::binSampl.write(settings, binSamplSpin->value());
  kvtSetting::mqttHost.write(settings, mqttHostEdit->text());
  kvtSetting::mqttPort.write(settings, mqttPortEdit->text());
  kvtSetting::mqttPublish.write(settings, mqttPublishCheck->checkState());
  kvtSetting::mqttSubscribe.write(settings, mqttSubscribeEdit->text());
}

// Read from the field and not from the store, so it can differ from the saved port until save()
// runs.
QString kvtSyncPage::outputPort() const { return outPortEdit->text(); }

QString kvtSyncPage::outputFile() const { return outFileEdit->text(); }

kvtMonitorPage::kvtMonitorPage(QSettings& settings, int W) : kvtOptionsPage(W) {
  // The empty choice comes first on purpose: it is the off state, and comboBox() leaves the first
  // entry current for a stored text it does not know. Such a text therefore turns monitoring off
  // instead of choosing some rate.
  obsRateCombo =
      comboBox(this, settings, kvtSetting::obsRate,
               {QString(), QStringLiteral("0.1 Hz"), QStringLiteral("0.2 Hz"),
                QStringLiteral("0.5 Hz"), QStringLiteral("1 Hz"), QStringLiteral("5 Hz")},
               W);
  makePauseCheck = checkBox(this, settings, kvtSetting::makePause);
  // Both thresholds are whole minutes from 0 to 60; a larger stored number shows as 60 and is
  // saved that way.
  adviseRecoSpin =
      spinBox(this, settings, kvtSetting::adviseReco, 0, 60, 1, QStringLiteral(" min"), W);
  adviseFailSpin =
      spinBox(this, settings, kvtSetting::adviseFail, 0, 60, 1, QStringLiteral(" min"), W);
  adviseScriptEdit = lineEdit(this, settings, kvtSetting::adviseScript);
  // Has a list of its own instead of intervalChoices(), because it needs the empty entry for off,
  // again in first place, and offers "6 hours".
  perfIntrCombo = comboBox(
      this, settings, kvtSetting::perfIntr,
      {QString(), QStringLiteral("1 min"), QStringLiteral("5 min"), QStringLiteral("15 min"),
       QStringLiteral("1 hour"), QStringLiteral("6 hours"), QStringLiteral("1 day")},
      W);

  obsRateCombo->setWhatsThis(
      tr("<p>The program can watch every stream for outages and corrupted content. It judges "
         "them from the decoder's results, collected over short spans whose length follows from "
         "the observation rate you expect from the streams: select that rate here.</p><p>An "
         "empty choice switches stream monitoring off: no outage or corruption notes, no "
         "advisory script, no pausing of corrupted streams.</p>"));
  // The 15 minutes are only mentioned here. The box takes its number from the key, so a changed
  // default has to be changed in this text as well; the same holds for the 5 minutes of the
  // recovery threshold.
  adviseFailSpin->setWhatsThis(
      tr("<p>An advisory note is raised when a stream delivers no observations, or only "
         "corrupted ones, throughout this many minutes. The default is 15 minutes; 0 reports "
         "every failure at once.</p><p>This needs an 'Observation rate'.</p>"));
  adviseRecoSpin->setWhatsThis(
      tr("<p>After a reported outage or corruption, an advisory note is raised when valid "
         "observations have come in again throughout this many minutes. About 5 minutes is the "
         "default; 0 reports every recovery at once.</p><p>This needs an 'Observation "
         "rate'.</p>"));
  makePauseCheck->setWhatsThis(
      tr("<p>Tick 'Pause' to stop decoding a stream whose content stays corrupted. Its bytes are "
         "still received and counted, and decoding is retried at decreasing rate. Off by "
         "default.</p><p>This needs an 'Observation rate'.</p>"));
  adviseScriptEdit->setWhatsThis(
      tr("<p>The program can start a script of yours whenever an outage or a corruption of a "
         "stream begins or ends, for example to send an e-mail to the operator. The script "
         "receives the mount point and one of 'Begin_Outage', 'End_Outage', 'Begin_Corrupted' "
         "or 'End_Corrupted' with date and time as its command-line arguments.</p><p>Leave the "
         "field empty if you need no script. This needs an 'Observation rate'.</p>"));
  perfIntrCombo->setWhatsThis(
      tr("<p>At the end of each interval selected here the log receives, for every stream, the "
         "mean, minimum and maximum latency of its observations, the number of epochs and the "
         "number of gaps in the data.</p><p>The empty choice switches these statistics "
         "off.</p>"));

  setWideColumns();
  grid->addWidget(label("Observation rate", this), 0, 0);
  grid->addWidget(obsRateCombo, 0, 1);
  grid->addWidget(label("Failure threshold", this), 1, 0);
  grid->addWidget(adviseFailSpin, 1, 1);
  grid->addWidget(label("Recovery threshold", this), 2, 0);
  grid->addWidget(adviseRecoSpin, 2, 1);
  // Shares row 2 with the recovery threshold, using the two right-hand columns that the narrow
  // boxes leave free.
  grid->addWidget(label("Pause", this), 2, 2, Qt::AlignRight);
  grid->addWidget(makePauseCheck, 2, 3, Qt::AlignLeft);
  grid->addWidget(label("Script (full path)", this), 3, 0);
  // Spans the three columns behind the label like the paths of the RINEX observation page.
  grid->addWidget(adviseScriptEdit, 3, 1, 1, 3);
  grid->addWidget(label("Performance log", this), 4, 0);
  grid->addWidget(perfIntrCombo, 4, 1);
  grid->addWidget(
      label("Network monitoring, outages, handling of corrupted streams, latencies, statistics.",
            this),
      5, 0, 1, 4, Qt::AlignLeft);
}

void kvtMonitorPage::save(QSettings& settings) const {
  // The empty choice is written as an empty text, which comboBox() finds again as the first entry,
  // so the off state survives a restart.
  kvtSetting::obsRate.write(settings, obsRateCombo->currentText());
  kvtSetting::adviseFail.write(settings, adviseFailSpin->value());
  kvtSetting::adviseReco.write(settings, adviseRecoSpin->value());
  // Written as a check state; any value that is none would show unchecked next time, which leaves
  // pausing off.
  kvtSetting::makePause.write(settings, makePauseCheck->checkState());
  kvtSetting::perfIntr.write(settings, perfIntrCombo->currentText());
  kvtSetting::adviseScript.write(settings, adviseScriptEdit->text());
}
