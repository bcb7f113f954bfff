// First-start defaults, the keys and their forms, the private settings file
// and mount point entries.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>

#include "kvtmountpoints.h"
#include "kvtsettingkeys.h"
#include "kvtsettings.h"
#include "testsupport.h"

namespace {

// One row of the README's table, against which the key list and the first-start defaults are
// checked. A null firstStart and an empty one mean different things, so code that fills it must
// not mix them up.
struct readmeKey {
  QString name;
  QString form;
  QString firstStart;  // as written in the file; null when the first start writes nothing
};

// The rows of the README's table of settings keys.
std::vector<readmeKey> readmeKeys() {
  const QList<QByteArray> lines = kvttest::readFile(KVT_SOURCE_DIR "/README.md").split('\n');
  std::vector<readmeKey> keys;
  bool inSettings = false;
  for (const QByteArray& line : lines) {
    if (line.startsWith("## ")) {
      // Each heading of this level switches the state, so only the tables between "## Settings"
      // and the next such heading are read.
      inSettings = line == "## Settings";
    }
    // Rows of keys start with a bar and a name in backquotes. The table's head and its separator
    // line do not, and are passed over here.
    if (!inSettings || !line.startsWith("| `")) {
      continue;
    }
    const QStringList cells = QString::fromUtf8(line).split(QLatin1Char('|'));
    // The bar at the start of the row makes an empty first cell, so the name is cell 1, the form
    // cell 2 and the first-start value cell 3. A row "| a | b | c |" splits into five cells, the
    // fewest accepted.
    if (cells.size() < 5) {
      ADD_FAILURE() << "short row: " << line.toStdString();
      continue;
    }
    readmeKey key;
    key.name = cells[1].trimmed().remove(QLatin1Char('`'));
    key.form = cells[2].trimmed();
    const QString first = cells[3].trimmed();
    // A blank cell leaves firstStart null, for a key that the first start does not write.
    if (!first.isEmpty()) {
      // Takes the quotes off: "15 min" with its quotes has 8 characters, and the 6 from index 1
      // remain. A value without quotes is used as it stands.
      key.firstStart = first.startsWith(QLatin1Char('"')) ? first.mid(1, first.size() - 2) : first;
      // A cell of two quotes alone means that an empty text is written. Should the cut give a null
      // string, it is made empty but not null; otherwise the key would count as one that is not
      // written.
      if (key.firstStart.isNull()) {
        key.firstStart = QLatin1String("");
      }
    }
    keys.push_back(key);
  }
  return keys;
}

TEST(SettingKeys, AreTheKeysOfTheReadmeInItsOrderAndForms) {
  const std::vector<readmeKey> readme = readmeKeys();
  // Both lists are walked with one index below, so their lengths have to agree first.
  ASSERT_EQ(readme.size(), std::size(kvtSetting::allKeys));
  QSet<QString> names;
  for (size_t i = 0; i < readme.size(); ++i) {
    const kvtSettingKey& key = *kvtSetting::allKeys[i];
    EXPECT_EQ(QString(key.key()), readme[i].name) << i;
    EXPECT_EQ(QString::fromLatin1(key.form), readme[i].form) << key.name;
    names.insert(QString(key.key()));
  }
  // The set drops repeated names, so an equal size proves that no key is listed twice.
  EXPECT_EQ(names.size(), int(readme.size()));
}

TEST(SettingKeys, FirstStartWritesWhatTheReadmeLists) {
  kvttest::resetSettings();
  QSettings settings;
  ASSERT_TRUE(writeFirstStartDefaults(settings));
  QSettings file(settings.fileName(), QSettings::IniFormat);
  QStringList listed;
  for (const readmeKey& key : readmeKeys()) {
    // Keys without a first-start value must be absent altogether, not present with an empty value.
    if (key.firstStart.isNull()) {
      EXPECT_FALSE(file.contains(key.name)) << key.name.toStdString();
      continue;
    }
    listed.append(key.name);
    EXPECT_EQ(file.value(key.name).toString(), key.firstStart) << key.name.toStdString();
  }
  // The README has its own order, while allKeys gives the keys sorted, so the list is sorted
  // before the two are compared.
  listed.sort();
  EXPECT_EQ(file.allKeys(), listed);
}

// An absent key reads as the store gives it, whatever the first start writes.
TEST(SettingKeys, AbsentKeysReadEmptyZeroOrOff) {
  // Readers must not rely on the defaults of the first start: waitTime reads 0 here though the
  // first start writes 5, and the caster port reads empty and not 2101.
  kvttest::resetSettings();
  const QSettings settings;
  EXPECT_TRUE(kvtSetting::rnxIntr.read(settings).isEmpty());
  EXPECT_TRUE(kvtSetting::casterPort.read(settings).isEmpty());
  EXPECT_EQ(kvtSetting::casterPort.number(settings), 0);
  EXPECT_EQ(kvtSetting::waitTime.read(settings), 0);
  EXPECT_EQ(kvtSetting::makePause.state(settings), 0);
  EXPECT_FALSE(kvtSetting::makePause.isOn(settings));
  EXPECT_TRUE(kvtSetting::mountPoints.read(settings).isEmpty());
}

TEST(SettingKeys, WriteEachFormAsItIsRead) {
  kvttest::resetSettings();
  QSettings settings;
  kvtSetting::outPort.write(settings, QStringLiteral("2103"));
  // A port is kept as the text given, whatever it is. Only number() interprets it, and gives 0 for
  // a text that is no number.
  kvtSetting::proxyPort.write(settings, QStringLiteral("no number"));
  kvtSetting::binSampl.write(settings, 10);
  kvtSetting::rnxV3.write(settings, Qt::Checked);
  kvtSetting::ephV3.write(settings, Qt::PartiallyChecked);
  kvtSetting::mountPoints.write(settings, {QStringLiteral("a"), QStringLiteral("b")});
  saveSettings(settings);

  const QSettings reread;
  EXPECT_EQ(reread.value(QStringLiteral("outPort")), QVariant(QStringLiteral("2103")));
  EXPECT_EQ(kvtSetting::outPort.read(reread), QStringLiteral("2103"));
  EXPECT_EQ(kvtSetting::outPort.number(reread), 2103);
  EXPECT_EQ(kvtSetting::proxyPort.read(reread), QStringLiteral("no number"));
  EXPECT_EQ(kvtSetting::proxyPort.number(reread), 0);
  EXPECT_EQ(kvtSetting::binSampl.read(reread), 10);
  EXPECT_EQ(kvtSetting::rnxV3.state(reread), 2);
  EXPECT_TRUE(kvtSetting::rnxV3.isOn(reread));
  // Only 2 is on; the partial state of a tristate box is stored but off.
  EXPECT_EQ(kvtSetting::ephV3.state(reread), 1);
  EXPECT_FALSE(kvtSetting::ephV3.isOn(reread));
  EXPECT_EQ(kvtSetting::mountPoints.read(reread), QStringList({"a", "b"}));
  // The file itself is checked too, as it is also read and edited by hand. The line breaks on both
  // sides make each match a whole line, so "binSampl=100" would not pass for 10.
  const QByteArray text = kvttest::readFile(settings.fileName());
  EXPECT_TRUE(text.contains("\nbinSampl=10\n")) << text.toStdString();
  EXPECT_TRUE(text.contains("\nrnxV3=2\n")) << text.toStdString();
  EXPECT_TRUE(text.contains("\nmountPoints=a, b\n")) << text.toStdString();
}

TEST(FirstStart, EmptyStoreGetsExactlyTheElevenKeys) {
  kvttest::resetSettings();
  QSettings settings;
  EXPECT_TRUE(writeFirstStartDefaults(settings));
  // Unlike the comparison with the README, this list is spelled out, so changing code and README
  // together still needs a change here.
  QStringList keys = settings.allKeys();
  keys.sort();
  EXPECT_EQ(keys,
            (QStringList{"adviseFail", "adviseReco", "casterHost", "casterPort", "ephIntr",
                         "makePause", "obsRate", "perfIntr", "rnxIntr", "rnxSkel", "waitTime"}));
  EXPECT_EQ(settings.value("casterPort").toInt(), 2101);
  EXPECT_EQ(settings.value("rnxIntr").toString(), "15 min");
  EXPECT_EQ(settings.value("ephIntr").toString(), "1 day");
  EXPECT_EQ(settings.value("rnxSkel").toString(), "SKL");
  EXPECT_EQ(settings.value("waitTime").toInt(), 5);
  EXPECT_EQ(settings.value("makePause").toInt(), 0);
  EXPECT_EQ(settings.value("obsRate").toString(), "");
  EXPECT_EQ(settings.value("perfIntr").toString(), "");
  EXPECT_EQ(settings.value("adviseFail").toInt(), 15);
  EXPECT_EQ(settings.value("adviseReco").toInt(), 5);
  EXPECT_FALSE(settings.value("casterHost").toString().isEmpty());
  // The return value tells whether anything was written. The store has keys now, so a second call
  // does nothing.
  EXPECT_FALSE(writeFirstStartDefaults(settings));
}

// One key is enough, even one that has nothing to do with the defaults: a store in use is never
// filled up with them.
TEST(FirstStart, StoreWithAnyKeyIsLeftAlone) {
  kvttest::resetSettings({{"font", "Sans,10"}});
  QSettings settings;
  EXPECT_FALSE(writeFirstStartDefaults(settings));
  EXPECT_EQ(settings.allKeys(), QStringList{"font"});
}

TEST(SettingsFile, IsReadableByItsOwnerOnly) {
  kvttest::resetSettings();
  QSettings settings;
  settings.setValue("casterPassword", "secret");
  saveSettings(settings);
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(settings.fileName()).constData(), &info), 0);
  // The mask leaves the nine permission bits. 0600 is read and write for the owner and nothing for
  // the rest, needed because passwords are stored in this file.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // A second save is checked because writing the settings can replace the file, and the new one
  // must get the same permissions.
  settings.setValue("casterUser", "me");
  saveSettings(settings);
  ASSERT_EQ(::stat(QFile::encodeName(settings.fileName()).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_TRUE(kvttest::readFile(settings.fileName()).contains("casterPassword=secret"));
}

// A file named for the run (--conf) is the store of every reader, with the
// same keys and forms as the native one, which stays untouched.
TEST(SettingsFile, NamedFileIsTheStoreOfEveryReader) {
  // The two stores hold different values under the same key, so each read shows which store it
  // came from.
  kvttest::resetSettings({{"rnxPath", "/native"}});
  const QTemporaryDir dir;
  const QString named = dir.filePath(QStringLiteral("kvt.conf"));
  {
    // The object lives in a block of its own, so its destructor has written the file before the
    // stores below open it.
    QSettings file(named, QSettings::IniFormat);
    file.setValue("rnxPath", "/named");
    file.setValue("mountPoints", QStringList{"a", "b"});
  }
  // This holds for the whole process, not for one object: stores created from here on open the
  // named file.
  setSettingsFile(named);
  {
    // kvtSettingsStore stands in for a QSettings: "->" reaches its members, and read, write and
    // saveSettings accept it.
    kvtSettingsStore settings;
    EXPECT_EQ(settings->fileName(), named);
    EXPECT_EQ(kvtSetting::rnxPath.read(settings), "/named");
    EXPECT_EQ(kvtSetting::mountPoints.read(settings), QStringList({"a", "b"}));
    kvtSetting::waitTime.write(settings, 7);
    saveSettings(settings);
  }
  // Goes back to the native store. Without this the tests that follow would work on a file whose
  // directory is removed at the end of this one.
  setSettingsFile(QString());
  EXPECT_EQ(QSettings(named, QSettings::IniFormat).value("waitTime").toInt(), 7);
  const kvtSettingsStore native;
  EXPECT_EQ(native->fileName(), QSettings().fileName());
  EXPECT_EQ(kvtSetting::rnxPath.read(native), "/native");
  // waitTime was written while the named file was set, so it must not have reached the native
  // store.
  EXPECT_FALSE(native->contains("waitTime"));
}

TEST(SettingsFile, UnknownKeysAreNamed) {
  // Keys are told apart by case: "rnxPath" is known, "rnxpath" is not. A key in a group is
  // reported with the group's name.
  kvttest::resetSettings({{"rnxPath", "/r"}, {"rnxpath", "/r"}, {"Window/geometry", 1}});
  EXPECT_EQ(unknownSettingKeys(QSettings()), QStringList({"Window/geometry", "rnxpath"}));
  kvttest::resetSettings({{"rnxPath", "/r"}, {"font", "Sans"}});
  EXPECT_TRUE(unknownSettingKeys(QSettings()).isEmpty());
}

// The program's own code opens the store only through kvtSettingsStore, so
// that the file named on the command line is the one every reader sees.
TEST(SettingsFile, EveryReaderOfTheProgramOpensTheStoreOfTheRun) {
  // Finds a QSettings being created: the name followed by a bracket, as in "QSettings()", or by a
  // variable and then ";", "(" or "{", as in "QSettings settings;". A reference such as "const
  // QSettings& settings" does not match, so functions may still take one as a parameter.
  const QRegularExpression direct(
      QStringLiteral("\\bQSettings\\s*(\\(|\\{|[A-Za-z_]\\w*\\s*[;({])"));
  QStringList offenders;
  for (const char* folder : {"src", "RTCM", "RTCM3", "RTIGS"}) {
    const QDir dir(QStringLiteral(KVT_SOURCE_DIR "/") + QLatin1String(folder));
    // Only the files directly in each folder are read, not those in folders below it; a new source
    // folder has to be added to the list above.
    for (const QString& name : dir.entryList({"*.cpp", "*.h"}, QDir::Files)) {
      // The files of the store itself have to create the object, so they are left out. The dot
      // limits this to the two names with that exact stem.
      if (name.startsWith(QLatin1String("kvtsettings."))) {
        continue;
      }
      const QString text = QString::fromUtf8(kvttest::readFile(dir.filePath(name)));
      if (text.contains(direct)) {
        // Names are collected first and reported together, so one run shows all files to change.
        offenders << name;
      }
    }
  }
  EXPECT_TRUE(offenders.isEmpty()) << offenders.join(' ').toStdString();
}

TEST(MountPointEntry, FiveFieldsSplitAtSingleBlanks) {
  kvtMountPointEntry entry;
  // The URL has no scheme and starts with "//", from which QUrl still separates user, host, port
  // and path. The other fields stay text as they were written, the coordinates included.
  ASSERT_TRUE(
      parseMountPointEntry("//user:pass@localhost:2101/MOUNT0 RTCM_3.0 50.09 8.66 no", entry));
  EXPECT_EQ(entry.url.host(), "localhost");
  EXPECT_EQ(entry.url.port(), 2101);
  EXPECT_EQ(entry.url.path(), "/MOUNT0");
  EXPECT_EQ(entry.url.userName(), "user");
  EXPECT_EQ(entry.format, "RTCM_3.0");
  EXPECT_EQ(entry.latitude, "50.09");
  EXPECT_EQ(entry.longitude, "8.66");
  EXPECT_EQ(entry.nmea, "no");
}

TEST(MountPointEntry, FewerThanFiveFieldsAreSkippedAndEmptyFieldsKept) {
  kvtMountPointEntry entry;
  EXPECT_FALSE(parseMountPointEntry("//h:1/M RTCM_3.0 50.09 8.66", entry));
  // Each blank ends a field, so the two in a row enclose an empty latitude. The entry still has
  // five fields: URL, "ZERO", an empty one, "8.66" and "no". The entry before it has four and is
  // refused.
  ASSERT_TRUE(parseMountPointEntry("//h:1/M ZERO  8.66 no", entry));
  EXPECT_EQ(entry.latitude, "");
  EXPECT_EQ(entry.longitude, "8.66");
}

}  // namespace
