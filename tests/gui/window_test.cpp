// The main window: construction from the settings store, saving, menus and
// toolbar, the mount point rows, deleting rows, the close question and the font.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFontDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <memory>

#include "guisupport.h"
#include "kvtmountpointtable.h"
#include "kvtsettings.h"
#include "kvtversion.h"
#include "kvtwindow.h"
#include "testsupport.h"

namespace {

using guitest::action;

// An entry has five parts separated by spaces: the address with account, host, port and mount
// point, then decoder, latitude, longitude and the nmea flag. The "no" at the end keeps the
// position cells of its row read-only.
const QString entryA =
    QStringLiteral("//user:pass@caster.example:2101/MOUN0 RTCM_3.0 50.09 8.66 no");
// This entry sorts before entryA, because "a.example" comes before "caster.example". With both
// stored in the order A, B, row 0 is entryB and row 1 is entryA, which the row numbers in the
// tests below rely on.
const QString entryB = QStringLiteral("//u2:p2@a.example:80/ABCD1 RTCM_2.3 48.1 11.5 yes");

// The window takes its values from the settings store while it is constructed, so a test must fill
// the store before it calls window(). Values set in the store later would not reach the widgets.
class WindowTest : public ::testing::Test {
 protected:
  // The store outlives a single test, so it is emptied here to keep saved options and layout out
  // of the next one. It also runs when an ASSERT has ended the test early.
  void TearDown() override { kvttest::resetSettings(); }

  static std::unique_ptr<kvtWindow> window() { return std::make_unique<kvtWindow>(); }

  // Option widgets carry their settings key as object name, so one string serves for finding the
  // widget and for reading its stored value. A fatal ASSERT cannot be used in a function that
  // returns a value, hence the EXPECT that reports the key.
  template <typename T>
  static T* widget(kvtWindow& window, const char* key) {
    T* found = window.findChild<T*>(QLatin1String(key));
    EXPECT_NE(found, nullptr) << key;
    return found;
  }

  static kvtMountPointTable* table(kvtWindow& window) {
    return window.findChild<kvtMountPointTable*>();
  }

  // Each call opens the default store afresh, so it sees what the window has written up to then. A
  // missing key gives an invalid QVariant, which differs from a stored empty text.
  static QVariant stored(const char* key) { return QSettings().value(QLatin1String(key)); }
};

TEST_F(WindowTest, FirstStartShowsTheDefaults) {
  kvttest::resetSettings();
  {
    // The inner scope destroys this object before the window is built, which writes its pending
    // values out to the store.
    QSettings settings;
    writeFirstStartDefaults(settings);
  }
  auto w = window();
  EXPECT_EQ(w->windowTitle(),
            QStringLiteral("FZA Ntrip Client (KVT) Version %1").arg(QLatin1String(kvtVersion)));
  EXPECT_EQ(widget<QComboBox>(*w, "rnxIntr")->currentText(), QStringLiteral("15 min"));
  EXPECT_EQ(widget<QComboBox>(*w, "ephIntr")->currentText(), QStringLiteral("1 day"));
  EXPECT_EQ(widget<QLineEdit>(*w, "rnxSkel")->text(), QStringLiteral("SKL"));
  EXPECT_EQ(widget<QSpinBox>(*w, "waitTime")->value(), 5);
  EXPECT_EQ(widget<QCheckBox>(*w, "makePause")->checkState(), Qt::Unchecked);
  // The empty text is the first choice of this box and stands for no rate chosen; perfIntr below
  // works the same way.
  EXPECT_EQ(widget<QComboBox>(*w, "obsRate")->currentText(), QString());
  EXPECT_EQ(widget<QSpinBox>(*w, "adviseFail")->value(), 15);
  EXPECT_EQ(widget<QSpinBox>(*w, "adviseReco")->value(), 5);
  EXPECT_EQ(widget<QComboBox>(*w, "perfIntr")->currentText(), QString());
  EXPECT_EQ(widget<QLineEdit>(*w, "proxyHost")->text(), QString());
  EXPECT_EQ(widget<QSpinBox>(*w, "rnxSampl")->value(), 0);
  EXPECT_EQ(table(*w)->rowCount(), 0);
  // With no rows there is nothing to start, and with no selection nothing to delete. Adding mount
  // points needs neither and stays available.
  EXPECT_FALSE(action(w.get(), QStringLiteral("Sta&rt"))->isEnabled());
  EXPECT_FALSE(action(w.get(), QStringLiteral("Sto&p"))->isEnabled());
  EXPECT_FALSE(action(w.get(), QStringLiteral("&Delete Mountpoints"))->isEnabled());
  EXPECT_TRUE(action(w.get(), QStringLiteral("Add &Mountpoints"))->isEnabled());
}

TEST_F(WindowTest, WidgetsHaveTheirRangesAndChoices) {
  kvttest::resetSettings();
  auto w = window();
  const QStringList intervals = {"1 min",  "2 min",  "5 min",  "10 min",
                                 "15 min", "30 min", "1 hour", "1 day"};
  for (const char* key : {"rnxIntr", "ephIntr", "obsRate", "perfIntr"}) {
    auto* combo = widget<QComboBox>(*w, key);
    // A box that is not editable can show nothing but its listed items, so a stored text outside
    // the list has to fall back to one of them.
    EXPECT_FALSE(combo->isEditable()) << key;
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) {
      items.append(combo->itemText(i));
    }
    // These two boxes begin with an empty item, so their fallback is the empty text. The two file
    // intervals have no such item and fall back to "1 min".
    if (QByteArray(key) == "obsRate") {
      EXPECT_EQ(items, QStringList({"", "0.1 Hz", "0.2 Hz", "0.5 Hz", "1 Hz", "5 Hz"}));
    } else if (QByteArray(key) == "perfIntr") {
      EXPECT_EQ(items, QStringList({"", "1 min", "5 min", "15 min", "1 hour", "6 hours", "1 day"}));
    } else {
      EXPECT_EQ(items, intervals) << key;
    }
  }
  // The suffix is only shown, it is not part of the value: a box reading "5 sec" has the value 5
  // and is stored as that number.
  struct SpinRange {
    const char* key;
    int minimum, maximum, step;
    const char* suffix;
  };
  for (const SpinRange& r :
       {SpinRange{"rnxSampl", 0, 60, 5, " sec"}, SpinRange{"binSampl", 0, 60, 5, " sec"},
        SpinRange{"waitTime", 1, 30, 1, " sec"}, SpinRange{"adviseFail", 0, 60, 1, " min"},
        SpinRange{"adviseReco", 0, 60, 1, " min"}}) {
    auto* spin = widget<QSpinBox>(*w, r.key);
    EXPECT_EQ(spin->minimum(), r.minimum) << r.key;
    EXPECT_EQ(spin->maximum(), r.maximum) << r.key;
    EXPECT_EQ(spin->singleStep(), r.step) << r.key;
    EXPECT_EQ(spin->suffix(), QLatin1String(r.suffix)) << r.key;
  }
  // The port fields take any text, so a stored value that is not a number is shown and saved
  // unchanged instead of being dropped.
  for (const char* key : {"proxyPort", "outPort", "outEphPort", "mqttPort"}) {
    auto* edit = widget<QLineEdit>(*w, key);
    EXPECT_EQ(edit->validator(), nullptr) << key;
    EXPECT_TRUE(edit->inputMask().isEmpty()) << key;
  }
  for (const char* key :
       {"proxyHost", "proxyPort",  "waitTime",    "outFile",      "outPort",      "outEphPort",
        "rnxPath",   "ephPath",    "rnxV3",       "ephV3",        "rnxScript",    "rnxSkel",
        "rnxAppend", "rnxIntr",    "ephIntr",     "rnxSampl",     "binSampl",     "obsRate",
        "makePause", "adviseReco", "adviseFail",  "logFile",      "adviseScript", "perfIntr",
        "mqttHost",  "mqttPort",   "mqttPublish", "mqttSubscribe"}) {
    // The keys belong to widgets of different classes, so the search is by the common base class.
    const QWidget* option = w->findChild<QWidget*>(QLatin1String(key));
    // The explanation of an option belongs in its "What's This" text; a tool tip on one of these
    // widgets fails the test.
    EXPECT_FALSE(option->whatsThis().isEmpty()) << key;
    EXPECT_TRUE(option->toolTip().isEmpty()) << key;
  }
}

TEST_F(WindowTest, TabsComeInOrderWithTheirLabels) {
  kvttest::resetSettings();
  auto w = window();
  auto* tabs = w->findChild<QTabWidget*>();
  ASSERT_NE(tabs, nullptr);
  QStringList titles;
  for (int i = 0; i < tabs->count(); ++i) {
    titles.append(tabs->tabText(i));
  }
  EXPECT_EQ(titles, QStringList({"Proxy", "General", "RINEX Observations", "RINEX Ephemeris",
                                 "Synchronized Observations", "Monitor"}));
  // The search goes through nested layouts and child widgets of the page, and the checks ask only
  // whether a text is among those found. Further labels or another order within a page do not
  // break them.
  auto labelsOf = [tabs](int page) {
    QStringList texts;
    for (const QLabel* label : tabs->widget(page)->findChildren<QLabel*>()) {
      texts.append(label->text());
    }
    return texts;
  };
  // The fields are named next to them.
  EXPECT_TRUE(labelsOf(0).contains(QStringLiteral("Proxy host")));
  EXPECT_TRUE(labelsOf(0).contains(QStringLiteral("Proxy port")));
  EXPECT_TRUE(labelsOf(4).contains(QStringLiteral("Wait for full epoch")));
  EXPECT_TRUE(labelsOf(4).contains(QStringLiteral("MQTT broker")));
  EXPECT_TRUE(labelsOf(4).contains(QStringLiteral("Merge topics")));
  // Each tab page holds the widgets of its own keys.
  EXPECT_NE(tabs->widget(2)->findChild<QLineEdit*>(QStringLiteral("rnxSkel")), nullptr);
  // The position of a key is not told by its name: outEphPort is on the ephemeris page, while its
  // lookalike outPort is a field of the synchronized observations.
  EXPECT_NE(tabs->widget(3)->findChild<QLineEdit*>(QStringLiteral("outEphPort")), nullptr);
  EXPECT_NE(tabs->widget(5)->findChild<QCheckBox*>(QStringLiteral("makePause")), nullptr);
}

// The window does not reject a bad stored value, it shows the nearest thing its widget can hold.
// Combo box texts must match exactly, so "1 Hour" with a capital H is as unknown as "45 min" and
// both become "1 min". Spin boxes clamp to their range: waitTime 0 becomes 1 and adviseFail 99
// becomes 60, while the text "abc" reads as 0.
TEST_F(WindowTest, ValuesThatFitNoWidgetAreShownAsTheWidgetAllowsAndSavedSo) {
  kvttest::resetSettings({{"obsRate", "2 Hz"},
                          {"rnxIntr", "45 min"},
                          {"ephIntr", "1 Hour"},
                          {"waitTime", 0},
                          {"makePause", 1},
                          {"rnxV3", 5},
                          {"ephV3", 2},
                          {"rnxSampl", "abc"},
                          {"adviseFail", 99},
                          {"proxyPort", "no number"},
                          {"mountPoints", QStringList({entryA, "//u:p@h:1/FOUR RTCM_3.0 1 2"})}});
  auto w = window();
  EXPECT_EQ(widget<QComboBox>(*w, "obsRate")->currentText(), QString());
  EXPECT_EQ(widget<QComboBox>(*w, "rnxIntr")->currentText(), QStringLiteral("1 min"));
  EXPECT_EQ(widget<QComboBox>(*w, "ephIntr")->currentText(), QStringLiteral("1 min"));
  EXPECT_EQ(widget<QSpinBox>(*w, "waitTime")->value(), 1);
  // Check boxes are stored as the number of their Qt::CheckState: 0 is unchecked, 1 partially
  // checked, 2 checked. Another number, such as the 5 of rnxV3, shows as unchecked.
  EXPECT_EQ(widget<QCheckBox>(*w, "makePause")->checkState(), Qt::PartiallyChecked);
  EXPECT_EQ(widget<QCheckBox>(*w, "rnxV3")->checkState(), Qt::Unchecked);
  EXPECT_EQ(widget<QCheckBox>(*w, "ephV3")->checkState(), Qt::Checked);
  EXPECT_EQ(widget<QSpinBox>(*w, "rnxSampl")->value(), 0);
  EXPECT_EQ(widget<QSpinBox>(*w, "adviseFail")->value(), 60);
  EXPECT_EQ(widget<QLineEdit>(*w, "proxyPort")->text(), QStringLiteral("no number"));
  // The second entry has only four parts, without the nmea flag, and gets no row.
  EXPECT_EQ(table(*w)->rowCount(), 1);

  // Saving writes what the widgets show, not what was read, so the values that did not fit are
  // replaced in the store: "2 Hz" is now the empty text and 99 is 60. The partially checked state
  // of makePause survives as 1.
  action(w.get(), QStringLiteral("&Save Options"))->trigger();
  EXPECT_EQ(stored("obsRate"), QVariant(QString()));
  EXPECT_EQ(stored("rnxIntr"), QVariant(QStringLiteral("1 min")));
  EXPECT_EQ(stored("waitTime").toInt(), 1);
  EXPECT_EQ(stored("makePause").toInt(), 1);
  EXPECT_EQ(stored("rnxV3").toInt(), 0);
  EXPECT_EQ(stored("ephV3").toInt(), 2);
  EXPECT_EQ(stored("adviseFail").toInt(), 60);
  EXPECT_EQ(stored("proxyPort"), QVariant(QStringLiteral("no number")));
  // The four-part entry had no row and is gone.
  EXPECT_EQ(stored("mountPoints").toStringList(), QStringList({entryA}));
}

TEST_F(WindowTest, SaveWritesEveryOptionInItsForm) {
  // Neither key is edited by a widget of the window. They are stored beforehand to show that
  // saving leaves foreign keys alone instead of clearing the store first.
  kvttest::resetSettings({{"casterHost", "keep.example"}, {"font", "kept"}});
  auto w = window();
  widget<QLineEdit>(*w, "proxyHost")->setText(QStringLiteral("proxy.example"));
  widget<QLineEdit>(*w, "proxyPort")->setText(QStringLiteral("8080"));
  // The variable must reach the store as typed: an expanded path in the saved text would differ
  // from the one expected below.
  widget<QLineEdit>(*w, "tlsCaFile")->setText(QStringLiteral("${HOME}/casters/ca.pem"));
  widget<QLineEdit>(*w, "logFile")->setText(QStringLiteral("${HOME}/kvt.log"));
  widget<QCheckBox>(*w, "rnxAppend")->setCheckState(Qt::Checked);
  widget<QLineEdit>(*w, "rnxPath")->setText(QStringLiteral("/data/rnx"));
  widget<QComboBox>(*w, "rnxIntr")->setCurrentText(QStringLiteral("1 hour"));
  widget<QSpinBox>(*w, "rnxSampl")->setValue(30);
  widget<QLineEdit>(*w, "rnxSkel")->setText(QStringLiteral("skl"));
  widget<QLineEdit>(*w, "rnxScript")->setText(QStringLiteral("/bin/up load.sh"));
  widget<QCheckBox>(*w, "rnxV3")->setCheckState(Qt::Checked);
  widget<QLineEdit>(*w, "ephPath")->setText(QStringLiteral("/data/eph"));
  widget<QComboBox>(*w, "ephIntr")->setCurrentText(QStringLiteral("15 min"));
  widget<QLineEdit>(*w, "outEphPort")->setText(QStringLiteral("2102"));
  widget<QLineEdit>(*w, "outPort")->setText(QStringLiteral("2103"));
  widget<QSpinBox>(*w, "waitTime")->setValue(3);
  widget<QLineEdit>(*w, "outFile")->setText(QStringLiteral("/data/sync.txt"));
  widget<QSpinBox>(*w, "binSampl")->setValue(10);
  widget<QComboBox>(*w, "obsRate")->setCurrentText(QStringLiteral("1 Hz"));
  widget<QSpinBox>(*w, "adviseFail")->setValue(20);
  widget<QSpinBox>(*w, "adviseReco")->setValue(0);
  widget<QCheckBox>(*w, "makePause")->setCheckState(Qt::Checked);
  widget<QLineEdit>(*w, "adviseScript")->setText(QStringLiteral("/bin/advise.sh"));
  widget<QComboBox>(*w, "perfIntr")->setCurrentText(QStringLiteral("6 hours"));
  widget<QLineEdit>(*w, "mqttHost")->setText(QStringLiteral("broker.example"));
  widget<QLineEdit>(*w, "mqttPort")->setText(QStringLiteral("1884"));
  widget<QCheckBox>(*w, "mqttPublish")->setCheckState(Qt::Checked);
  widget<QLineEdit>(*w, "mqttSubscribe")->setText(QStringLiteral("kvt/obs/# kvt/eph/#"));
  action(w.get(), QStringLiteral("&Save Options"))->trigger();

  // Checked boxes are expected as 2. ephV3 is not touched above and is still written, as 0, so
  // saving covers options that were never changed.
  const QVariantMap expected = {{"proxyHost", "proxy.example"},
                                {"proxyPort", "8080"},
                                {"tlsCaFile", "${HOME}/casters/ca.pem"},
                                {"logFile", "${HOME}/kvt.log"},
                                {"rnxAppend", 2},
                                {"rnxPath", "/data/rnx"},
                                {"rnxIntr", "1 hour"},
                                {"rnxSampl", 30},
                                {"rnxSkel", "skl"},
                                {"rnxScript", "/bin/up load.sh"},
                                {"rnxV3", 2},
                                {"ephPath", "/data/eph"},
                                {"ephIntr", "15 min"},
                                {"outEphPort", "2102"},
                                {"ephV3", 0},
                                {"outPort", "2103"},
                                {"waitTime", 3},
                                {"outFile", "/data/sync.txt"},
                                {"binSampl", 10},
                                {"obsRate", "1 Hz"},
                                {"adviseFail", 20},
                                {"adviseReco", 0},
                                {"makePause", 2},
                                {"adviseScript", "/bin/advise.sh"},
                                {"perfIntr", "6 hours"},
                                {"mqttHost", "broker.example"},
                                {"mqttPort", "1884"},
                                {"mqttPublish", 2},
                                {"mqttSubscribe", "kvt/obs/# kvt/eph/#"},
                                {"casterHost", "keep.example"},
                                {"font", "kept"}};
  QSettings settings;
  QStringList keys = expected.keys();
  // The entry list is compared apart from the others, because the loop below compares plain texts
  // and this value is a list.
  keys.append(QStringLiteral("mountPoints"));
  keys.sort();
  // The key sets must be equal, so an extra key fails as well as a missing one. The keys
  // windowSize and splitterSizes are therefore not part of Save Options; they are written when the
  // window closes.
  EXPECT_EQ(settings.allKeys(), keys);
  for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
    // A settings file holds texts, so a reread number may come back as "30" instead of 30.
    // Comparing both sides as text makes the two equal.
    EXPECT_EQ(settings.value(it.key()).toString(), it.value().toString()) << it.key().toStdString();
  }
  EXPECT_TRUE(settings.value(QStringLiteral("mountPoints")).toStringList().isEmpty());
  // Integers stay integers, port fields stay texts.
  QSettings reread;
  EXPECT_EQ(reread.value(QStringLiteral("waitTime")).toInt(), 3);
  // The mask picks the group and other bits, and none may be set. The file can hold accounts with
  // passwords in its mount point entries, so only its owner may read or write it.
  EXPECT_EQ(QFile(settings.fileName()).permissions() &
                (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
            QFile::Permissions());
}

TEST_F(WindowTest, RowsFollowTheStoredEntries) {
  // Two forms are tried beside the usual ones: "Yes" with a capital letter, which still makes a
  // row, and a four-part entry, which does not. So four entries give three rows.
  kvttest::resetSettings(
      {{"mountPoints", QStringList({entryA, entryB, "//x:y@z.example:2101/CAPS RTCM_3 1 2 Yes",
                                    "//x:y@z.example:2101/FOUR RTCM_3 1 2"})}});
  auto w = window();
  kvtMountPointTable* rows = table(*w);
  ASSERT_EQ(rows->rowCount(), 3);
  // The account column holds user and password in plain text, so it is kept as data of the row but
  // not displayed.
  EXPECT_TRUE(rows->isColumnHidden(kvtMountPointTable::account));
  // The seven columns of the entries, then the stream's state while retrieving.
  EXPECT_EQ(rows->columnCount(), 11);
  QStringList labels;
  for (int c = 0; c < rows->columnCount(); ++c) {
    labels.append(rows->horizontalHeaderItem(c)->text());
  }
  EXPECT_EQ(labels, QStringList({"account", "mountpoint", "decoder", "lat", "long", "nmea", "bytes",
                                 "stream", "state", "last data", "latency"}));
  // Sorted by the mount point column.
  EXPECT_EQ(rows->item(0, 1)->text(), QStringLiteral("a.example:80/ABCD1"));
  EXPECT_EQ(rows->item(1, 1)->text(), QStringLiteral("caster.example:2101/MOUN0"));
  EXPECT_EQ(rows->item(2, 1)->text(), QStringLiteral("z.example:2101/CAPS"));
  EXPECT_EQ(rows->item(1, 0)->text(), QStringLiteral("user:pass"));
  EXPECT_EQ(rows->item(1, 2)->text(), QStringLiteral("RTCM_3.0"));
  EXPECT_EQ(rows->item(1, 3)->text(), QStringLiteral("50.09"));
  EXPECT_EQ(rows->item(1, 4)->text(), QStringLiteral("8.66"));
  EXPECT_EQ(rows->item(1, 5)->text(), QStringLiteral("no"));
  EXPECT_EQ(rows->item(1, 6)->text(), QStringLiteral("0 byte(s)"));
  // Nothing retrieved yet: no stream id, state, age or latency.
  for (int column = 7; column < 11; ++column) {
    EXPECT_EQ(rows->item(1, column)->text(), QString()) << column;
  }

  // The flags are read from the cell itself, so this tells what a user could edit, whatever edit
  // triggers the table has.
  auto editable = [rows](int row, int column) {
    return (rows->item(row, column)->flags() & Qt::ItemIsEditable) != 0;
  };
  // Only "yes" (exactly) makes the position editable; the decoder always is.
  const bool expectations[3][11] = {
      {false, false, true, true, true, false, false, false, false, false, false},
      {false, false, true, false, false, false, false, false, false, false, false},
      {false, false, true, false, false, false, false, false, false, false, false}};
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 11; ++column) {
      EXPECT_EQ(editable(row, column), expectations[row][column]) << row << "," << column;
      EXPECT_TRUE(rows->item(row, column)->flags() & Qt::ItemIsSelectable);
      EXPECT_TRUE(rows->item(row, column)->flags() & Qt::ItemIsEnabled);
    }
  }
  EXPECT_TRUE(action(w.get(), QStringLiteral("Sta&rt"))->isEnabled());

  // Saving writes the rows in the table's order.
  action(w.get(), QStringLiteral("&Save Options"))->trigger();
  // The list was stored as A, B, CAPS, FOUR and comes back as B, A, CAPS: sorted, and without the
  // entry that had no row. "Yes" keeps its capital letter.
  EXPECT_EQ(stored("mountPoints").toStringList(),
            QStringList({entryB, entryA, "//x:y@z.example:2101/CAPS RTCM_3 1 2 Yes"}));
}

TEST_F(WindowTest, EncodedAccountsAndEditedCellsKeepTheEntryForm) {
  // Characters with a meaning in the address or the entry are percent-encoded: %20 is a space, %3A
  // a colon, %40 an at sign, %25 a percent sign and %2F a slash. A bare space in the user name
  // would split the entry into six parts.
  const QString encoded =
      QStringLiteral("//us%20er%3A%40:p%25w%2F@caster.example:2101/MOUN0 RTCM_3.0 50.09 8.66 yes");
  kvttest::resetSettings({{"mountPoints", QStringList({encoded})}});
  auto w = window();
  kvtMountPointTable* rows = table(*w);
  ASSERT_EQ(rows->rowCount(), 1);
  // The URL gives the decoded account, ready for use as credentials, while saving must return to
  // the encoded form. The comparison of the whole entry below shows that nothing is encoded twice
  // or left decoded.
  EXPECT_EQ(rows->streamUrl(0).userName(), QStringLiteral("us er:@"));
  EXPECT_EQ(rows->streamUrl(0).password(), QStringLiteral("p%w/"));
  action(w.get(), QStringLiteral("&Save Options"))->trigger();
  EXPECT_EQ(stored("mountPoints").toStringList(), QStringList({encoded}));

  // A space typed into a cell would add a part to the saved entry, and with six parts it would no
  // longer have the form read at start. Inside a value it is saved as an underscore, so "RTCM 3"
  // becomes "RTCM_3"; around a value it is trimmed, so " 51.5 " becomes "51.5".
  rows->item(0, kvtMountPointTable::decoder)->setText(QStringLiteral("RTCM 3"));
  rows->item(0, kvtMountPointTable::lat)->setText(QStringLiteral(" 51.5 "));
  action(w.get(), QStringLiteral("&Save Options"))->trigger();
  EXPECT_EQ(stored("mountPoints").toStringList(),
            QStringList({"//us%20er%3A%40:p%25w%2F@caster.example:2101/MOUN0 RTCM_3 51.5 8.66 "
                         "yes"}));
}

// Entries without user and password, also in the forms written before,
// are saved without user information.
TEST_F(WindowTest, EntriesWithoutAccountAreSavedWithoutUserInformation) {
  kvttest::resetSettings({{"mountPoints", QStringList({"//h.example:2101/MPA RTCM_3.0 1 2 no",
                                                       "//:@h.example:2101/MPB RTCM_3.0 1 2 no",
                                                       "//@h.example:2101/MPC RTCM_3.0 1 2 no"})}});
  auto w = window();
  kvtMountPointTable* rows = table(*w);
  ASSERT_EQ(rows->rowCount(), 3);
  for (int row = 0; row < 3; ++row) {
    // The three forms, with no account, with ":@" and with a lone "@", end in the same empty cell.
    // From there on the rows cannot be told apart, which is why they are saved alike.
    EXPECT_EQ(rows->item(row, kvtMountPointTable::account)->text(), QString());
    EXPECT_FALSE(rows->streamUrl(row).toString().contains(QLatin1Char('@')));
  }
  action(w.get(), QStringLiteral("&Save Options"))->trigger();
  EXPECT_EQ(
      stored("mountPoints").toStringList(),
      QStringList({"//h.example:2101/MPA RTCM_3.0 1 2 no", "//h.example:2101/MPB RTCM_3.0 1 2 no",
                   "//h.example:2101/MPC RTCM_3.0 1 2 no"}));
}

TEST_F(WindowTest, MenusAndToolbarHoldTheActions) {
  kvttest::resetSettings();
  auto w = window();
  // The menu bar has a file and a help menu; the run controls are on a fixed
  // toolbar at the bottom.
  const QList<QAction*> menus = w->menuBar()->actions();
  ASSERT_EQ(menus.size(), 2);
  const QList<QAction*> file = menus[0]->menu()->actions();
  const QList<QAction*> help = menus[1]->menu()->actions();
  for (const char* text : {"Select &Font", "&Save Options", "&Quit"}) {
    // The helper finds the action by its text, including the "&" that marks the mnemonic. The list
    // then compares pointers, so the menu must hold that very object, not another action with the
    // same text.
    EXPECT_TRUE(file.contains(action(w.get(), QLatin1String(text)))) << text;
  }
  for (const char* text : {"&Help Contents", "&About KVT"}) {
    EXPECT_TRUE(help.contains(action(w.get(), QLatin1String(text)))) << text;
  }

  auto* bar = w->findChild<QToolBar*>();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(w->toolBarArea(bar), Qt::BottomToolBarArea);
  EXPECT_FALSE(bar->isMovable());
  const QList<QAction*> tools = bar->actions();
  for (const char* text : {"Add &Mountpoints", "&Delete Mountpoints", "Sta&rt", "Sto&p"}) {
    EXPECT_TRUE(tools.contains(action(w.get(), QLatin1String(text)))) << text;
  }
  // This walks the actions of the window and its children, so an action added later with a
  // keyboard shortcut fails here too.
  for (QAction* each : w->findChildren<QAction*>()) {
    EXPECT_TRUE(each->shortcut().isEmpty()) << each->text().toStdString();
  }
}

TEST_F(WindowTest, DeletingSelectedRowsFollowsTheSelection) {
  kvttest::resetSettings({{"mountPoints", QStringList({entryA, entryB})}});
  auto w = window();
  kvtMountPointTable* rows = table(*w);
  QAction* remove = action(w.get(), QStringLiteral("&Delete Mountpoints"));
  QAction* start = action(w.get(), QStringLiteral("Sta&rt"));
  EXPECT_FALSE(remove->isEnabled());

  // Row 1 is entryA after sorting, although it was stored first. Selecting it is what enables the
  // delete action.
  rows->selectRow(1);
  EXPECT_TRUE(remove->isEnabled());
  remove->trigger();
  // The selection goes away with the deleted row and does not move on to the remaining one, so a
  // second trigger cannot remove a row nobody chose.
  EXPECT_FALSE(remove->isEnabled());
  ASSERT_EQ(rows->rowCount(), 1);
  EXPECT_EQ(rows->item(0, 1)->text(), QStringLiteral("a.example:80/ABCD1"));
  // One row is left, which is enough for Start; it is disabled once the last row is gone.
  EXPECT_TRUE(start->isEnabled());

  rows->selectRow(0);
  rows->clearSelection();
  EXPECT_FALSE(remove->isEnabled());
  // Selecting everything and deleting must also work when it leaves the table empty.
  rows->selectAll();
  remove->trigger();
  EXPECT_EQ(rows->rowCount(), 0);
  EXPECT_FALSE(start->isEnabled());
}

TEST_F(WindowTest, CancelKeepsTheWindowNoClosesWithoutSavingYesSaves) {
  kvttest::resetSettings({{"logFile", "before"}});
  // The same record is used for the three questions, so its count adds up over both windows:
  // Cancel, No and Yes make 3.
  guitest::AskedBox asked;
  {
    auto w = window();
    w->show();
    widget<QLineEdit>(*w, "logFile")->setText(QStringLiteral("after"));
    // The answer is prepared before close(), because close() does not return until the question
    // has been answered.
    auto answer = guitest::answerMessageBoxes(QMessageBox::Cancel, &asked);
    EXPECT_FALSE(w->close());
    EXPECT_TRUE(w->isVisible());
    // The details of the question are checked right after the first one; later answers use the
    // same record.
    EXPECT_EQ(asked.title, QStringLiteral("Close"));
    EXPECT_EQ(asked.text, QStringLiteral("Save Options?"));
    EXPECT_EQ(asked.buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    // The window is still open after Cancel and still has the unsaved text, so closing it asks
    // again.
    answer = guitest::answerMessageBoxes(QMessageBox::No, &asked);
    EXPECT_TRUE(w->close());
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(stored("logFile"), QVariant(QStringLiteral("before")));
  }
  {
    // The No above left "before" in the store, so this window starts from it and the same edit is
    // again a change.
    auto w = window();
    w->show();
    widget<QLineEdit>(*w, "logFile")->setText(QStringLiteral("after"));
    auto answer = guitest::answerMessageBoxes(QMessageBox::Yes, &asked);
    // Quit takes the same path as closing the window: it asks, and with Yes it saves before the
    // window goes.
    action(w.get(), QStringLiteral("&Quit"))->trigger();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(stored("logFile"), QVariant(QStringLiteral("after")));
  }
  EXPECT_EQ(asked.count, 3);
}

TEST_F(WindowTest, ChosenFontIsStoredAppliedAndSizesTheWindow) {
  kvttest::resetSettings();
  // The font belongs to the whole application, so it is put back at the end to keep it from
  // changing the sizes measured in other tests.
  const QFont before = QApplication::font();
  auto w = window();
  // A size far above the minimum makes both outcomes visible: a cancelled dialog must leave 2000
  // by 2000 as it is, and a chosen font must shrink the window.
  w->resize(2000, 2000);
  QFont chosen(QStringLiteral("DejaVu Sans"), 15);
  chosen.setBold(true);
  bool cancelled = false;
  // One handler serves both triggers. It rejects the first font dialog and returns false, then
  // sets the font in the second one, accepts it and returns true. Modal widgets of another class
  // are passed over with false.
  auto handler = guitest::onModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFontDialog*>(modal);
    if (!dialog) {
      return false;
    }
    if (!cancelled) {
      cancelled = true;
      dialog->reject();
      return false;
    }
    dialog->setCurrentFont(chosen);
    dialog->accept();
    return true;
  });
  QAction* select = action(w.get(), QStringLiteral("Select &Font"));
  select->trigger();
  // After the cancelled dialog neither the store nor the window size may have changed.
  EXPECT_FALSE(QSettings().contains(QStringLiteral("font")));
  EXPECT_EQ(w->size(), QSize(2000, 2000));

  select->trigger();
  const QString description = stored("font").toString();
  QFont storedFont;
  // The font is stored as the text description of QFont, which fromString() must be able to read
  // back. Size and weight are checked on the result, so the test does not depend on the exact
  // layout of that text.
  ASSERT_TRUE(storedFont.fromString(description));
  EXPECT_EQ(storedFont.pointSize(), 15);
  EXPECT_TRUE(storedFont.bold());
  EXPECT_EQ(QApplication::font().toString(), description);
  // The window takes the smallest size the new font allows.
  EXPECT_NE(w->size(), QSize(2000, 2000));
  EXPECT_EQ(w->size(), w->minimumSize());
  QApplication::setFont(before);
}

TEST_F(WindowTest, CloseAsksOnlyWhenSavingWouldChangeSomething) {
  kvttest::resetSettings({{"logFile", "before"}, {"mountPoints", QStringList({entryA, entryB})}});
  guitest::AskedBox asked;
  // Every question in this test is answered with Cancel, so close() returns true only when no
  // question was asked. The count tells how many have come up so far.
  auto answer = guitest::answerMessageBoxes(QMessageBox::Cancel, &asked);
  {
    auto w = window();
    w->show();
    // The options still equal the stored ones, so the window closes without asking.
    EXPECT_TRUE(w->close());
    EXPECT_EQ(asked.count, 0);
  }
  {
    // A deleted row is a change; saved, it is none any more.
    auto w = window();
    w->show();
    // Row 0 is entryB. Its removal is saved below, so the store holds entryA alone when the next
    // window is built.
    table(*w)->selectRow(0);
    action(w.get(), QStringLiteral("&Delete Mountpoints"))->trigger();
    EXPECT_FALSE(w->close());
    EXPECT_EQ(asked.count, 1);
    // Saving makes the store equal to the window again, so the following close() asks nothing and
    // the count stays 1.
    action(w.get(), QStringLiteral("&Save Options"))->trigger();
    EXPECT_TRUE(w->close());
    EXPECT_EQ(asked.count, 1);
  }
  {
    // So is an edited cell, and an option changed and changed back is none.
    auto w = window();
    w->show();
    // The two calls end at the stored text. A flag set on the first edit would still report a
    // change here; comparing values does not.
    widget<QLineEdit>(*w, "logFile")->setText(QStringLiteral("other"));
    widget<QLineEdit>(*w, "logFile")->setText(QStringLiteral("before"));
    // Row 0 is now entryA, the one entry left by the block above, with the decoder "RTCM_3.0".
    // That is why writing this text back further down undoes the change.
    table(*w)->item(0, kvtMountPointTable::decoder)->setText(QStringLiteral("ZERO"));
    EXPECT_FALSE(w->close());
    EXPECT_EQ(asked.count, 2);
    table(*w)->item(0, kvtMountPointTable::decoder)->setText(QStringLiteral("RTCM_3.0"));
    EXPECT_TRUE(w->close());
    EXPECT_EQ(asked.count, 2);
  }
}

// The window's splitter of options, mount point list, log and plots.
QSplitter* panes(kvtWindow& window) { return window.findChild<QSplitter*>(); }

TEST_F(WindowTest, SizeAndSplitterPositionsAreKeptWhenTheWindowCloses) {
  kvttest::resetSettings({{"logFile", "kept"}});
  // Both are declared outside the block because they are compared with a second window after the
  // first has been destroyed.
  QSize size;
  QList<int> sizes;
  {
    auto w = window();
    w->show();
    // Between the smallest size and the screen's.
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    // Half way between both bounds neither limit applies: with a minimum of 600 and a screen of
    // 1000 the width is 800. A kept size that came from a bound would not show whether it was
    // really stored.
    w->resize((w->minimumSize() + screen) / 2);
    QSplitter* splitter = panes(*w);
    ASSERT_NE(splitter, nullptr);
    ASSERT_EQ(splitter->count(), 4);
    // The splitter gets its real pane sizes when the pending resize events are handled; read
    // earlier they would belong to the old window size.
    QCoreApplication::processEvents();
    // The new sizes keep the sum of the old ones: the list gains 30 and the space of the plots,
    // the log gives up 30, and the plots go to 0. So the splitter has nothing to scale.
    const QList<int> before = splitter->sizes();
    // A taller list, and the plots put aside.
    splitter->setSizes({before[0], before[1] + 30 + before[3], before[2] - 30, 0});
    size = w->size();
    // The sizes are read back instead of reusing the requested ones, since a splitter may adjust a
    // request to the minimum sizes of its panes.
    sizes = splitter->sizes();
    EXPECT_EQ(sizes[3], 0);
    // Without a change of options the layout is kept without a question.
    EXPECT_TRUE(w->close());
  }
  EXPECT_EQ(stored("windowSize").toStringList(),
            QStringList({QString::number(size.width()), QString::number(size.height())}));
  EXPECT_EQ(stored("splitterSizes").toStringList().size(), 4);
  // The 0 of the collapsed plots must be stored as a value of its own. Left out, the pane would
  // come back in the next window.
  EXPECT_EQ(stored("splitterSizes").toStringList().value(3), QStringLiteral("0"));
  // Closing without a question writes the layout but leaves the options as they were.
  EXPECT_EQ(stored("logFile"), QVariant(QStringLiteral("kept")));

  auto w = window();
  w->show();
  QCoreApplication::processEvents();
  EXPECT_EQ(w->size(), size);
  EXPECT_EQ(panes(*w)->sizes(), sizes);
}

// With --conf the window reads its options and layout from that file and
// keeps the layout there, not in the default store.
TEST_F(WindowTest, TheLayoutIsKeptInTheFileOfTheRun) {
  // Both stores get a different logFile, so the text shown in the window tells which of them was
  // read.
  kvttest::resetSettings({{"logFile", "native"}});
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString named = dir.filePath(QStringLiteral("named.conf"));
  {
    // The scope ends before the window is built, so the file is written out by then.
    QSettings file(named, QSettings::IniFormat);
    file.setValue(QStringLiteral("logFile"), QStringLiteral("named"));
    file.setValue(QStringLiteral("windowSize"), QStringList({"700", "600"}));
  }
  // This has to come before the window is constructed, since the options and the layout are read
  // at that point.
  setSettingsFile(named);
  {
    auto w = window();
    w->show();
    EXPECT_EQ(widget<QLineEdit>(*w, "logFile")->text(), QStringLiteral("named"));
    // The kept size counts as long as the window can be that small. With a minimum of 800 by 500,
    // for example, 700 by 600 becomes 800 by 600.
    EXPECT_EQ(w->size(), QSize(700, 600).expandedTo(w->minimumSize()));
    EXPECT_TRUE(w->close());
  }
  // The file name applies to the whole process, not to one window, so it is reset once the window
  // has written its layout.
  setSettingsFile(QString());
  const QSettings file(named, QSettings::IniFormat);
  EXPECT_EQ(file.value(QStringLiteral("splitterSizes")).toStringList().size(), 4);
  // A default QSettings opens the default store, which must not have received the layout as well.
  EXPECT_FALSE(QSettings().contains(QStringLiteral("windowSize")));
  EXPECT_FALSE(QSettings().contains(QStringLiteral("splitterSizes")));
}

TEST_F(WindowTest, WithoutKeptSizesTheListHasRoomAndThePlotsAreShown) {
  kvttest::resetSettings();
  auto w = window();
  w->show();
  QCoreApplication::processEvents();
  // The sizes are checked in widths of the letter "w" in the window's font, so the test holds for
  // different fonts and resolutions. With a width of 8 pixels the list and the plots need at least
  // 96 each and the log 48.
  const int W = QFontMetrics(w->font()).horizontalAdvance(QLatin1Char('w'));
  const QList<int> sizes = panes(*w)->sizes();
  ASSERT_EQ(sizes.size(), 4);
  EXPECT_GE(sizes[1], 12 * W);
  EXPECT_GE(sizes[2], 6 * W);
  EXPECT_GE(sizes[3], 12 * W);
  // Every column fits where the screen is wide enough.
  const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
  // With W at 8 the window asks for 944 pixels and gets them on a screen 1024 wide. With W at 10
  // it would need 1180 and is held to 1024.
  EXPECT_EQ(w->width(), std::min(118 * W, screen.width()));
}

TEST_F(WindowTest, KeptSizesThatDoNotFitAreIgnoredOrBounded) {
  const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
  // The window size is a valid pair of numbers but too large, so it is reduced to the screen. The
  // splitter list has the right length but holds an "x", and one unreadable part makes the whole
  // list count as absent.
  kvttest::resetSettings({{"windowSize", QStringList({"99999", "99999"})},
                          {"splitterSizes", QStringList({"10", "x", "10", "10"})}});
  auto w = window();
  w->show();
  EXPECT_EQ(w->size(), screen.expandedTo(w->minimumSize()));
  // The plots are not put aside, and no pane is as small as the kept sizes.
  const QList<int> sizes = panes(*w)->sizes();
  // The other parts of the list are 10, so a pane of exactly that size would mean the broken list
  // had been used after all.
  EXPECT_GT(sizes[3], 10);
  EXPECT_GT(sizes[1], 10);
}

TEST_F(WindowTest, NoFontMakesTheWindowLargerThanTheScreenAndTheListScrolls) {
  kvttest::resetSettings({{"mountPoints", QStringList({entryA, entryB})}});
  // Kept for both restores below, since the font is changed twice for the whole application.
  const QFont before = QApplication::font();
  const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
  QFont huge(QStringLiteral("DejaVu Sans"), 40);
  // The font must be in place before the window is built, because this half checks the sizes
  // worked out during construction.
  QApplication::setFont(huge);
  {
    // Built with a huge font.
    auto w = window();
    w->show();
    // The minimum is checked as well as the size, because Qt does not let a window become smaller
    // than its minimum. A minimum wider than the screen would push the window past its edge
    // whatever size it was given.
    EXPECT_LE(w->minimumWidth(), screen.width());
    EXPECT_LE(w->minimumHeight(), screen.height());
    EXPECT_LE(w->width(), screen.width());
    EXPECT_LE(w->height(), screen.height());
    kvtMountPointTable* rows = table(*w);
    EXPECT_EQ(rows->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    // The scroll bar gets its range when the table is laid out, so pending events are handled
    // first.
    QCoreApplication::processEvents();
    // A maximum above 0 means that the columns are wider than the view and can be reached by
    // scrolling; it would be 0 if they fitted.
    EXPECT_GT(rows->horizontalScrollBar()->maximum(), 0);
  }
  // The next window must start with the normal font, so that the huge one reaches it through the
  // dialog alone.
  QApplication::setFont(before);
  {
    // And choosing one.
    auto w = window();
    w->show();
    // The handler is set up before the action is triggered, because the action returns only after
    // the dialog has closed.
    auto handler = guitest::onModal([&](QWidget* modal) {
      auto* dialog = qobject_cast<QFontDialog*>(modal);
      if (!dialog) {
        return false;
      }
      dialog->setCurrentFont(huge);
      dialog->accept();
      return true;
    });
    action(w.get(), QStringLiteral("Select &Font"))->trigger();
    EXPECT_EQ(QApplication::font().pointSize(), 40);
    // The window shrinks to its new minimum, and the checks that follow hold that minimum to the
    // screen.
    EXPECT_EQ(w->size(), w->minimumSize());
    EXPECT_LE(w->width(), screen.width());
    EXPECT_LE(w->height(), screen.height());
  }
  // Choosing the font in the dialog changed it for the application once more, so it is restored a
  // second time.
  QApplication::setFont(before);
}

}  // namespace
