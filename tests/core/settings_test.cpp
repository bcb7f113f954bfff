// First-start defaults, the private settings file and mount point entries.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QSettings>

#include "kvtmountpoints.h"
#include "kvtsettings.h"
#include "testsupport.h"

namespace {

TEST(FirstStart, EmptyStoreGetsExactlyTheElevenKeys) {
  kvttest::resetSettings();
  QSettings settings;
  EXPECT_TRUE(writeFirstStartDefaults(settings));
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
  EXPECT_FALSE(writeFirstStartDefaults(settings));
}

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
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  settings.setValue("casterUser", "me");
  saveSettings(settings);
  ASSERT_EQ(::stat(QFile::encodeName(settings.fileName()).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_TRUE(kvttest::readFile(settings.fileName()).contains("casterPassword=secret"));
}

TEST(MountPointEntry, FiveFieldsSplitAtSingleBlanks) {
  kvtMountPointEntry entry;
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
  ASSERT_TRUE(parseMountPointEntry("//h:1/M ZERO  8.66 no", entry));
  EXPECT_EQ(entry.latitude, "");
  EXPECT_EQ(entry.longitude, "8.66");
}

}  // namespace
